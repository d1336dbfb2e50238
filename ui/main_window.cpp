/*
 * Builds and runs the program's caption-less main window. It holds a song list with command
 * buttons on its right, small side buttons on its left, and a status line sharing its place with a
 * transfer progress bar. A defragmentation panel is laid inside the list's area. Construction lays
 * out every control in dialog units of the window's font and then fits captions. The first show
 * centres the window and starts two timers: one places the info window below it, the other runs
 * the first detection. Commands that touch the player pass MayWorkOnPlayer with a PlayerHold.
 */
#include "ui/main_window.h"

#include "diagnostics/debug_window.h"
#include "ui/appearance.h"
#include "ui/dialog_units.h"
#include "ui/info_window.h"
#include "ui/message_box_interaction.h"
#include "ui/pictures.h"
#include "ui/quality_dialog.h"
#include "ui/text_progress_bar.h"

#include <QAction>
#include <QEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTreeWidget>

namespace zunova {


namespace {

QPushButton* MakeButton(QWidget* parent, const char* objectName, const QString& text, const QRect& place) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setGeometry(place);
    // Without auto-default a focused button does not take Enter, so Enter stays with "Detect!",
    // the only default button.
    button->setAutoDefault(false);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* objectName, const QString& text, const QRect& place) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(place);
    return label;
}

// Returns nullopt when the dialog is cancelled. The UTF-8 copy of the heading lives until
// SetHeading returns, so its pointer stays valid during the call.
std::optional<int> AskQualityWithDialog(QWidget* parent, const QString& heading) {
    QualityDialog dialog(parent);
    const QByteArray text = heading.toUtf8();
    dialog.SetHeading(text.constData());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Quality();
}

}  // namespace

// The player-holds pointer may be null; every use below checks it before reaching the lock.
MainWindow::MainWindow(PortIo& port, QWidget* parent, PlayerHolds* holds)
    : DraggableDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_pszMemoryName(MemoryName(0)),
      m_device(port),
      m_portName(QString::fromStdString(port.Name())),
      m_pPlayerHolds(holds),
      m_pDefaultInteraction(std::make_unique<MessageBoxInteraction>(this)),
      m_pInteraction(m_pDefaultInteraction.get()),
      m_chooseQuality(&AskQualityWithDialog) {
    setObjectName(QStringLiteral("mainWindow"));
    m_device.LoadedVolume().SetJournal(&m_journal);
    // The window's own changes count for the other programs, so that they read the player
    // again; its detections and reads do not.
    if (m_pPlayerHolds != nullptr)
        m_pPlayerHolds->Lock().SetChangeCounter([this] { return m_device.Port().ChangeCommands(); });
    setFont(DialogFont());
    // 271 by 82 dialog units; the window cannot be resized.
    setFixedSize(DialogUnits(font()).Size(271, 82));
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral("Port: %1").arg(m_portName));

    // Linux has no system menu on a caption-less window; the window's own
    // context menu carries its item instead.
    m_pAboutAction = new QAction(QStringLiteral("&About Zunova..."), this);
    connect(m_pAboutAction, &QAction::triggered, this, &MainWindow::OnAbout);
    addAction(m_pAboutAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    setWindowIcon(ProgramIcon());
    m_rowIcon = RowIcon();
    m_dropMarkIcon = DropMarkIcon();
    // Order matters: the debug shortcut reads m_pDebugButton, which CreateControls makes, and the
    // info window is placed from the finished frame.
    CreateControls();
    CreateDebugWindow();
    CreateInfoWindow();

    // The "SW" and "SM" placeholders from CreateCommandButtons are replaced here, before any
    // fitting.
    m_pMemoryButton->setText(QString::fromLatin1(MemoryName(1)));
    m_pStatusLine->setText(QStringLiteral("Detecting..."));
    m_pListSwitchButton->setText(QStringLiteral("Check Msg"));
    // The fonts that stand in for the layout's face are wider than it: every caption a
    // button shows must still fit it.
    FitAllCaptions(this);
    // Both captions of each toggling button are fitted, starting from the font FitAllCaptions
    // left. The font then holds either text, whichever the button switches to.
    FitCaptions(m_pMemoryButton, {QString::fromLatin1(MemoryName(0)), QString::fromLatin1(MemoryName(1))});
    FitCaptions(m_pListSwitchButton, {QStringLiteral("Check Msg"), QStringLiteral("Check Song")});
    ShowListPanel();
    setWindowTitle(kApplicationName);

    // The placement timer ticks twice: tick 0 places the info window, tick 1 places it again and
    // stops. A second placement follows whatever the window system did after the first show.
    m_placementTimer.setInterval(10);
    connect(&m_placementTimer, &QTimer::timeout, this, &MainWindow::OnPlacementTimer);
    // Single shot in effect: OnDetectTimer stops it before detecting, so the first detection runs
    // about 50 ms after the first show.
    m_detectTimer.setInterval(50);
    connect(&m_detectTimer, &QTimer::timeout, this, &MainWindow::OnDetectTimer);
}

MainWindow::~MainWindow() {
    if (m_pPlayerHolds != nullptr) m_pPlayerHolds->Lock().SetChangeCounter({});
}

void MainWindow::SetInteraction(Interaction* interaction) {
    // Null restores the message-box interaction built in the constructor, so m_pInteraction is
    // never null.
    m_pInteraction = interaction != nullptr ? interaction : m_pDefaultInteraction.get();
}

void MainWindow::SetQualityChooser(QualityChooser chooser) {
    // An empty chooser falls back to the quality dialog, so m_chooseQuality is always callable.
    m_chooseQuality = chooser ? std::move(chooser) : QualityChooser(&AskQualityWithDialog);
}

void MainWindow::CreateDebugWindow() {
    m_pDebugWindow = new DebugWindow(m_device, this, m_pPlayerHolds);
    m_pDebugWindow->hide();
    // "D" stays hidden; the keyboard keeps the window reachable, under the same rule as the button.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this);
    connect(shortcut, &QShortcut::activated, this, [this] {
        // Checks the button's enabled state at each press, so the shortcut is refused exactly when
        // the hidden button would be.
        if (m_pDebugButton->isEnabled()) OnShowDebugWindow();
    });
}

void MainWindow::CreateControls() {
    const DialogUnits du(font());
    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QStringLiteral("list"));
    m_pList->setGeometry(du.Rect(14, 3, 194, 60));
    SetUpList();
    CreateCommandButtons();
    CreateSideButtons();
    CreateStatusAndProgress();
    CreateDefragPanel();
}

void MainWindow::CreateCommandButtons() {
    const DialogUnits du(font());
    m_pDetectButton = MakeButton(this, "detectButton", QStringLiteral("Detect!"), du.Rect(214, 6, 51, 9));
    // Only this button is default; MakeButton turned auto-default off for all the others.
    m_pDetectButton->setDefault(true);
    connect(m_pDetectButton, &QPushButton::clicked, this, &MainWindow::OnDetect);
    m_pInitializeButton =
        MakeButton(this, "initializeButton", QStringLiteral("Initialize!"), du.Rect(214, 15, 51, 9));
    connect(m_pInitializeButton, &QPushButton::clicked, this, &MainWindow::OnInitialize);
    m_pListSwitchButton = MakeButton(this, "listSwitchButton", QStringLiteral("SM"), du.Rect(214, 24, 51, 9));
    connect(m_pListSwitchButton, &QPushButton::clicked, this, &MainWindow::OnSwitchList);
    m_pMemoryButton = MakeButton(this, "memoryButton", QStringLiteral("SW"), du.Rect(214, 35, 51, 11));
    connect(m_pMemoryButton, &QPushButton::clicked, this, &MainWindow::OnSwitchMemory);
    // Created last among the buttons so that it lies above the three it covers.
    m_pCancelButton = MakeButton(this, "cancelButton", QStringLiteral("Cancel!"), du.Rect(214, 6, 51, 26));
    m_pCancelButton->hide();
    connect(m_pCancelButton, &QPushButton::clicked, this, &MainWindow::OnCancelButton);

    auto* player = MakeLabel(this, "playerPicture", QString(), du.Rect(217, 55, 45, 23));
    player->setPixmap(PlayerBitmap());
    player->setAlignment(Qt::AlignCenter);
}

void MainWindow::CreateSideButtons() {
    const DialogUnits du(font());
    m_pAboutButton = MakeButton(this, "aboutButton", QStringLiteral("?"), du.Rect(0, 0, 10, 8));
    connect(m_pAboutButton, &QPushButton::clicked, this, &MainWindow::OnAbout);
    m_pMinimizeButton = MakeButton(this, "minimizeButton", QStringLiteral("--"), du.Rect(0, 8, 10, 6));
    connect(m_pMinimizeButton, &QPushButton::clicked, this, &MainWindow::OnMinimize);
    auto* side = MakeLabel(this, "sidePicture", QString(), du.Rect(0, 14, 11, 53));
    side->setPixmap(SideBitmap());
    side->setScaledContents(true);
    m_pDebugButton = MakeButton(this, "debugButton", QStringLiteral("D"), du.Rect(0, 67, 10, 7));
    m_pDebugButton->hide();
    connect(m_pDebugButton, &QPushButton::clicked, this, &MainWindow::OnShowDebugWindow);
    m_pCloseButton = MakeButton(this, "closeButton", QStringLiteral("X"), du.Rect(0, 74, 10, 8));
    connect(m_pCloseButton, &QPushButton::clicked, this, &MainWindow::OnCancel);
}

void MainWindow::CreateStatusAndProgress() {
    const DialogUnits du(font());
    m_pStatusLine = MakeLabel(this, "statusLine", QStringLiteral("Static"), du.Rect(14, 66, 193, 8));
    m_pTransferProgress = new TextProgressBar(this);
    m_pTransferProgress->setObjectName(QStringLiteral("transferProgress"));
    // Occupies the status line's spot at unit row 66; it starts hidden, so the status line shows
    // first.
    m_pTransferProgress->setGeometry(du.Rect(14, 66, 194, 10));
    m_pTransferProgress->SetRange(0, 100);
    m_pTransferProgress->SetPos(0);
    m_pTransferProgress->hide();
}

void MainWindow::CreateDefragPanel() {
    // The panel's labels and bars all lie within the list's rectangle (14, 3, 194, 60) and so sit
    // over it.
    const DialogUnits du(font());
    m_pMovingMessageLabel =
        MakeLabel(this, "movingMessageLabel", QStringLiteral("Moving Message:"), du.Rect(15, 8, 161, 11));
    m_pMessageProgress = new TextProgressBar(this);
    m_pMessageProgress->setObjectName(QStringLiteral("messageProgress"));
    m_pMessageProgress->setGeometry(du.Rect(14, 24, 194, 10));
    m_pDefragLabel =
        MakeLabel(this, "defragLabel", QStringLiteral("Defragmentation progress:"), du.Rect(14, 38, 161, 10));
    m_pOverallProgress = new TextProgressBar(this);
    m_pOverallProgress->setObjectName(QStringLiteral("overallProgress"));
    m_pOverallProgress->setGeometry(du.Rect(14, 50, 194, 10));
}

void MainWindow::CreateInfoWindow() {
    m_pInfoWindow = new InfoWindow(this);
    m_pInfoWindow->hide();
    m_pInfoWindow->SetInfo(QStringLiteral("Click the song name to update me."), QStringLiteral("-"), 0);
    // The flag starts false: the placeholder info does not count as shown by a double click.
    m_pInfoWindow->SetShownFlag(&m_bInfoShown);
    m_bInfoShown = false;
}

void MainWindow::showEvent(QShowEvent* event) {
    DraggableDialog::showEvent(event);
    // showEvent also comes after a restore or a re-show, so m_bOpened keeps centring and timer
    // start to the first show only.
    if (!m_bOpened) {
        m_bOpened = true;
        OpenWindow();
    }
}

void MainWindow::OpenWindow() {
    // With no screen known the window keeps its position; only the timers start.
    if (const QScreen* screen = this->screen()) {
        QRect centred = frameGeometry();
        centred.moveCenter(screen->availableGeometry().center());
        move(centred.topLeft());
    }
    // Resetting to None means no compaction waits until a detection asks for one.
    m_cPostDetectState = PostDetectState::None;
    m_nTimerTicks = 0;
    m_placementTimer.start();
    m_detectTimer.start();
}

void MainWindow::OnPlacementTimer() {
    PlaceInfoWindow();
    if (m_nTimerTicks > 0) {
        m_placementTimer.stop();
    }
    ++m_nTimerTicks;
}

void MainWindow::OnDetectTimer() {
    m_detectTimer.stop();
    OnDetect();
}

void MainWindow::PlaceInfoWindow() {
    // Two pixels right of the window's left edge and two below its bottom edge.
    const QRect frame = frameGeometry();
    // Uses frameGeometry so the gap is measured from the window's outer edge. Raising only a
    // visible info window keeps it above others without showing it.
    m_pInfoWindow->move(frame.left() + 2, frame.top() + frame.height() + 2);
    if (m_pInfoWindow->isVisible()) {
        m_pInfoWindow->raise();
    }
}

void MainWindow::moveEvent(QMoveEvent* event) {
    DraggableDialog::moveEvent(event);
    PlaceInfoWindow();
    AfterPositionChanged();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    DraggableDialog::resizeEvent(event);
    AfterPositionChanged();
}

void MainWindow::changeEvent(QEvent* event) {
    DraggableDialog::changeEvent(event);
    // Minimising and restoring, or coming back above other windows after the user went to
    // one of them, change the window's stacking as a move changes its position.
    if (event->type() == QEvent::WindowStateChange) {
        AfterPositionChanged();
    } else if (event->type() == QEvent::ActivationChange) {
        // Losing activation only sets the flag. Regaining it counts as a change of place once, and
        // the flag is then cleared.
        if (!isActiveWindow()) {
            m_bLeftForAnotherWindow = true;
        } else if (m_bLeftForAnotherWindow) {
            m_bLeftForAnotherWindow = false;
            AfterPositionChanged();
        }
    }
}

void MainWindow::AfterPositionChanged() {
    // The first load happens while the window is still settling on the screen, so
    // its compaction waits for the window's first change of place. A move during a
    // download (the pumping lets the user drag the window) leaves it for a later one.
    if (m_cPostDetectState == PostDetectState::Pending && !m_bBusy) {
        CompactMessagesAfterFirstLoad();
        m_cPostDetectState = PostDetectState::Done;
    }
}

void MainWindow::CompactMessagesAfterFirstLoad() {
    // The hold lives until compaction returns, so no other program takes the player in between.
    const PlayerHold hold(m_pPlayerHolds);
    if (MayWorkOnPlayer(hold, false)) RunMessageCompaction();
}

// Checks run in a fixed order: the hold, then the journal (skipped for detections), then whether
// others changed the player since it was read. Only the outermost hold, after a detection, checks
// for outside changes.
bool MainWindow::MayWorkOnPlayer(const PlayerHold& hold, bool detects) {
    if (!hold) {
        m_pStatusLine->setText(QStringLiteral("Player in use by another program."));
        UserInteraction().ShowMessage(m_pPlayerHolds->Lock().RefusalText() + " Then press \"Detect!\".");
        return false;
    }
    // A change whose journal cannot be kept does not start: a cut would lose the song list.
    if (const std::string refusal = detects ? std::string() : m_journal.Ready(); !refusal.empty()) {
        m_pStatusLine->setText(QStringLiteral("Nothing was changed: no journal can be kept."));
        UserInteraction().ShowMessage(refusal + " Nothing was changed.");
        return false;
    }
    if (detects || m_pPlayerHolds == nullptr || !m_pPlayerHolds->Outermost() ||
        !m_pPlayerHolds->Lock().UsedByOthersMeanwhile() || m_nDetectState == DetectState::NotDetected)
        return true;
    UserInteraction().ShowMessage("Another program worked on the player since this window read it. The player "
                                  "has been read again; please repeat the command.");
    // Re-reads the player so the list is current. The false return stops the caller, and the user
    // repeats the command.
    OnDetect();
    return false;
}

}  // namespace zunova
