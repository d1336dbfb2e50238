#include "ui/text_progress_bar.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zunova {

namespace {

// Pixels kept free between the text and the ends of the bar.
constexpr int kTextMargin = 2;

// Truncates towards zero, held inside int: a position far beyond the range must
// not turn into an undefined conversion.
int TruncateToInt(double value) {
    constexpr double kMax = std::numeric_limits<int>::max();
    constexpr double kMin = std::numeric_limits<int>::min();
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int>(std::trunc(std::clamp(value, kMin, kMax)));
}

}  // namespace

TextProgressBar::TextProgressBar(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    const QPalette system = QApplication::palette();
    m_barColour = system.color(QPalette::Highlight);
    m_backgroundColour = system.color(QPalette::Base);
    m_textOverBackground = system.color(QPalette::Highlight);
    m_textOverBar = system.color(QPalette::Base);
}

void TextProgressBar::SetRange(std::int32_t lower, std::int32_t upper) {
    m_nLower = lower;
    m_nUpper = upper;
}

double TextProgressBar::Fraction() const {
    return (static_cast<double>(m_nPosition) - m_nLower) / (static_cast<double>(m_nUpper) - m_nLower);
}

int TextProgressBar::BarWidth(int clientWidth) const {
    if (RangeIsEmpty()) {
        return 0;
    }
    return TruncateToInt(Fraction() * clientWidth);
}

std::int32_t TextProgressBar::SetPos(std::int32_t position) {
    const std::int32_t previous = m_nPosition;
    m_nPosition = position;
    // An empty range has no bar to show, so it asks for no paint at all.
    if (RangeIsEmpty()) {
        return previous;
    }
    const int width = BarWidth(contentsRect().width());
    if (width != m_nLastBarWidth) {
        m_nLastBarWidth = width;
        repaint();
    }
    return previous;
}

int TextProgressBar::SetPrefix(const char* text) {
    if (text == nullptr) {
        return -1;
    }
    m_prefix = QString::fromUtf8(text);
    return 0;
}

int TextProgressBar::SetPrefix(const std::string& prefix) { return SetPrefix(prefix.c_str()); }

void TextProgressBar::SetText(const QString& caption) {
    if (caption == m_caption) {
        return;
    }
    m_caption = caption;
    update();
}

QString TextProgressBar::DisplayText() const {
    if (RangeIsEmpty()) {
        return QString();
    }
    if (!m_caption.isEmpty()) {
        return m_caption;
    }
    const int percent = TruncateToInt(Fraction() * 100.0);
    if (m_prefix) {
        // One arg call for both: a "%1" inside the path must stay text, not take the percentage.
        return QStringLiteral("%1 %2%").arg(*m_prefix, QString::number(percent));
    }
    return QStringLiteral("%1%").arg(percent);
}

QString TextProgressBar::ShownText(const QFontMetrics& metrics, int width) const {
    const QString text = DisplayText();
    if (metrics.horizontalAdvance(text) <= width) return text;
    if (!m_caption.isEmpty() || !m_prefix) return metrics.elidedText(text, Qt::ElideMiddle, width);
    // A path: the folders give way first, then the start of the file name, so that the
    // end of the name and the percentage always show.
    const QString percent = text.mid(m_prefix->size());
    const int room = width - metrics.horizontalAdvance(percent);
    const qsizetype slash = m_prefix->lastIndexOf(QLatin1Char('/'));
    const QString name = m_prefix->mid(slash + 1);
    const QString folders = m_prefix->left(slash + 1);
    const int nameWidth = metrics.horizontalAdvance(name);
    if (slash >= 0 && nameWidth + metrics.horizontalAdvance(QStringLiteral("\u2026/")) <= room)
        return metrics.elidedText(folders, Qt::ElideMiddle, room - nameWidth) + name + percent;
    return metrics.elidedText(name, Qt::ElideLeft, std::max(room, 0)) + percent;
}

void TextProgressBar::PaintContents(QPainter& painter, const QRect& client) const {
    const int barRight = std::clamp(BarWidth(client.width()), 0, client.width());
    const QRect bar(0, 0, barRight, client.height());
    const QRect rest(barRight, 0, client.width() - barRight, client.height());
    painter.fillRect(bar, m_barColour);
    painter.fillRect(rest, m_backgroundColour);

    const QRect whole(0, 0, client.width(), client.height());
    const QString text = ShownText(QFontMetrics(font()), whole.width() - 2 * kTextMargin);
    painter.setFont(font());
    painter.setClipRect(bar);
    painter.setPen(m_textOverBar);
    painter.drawText(whole, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.setClipRect(rest);
    painter.setPen(m_textOverBackground);
    painter.drawText(whole, Qt::AlignCenter | Qt::TextSingleLine, text);
}

void TextProgressBar::paintEvent(QPaintEvent* event) {
    QPainter window(this);
    drawFrame(&window);
    const QRect client = contentsRect();
    if (RangeIsEmpty() || client.isEmpty()) {
        return;
    }
    // Drawn off screen first and copied in one piece, so the bar never flickers
    // however often the position moves.
    QPixmap buffer(client.size() * devicePixelRatioF());
    buffer.setDevicePixelRatio(devicePixelRatioF());
    QPainter offscreen(&buffer);
    PaintContents(offscreen, client);
    offscreen.end();
    window.setClipRegion(event->region());
    window.drawPixmap(client.topLeft(), buffer);
}

void TextProgressBar::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    m_nLastBarWidth = -1;
}

}  // namespace zunova
