/*
 * Detects the player, shows what detection found and runs the memory-wide commands. OnDetect takes
 * the player's hold and hands the window to DetectAndRecover through WindowRecoveryFront, which
 * forwards questions, the repair view and each finding to the window's own methods; ShowRecovery
 * then turns the outcome into the status line and m_nDetectState. TakeLoadedMemory sets
 * DetectState::Loaded and fills the list. After changing the list mode, the memory or the flash,
 * the commands call OnDetect, so the list and status line come from a fresh detection rather than
 * from the tables held before.
 */
#include "messages/defrag.h"
#include "messages/detect_recover.h"
#include "player/player_initialize.h"
#include "ui/main_window.h"
#include "ui/quality_dialog.h"
#include "ui/window_defrag_view.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

namespace zunova {

// The window's side of DetectAndRecover: its questions, panels and commands.
class WindowRecoveryFront : public RecoveryFront {
public:
    // view_ is built from the same window and lives as long as the front, so RepairView always
    // returns the one view.
    explicit WindowRecoveryFront(MainWindow& window) : w_(window), view_(window) {}
    Interaction& Questions() override { return w_.UserInteraction(); }
    DefragView& RepairView() override { return view_; }
    // Records the memory the detection settled on, which later detections, the status line and the
    // memory button then use.
    void Found(const Detection& detection) override { w_.m_cMemorySelect = static_cast<std::int8_t>(detection.memory); }
    void SongSystemInvalid() override { w_.ShowSongSystemInvalid(); }
    // The first detection has loaded nothing yet, which would keep "Initialize!" from running.
    void InitializeMemory() override { w_.InitializeChosenMemory(); }
    void Loaded() override { w_.TakeLoadedMemory(); }
    int CompactMessages() override { return w_.RunMessageCompaction(); }

private:
    MainWindow& w_;
    WindowDefragView view_;
};

// Tells normalize_fs whether a memory is already loaded; the outcome goes back as an int so that a
// recovery can read it as the compaction's result.
int MainWindow::RunMessageCompaction() {
    WindowDefragView view(*this);
    const CompactionOutcome outcome = normalize_fs(m_device.LoadedVolume(), view, m_nDetectState == DetectState::Loaded);
    ShowCompactionRefusal(outcome);
    return outcome;
}

// An empty text from CompactionErrorText means the outcome is no refusal, and no message box
// opens.
void MainWindow::ShowCompactionRefusal(int outcome) {
    const std::string refusal = CompactionErrorText(static_cast<CompactionOutcome>(outcome));
    if (!refusal.empty()) UserInteraction().ShowMessage(refusal);
}

void MainWindow::OnDetect() {
    // A download pumps messages: a queued detection would reload the tables under it.
    if (m_bBusy) return;
    const PlayerHold hold(m_pPlayerHolds);
    // detects is true: this command reads the player afresh, so a stale list is no reason to stop
    // it.
    if (!MayWorkOnPlayer(hold, true)) return;
    WindowRecoveryFront front(*this);
    // The first detection leaves the compaction to the timer after it, once the window shows.
    const bool first = m_cPostDetectState == PostDetectState::None;
    ShowRecovery(DetectAndRecover(m_device, static_cast<MemorySelect>(m_cMemorySelect), front, {.compact = !first}));
}

void MainWindow::ShowRecovery(const Recovery& recovery) {
    switch (recovery.outcome) {
    case RecoveryOutcome::kNoPlayer:
    case RecoveryOutcome::kNotConnected:
        ShowNotConnected();
        break;
    case RecoveryOutcome::kNoMemory:
        m_pStatusLine->setText(QStringLiteral("No memory!"));
        m_nDetectState = DetectState::NotDetected;
        break;
    case RecoveryOutcome::kPassLimit:
        m_nDetectState = DetectState::NotDetected;
        UserInteraction().ShowMessage("Detecting flash exceed count!");
        m_pStatusLine->setText(QStringLiteral("Detecting flash exceed count!"));
        break;
    case RecoveryOutcome::kJournalPending:
        ShowJournalPending();
        break;
    case RecoveryOutcome::kSongSystemInvalid:
        break;  // shown before its question
    case RecoveryOutcome::kRecordSystemInvalid:
        break;  // the window is always offered the mends
    case RecoveryOutcome::kLoaded:
        // Only the first load moves None to Pending, marking the compaction held back from it as
        // still due; later loads leave the state alone.
        if (m_cPostDetectState == PostDetectState::None) m_cPostDetectState = PostDetectState::Pending;
        break;
    }
}

// The status line tells a missing player from an unusable port; the message box for the port
// problem opens once per SetPortProblem call.
void MainWindow::ShowNotConnected() {
    m_pStatusLine->setText(m_portProblem.empty() ? QStringLiteral("Not connected!!!!!")
                                                 : QStringLiteral("Printer port not usable!"));
    m_pList->clear();
    m_nRowCount = 0;
    m_nDetectState = DetectState::NotDetected;
    if (!m_portProblem.empty() && !m_bPortProblemShown) {
        m_bPortProblemShown = true;
        UserInteraction().ShowMessage(m_portProblem);
    }
}

void MainWindow::SetPortProblem(const std::string& problem) {
    m_portProblem = problem;
    // Cleared so that a newly set problem gets its message box again.
    m_bPortProblemShown = false;
    if (!problem.empty()) m_pStatusLine->setToolTip(QString::fromStdString(problem));
}

void MainWindow::ShowJournalPending() {
    // No question that erases: the song list is still to be had from the journal.
    m_pStatusLine->setText(QStringLiteral("A write-back was cut short: press \"Detect!\" to restore the song list "
                                          "(or run \"zunova-cli restore\")."));
    m_pList->clear();
    m_nRowCount = 0;
    m_nDetectState = DetectState::NotDetected;
}

void MainWindow::ShowSongSystemInvalid() {
    m_pStatusLine->setText(QStringLiteral("Song file system not valid."));
    m_pList->clear();
    m_nRowCount = 0;
    m_nDetectState = DetectState::SongSystemInvalid;
}

// Must run before RefillList and UpdateCapacityLine: both return early while no volume is attached
// or the state is not Loaded.
void MainWindow::TakeLoadedMemory() {
    m_nDetectState = DetectState::Loaded;
    Songs().AttachVolume();
    m_pszMemoryName = MemoryName(m_cMemorySelect);
    RefillList();
    UpdateCapacityLine();
    // The button names the other memory: with memory 0 loaded, (0 + 1) % 2 gives memory 1.
    m_pMemoryButton->setText(QString::fromLatin1(MemoryName((m_cMemorySelect + 1) % 2)));
}

// The button text names the mode the next press switches to; the new list comes from a fresh
// detection.
void MainWindow::OnSwitchList() {
    if (m_bBusy) return;
    if (m_cListMode == ListMode::Songs) {
        m_cListMode = ListMode::Messages;
        m_pListSwitchButton->setText(QStringLiteral("Check Song"));
    } else {
        m_cListMode = ListMode::Songs;
        m_pListSwitchButton->setText(QStringLiteral("Check Msg"));
    }
    OnDetect();
}

void MainWindow::OnSwitchMemory() {
    if (m_bBusy) return;
    // The button's text changes only when the other memory has been loaded.
    m_cMemorySelect = static_cast<std::int8_t>((m_cMemorySelect + 1) % 2);
    OnDetect();
}

void MainWindow::OnInitialize() {
    // Any detection that reached the player allows it, including an invalid song system, which
    // initializing can replace.
    if (m_bBusy || m_nDetectState == DetectState::NotDetected) return;
    InitializeChosenMemory();
}

// The order matters: the hold and the stale-list check first, then the connection, and only then
// the question whose answer erases the memory.
void MainWindow::InitializeChosenMemory() {
    const PlayerHold hold(m_pPlayerHolds);
    if (!MayWorkOnPlayer(hold, false)) return;
    // The quality dialog leads to erasing the memory: only for a player that answers.
    if (!m_device.IsConnected()) {
        ShowNotConnected();
        return;
    }
    const QString heading = QStringLiteral("Initialize %1 with:").arg(QString::fromLatin1(MemoryName(m_cMemorySelect)));
    const std::optional<int> quality = m_chooseQuality(this, heading);
    if (!quality) return;
    m_pStatusLine->setText(QStringLiteral("Initializing the flash with %1 quality...")
                               .arg(*quality == QualityDialog::kHighQuality ? QStringLiteral("High")
                                                                            : QStringLiteral("Low")));
    // Repainted at once because InitializePlayerMemory blocks and no event would draw the text
    // before it returns.
    m_pStatusLine->repaint();
    const InitializeResult result = InitializePlayerMemory(m_device, static_cast<std::uint8_t>(*quality));
    if (result.outcome == InitializeOutcome::kSystemAreaWorn) UserInteraction().ShowMessage(kSystemAreaWornText);
    // The list, the status line and the questions come from the window's own detection.
    OnDetect();
    // Reported after the detection, so the message box shows over the refreshed list.
    if (result.outcome == InitializeOutcome::kNoSkipFrame) {
        UserInteraction().ShowMessage("Cannot create the skip frame!!");
    }
}

}  // namespace zunova
