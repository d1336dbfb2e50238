#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace zunova {

// Where the top left corner of a window frame of size goes so that it stands beside anchor
// (a frame) within area (a screen's available geometry), all in screen pixels: to the right
// of anchor, else to its left, else below, else above. Where no side has room for the whole
// window, the place on the screen that covers the least of anchor.
QPoint PlaceBeside(const QRect& anchor, const QSize& size, const QRect& area);

// Shrinks window to the available area of its screen (never below its minimum size) and
// moves it wholly onto that area: a dialog laid out for a small scale factor may otherwise
// stand taller than the screen, its buttons out of reach.
void FitOnScreen(QWidget& window);

}  // namespace zunova
