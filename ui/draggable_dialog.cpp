#include "ui/draggable_dialog.h"

#include <QMouseEvent>

namespace zunova {

DraggableDialog::DraggableDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

void DraggableDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    m_bMoving = true;
    m_ptPressGlobal = event->globalPosition().toPoint();
    m_ptWindowAtPress = frameGeometry().topLeft();
    event->accept();
}

void DraggableDialog::mouseMoveEvent(QMouseEvent* event) {
    if (!m_bMoving || !(event->buttons() & Qt::LeftButton)) {
        QDialog::mouseMoveEvent(event);
        return;
    }
    // Offsets from the press point, not from the last move, so the window keeps
    // its grip on the cursor however the moves arrive.
    move(m_ptWindowAtPress + (event->globalPosition().toPoint() - m_ptPressGlobal));
    event->accept();
}

void DraggableDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_bMoving = false;
    }
    QDialog::mouseReleaseEvent(event);
}

}  // namespace zunova
