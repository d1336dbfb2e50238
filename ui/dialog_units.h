#pragma once

#include <QFont>
#include <QRect>

namespace zunova {

// Converts the dialog units of the window layouts to pixels the way the Windows
// dialog manager does: a horizontal unit is a quarter of the font's average
// character width, a vertical unit an eighth of its character height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    int X(int units) const;  // pixels
    int Y(int units) const;  // pixels
    QRect Rect(int x, int y, int width, int height) const;
    QSize Size(int width, int height) const;

    int AverageCharWidth() const { return m_nAverageCharWidth; }
    int CharHeight() const { return m_nCharHeight; }

private:
    int m_nAverageCharWidth;
    int m_nCharHeight;
};

}  // namespace zunova
