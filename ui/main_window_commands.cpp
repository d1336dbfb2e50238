/*
 * Runs the window's general commands: the message pump used during a download, showing and hiding
 * the commands and the defrag panel, the about, minimize and debug buttons, closing, and file
 * drops. PumpPendingMessages installs a short-lived CancelWatcher for one round of event
 * processing, so that Escape or a left release over "Cancel!" sets m_bCancelRequested, which the
 * download reads through CancelRequested. m_bBusy is the switch the handlers share: while it is
 * set, "X", Escape and the close button only request a cancel and leave the window open.
 */
#include "diagnostics/debug_window.h"
#include "ui/about_dialog.h"
#include "ui/main_window.h"
#include "ui/text_progress_bar.h"
#include "ui/window_placement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QUrl>

#include <functional>

namespace zunova {

namespace {

// Watches the input that a pump dispatches for the user's ways of stopping a
// download: Escape, and a release of the left button over "Cancel!".
class CancelWatcher : public QObject {
public:
    CancelWatcher(bool escapeCancels, std::function<bool(const QPoint&)> overCancelButton,
                  std::function<void()> requestCancel)
        : m_bEscapeCancels(escapeCancels),
          m_overCancelButton(std::move(overCancelButton)),
          m_requestCancel(std::move(requestCancel)) {}

    // Escape is consumed, so it never reaches the dialog's own Escape handling as well; a mouse
    // release is passed on, so the button still gets its click.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && m_bEscapeCancels &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            m_requestCancel();
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The position test also checks m_bBusy, so a release over "Cancel!" outside a
            // transfer requests nothing.
            if (mouse->button() == Qt::LeftButton && m_overCancelButton(mouse->globalPosition().toPoint())) {
                m_requestCancel();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_bEscapeCancels;
    std::function<bool(const QPoint&)> m_overCancelButton;
    std::function<void()> m_requestCancel;
};

}  // namespace

// Taking focus keeps Escape arriving at this window while the pump runs.
void MainWindow::PumpPendingMessages(bool escapeCancels) {
    if (!hasFocus()) {
        setFocus(Qt::OtherFocusReason);
    }
    // After a cancel is asked for, no further events are processed, so nothing queued can run
    // before the caller sees the request.
    if (m_bCancelRequested) {
        return;
    }
    CancelWatcher watcher(
        escapeCancels,
        [this](const QPoint& global) {
            // The button's rectangle in screen coordinates, built from its top-left corner and
            // size, to match the release's global position.
            const QRect cancel(m_pCancelButton->mapToGlobal(QPoint(0, 0)), m_pCancelButton->size());
            return m_bBusy && cancel.contains(global);
        },
        [this] { OnCancelButton(); });
    // The watcher lives on the stack, so it must be removed before this function returns; it
    // watches every event of the application for just this one processEvents call.
    qApp->installEventFilter(&watcher);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(&watcher);
}

void MainWindow::HideCommands() {
    // The four commands are hidden; the side buttons stay visible but disabled, and ShowCommands
    // undoes both.
    for (QPushButton* button : {m_pInitializeButton, m_pDetectButton, m_pListSwitchButton, m_pMemoryButton}) {
        button->hide();
    }
    for (QPushButton* button : {m_pDebugButton, m_pMinimizeButton, m_pAboutButton, m_pCloseButton}) {
        button->setEnabled(false);
    }
    // The debug window detects and selects memories on the shared device, which must not
    // happen under a running transfer.
    m_pDebugWindow->setEnabled(false);
}

void MainWindow::ShowCommands() {
    for (QPushButton* button : {m_pInitializeButton, m_pDetectButton, m_pListSwitchButton, m_pMemoryButton}) {
        button->show();
    }
    for (QPushButton* button : {m_pDebugButton, m_pMinimizeButton, m_pAboutButton, m_pCloseButton}) {
        button->setEnabled(true);
    }
    m_pDebugWindow->setEnabled(true);
}

std::array<QWidget*, 4> MainWindow::DefragPanel() const {
    return {m_pMovingMessageLabel, m_pMessageProgress, m_pDefragLabel, m_pOverallProgress};
}

void MainWindow::ShowDefragPanel() {
    m_pList->hide();
    for (QWidget* control : DefragPanel()) {
        control->show();
    }
}

void MainWindow::ShowListPanel() {
    for (QWidget* control : DefragPanel()) {
        control->hide();
    }
    m_pList->show();
}

void MainWindow::OnCancelButton() { m_bCancelRequested = true; }

void MainWindow::OnAbout() {
    AboutDialog about(m_portName, this);
    about.exec();
}

void MainWindow::OnMinimize() { showMinimized(); }

// Read before show, since show makes it visible either way.
void MainWindow::OnShowDebugWindow() {
    const bool wasVisible = m_pDebugWindow->isVisible();
    m_pDebugWindow->show();
    // Opened beside the main window, so that the list and the dump can be read together;
    // a window the user already placed stays where it is.
    if (!wasVisible) m_pDebugWindow->move(PlaceBeside(frameGeometry(), m_pDebugWindow->frameGeometry().size(),
                                                      screen()->availableGeometry()));
    m_pDebugWindow->raise();
    m_pDebugWindow->activateWindow();
}

// Busy: only the cancel flag; otherwise the dialog closes through the base class's reject.
void MainWindow::OnCancel() {
    if (m_bBusy) {
        m_bCancelRequested = true;
        return;
    }
    DraggableDialog::reject();
}

void MainWindow::reject() { OnCancel(); }

// Ignored first, so every early return keeps the window open; only a confirmed "Quit?" accepts the
// close.
void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (m_bBusy) {
        m_bCancelRequested = true;
        return;
    }
    if (!UserInteraction().AskYesNo(Question::kQuit, "Quit?")) {
        return;
    }
    OnCancel();
    event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    // A file name is bytes: one that is not valid UTF-8 keeps them only in the URL's
    // percent-encoding, which QUrl::toLocalFile would turn into U+FFFD.
    std::vector<std::filesystem::path> paths;
    // URLs that are not local files are skipped; the list handed on may be empty.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.emplace_back(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
    }
    event->acceptProposedAction();
    OnDropPaths(paths);
}

}  // namespace zunova
