#include "ui/draggable_dialog.h"

#include "ui/appearance.h"

#include <QMouseEvent>
#include <QPainter>

namespace zunova {

namespace {

// Two lines round the window's edge; the mouse goes through it to what lies below.
class WindowFrame : public QWidget {
public:
    explicit WindowFrame(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("windowFrame"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(kFrameOuter);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.setPen(kFrameInner);
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
};

}  // namespace

DraggableDialog::DraggableDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_pFrame(new WindowFrame(this)) {}

void DraggableDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Controls made after the frame would lie above it.
    m_pFrame->setGeometry(rect());
    m_pFrame->raise();
}

void DraggableDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    m_pFrame->setGeometry(rect());
    m_pFrame->raise();
}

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
