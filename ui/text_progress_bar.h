#pragma once

#include "player/interaction.h"

#include <QColor>
#include <QFontMetrics>
#include <QFrame>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace zunova {

// A progress bar that draws itself: the bar in one colour, the rest in another,
// and a centred text (the caption, or the prefix and the percentage) whose letters
// change colour where the bar ends. Position updates repaint only when the bar's
// width in pixels changes, so callers may report every small step.
class TextProgressBar : public QFrame, public Progress {
    Q_OBJECT
public:
    explicit TextProgressBar(QWidget* parent = nullptr);

    // Stores both bounds; the next paint shows them.
    void SetRange(std::int32_t lower, std::int32_t upper) override;
    // Returns the previous position; repaints at once when the bar's width changed.
    std::int32_t SetPos(std::int32_t position) override;
    // Returns 0; -1 for an absent text, which keeps the old prefix. Shown at the next paint.
    int SetPrefix(const char* text);
    int SetPrefix(const std::string& prefix) override;

    // The caption replaces the percentage while it is not empty.
    void SetText(const QString& caption);
    QString Text() const { return m_caption; }

    std::int32_t Pos() const { return m_nPosition; }
    // What the bar writes over itself; empty while the range is empty.
    QString DisplayText() const;
    // DisplayText as it fits width pixels: a long caption loses its middle; a long path
    // prefix loses folders from its middle, then the start of the file name, never the
    // end of the name or the percentage.
    QString ShownText(const QFontMetrics& metrics, int width) const;
    // Width in pixels of the bar within a client area of clientWidth pixels.
    int BarWidth(int clientWidth) const;

    QColor BarColour() const { return m_barColour; }
    QColor BackgroundColour() const { return m_backgroundColour; }
    QColor TextOverBackgroundColour() const { return m_textOverBackground; }
    QColor TextOverBarColour() const { return m_textOverBar; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool RangeIsEmpty() const { return m_nLower >= m_nUpper; }
    double Fraction() const;
    void PaintContents(QPainter& painter, const QRect& client) const;

    std::int32_t m_nPosition = 0;
    std::int32_t m_nUpper = 100;
    std::int32_t m_nLower = 0;
    QString m_caption;
    int m_nLastBarWidth = -1;
    QColor m_barColour;
    QColor m_backgroundColour;
    QColor m_textOverBackground;
    QColor m_textOverBar;
    std::optional<QString> m_prefix;
};

}  // namespace zunova
