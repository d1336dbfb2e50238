/*
 * Builds and runs the debug window: a row of choices and paging fields, a three-column dump list,
 * the sound panel and a status line. OnDetect asks DetectPlayer about the window's memory and
 * keeps the geometry that paging and cluster reads use. Update, Prev and Next end in OnUpdate,
 * which takes a PlayerHold, switches the shared device to this window's memory, reads into m_dump,
 * switches back, and then has FillDump format the bytes into rows. OnViewChosen shows the controls
 * of the chosen view, and OnSavePage writes m_dump as it stands to a file.
 */
#include "diagnostics/debug_window.h"

#include "device/flash_buffer.h"
#include "player/player_detection.h"

#include "ui/appearance.h"
#include "ui/message_box_interaction.h"
#include "ui/window_placement.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <optional>

namespace zunova {

namespace {

// Ten hexadecimal digits fit in a field, enough for any 32-bit value plus two.
constexpr int kHexFieldCharacters = 10;
constexpr int kBytesPerRow = 16;

// With autoDefault off, pressing Enter in a field goes to the Update button, the only default
// button, rather than to whichever button last had focus.
QPushButton* MakeButton(QWidget* parent, const char* objectName, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAutoDefault(false);
    return button;
}

QLineEdit* MakeHexEdit(QWidget* parent, const char* objectName, const QString& text) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setMaxLength(kHexFieldCharacters);
    // The width of ten '0' glyphs plus a 12-pixel margin, so that a full field shows all its
    // digits.
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 12);
    return edit;
}

// These widths are used both for setColumnWidth and for DumpView::sizeHint, so both must change
// together.
constexpr int kAddressColumnWidth = 100;
constexpr int kHexColumnWidth = 380;
constexpr int kAsciiColumnWidth = 130;
// Sixteen rows of kBytesPerRow bytes ask for 256 bytes of dump on screen.
constexpr int kPreferredDumpRows = 16;

// The dump: it asks for room for its three columns and a page of rows, and makes do with
// less on a small screen by scrolling.
class DumpView : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    QSize sizeHint() const override {
        const int frame = 2 * frameWidth();
        const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        // The larger of a font-based height and the first row's hint, so that an empty list still
        // asks for room for sixteen rows.
        const int rows = kPreferredDumpRows * std::max(fontMetrics().height() + 2, sizeHintForRow(0));
        return {kAddressColumnWidth + kHexColumnWidth + kAsciiColumnWidth + scrollBar + frame,
                header()->sizeHint().height() + rows + frame};
    }
};

QLabel* MakeLabel(QWidget* parent, const char* objectName, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    // Plain text, so that a file name shown in the status line is never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// The ";;" separates the two filter entries of the file dialog.
const QString DebugWindow::kSaveFilter = QStringLiteral("Data files (*.dat);;All Files (*.*)");

// m_pInteraction is initialised from m_pDefaultInteraction, which is declared before it, so the
// message boxes exist before any message can be shown.
DebugWindow::DebugWindow(PlayerDevice& device, QWidget* parent, PlayerHolds* holds)
    : DraggableDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_device(device),
      m_pPlayerHolds(holds),
      m_pszMemoryName(MemoryName(kInternalMemory)),
      m_pDefaultInteraction(std::make_unique<MessageBoxInteraction>(this)),
      m_pInteraction(m_pDefaultInteraction.get()),
      m_chooseSaveFile(&DebugWindow::DefaultSaveFileChooser) {
    setObjectName(QStringLiteral("debugWindow"));
    setFont(DialogFont());
    // The controls must exist before the status line and views are touched below.
    CreateControls();
    m_pStatusLine->setText(QStringLiteral("Detecting..."));
    // m_nView already equals AddressView, so this only sets up the controls and reads nothing; the
    // first read comes from OnDetect once it has found a valid volume.
    OnViewChosen(AddressView);
    // The "Detecting..." text stays unless the detection finds a valid volume, which replaces it
    // with the memory's name.
    OnDetect();
    m_pMemoryToggle->hide();
    m_pMemoryCombo->setCurrentIndex(0);
    setWindowTitle(QStringLiteral("Zunova Debug"));
}

DebugWindow::~DebugWindow() = default;

void DebugWindow::SetInteraction(Interaction* interaction) {
    // The window does not own the given interaction; it only keeps the pointer.
    m_pInteraction = interaction != nullptr ? interaction : m_pDefaultInteraction.get();
}

void DebugWindow::SetSaveFileChooser(SaveFileChooser chooser) {
    // An empty std::function tests false, so passing one brings back the file dialog.
    m_chooseSaveFile = chooser ? std::move(chooser) : SaveFileChooser(&DebugWindow::DefaultSaveFileChooser);
}

void DebugWindow::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(CreateFieldRow());

    m_pDumpList = new DumpView(this);
    m_pDumpList->setObjectName(QStringLiteral("dumpList"));
    QPalette colours = m_pDumpList->palette();
    // Only the Base role changes, so the list's other colours follow the dialog's palette.
    colours.setColor(QPalette::Base, kListBackground);
    m_pDumpList->setPalette(colours);
    // A fixed-pitch font keeps the hex digits of all rows in the same columns.
    m_pDumpList->setFont(FixedFont());
    m_pDumpList->setColumnCount(3);
    m_pDumpList->setHeaderLabels({QStringLiteral("Address"), QStringLiteral("Hex"), QStringLiteral("ASCII")});
    m_pDumpList->setColumnWidth(0, kAddressColumnWidth);
    m_pDumpList->setColumnWidth(1, kHexColumnWidth);
    m_pDumpList->setColumnWidth(2, kAsciiColumnWidth);
    m_pDumpList->setRootIsDecorated(false);
    m_pDumpList->setUniformRowHeights(true);
    m_pDumpList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pDumpList->header()->setSectionsMovable(true);
    // Sections can be dragged into another order but not clicked, so a click does not sort the
    // rows.
    m_pDumpList->header()->setSectionsClickable(false);
    // A small minimum lets FitToScreen shrink the list below its size hint on a small screen; the
    // list then scrolls.
    m_pDumpList->setMinimumSize(160, 80);
    layout->addWidget(m_pDumpList, 1);

    m_pSoundPanel = CreateSoundPanel();
    // The dump list and the sound panel share the spare height; OnViewChosen never shows both at
    // once.
    layout->addWidget(m_pSoundPanel, 1);

    m_pStatusLine = MakeLabel(this, "statusLine", QStringLiteral("Up to you la..."));
    layout->addWidget(m_pStatusLine);
}

QWidget* DebugWindow::CreateFieldRow() {
    // Two rows, the choices above the fields and the paging, so that the window stays
    // narrow enough for a small screen.
    auto* rows = new QWidget(this);
    auto* both = new QVBoxLayout(rows);
    both->setContentsMargins(0, 0, 0, 0);
    auto* choices = new QHBoxLayout;
    auto* fields = new QHBoxLayout;
    both->addLayout(choices);
    both->addLayout(fields);

    m_pCloseButton = MakeButton(rows, "closeButton", QStringLiteral("X"));
    m_pCloseButton->setFixedWidth(24);
    // The button only hides the window, so it keeps its state and can be shown again; hideEvent
    // reports it through Hidden.
    connect(m_pCloseButton, &QPushButton::clicked, this, &QWidget::hide);
    m_pMemoryCombo = new QComboBox(rows);
    m_pMemoryCombo->setObjectName(QStringLiteral("memoryCombo"));
    // Index 0 is the internal memory and index 1 the card, the mapping used by OnMemoryChosen and
    // SetMemory.
    m_pMemoryCombo->addItems({QStringLiteral("Main"), QStringLiteral("Card")});
    // activated fires only on a user's choice, not when code sets the current index.
    connect(m_pMemoryCombo, &QComboBox::activated, this, &DebugWindow::OnMemoryChosen);
    m_pMemoryToggle = MakeButton(rows, "memoryToggle", QStringLiteral(">Card"));
    connect(m_pMemoryToggle, &QPushButton::clicked, this, &DebugWindow::OnMemoryToggle);
    m_pDetectButton = MakeButton(rows, "detectButton", QStringLiteral("Detect"));
    connect(m_pDetectButton, &QPushButton::clicked, this, &DebugWindow::OnDetect);
    m_pViewCombo = new QComboBox(rows);
    m_pViewCombo->setObjectName(QStringLiteral("viewCombo"));
    // The items' order must match the View enum, because the chosen index is passed unchanged to
    // OnViewChosen as the view.
    m_pViewCombo->addItems({QStringLiteral("Flash Memory (Address)"), QStringLiteral("Flash Memory (Cluster)"),
                            QStringLiteral("Register 1"), QStringLiteral("Register 2"),
                            QStringLiteral("Spectral shaping")});
    connect(m_pViewCombo, &QComboBox::activated, this, &DebugWindow::OnViewChosen);
    m_pSaveButton = MakeButton(rows, "saveButton", QStringLiteral("Save page"));
    connect(m_pSaveButton, &QPushButton::clicked, this, &DebugWindow::OnSavePage);

    m_pFromLabel = MakeLabel(rows, "fromLabel", QStringLiteral("From"));
    m_pFromEdit = MakeHexEdit(rows, "fromEdit", QStringLiteral("0"));
    m_pToLabel = MakeLabel(rows, "toLabel", QStringLiteral("to"));
    m_pToLabel->setAlignment(Qt::AlignCenter);
    // The first page is 0 to 0xfff, 4096 bytes, or 256 rows.
    m_pToEdit = MakeHexEdit(rows, "toEdit", QStringLiteral("fff"));
    m_pClusterEdit = MakeHexEdit(rows, "clusterEdit", QStringLiteral("0"));
    m_pHexLabel = MakeLabel(rows, "hexLabel", QStringLiteral("(Hex)"));
    auto* prev = MakeButton(rows, "prevButton", QStringLiteral("Prev"));
    connect(prev, &QPushButton::clicked, this, &DebugWindow::OnPrev);
    auto* next = MakeButton(rows, "nextButton", QStringLiteral("Next"));
    connect(next, &QPushButton::clicked, this, &DebugWindow::OnNext);
    auto* update = MakeButton(rows, "updateButton", QStringLiteral("Update"));
    // Enter in any field runs OnUpdate.
    update->setDefault(true);
    connect(update, &QPushButton::clicked, this, &DebugWindow::OnUpdate);

    for (QWidget* control : std::initializer_list<QWidget*>{m_pCloseButton, m_pMemoryCombo, m_pMemoryToggle,
                                                            m_pDetectButton, m_pViewCombo, m_pSaveButton}) {
        choices->addWidget(control);
    }
    // The stretch packs the controls at the left of their row.
    choices->addStretch(1);
    for (QWidget* control : std::initializer_list<QWidget*>{m_pFromLabel, m_pFromEdit, m_pToLabel, m_pToEdit,
                                                            m_pClusterEdit, m_pHexLabel, prev, next, update}) {
        fields->addWidget(control);
    }
    fields->addStretch(1);
    return rows;
}

void DebugWindow::showEvent(QShowEvent* event) {
    DraggableDialog::showEvent(event);
    // Run after the base event, so the window is visible and FitToScreen also moves it back onto
    // the screen.
    FitToScreen();
}

void DebugWindow::FitToScreen() {
    // The size the shown view asks for, no larger than the screen, so that it shrinks again
    // after a larger view; then the whole window is moved onto the screen.
    const QScreen* where = screen();
    if (where == nullptr) return;
    const QRect area = where->availableGeometry();
    // Activated first, so that the hints below take in controls just shown or hidden.
    layout()->activate();
    // On an area of 1280 × 720, a hint of 700 × 900 becomes 700 × 720, but never less than the
    // layout's minimum.
    resize(layout()->sizeHint().boundedTo(area.size()).expandedTo(layout()->minimumSize()));
    // While hidden, as during construction, only the size is set.
    if (!isVisible()) return;
    QRect frame = frameGeometry();
    // With the area from x = 0 to 1279 and a width of 700, a left of 900 moves to 580. std::max
    // keeps the upper bound at the area's left when the window is wider than the area, so clamp
    // never gets reversed bounds.
    frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
    move(frame.topLeft());
}

void DebugWindow::hideEvent(QHideEvent* event) {
    DraggableDialog::hideEvent(event);
    // Emitted however the window was hidden, by the close button or otherwise.
    emit Hidden();
}

// --- Views -------------------------------------------------------------------------------

void DebugWindow::ShowMemoryControls(bool shown) {
    for (QWidget* control : std::initializer_list<QWidget*>{m_pFromLabel, m_pFromEdit, m_pToLabel, m_pToEdit,
                                                            m_pClusterEdit, m_pHexLabel, m_pDumpList,
                                                            m_pSaveButton}) {
        // The save button is included, so a page can be saved only in the two dump views.
        control->setVisible(shown);
    }
}

void DebugWindow::OnViewChosen(int view) {
    const int previous = m_nView;
    // Set before OnUpdate below, which picks its read by m_nView.
    m_nView = view;
    // All memory controls are shown first, and each dump view then hides those it does not use;
    // the register views show neither the dump list nor the sound panel.
    ShowMemoryControls(view == AddressView || view == ClusterView);
    m_pSoundPanel->setVisible(view == SoundView);
    if (view == AddressView) {
        m_pClusterEdit->hide();
        m_pToLabel->setText(QStringLiteral("From"));
    } else if (view == ClusterView) {
        m_pFromLabel->hide();
        m_pFromEdit->hide();
        m_pToEdit->hide();
        m_pToLabel->setText(QStringLiteral("Cluster"));
    }
    // Choosing the same dump view again does not read the player again.
    if ((view == AddressView || view == ClusterView) && view != previous) {
        OnUpdate();
    }
    // Once the layouts have taken in the controls shown and hidden here.
    QTimer::singleShot(0, this, &DebugWindow::FitToScreen);
}

// --- Memory and detection ------------------------------------------------------------------

void DebugWindow::SetMemory(MemorySelect memory) {
    m_cMemory = memory;
    m_pszMemoryName = MemoryName(memory);
    // The combo is only brought into line with the memory here, so it must not report a choice
    // back while this runs.
    const QSignalBlocker quiet(m_pMemoryCombo);
    m_pMemoryCombo->setCurrentIndex(memory == kCardMemory ? 1 : 0);
    m_pMemoryToggle->setText(memory == kCardMemory ? QStringLiteral(">Main") : QStringLiteral(">Card"));
}

void DebugWindow::OnMemoryChosen(int index) {
    if (index >= 0 && index != m_cMemory) SetMemory(index == 1 ? kCardMemory : kInternalMemory);
    // Detection runs even when the same memory is chosen again, so choosing it re-detects.
    OnDetect();
}

void DebugWindow::OnMemoryToggle() {
    SetMemory(OtherMemory(m_cMemory));
    OnDetect();
}

void DebugWindow::OnDetect() {
    // The hold lives to the end of the method, covering the detection, the refresh inside it and
    // the return of the memory.
    const PlayerHold hold(m_pPlayerHolds);
    if (!MayReadPlayer(hold)) return;
    // Recorded before the detection, which may leave another memory selected, so that the same
    // memory can be chosen again at the end.
    const MemorySelect owner = m_device.Selection();
    // Ten detections in all: the last one falls back no more.
    const Detection found = DetectPlayer(m_device, m_cMemory, kDetectPassLimit - 1);
    // The fallback also renames the memory, so that the status line tells the truth.
    if (found.memory != m_cMemory) SetMemory(found.memory);
    // A detection that found the player reads this window's memory last, so the loaded
    // volume is that memory's.
    const VolumeGeometry& geometry = m_device.LoadedVolume().Geometry();
    // No player: the list is emptied but the range limits of the last valid volume are kept. Any
    // other outcome than the two handled here leaves the list and the limits as they were.
    if (found.outcome == Detection::Outcome::kNoPlayer) {
        m_nClusterBytes = geometry.clusterBytes;
        m_pDumpList->clear();
    } else if (found.outcome == Detection::Outcome::kDetected) {
        m_nClusterBytes = geometry.clusterBytes;
        if (!found.Chosen().volumeValid) {
            m_pDumpList->clear();
        } else {
            m_nMemoryBytes = geometry.capacityBytes;
            // A volume of 0x1000 clusters gives a limit of 0xfff. The cast keeps only the low 16
            // bits.
            m_wClusterLimit = static_cast<std::uint16_t>(geometry.clusterCount - 1);
            // This read selects and returns memories by itself, inside the detection's hold.
            OnUpdate();
            m_pStatusLine->setText(QString::fromLatin1(m_pszMemoryName));
        }
    }
    const bool loaded =
        found.outcome != Detection::Outcome::kNoPlayer && found.outcome != Detection::Outcome::kNoMemory;
    ReturnMemory(owner, loaded);
}

MemorySelect DebugWindow::VisitOwnMemory() {
    const MemorySelect owner = m_device.Selection();
    if (owner != m_cMemory) {
        m_device.SelectMemory(m_cMemory);
        m_device.Port().Identify();  // the port sizes its reads by the selected memory's chips
    }
    return owner;
}

void DebugWindow::ReturnMemory(MemorySelect owner, bool reloadVolume) {
    if (m_device.Selection() == owner) return;  // a detection of the owner's memory loaded it last
    m_device.SelectMemory(owner);
    m_device.Port().Identify();
    // Reading only: the owner's tables were written back before this window ran, and a
    // detection here has already done whatever repairs a load does.
    if (reloadVolume) m_device.LoadedVolume().Read();
}

// --- Reading and showing -------------------------------------------------------------------

PageRange DebugWindow::FieldRange() const {
    // Both ends are read as unsigned 32-bit values and widened, so from 0x200 to 0x100 gives a
    // length of -0xff, which ReadAddressRange refuses.
    return {ParseHexField(m_pFromEdit->text()), ParseHexField(m_pToEdit->text())};
}

void DebugWindow::SetFieldRange(PageRange range) {
    // The casts keep the range as NextPage and PrevPage return it, since those never give an end
    // below 0 for a valid range.
    m_pFromEdit->setText(HexFieldText(static_cast<std::uint32_t>(range.from)));
    m_pToEdit->setText(HexFieldText(static_cast<std::uint32_t>(range.to)));
}

bool DebugWindow::MayReadPlayer(const PlayerHold& hold) {
    if (hold) return true;
    m_pStatusLine->setText(QStringLiteral("Player in use by another program."));
    // The message text comes from the lock itself, while the status line gets a fixed text.
    m_pInteraction->ShowMessage(m_pPlayerHolds->Lock().RefusalText());
    return false;
}

void DebugWindow::OnUpdate() {
    // The register and sound views have nothing to read.
    if (m_nView != AddressView && m_nView != ClusterView) return;
    const PlayerHold hold(m_pPlayerHolds);
    if (!MayReadPlayer(hold)) return;
    const MemorySelect owner = VisitOwnMemory();
    const bool read = m_nView == AddressView ? ReadAddressRange() : ReadCluster();
    // The memory is handed back before the rows are formatted, and also after a failed read.
    ReturnMemory(owner, false);
    if (read) FillDump();
}

bool DebugWindow::ReadAddressRange() {
    const PageRange range = FieldRange();
    const std::int64_t length = range.Length();
    m_dump.clear();
    // The previous buffer is freed before a new one is obtained, so that two large dumps are never
    // held at once.
    m_dump.shrink_to_fit();
    // A length that does not fit in a signed 32-bit value, or a negative one, is reported with its
    // number and nothing is read.
    if (length < 0 || length > std::numeric_limits<std::int32_t>::max()) {
        m_pInteraction->ShowMessage(QStringLiteral("Cannot allocate mem %1").arg(length).toStdString());
        return false;
    }
    // A range longer than the memory is refused by the read below; it is not worth a
    // buffer of its size first.
    if (static_cast<std::uint64_t>(length) > m_device.Port().MemoryBytes()) return false;
    std::optional<std::vector<std::uint8_t>> buffer = ObtainBuffer(static_cast<std::uint64_t>(length), m_device.Port().MemoryBytes());
    if (!buffer) {
        m_pInteraction->ShowMessage(QStringLiteral("Cannot allocate mem %1").arg(length).toStdString());
        return false;
    }
    m_dump = std::move(*buffer);
    const auto from = static_cast<std::uint32_t>(range.from);
    // From 0 to 0xfff reads 4096 bytes from address 0. A nonzero result is a failed read, and the
    // dump is emptied.
    if (m_device.LoadedVolume().ReadChecked(from, static_cast<std::uint32_t>(length), m_dump.data()) != 0) {
        m_dump.clear();
        return false;
    }
    // Set only after a successful read, so the address always belongs to the bytes in m_dump.
    m_nDumpAddress = from;
    return true;
}

bool DebugWindow::ReadCluster() {
    // Only the low 16 bits count: "1000a" gives cluster 0xa.
    const auto cluster = static_cast<ClusterNo>(ParseHexField(m_pClusterEdit->text()) & 0xFFFF);
    // With a limit of 0xfff, clusters 0 to 0xffe are read and 0xfff is refused.
    if (cluster >= m_wClusterLimit) {
        m_pInteraction->ShowMessage(QStringLiteral("Invalid cluster number %1").arg(cluster).toStdString());
        return false;
    }
    // This window's memory is the selected one now, but the loaded volume may be the other
    // memory's: the clusters are laid out as the selected memory's own.
    const VolumeGeometry geometry = m_device.LoadedVolume().SelectedMemoryLayout().geometry;
    // A buffer of one cluster, bounded by the largest memory and filled with 0xCC before the read.
    // An empty or missing buffer ends the read.
    std::optional<std::vector<std::uint8_t>> buffer = ObtainBuffer(geometry.clusterBytes, LargestMemoryBytes(), 0xCC);
    m_dump = buffer ? std::move(*buffer) : std::vector<std::uint8_t>();
    if (m_dump.empty()) return false;
    m_nDumpAddress = geometry.ClusterAddress(cluster);
    if (m_device.LoadedVolume().ReadChecked(m_nDumpAddress, geometry.clusterBytes, m_dump.data()) != 0) {
        m_dump.clear();
        return false;
    }
    return true;
}

void DebugWindow::FillDump() {
    m_pDumpList->clear();
    QList<QTreeWidgetItem*> rows;
    const std::span<const std::uint8_t> bytes(m_dump);
    // Rows are rounded up: 4100 bytes give 257 rows, the last one holding 4 bytes.
    rows.reserve(static_cast<qsizetype>((bytes.size() + kBytesPerRow - 1) / kBytesPerRow));
    for (std::size_t offset = 0; offset < bytes.size(); offset += kBytesPerRow) {
        const auto row = bytes.subspan(offset, std::min<std::size_t>(kBytesPerRow, bytes.size() - offset));
        rows << new QTreeWidgetItem(QStringList{
                    DumpAddressText(m_nDumpAddress + static_cast<std::uint32_t>(offset)), DumpHexText(row),
                    DumpAsciiText(row)});
    }
    // All rows are added in one call rather than one by one.
    m_pDumpList->addTopLevelItems(rows);
}

// --- Paging ----------------------------------------------------------------------------------

void DebugWindow::OnNext() {
    if (m_nView == AddressView) {
        // The page size is the fields' own length, and the end is the capacity of the last valid
        // detection.
        SetFieldRange(NextPage(FieldRange(), m_nMemoryBytes));
    } else if (m_nView == ClusterView) {
        // No upper bound is checked here; ReadCluster refuses a cluster past the limit.
        m_pClusterEdit->setText(HexFieldText(ParseHexField(m_pClusterEdit->text()) + 1));
    } else {
        return;
    }
    OnUpdate();
}

void DebugWindow::OnPrev() {
    if (m_nView == AddressView) {
        SetFieldRange(PrevPage(FieldRange()));
    } else if (m_nView == ClusterView) {
        const std::uint32_t cluster = ParseHexField(m_pClusterEdit->text());
        // Stops at cluster 0 instead of wrapping to 0xffffffff.
        m_pClusterEdit->setText(HexFieldText(cluster == 0 ? 0 : cluster - 1));
    } else {
        return;
    }
    OnUpdate();
}

// --- Saving ------------------------------------------------------------------------------------

QString DebugWindow::DefaultSaveFileChooser(QWidget* parent, const QString& proposedName, const QString& filter) {
    QFileDialog dialog(parent, QString(), QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets ".dat".
    dialog.setDefaultSuffix(QStringLiteral("dat"));
    dialog.selectFile(proposedName);
    // Laid out for the screen's pixels, the dialog can stand taller than a scaled screen.
    QTimer::singleShot(0, &dialog, [&dialog] { FitOnScreen(dialog); });
    // Cancelling, or accepting with no file selected, returns an empty text, which OnSavePage
    // takes as no save.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

void DebugWindow::OnSavePage() {
    // Built from the address fields even in the cluster view, for example "0-fff.dat".
    const QString proposed = m_pFromEdit->text() + QLatin1Char('-') + m_pToEdit->text() + QStringLiteral(".dat");
    const QString path = m_chooseSaveFile(this, proposed, kSaveFilter);
    if (path.isEmpty()) return;
    // Only the file name is shown. If the file then fails to open, the method returns with this
    // text still showing.
    m_pStatusLine->setText(QStringLiteral("Saving to %1.").arg(QFileInfo(path).fileName()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    // The bytes written are those of the last successful read, whatever the fields hold now.
    file.write(reinterpret_cast<const char*>(m_dump.data()), static_cast<qint64>(m_dump.size()));
}

}  // namespace zunova
