#pragma once

#include <QDialog>
#include <QPoint>

namespace zunova {

// A dialog without a caption bar that moves when its body is dragged with the left
// button. Labels and pictures pass their presses on to the dialog, so they count
// as body; buttons, lists and edits handle their own presses and keep working.
// A frame drawn over its edge, above the controls that reach it, stands in for the
// border the window system would draw round a caption.
class DraggableDialog : public QDialog {
    Q_OBJECT
public:
    explicit DraggableDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* m_pFrame;
    bool m_bMoving = false;
    QPoint m_ptPressGlobal;
    QPoint m_ptWindowAtPress;
};

}  // namespace zunova
