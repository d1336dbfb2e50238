#include "messages/defrag.h"
#include "messages/record_repair.h"
#include "player/player_detection.h"
#include "ui/main_window.h"
#include "ui/quality_dialog.h"
#include "ui/text_progress_bar.h"
#include "player/player_initialize.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

namespace zunova {

// The compaction's view of the window: its defragmentation panel, list and message boxes.
class WindowDefragView : public DefragView {
public:
    explicit WindowDefragView(MainWindow& window) : w_(window) {}
    void ShowDefragPanel() override { w_.ShowDefragPanel(); }
    void ShowListPanel() override { w_.ShowListPanel(); }
    void RefreshList() override {
        w_.RefillList();
        w_.UpdateCapacityLine();
    }
    void ShowError(const std::string& text) override { w_.UserInteraction().ShowMessage(text); }
    Progress& TotalBar() override { return *w_.OverallProgress(); }
    Progress& MessageBar() override { return *w_.MessageProgress(); }

private:
    MainWindow& w_;
};

int MainWindow::RunMessageCompaction() {
    WindowDefragView view(*this);
    return normalize_fs(m_device.LoadedVolume(), view, m_nDetectState == DetectState::Loaded);
}

int MainWindow::CloseMessageGaps() {
    WindowDefragView view(*this);
    return Normalize_fs2(m_device.LoadedVolume(), view, m_nDetectState == DetectState::Loaded, m_cListMode == ListMode::Messages);
}

void MainWindow::OnDetect() {
    // A download pumps messages: a queued detection would reload the tables under it.
    if (m_bBusy) return;
    const PlayerHold hold(m_pPlayerHolds);
    if (!MayWorkOnPlayer(hold, true)) return;
    int passes = 0;
    bool askedRecordQuestion = false;
    for (;;) {
        const Detection found =
            DetectPlayer(m_device, static_cast<MemorySelect>(m_cMemorySelect), kDetectPassLimit - passes);
        passes += found.passes;
        if (found.outcome == Detection::Outcome::kNoPlayer) {
            ShowNotConnected();
            return;
        }
        if (found.outcome == Detection::Outcome::kNoMemory) {
            m_pStatusLine->setText(QStringLiteral("No memory!"));
            m_nDetectState = DetectState::NotDetected;
            return;
        }
        for (const MemorySelect memory : {kInternalMemory, kCardMemory}) {
            const MemoryFound on = found.Found(memory);
            m_abSongSystemValid[memory] = on.volumeValid;
            m_abRecordSystemValid[memory] = on.recordsValid;
        }
        m_cMemorySelect = found.memory;
        if (found.outcome == Detection::Outcome::kPassLimit) {
            m_nDetectState = DetectState::NotDetected;
            UserInteraction().ShowMessage("Detecting flash exceed count!");
            m_pStatusLine->setText(QStringLiteral("Detecting flash exceed count!"));
            return;
        }
        const auto chosen = static_cast<std::size_t>(m_cMemorySelect);
        // A write-back cut short looks like a memory without a file system: offer the
        // journal before anyone is offered to initialise it.
        if (OfferRestore()) continue;
        // A player pulled out during the detection reads as a memory without a file system
        // or record system: never offer to erase one that no longer answers.
        if ((!m_abSongSystemValid[chosen] || !m_abRecordSystemValid[chosen]) && !m_device.IsConnected()) {
            ShowNotConnected();
            return;
        }
        if (m_device.LoadedVolume().JournalPending()) {
            ShowJournalPending();
            return;
        }
        if (!m_abSongSystemValid[chosen]) {
            ShowSongSystemInvalid();
            return;
        }
        if (!m_abRecordSystemValid[chosen]) {
            // A repaired record system is loaded again, as any changed memory is.
            if (AskRecordSystemQuestion() && ++passes <= kDetectPassLimit) continue;
            askedRecordQuestion = true;
        }
        TakeLoadedMemory();
        ++passes;
        if (m_cPostDetectState == PostDetectState::None) {
            m_cPostDetectState = PostDetectState::Pending;
            return;
        }
        if (askedRecordQuestion || RunMessageCompaction() != 1 || passes >= kDetectPassLimit) return;
    }
}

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
    m_bPortProblemShown = false;
    if (!problem.empty()) m_pStatusLine->setToolTip(QString::fromStdString(problem));
}

bool MainWindow::OfferRestore() {
    WriteBackJournal* journal = m_device.LoadedVolume().Journal();
    if (journal == nullptr || !journal->HasUnfinished(m_device.LoadedVolume()) || !journal->FindUnfinished(m_device.LoadedVolume())) return false;
    if (!UserInteraction().AskYesNo(Question::kRestoreSongList, "Restore the song list saved on this computer?")) return false;
    return journal->ApplyJournal(m_device.LoadedVolume()) == kJournalApplied;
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
    if (UserInteraction().AskYesNo(Question::kInitializeFlash, "File system error\nInit the flash?")) {
        OnInitialize();
    }
}

bool MainWindow::AskRecordSystemQuestion() {
    // The songs' volume is valid here: mending the messages' side alone keeps the songs, so
    // it is offered first, in its own words; the question that erases keeps its own.
    if (UserInteraction().AskYesNo(Question::kRepairRecords, kRepairRecordSystemText)) {
        WindowDefragView view(*this);
        const RecordRepair repair = RepairRecordSystem(m_device.LoadedVolume(), view);
        if (repair.status == 0) {
            UserInteraction().ShowMessage(RepairReport(repair));
            return true;
        }
    }
    const char* question = m_device.LoadedVolume().ErrorLevel() == 0 ? "Record system error\nInit the flash?"
                                                      : "Fatal Record system error\nInit the flash?";
    if (!UserInteraction().AskYesNo(Question::kInitializeRecords, question)) return false;
    // The first detection has loaded nothing yet, which would keep "Initialize!" from running.
    InitializeChosenMemory();
    return false;
}

void MainWindow::TakeLoadedMemory() {
    m_nDetectState = DetectState::Loaded;
    Songs().AttachVolume();
    m_pszMemoryName = MemoryName(m_cMemorySelect);
    RefillList();
    UpdateCapacityLine();
    m_pMemoryButton->setText(QString::fromLatin1(MemoryName((m_cMemorySelect + 1) % 2)));
}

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
    if (m_bBusy || m_nDetectState == DetectState::NotDetected) return;
    InitializeChosenMemory();
}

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
    m_pStatusLine->repaint();
    const InitializeResult result = InitializePlayerMemory(m_device, static_cast<std::uint8_t>(*quality));
    if (result.outcome == InitializeOutcome::kSystemAreaWorn) UserInteraction().ShowMessage(kSystemAreaWornText);
    // The list, the status line and the questions come from the window's own detection.
    OnDetect();
    if (result.outcome == InitializeOutcome::kNoSkipFrame) {
        UserInteraction().ShowMessage("Cannot create the skip frame!!");
    }
}

}  // namespace zunova
