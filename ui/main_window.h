#pragma once

#include "messages/detect_recover.h"
#include "player/interaction.h"
#include "player/player_device.h"
#include "portio/player_lock.h"
#include "songs/song_library.h"
#include "ui/draggable_dialog.h"
#include "volume/write_back_journal.h"

#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMouseEvent;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace zunova {

class DebugWindow;
class InfoWindow;
class MessageWindow;
class SongEntry;
class TextProgressBar;

enum class ListMode : std::uint8_t { Songs = 0, Messages = 1 };
enum class DetectState : int { NotDetected = 0, SongSystemInvalid = 1, Loaded = 2 };
enum class PostDetectState : std::uint8_t { None = 255, Pending = 0, Done = 1 };

// The program's one window: the list of songs or messages, the command buttons,
// the status line and the progress bars. It holds the state that the commands
// share, answers questions through an Interaction and keeps itself responsive
// during a download through PumpPendingMessages.
class MainWindow : public DraggableDialog, public MessagePump {
    Q_OBJECT
public:
    // Asks for the recording quality under heading: QualityDialog::kHighQuality or
    // kLowQuality, or nothing when the user cancelled.
    using QualityChooser = std::function<std::optional<int>(QWidget* parent, const QString& heading)>;
    // Asks for the bitrate in kbit/s that sound files are converted to MP3 at, suggested
    // first; nothing when the user cancelled.
    using BitrateChooser = std::function<std::optional<int>(QWidget* parent, int suggested)>;

    // port: what the program talks through, for the whole life of the window; its name
    // is shown so that nobody takes an emulated player for the real one. holds: the lock
    // of the player, held while a command works on it and left to other programs in
    // between (null: no lock). Creating the window creates the debug window, which
    // detects the player once.
    explicit MainWindow(PortIo& port, QWidget* parent = nullptr, PlayerHolds* holds = nullptr);
    ~MainWindow() override;

    // Why the port the user meant could not be opened: every detection then says so in the
    // status line, and the first one in a message box. Empty: the port opened.
    void SetPortProblem(const std::string& problem);

    // Where questions and messages go; null restores the message boxes.
    void SetInteraction(Interaction* interaction);
    Interaction& UserInteraction() const { return *m_pInteraction; }
    // How "Initialize!" asks for the quality; an empty chooser restores QualityDialog.
    void SetQualityChooser(QualityChooser chooser);
    // How a drop asks for the conversion bitrate; an empty chooser restores BitrateDialog.
    void SetBitrateChooser(BitrateChooser chooser) { m_chooseBitrate = std::move(chooser); }

    PlayerDevice& Device() { return m_device; }
    DebugWindow* Debug() const { return m_pDebugWindow; }

    void PumpPendingMessages(bool escapeCancels) override;
    bool CancelRequested() const override { return m_bCancelRequested; }
    void ClearCancelRequest() override { m_bCancelRequested = false; }

    void HideCommands();
    void ShowCommands();
    void ShowDefragPanel();
    void ShowListPanel();

    TextProgressBar* TransferProgress() const { return m_pTransferProgress; }
    TextProgressBar* MessageProgress() const { return m_pMessageProgress; }
    TextProgressBar* OverallProgress() const { return m_pOverallProgress; }
    InfoWindow* Info() const { return m_pInfoWindow; }
    QTreeWidget* List() const { return m_pList; }
    QString StatusText() const;

    // Rebuilds the rows from the song or record directory of the loaded memory.
    void RefillList();
    // Writes the free space and the row count into the status line; only while loaded.
    void UpdateCapacityLine();
    // Shows the first selected song in the info window while that window is open.
    void ShowSongInfo();

public slots:
    virtual void OnDetect();
    void OnInitialize();
    void OnSwitchList();
    void OnSwitchMemory();
    void OnCancelButton();
    void OnAbout();
    void OnMinimize();
    void OnCancel();
    void OnShowDebugWindow();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Escape arrives here; it follows the rule of "X".
    void reject() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Files dropped on the window, as local paths.
    virtual void OnDropFiles(const QStringList& paths);
    // The same with each path's bytes as the file system has them.
    void OnDropPaths(const std::vector<std::filesystem::path>& files);
    // The Delete key on the list: deletes the selected songs or messages.
    virtual void OnDelete();
    // Runs a message window, which has read its message already, until "Done".
    virtual void RunMessageWindow(MessageWindow& window);
    // Compacts the recorded messages of the loaded memory: kCompactionMoved (1) when it moved
    // any, kCompactionFinished (0) when none was to move, else the refusal, told to the user.
    virtual int RunMessageCompaction();
    // Tells the user why a compaction moved nothing (CompactionErrorText); nothing for the
    // other outcomes.
    void ShowCompactionRefusal(int outcome);

    // Whether a command holding hold may go on: false when another program has the player
    // (the user is told; "Detect!" tries again), or when another program worked on it
    // since the window read it and the command would act on a stale list (the window
    // reads the player again and asks for the command anew). detects: the command reads
    // the player afresh anyway.
    bool MayWorkOnPlayer(const PlayerHold& hold, bool detects);

    void SetUpList();
    // Column 0 narrows while the list holds more rows than fit without a scroll bar.
    void SetFilenameColumnWidth(int rowCount);

    // Controls, named by the commands they run.
    QTreeWidget* m_pList = nullptr;
    QPushButton* m_pDetectButton = nullptr;
    QPushButton* m_pInitializeButton = nullptr;
    QPushButton* m_pListSwitchButton = nullptr;
    QPushButton* m_pMemoryButton = nullptr;
    QPushButton* m_pCancelButton = nullptr;
    QLabel* m_pStatusLine = nullptr;
    TextProgressBar* m_pTransferProgress = nullptr;
    QPushButton* m_pAboutButton = nullptr;
    QPushButton* m_pMinimizeButton = nullptr;
    QPushButton* m_pDebugButton = nullptr;
    QPushButton* m_pCloseButton = nullptr;
    QLabel* m_pMovingMessageLabel = nullptr;
    TextProgressBar* m_pMessageProgress = nullptr;
    QLabel* m_pDefragLabel = nullptr;
    TextProgressBar* m_pOverallProgress = nullptr;
    QAction* m_pAboutAction = nullptr;

    // The list's image lists: the row icon and the drop mark.
    QIcon m_rowIcon;
    QIcon m_dropMarkIcon;
    InfoWindow* m_pInfoWindow = nullptr;
    DebugWindow* m_pDebugWindow = nullptr;
    PostDetectState m_cPostDetectState = PostDetectState::None;
    const char* m_pszMemoryName;
    std::int8_t m_cMemorySelect = 0;
    ListMode m_cListMode = ListMode::Songs;
    DetectState m_nDetectState = DetectState::NotDetected;
    int m_nRowCount = 0;
    int m_nTimerTicks = 0;
    bool m_bCancelRequested = false;
    bool m_bBusy = false;

    // Drag state of the list.
    int m_nDragRow = -1;
    int m_nDropRow = -1;
    bool m_bHotRowShown = false;
    int m_nHotRow = -1;
    QPixmap m_dragImage;
    QWidget* m_pDropWindow = nullptr;
    QPoint m_ptDrag;
    bool m_bDragging = false;
    QPoint m_ptPressed;                     // where the left button went down in the list
    std::unique_ptr<QLabel> m_pDragImageWindow;  // shows m_dragImage under the cursor
    std::unique_ptr<SongLibrary> m_pSongs;  // the songs of the loaded memory

    // The song commands (main_window_songs.cpp).
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    SongLibrary& Songs();
    void SetUpSongDrag();
    // The selected rows with a text, top to bottom.
    std::vector<SongRow> SelectedRows() const;
    // The message side of OnDelete: the rows' messages, the write-back, the list, the gaps.
    void DeleteMessageRows(const std::vector<SongRow>& rows);
    // True when the event began a drag of a row and is used up.
    bool FilterSongDrag(QObject* watched, QEvent* event);
    void OnBeginDrag(int row);
    void MoveDraggedRow();
    // The row under a screen point (-1 for none); sets m_pDropWindow and m_ptDrag.
    int RowAtDragPoint(const QPoint& globalPos);
    void MarkHotRow(int hit);
    void ScrollForDrag(int hit);
    friend class WindowSongView;

    bool m_bInfoShown = false;
    // Outlives the device, which writes through it.
    WriteBackJournal m_journal{WriteBackJournal::DefaultFolder()};
    PlayerDevice m_device;

    QTimer m_placementTimer;  // places the info window under this one after opening
    QTimer m_detectTimer;     // runs the first detection once the window is up

private:
    void CreateControls();
    void CreateCommandButtons();
    void CreateSideButtons();
    void CreateStatusAndProgress();
    void CreateDefragPanel();
    void CreateInfoWindow();
    std::array<QWidget*, 4> DefragPanel() const;
    void OpenWindow();
    void OnPlacementTimer();
    void OnDetectTimer();
    void PlaceInfoWindow();
    void AfterPositionChanged();
    void CompactMessagesAfterFirstLoad();
    void CreateDebugWindow();
    void OnListItemDoubleClicked(QTreeWidgetItem* item);
    // The message of the first selected row with a text, in its window; none when the
    // directory no longer holds a message for that row.
    void OpenSelectedMessage();

    // Detection: what DetectAndRecover found, shown.
    friend class WindowRecoveryFront;
    void ShowRecovery(const Recovery& recovery);
    void ShowNotConnected();
    void ShowSongSystemInvalid();
    // The status after the user declined to restore a cut write-back: nothing to work on.
    void ShowJournalPending();
    // The Initialize command on the chosen memory, whatever was loaded before.
    void InitializeChosenMemory();
    void TakeLoadedMemory();

    // The list's texts.
    std::string SongDisplayName(const SongEntry& entry);
    void AddSongRows();
    void AddMessageRows();
    int CountRowsToCome() const;

    QString m_portName;
    std::string m_portProblem;
    bool m_bPortProblemShown = false;
    PlayerHolds* m_pPlayerHolds;
    std::unique_ptr<Interaction> m_pDefaultInteraction;
    Interaction* m_pInteraction;
    QualityChooser m_chooseQuality;
    BitrateChooser m_chooseBitrate;  // empty: BitrateDialog
    bool m_bOpened = false;
    bool m_bLeftForAnotherWindow = false;  // deactivated since it was last the active window
};

}  // namespace zunova
