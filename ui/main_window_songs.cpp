// The song commands of the window: the download of dropped files, the Delete key and the
// drag of a row to a new place. The work itself is the songs core's; this file shows it.
#include "songs/name_text.h"
#include "songs/song_download.h"
#include "songs/song_library.h"
#include "ui/bitrate_dialog.h"
#include "ui/info_window.h"
#include "ui/main_window.h"
#include "ui/song_list.h"
#include "ui/text_progress_bar.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>

namespace zunova {

namespace {

// Added to the list's scroll bar value once per counted row: with m_nRowCount 3, the value grows
// by 60.
constexpr int kScrollPerSong = 20;  // pixels the list moves down per song after a file
// The drag image is placed so that the cursor sits 8 pixels right of and 8 below its top-left
// corner, both when the drag starts and on each move.
constexpr QPoint kDragHotSpot(8, 8);

}  // namespace

// How the song commands reach the window's controls.
class WindowSongView : public SongView {
public:
    // Made on the stack for a single command and handed to the songs core; it reaches into the
    // window's controls directly, so it must not outlive the window.
    explicit WindowSongView(MainWindow& window) : w_(window) {}
    // While m_bBusy is set, a drop asks for cancellation instead of starting a download, and
    // delete and drag are refused.
    void SetBusy(bool busy) override { w_.m_bBusy = busy; }
    // The file name is ignored; the progress bar and Cancel button take the place of the status
    // line and the commands until RestoreAfterTransfer reverses each step.
    void PrepareTransfer(const std::string&) override {
        w_.m_pStatusLine->hide();
        w_.m_pTransferProgress->show();
        w_.HideCommands();
        w_.m_pCancelButton->show();
    }
    void RestoreAfterTransfer() override {
        w_.m_pCancelButton->hide();
        w_.m_pTransferProgress->hide();
        w_.m_pStatusLine->show();
        w_.ShowCommands();
    }
    // The list is refilled before the capacity line. For a new song the list then scrolls down by
    // kScrollPerSong per row.
    void RefreshList(bool showNewSong) override {
        w_.RefillList();
        w_.UpdateCapacityLine();
        if (showNewSong)
            w_.m_pList->verticalScrollBar()->setValue(w_.m_pList->verticalScrollBar()->value() +
                                                      kScrollPerSong * w_.m_nRowCount);
    }
    void ShowCapacity() override { w_.UpdateCapacityLine(); }
    // The text goes through NameText first; repaint draws it at once instead of at the next paint
    // event.
    void ShowStatus(const std::string& text) override {
        w_.m_pStatusLine->setText(QString::fromStdString(NameText(text)));
        w_.m_pStatusLine->repaint();
    }
    // Empty texts, not null ones: null leaves the rows as they were.
    void ClearSongInfo() override { w_.m_pInfoWindow->SetInfo(QStringLiteral(""), QStringLiteral(""), 0); }
    // Runs the window's full detection again.
    void DetectAgain() override { w_.OnDetect(); }
    // A chooser set in m_chooseBitrate takes the place of the dialog. A cancelled dialog or an
    // empty result gives 0, which the caller receives as no choice.
    int ChooseConvertKbps(int suggested) override {
        std::optional<int> kbps;
        if (w_.m_chooseBitrate) {
            kbps = w_.m_chooseBitrate(&w_, suggested);
        } else {
            BitrateDialog dialog(&w_, suggested);
            if (dialog.exec() == QDialog::Accepted) kbps = dialog.Kbps();
        }
        return kbps.value_or(0);
    }

private:
    MainWindow& w_;
};

// The library is created on first use and then kept; each call points it at the current
// m_pInteraction, so a replaced interaction reaches it.
SongLibrary& MainWindow::Songs() {
    if (!m_pSongs) m_pSongs = std::make_unique<SongLibrary>(m_device, *m_pInteraction);
    m_pSongs->SetInteraction(*m_pInteraction);
    return *m_pSongs;
}

// encodeName turns each path into the local file-name encoding before std::filesystem takes it.
void MainWindow::OnDropFiles(const QStringList& paths) {
    std::vector<std::filesystem::path> files;
    for (const QString& path : paths) files.emplace_back(QFile::encodeName(path).toStdString());
    OnDropPaths(files);
}

void MainWindow::OnDropPaths(const std::vector<std::filesystem::path>& files) {
    // Drops count only once a player is loaded and the list shows songs.
    if (m_nDetectState != DetectState::Loaded || m_cListMode == ListMode::Messages) return;
    if (m_bBusy) {  // arrived through the pumping of a running download
        m_bCancelRequested = true;
        return;
    }
    // The hold lasts until this method returns, through the whole download; MayWorkOnPlayer may
    // refuse it.
    const PlayerHold hold(m_pPlayerHolds);
    if (!MayWorkOnPlayer(hold, false)) return;
    // Escape cancels only while the window has the keyboard, which a drop from a file
    // manager leaves with the file manager.
    activateWindow();
    raise();
    setFocus(Qt::OtherFocusReason);
    SongLibrary& songs = Songs();
    // The library is attached to the volume as it is loaded now, before the download works on it.
    songs.AttachVolume();
    WindowSongView view(*this);
    SongDownload download(songs, *m_pTransferProgress, *this, view);
    download.Run(files);
}

// The position is the top-level index in the list, unselected rows and rows whose first column is
// empty are skipped, and the stored name bytes are preferred when the row has them.
std::vector<SongRow> MainWindow::SelectedRows() const {
    std::vector<SongRow> rows;
    for (int p = 0; p < m_pList->topLevelItemCount(); ++p) {
        const QTreeWidgetItem* item = m_pList->topLevelItem(p);
        if (!item->isSelected() || item->text(0).isEmpty()) continue;
        // Message rows carry no stored name; their text is all the message side looks at.
        const QVariant stored = item->data(0, kStoredNameRole);
        rows.push_back({p, stored.isValid() ? stored.toByteArray().toStdString() : item->text(0).toStdString()});
    }
    return rows;
}

void MainWindow::OnDelete() {
    // The order matters: busy and load checks, the player hold, the user's yes, and only then do
    // any rows get read or changed.
    if (m_bBusy || m_nDetectState != DetectState::Loaded) return;
    const PlayerHold hold(m_pPlayerHolds);
    if (!MayWorkOnPlayer(hold, false)) return;
    if (!UserInteraction().AskYesNo(Question::kDeleteSongs, kDeleteQuestionText)) return;
    Songs().ForgetNameCluster();
    const std::vector<SongRow> rows = SelectedRows();
    // Message rows go to the message deletion; song rows are deleted by the library against the
    // attached volume.
    if (m_cListMode == ListMode::Messages) {
        DeleteMessageRows(rows);
        return;
    }
    SongLibrary& songs = Songs();
    songs.AttachVolume();
    WindowSongView view(*this);
    songs.DeleteSongRows(rows, view);
}

// Mouse presses on rows reach the viewport, not the tree widget, so the filter sits there.
void MainWindow::SetUpSongDrag() { m_pList->viewport()->installEventFilter(this); }

bool MainWindow::FilterSongDrag(QObject* watched, QEvent* event) {
    // Only mouse events may be taken as QMouseEvent; the viewport sees paints, resizes and more.
    const bool pressOrMove = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove;
    if (watched != m_pList->viewport() || !pressOrMove) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        // The press point is recorded in viewport coordinates and the event is passed on, so
        // selection still works.
        m_ptPressed = mouse->position().toPoint();
        return false;
    }
    // A press at (10,10) and a move to (12,13) give a Manhattan length of 5, which is compared
    // against the platform's start-drag distance.
    if (event->type() == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton) && !m_bDragging &&
        (mouse->position().toPoint() - m_ptPressed).manhattanLength() >= QApplication::startDragDistance()) {
        // The row is found at the press point, so the pressed row is dragged even when the cursor
        // has already crossed into another row.
        QTreeWidgetItem* item = m_pList->itemAt(m_ptPressed);
        if (item != nullptr) OnBeginDrag(m_pList->indexOfTopLevelItem(item));
        // Swallows the move only when OnBeginDrag actually started a drag; it refuses while busy
        // or for row -1.
        return m_bDragging;
    }
    return false;
}

// The grabbed row picture follows the cursor in its own window. grabMouse sends later moves and
// the release to this window, so mouseMoveEvent and mouseReleaseEvent carry the drag to its end.
void MainWindow::OnBeginDrag(int row) {
    if (m_bBusy || row < 0) return;
    m_nDragRow = row;
    const QRect rect = m_pList->visualItemRect(m_pList->topLevelItem(row));
    m_dragImage = m_pList->viewport()->grab(rect);
    if (!m_pDragImageWindow) {
        // Created once and reused; it has no Qt parent, so the window can float above other
        // windows, and mouse events pass through it.
        m_pDragImageWindow = std::make_unique<QLabel>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        m_pDragImageWindow->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_pDragImageWindow->setPixmap(m_dragImage);
    m_pDragImageWindow->move(QCursor::pos() - kDragHotSpot);
    m_pDragImageWindow->show();
    m_bDragging = true;
    m_nDropRow = -1;
    m_pDropWindow = m_pList;
    grabMouse();
}

int MainWindow::RowAtDragPoint(const QPoint& globalPos) {
    // Besides returning the row, this records the widget under the cursor in m_pDropWindow and the
    // viewport point in m_ptDrag, which the release uses; the row is -1 when no row is under the
    // point.
    m_pDropWindow = QApplication::widgetAt(globalPos);
    m_ptDrag = m_pList->viewport()->mapFromGlobal(globalPos);
    QTreeWidgetItem* item = m_pList->itemAt(m_ptDrag);
    return item == nullptr ? -1 : m_pList->indexOfTopLevelItem(item);
}

// The first call only records the row. Moving from row 3 to row 4 restores row 3's icon and marks
// row 4, and leaving the rows (-1) restores the marked row and starts over. topLevelItem gives
// null for a row such as -1, so icon then does nothing.
void MainWindow::MarkHotRow(int hit) {
    const auto icon = [this](int row, const QIcon& which) {
        if (QTreeWidgetItem* item = m_pList->topLevelItem(row)) item->setIcon(0, which);
    };
    if (!m_bHotRowShown) {
        m_nHotRow = hit;
        m_bHotRowShown = true;
    } else if (hit != -1 && hit != m_nHotRow) {
        icon(m_nHotRow, m_rowIcon);
        icon(hit, m_dropMarkIcon);
        m_nHotRow = hit;
    } else if (hit == -1) {
        icon(m_nHotRow, m_rowIcon);
        m_bHotRowShown = false;
    }
}

// With top row 5, a 200-pixel viewport and 20-pixel rows, last is 5 + 10 - 1 = 14. Hovering row 5
// scrolls up one row, and hovering row 14 scrolls down one, unless that row is the list's first or
// final one. max(1, ...) keeps a zero-height rectangle from dividing by zero.
void MainWindow::ScrollForDrag(int hit) {
    QTreeWidgetItem* topItem = m_pList->itemAt(QPoint(0, 0));
    const int top = topItem == nullptr ? 0 : m_pList->indexOfTopLevelItem(topItem);
    const int rowHeight = std::max(1, m_pList->visualItemRect(m_pList->topLevelItem(top)).height());
    const int last = top + m_pList->viewport()->height() / rowHeight - 1;
    if (hit == top && top != 0) {
        m_pList->scrollToItem(m_pList->topLevelItem(top - 1));
        m_pList->viewport()->repaint();
    } else if (hit == last && last != m_pList->topLevelItemCount() - 1) {
        m_pList->scrollToItem(m_pList->topLevelItem(last + 1));
        m_pList->viewport()->repaint();
    }
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!m_bDragging) {
        DraggableDialog::mouseMoveEvent(event);
        return;
    }
    const QPoint globalPos = event->globalPosition().toPoint();
    // The image sits just under the cursor, so it is hidden while the row under the cursor is
    // looked up and the list scrolls, then shown again at the new place.
    m_pDragImageWindow->hide();
    const int hit = RowAtDragPoint(globalPos);
    MarkHotRow(hit);
    // Shows the dragged row and the row under the cursor, for example "[2] -> [5]", or "[2] ->
    // [-1]" when the cursor is off the rows.
    m_pStatusLine->setText(QStringLiteral("[%1] -> [%2]").arg(m_nDragRow).arg(hit));
    ScrollForDrag(hit);
    m_pDragImageWindow->move(globalPos - kDragHotSpot);
    m_pDragImageWindow->show();
}

// Every release ends the drag, wherever it happens; a move follows only when the release is over
// the list or one of its children, such as the viewport.
void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_bDragging) {
        DraggableDialog::mouseReleaseEvent(event);
        return;
    }
    releaseMouse();
    m_bDragging = false;
    m_pDragImageWindow->hide();
    m_dragImage = QPixmap();
    if (m_bHotRowShown) {
        if (QTreeWidgetItem* item = m_pList->topLevelItem(m_nHotRow)) item->setIcon(0, m_rowIcon);
    }
    const QPoint globalPos = event->globalPosition().toPoint();
    // Called only to refresh m_pDropWindow and m_ptDrag at the release point; the row it returns
    // is not used.
    RowAtDragPoint(globalPos);
    if (m_pDropWindow != nullptr && (m_pDropWindow == m_pList || m_pList->isAncestorOf(m_pDropWindow))) MoveDraggedRow();
    m_bHotRowShown = false;
}

void MainWindow::MoveDraggedRow() {
    // The drop row is taken 10 pixels below the release point, at x 0: with 20-pixel rows, a
    // release at y 35 in row 1 looks at y 45 and drops onto row 2. In message mode only m_nDropRow
    // is set.
    m_ptDrag = QPoint(0, m_ptDrag.y() + 10);
    QTreeWidgetItem* item = m_pList->itemAt(m_ptDrag);
    m_nDropRow = item == nullptr ? -1 : m_pList->indexOfTopLevelItem(item);
    if (m_cListMode == ListMode::Messages) return;
    const PlayerHold hold(m_pPlayerHolds);
    if (!MayWorkOnPlayer(hold, false)) return;
    if (QTreeWidgetItem* dragged = m_pList->topLevelItem(m_nDragRow)) dragged->setIcon(0, m_rowIcon);
    SongLibrary& songs = Songs();
    songs.AttachVolume();
    WindowSongView view(*this);
    // The list is repainted only when MoveSong reports a positive result.
    if (songs.MoveSong(m_nDragRow, m_nDropRow, view) > 0) m_pList->viewport()->repaint();
}

}  // namespace zunova
