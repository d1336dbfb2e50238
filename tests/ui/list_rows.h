#pragma once

// The window's list as the window tests look at it and drag its rows.

#include <QApplication>
#include <QMouseEvent>
#include <QStringList>
#include <QTreeWidget>

namespace zunova::testing {

// The first column of every row, top to bottom.
inline QStringList ListTexts(const QTreeWidget* list) {
    QStringList texts;
    for (int row = 0; row < list->topLevelItemCount(); ++row) texts << list->topLevelItem(row)->text(0);
    return texts;
}

// The middle of a row, in screen coordinates.
inline QPoint RowCentre(const QTreeWidget* list, int row) {
    return list->viewport()->mapToGlobal(list->visualItemRect(list->topLevelItem(row)).center());
}

// A move or release of the left button at a screen point, as the window receives it while
// it holds the mouse during a drag.
inline void SendMouse(QWidget* window, QEvent::Type type, const QPoint& global) {
    const QPointF local = window->mapFromGlobal(global);
    QMouseEvent event(type, local, local, global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &event);
}

// Ends a drag of a row so that it drops on row: the window takes its drop point 10 pixels
// below the cursor, so the button comes up just above the row's middle.
inline void ReleaseDragOnRow(QWidget* window, const QTreeWidget* list, int row) {
    const QPoint point = RowCentre(list, row) - QPoint(0, 10);
    SendMouse(window, QEvent::MouseMove, point);
    SendMouse(window, QEvent::MouseButtonRelease, point);
}

}  // namespace zunova::testing
