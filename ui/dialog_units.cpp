#include "ui/dialog_units.h"

#include <QFontMetrics>
#include <QString>

namespace zunova {

namespace {

// Rounds a·b/c to the nearest integer, halves away from zero, as MulDiv does.
int MulDivRounded(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width is taken over the 52 Latin letters, rounded, as the
    // dialog manager measures its base units.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    m_nAverageCharWidth = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    m_nCharHeight = metrics.height();
}

int DialogUnits::X(int units) const { return MulDivRounded(units, m_nAverageCharWidth, 4); }

int DialogUnits::Y(int units) const { return MulDivRounded(units, m_nCharHeight, 8); }

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    return QRect(X(x), Y(y), X(width), Y(height));
}

QSize DialogUnits::Size(int width, int height) const { return QSize(X(width), Y(height)); }

}  // namespace zunova
