/*
 * Keeps windows on a screen's available area. KeptOn slides a frame the least distance into an
 * area. PlaceBeside tries four spots around an anchor frame, keeps each on the area with KeptOn,
 * and picks the one that covers least of the anchor. FitOnScreen shrinks a widget to its screen,
 * then slides it on the same way.
 */
#include "ui/window_placement.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <array>

namespace zunova {

namespace {

// frame moved the least distance needed to lie within area (its top left corner when larger).
QRect KeptOn(QRect frame, const QRect& area) {
    // The upper bound is the last left edge at which the frame still ends inside area; max falls
    // back to area.left() when the frame is wider, so area 0..1919 and width 2000 give 0.
    frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
    return frame;
}

long long OverlapArea(const QRect& a, const QRect& b) {
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : static_cast<long long>(common.width()) * common.height();
}

}  // namespace

QPoint PlaceBeside(const QRect& anchor, const QSize& size, const QRect& area) {
    const std::array<QPoint, 4> sides = {
        QPoint(anchor.right() + 1, anchor.top()),
        QPoint(anchor.left() - size.width(), anchor.top()),
        QPoint(anchor.left(), anchor.bottom() + 1),
        QPoint(anchor.left(), anchor.top() - size.height()),
    };
    QRect best;
    // -1 means no candidate yet. The strict < keeps the earlier side on a tie, which gives the
    // order right, left, below, above.
    long long bestCover = -1;
    for (const QPoint& corner : sides) {
        const QRect onScreen = KeptOn(QRect(corner, size), area);
        const long long cover = OverlapArea(onScreen, anchor);
        if (bestCover < 0 || cover < bestCover) {
            best = onScreen;
            bestCover = cover;
        }
    }
    return best.topLeft();
}

void FitOnScreen(QWidget& window) {
    const QScreen* where = window.screen();
    if (where == nullptr) return;
    const QRect area = where->availableGeometry();
    // The frame's own border and caption take room too.
    const QSize border = window.frameGeometry().size() - window.geometry().size();
    const QSize room = (area.size() - border).expandedTo(QSize(1, 1));
    // The minimum size is applied last, so it wins over room on a small screen.
    window.resize(window.size().boundedTo(room).expandedTo(window.minimumSize()));
    window.move(KeptOn(window.frameGeometry(), area).topLeft());
}

}  // namespace zunova
