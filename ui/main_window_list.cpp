/*
 * Builds and reads the list of songs or messages. RefillList clears the rows and refills them from
 * the loaded volume's song or record directory, according to m_cListMode; each row keeps its
 * directory slot in Qt::UserRole and, for songs, the name's stored bytes in kStoredNameRole, so
 * commands need not rely on the shown text. UpdateCapacityLine, ShowSongInfo and the double-click
 * act only while m_nDetectState is Loaded and read the same loaded volume. eventFilter gives list
 * events to the drag handling first and then to the Delete key.
 */
#include "songs/long_name.h"
#include "songs/name_text.h"
#include "songs/song_bitrate.h"
#include "ui/appearance.h"
#include "ui/info_window.h"
#include "ui/main_window.h"
#include "ui/song_list.h"
#include "volume/record_directory.h"
#include "volume/root_directory.h"
#include "volume/song_entry.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>

namespace zunova {

namespace {

// The display buffer held 520 characters with its terminating zero.
constexpr std::size_t kLongestDisplayName = 519;

// The stored name bytes are turned into displayable text by NameText.
QString Text(const std::string& bytes) { return QString::fromStdString(NameText(bytes)); }

}  // namespace

// More than five rows: the narrower width, leaving room for the scroll bar; six rows give 148,
// five give 166.
int FilenameColumnWidth(int rowCount) { return rowCount > 5 ? 148 : 166; }

// Reads three BCD bytes from bits 23-16, 15-8 and 7-0: 0x012345 gives "01:23:45"; bits above 23
// are ignored.
QString PlayTimeText(std::uint32_t bcd) {
    QString text;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const auto byte = static_cast<std::uint8_t>(bcd >> shift);
        if (shift < 16) text += QLatin1Char(':');
        // Each nibble is added to '0' as stored, so a damaged field shows what it holds.
        text += QChar(u'0' + (byte >> 4));
        text += QChar(u'0' + (byte & 0x0F));
    }
    return text;
}

// freeBytes 2048000 with three songs gives "...: 2000 Kb avaliable! Contains 3 songs."; the free
// space is rounded down to whole KiB, and only counts above one take the plural, so zero rows read
// "0 song.".
QString CapacityLineText(const QString& memoryName, std::uint32_t freeBytes, int rowCount, bool songs) {
    return QStringLiteral("%1: %2 Kb avaliable! Contains %3 %4%5")
        .arg(memoryName)
        .arg(freeBytes / 1024)
        .arg(rowCount)
        .arg(songs ? QStringLiteral("song") : QStringLiteral("message"))
        .arg(rowCount > 1 ? QStringLiteral("s.") : QStringLiteral("."));
}

void MainWindow::SetUpList() {
    QPalette colours = m_pList->palette();
    colours.setColor(QPalette::Base, kListBackground);
    colours.setColor(QPalette::AlternateBase, kListBackground);
    m_pList->setPalette(colours);
    m_pList->setIconSize(QSize(16, 16));

    m_pList->setColumnCount(3);
    m_pList->setHeaderLabels({QStringLiteral("Filename"), QStringLiteral("Size"), QStringLiteral("Time")});
    m_pList->setColumnWidth(0, FilenameColumnWidth(0));
    m_pList->setColumnWidth(1, 100);
    m_pList->setColumnWidth(2, 70);

    m_pList->setRootIsDecorated(false);
    m_pList->setItemsExpandable(false);
    m_pList->setUniformRowHeights(true);
    // Sorting stays off, so the rows keep directory order.
    m_pList->setSortingEnabled(false);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->setMouseTracking(true);
    m_pList->header()->setSectionsClickable(false);
    m_pList->header()->setSectionsMovable(true);
    m_pList->header()->setStretchLastSection(false);

    // The list's key and mouse events pass through eventFilter, which drag and Delete need.
    m_pList->installEventFilter(this);
    SetUpSongDrag();
    connect(m_pList, &QTreeWidget::itemClicked, this, [this] { ShowSongInfo(); });
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, &MainWindow::OnListItemDoubleClicked);
}

void MainWindow::SetFilenameColumnWidth(int rowCount) { m_pList->setColumnWidth(0, FilenameColumnWidth(rowCount)); }

QString MainWindow::StatusText() const { return m_pStatusLine->text(); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Drag handling comes first; an event it uses up never reaches the Delete check or the base
    // filter.
    if (FilterSongDrag(watched, event)) return true;
    if (watched == m_pList && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        OnDelete();
        return true;
    }
    return DraggableDialog::eventFilter(watched, event);
}

std::string MainWindow::SongDisplayName(const SongEntry& entry) {
    std::string name = Songs().DisplayName(entry);
    // Longer names are cut to kLongestDisplayName bytes; a shorter name is returned unchanged.
    if (name.size() > kLongestDisplayName) name.resize(kLongestDisplayName);
    return name;
}

// Counts the rows before any is added, so that RefillList can set the column width once, before
// filling.
int MainWindow::CountRowsToCome() const {
    int rows = 0;
    if (m_cListMode == ListMode::Messages) {
        const RecordDirectory& records = m_device.LoadedVolume().Records();
        for (int slot = 0; slot < records.Count(); ++slot) {
            rows += records.Entry(slot).Valid() == kMessageValid ? 1 : 0;
        }
    } else {
        const RootDirectory& songs = m_device.LoadedVolume().SongDirectory();
        for (std::uint32_t i = 0; i < songs.Count(); ++i) {
            rows += songs.Entry(i).IsEmpty() ? 0 : 1;
        }
    }
    return rows;
}

void MainWindow::RefillList() {
    m_nRowCount = 0;
    // The count is reset even when no volume is attached, and the rows are then left as they were.
    if (!Songs().IsAttached()) return;
    SetFilenameColumnWidth(CountRowsToCome());
    m_pList->clear();
    if (m_cListMode == ListMode::Messages) {
        AddMessageRows();
    } else {
        AddSongRows();
    }
}

void MainWindow::AddMessageRows() {
    const RecordDirectory& records = m_device.LoadedVolume().Records();
    for (int slot = 0; slot < records.Count(); ++slot) {
        const RecordEntry& entry = records.Entry(slot);
        if (entry.Valid() != kMessageValid) continue;
        // Only index is set before GetMessageInfo fills info; total becomes the "Size" column.
        MessageInfo info;
        info.index = static_cast<std::uint8_t>(slot);
        m_device.LoadedVolume().GetMessageInfo(info);
        auto* row = new QTreeWidgetItem(
            QStringList{QStringLiteral("Message #%1").arg(slot), QString::number(info.total), PlayTimeText(entry.TotalTime())});
        row->setIcon(0, m_rowIcon);
        row->setData(0, Qt::UserRole, slot);
        m_pList->addTopLevelItem(row);
        ++m_nRowCount;
    }
}

void MainWindow::AddSongRows() {
    Songs().ForgetNameCluster();
    const RootDirectory& songs = m_device.LoadedVolume().SongDirectory();
    for (std::uint32_t i = 0; i < songs.Count(); ++i) {
        const SongEntry& entry = songs.Entry(i);
        if (entry.IsEmpty()) continue;
        const std::string stored = SongDisplayName(entry);
        const QString name = Text(stored);
        auto* row = new QTreeWidgetItem(QStringList{name, QString::number(entry.Size()), PlayTimeText(entry.PlayTime())});
        row->setIcon(0, m_rowIcon);
        // The directory index, not the row position: empty entries are skipped, so the two can
        // differ.
        row->setData(0, Qt::UserRole, i);
        // The commands compare the bytes on the flash, which the shown text may not give back.
        row->setData(0, kStoredNameRole, QByteArray(stored.data(), static_cast<qsizetype>(stored.size())));
        // The column may cut the name short; the whole name shows when the pointer rests on the row.
        for (int column = 0; column < 3; ++column) row->setToolTip(column, name);
        m_pList->addTopLevelItem(row);
        ++m_nRowCount;
    }
}

void MainWindow::UpdateCapacityLine() {
    // Outside Loaded the status line keeps whatever detection wrote into it.
    if (m_nDetectState != DetectState::Loaded) return;
    m_pStatusLine->setText(CapacityLineText(QString::fromLatin1(m_pszMemoryName), m_device.LoadedVolume().FreeSongBytes(),
                                            m_nRowCount, m_cListMode == ListMode::Songs));
    m_pStatusLine->repaint();
}

void MainWindow::ShowSongInfo() {
    if (m_bBusy || m_nDetectState != DetectState::Loaded || m_cListMode != ListMode::Songs || !m_bInfoShown) return;
    // The topmost selected row, by smallest index; -1 when nothing is selected, which returns
    // below without touching the info window.
    int lowest = -1;
    for (QTreeWidgetItem* item : m_pList->selectedItems()) {
        const int row = m_pList->indexOfTopLevelItem(item);
        if (lowest < 0 || row < lowest) lowest = row;
    }
    // A long name is read from the player.
    const PlayerHold hold(m_pPlayerHolds);
    // The hold is taken before any read, since the display name may be read from the player.
    if (!MayWorkOnPlayer(hold, false)) return;
    const RootDirectory& songs = m_device.LoadedVolume().SongDirectory();
    if (lowest < 0 || static_cast<std::uint32_t>(lowest) >= songs.Count()) return;
    const SongEntry& entry = songs.Entry(static_cast<std::uint32_t>(lowest));
    if (entry.IsEmpty()) return;
    QString time = PlayTimeText(entry.PlayTime());
    // Variable-bitrate songs get a note that their time comes from the first frame.
    if (SongHasVariableBitrate(m_device.LoadedVolume(), entry))
        time += QStringLiteral("  (%1)").arg(QString::fromUtf8(kTimedByFirstFrameText));
    m_pInfoWindow->SetInfo(Text(SongDisplayName(entry)), time, entry.Size());
}

void MainWindow::OnListItemDoubleClicked(QTreeWidgetItem*) {
    // The clicked item is not used: songs show the selection in the info window, which stays
    // flagged as shown from then on.
    if (m_bBusy || m_nDetectState != DetectState::Loaded) return;
    if (m_cListMode == ListMode::Songs) {
        m_pInfoWindow->show();
        m_bInfoShown = true;
        ShowSongInfo();
    } else {
        OpenSelectedMessage();  // the selection decides, not the row clicked
    }
}

}  // namespace zunova
