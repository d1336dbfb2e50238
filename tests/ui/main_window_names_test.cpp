// Names other programs stored, as the window lists them and works on them: a short name in a
// Windows code page, a short name cut inside a UTF-8 character and a Japanese long name.
#include "songs/song_library.h"
#include "support/firmware_play.h"
#include "support/scripted_user.h"
#include "list_rows.h"
#include "test_player.h"
#include "ui/info_window.h"
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace zunova {
namespace {

constexpr std::uint8_t kChip1MiB = 0x6E;

// Re-exports MainWindow's protected detection state and drag start, so the tests can wait for the
// list to load and start a drag without pressing the mouse on a row.
class NamesWindow : public MainWindow {
public:
    using MainWindow::MainWindow;
    using MainWindow::m_nDetectState;
    using MainWindow::OnBeginDrag;
};

// One name as it is written to the player, and the text the list must show for it. For a short
// name, the part before the last dot and the part after it are stored separately in the entry.
struct OddName {
    const char* stored;  // name.ext for a short name, the whole name for a long one
    bool isLong;
    const char* shown;   // UTF-8
};

// The test parameter indexes this table. Each entry's list row is its index plus one, because
// PLAIN.MP3 is added first.
const OddName kOddNames[] = {
    {"CAF\xE9.MP3", false, "CAF\xC3\xA9.MP3"},
    {"ABCDEFG\xC3.MP3", false, "ABCDEFG\xC3\x83.MP3"},
    {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE9\x95\xB7\xE3\x81\x84\xE6\xAD\x8C.mp3", true,
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE9\x95\xB7\xE3\x81\x84\xE6\xAD\x8C.mp3"},
};

// A player whose songs are PLAIN.MP3, the three odd names and LAST.MP3, each of its own
// bytes; the window loaded on it.
class OddNamesTest : public ::testing::TestWithParam<int> {
protected:
    // The inner block writes the songs and lets its device and library go out of scope before the
    // window opens. The window's own detection then reads only what WriteBack stored.
    void SetUp() override {
        {
            PlayerDevice device(player.Port());
            device.SelectMemory(kInternalMemory);
            testing::FormatForPlay(device);
            testing::ScriptedInteraction user;
            SongLibrary library(device, user);
            library.AttachVolume();
            // Plain names are added before and after the odd ones, so that the odd names sit
            // between two ordinary rows.
            Add(device, library, {"PLAIN.MP3", false, ""});
            for (const OddName& name : kOddNames) Add(device, library, name);
            Add(device, library, {"LAST.MP3", false, ""});
            library.WriteBack();
        }
        window = std::make_unique<NamesWindow>(player.Port());
        window->SetInteraction(&user);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Waits up to five seconds for the start-up detection to finish loading before a test
        // touches the list.
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->m_nDetectState == DetectState::Loaded; }, 5000));
    }

    // A long name gets the long-name mark at its offset and must be stored by StoreLongName with
    // result 0. A short name is copied raw: for "PLAIN.MP3" the dot is at 5, so five bytes go to
    // the name and "MP3" goes to the extension offset.
    void Add(PlayerDevice& device, SongLibrary& library, const OddName& name) {
        const std::string bytes = name.stored;
        SongEntry entry;
        if (name.isLong) {
            entry.Bytes()[SongEntry::kLongNameMarkOffset] = kLongNameMark;
            ASSERT_EQ(library.StoreLongName(bytes, entry), 0);
        } else {
            const std::size_t dot = bytes.rfind('.');
            std::memcpy(entry.Bytes().data(), bytes.data(), std::min<std::size_t>(dot, 8));
            std::memcpy(entry.Bytes().data() + SongEntry::kExtensionOffset, bytes.data() + dot + 1, 3);
        }
        entry.SetSize(2000);
        const int index = device.LoadedVolume().AddSong(entry, 128);
        ASSERT_GE(index, 0);
        // Every byte of the song is 0x40 plus the index AddSong returned, so the first byte the
        // firmware plays tells which entry a row holds. For example, index 3 is filled with 0x43.
        const std::vector<std::uint8_t> data(2000, static_cast<std::uint8_t>(0x40 + index));
        device.LoadedVolume().WriteSongData(index, data.data(), 2000);
    }

    static QString Shown(int odd) { return QString::fromUtf8(kOddNames[odd].shown); }
    QStringList Names() const { return testing::ListTexts(window->List()); }
    QStringList AllNames() const { return {"PLAIN.MP3", Shown(0), Shown(1), Shown(2), "LAST.MP3"}; }
    // The song of list row row as the firmware plays it: the bytes it was written with.
    std::uint8_t PlayedFill(int row) {
        const std::vector<std::uint8_t> played = testing::FirmwarePlayedBytes(player.Port(), kInternalMemory, row);
        return played.empty() ? 0 : played.front();
    }

    testing::TestPlayer player{kChip1MiB, std::nullopt};
    // The library in SetUp uses its own local interaction, so only the window's messages reach
    // this one.
    testing::ScriptedInteraction user;
    std::unique_ptr<NamesWindow> window;
};

// Sends a ToolTip help event to the viewport at the row's centre, which is what resting the
// pointer there delivers. Then double-clicks the selected row to open its info list.
TEST_P(OddNamesTest, IsListedReadablyWithItsTooltipAndInfo) {
    const int row = GetParam() + 1;
    EXPECT_EQ(Names(), AllNames());
    QTreeWidgetItem* item = window->List()->topLevelItem(row);
    EXPECT_FALSE(item->text(0).contains(QChar::ReplacementCharacter));
    // Resting the pointer on the row shows its whole name, not the window's tooltip.
    QWidget* viewport = window->List()->viewport();
    const QPoint inRow = window->List()->visualItemRect(item).center();
    QHelpEvent help(QEvent::ToolTip, inRow, viewport->mapToGlobal(inRow));
    QApplication::sendEvent(viewport, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), Shown(GetParam()));
    QToolTip::hideText();
    item->setSelected(true);
    emit window->List()->itemDoubleClicked(item, 0);
    EXPECT_EQ(window->Info()->List()->topLevelItem(0)->text(0), Shown(GetParam()));
}

// After the delete and a fresh detection, the following song must be in the deleted row. For
// parameter 0, row 1 goes, and row 1 then plays fill 0x42, the song written at index 2.
TEST_P(OddNamesTest, IsDeletedByTheDeleteKey) {
    const int row = GetParam() + 1;
    window->List()->topLevelItem(row)->setSelected(true);
    QTest::keyClick(window->List(), Qt::Key_Delete);
    QStringList expected = AllNames();
    expected.removeAt(row);
    EXPECT_EQ(Names(), expected);
    window->OnDetect();
    EXPECT_EQ(Names(), expected);
    EXPECT_EQ(PlayedFill(row), 0x40 + row + 1) << "the song after it took its place";
    EXPECT_TRUE(user.messages.empty());
}

// The dragged song keeps its data. For parameter 2, row 3 moves to the top, and row 0 then plays
// fill 0x43.
TEST_P(OddNamesTest, MovesWhenItsRowIsDraggedToTheTop) {
    const int row = GetParam() + 1;
    window->OnBeginDrag(row);
    testing::ReleaseDragOnRow(window.get(), window->List(), 0);
    QStringList expected = AllNames();
    expected.move(row, 0);
    EXPECT_EQ(Names(), expected);
    window->OnDetect();
    EXPECT_EQ(Names(), expected);
    EXPECT_EQ(PlayedFill(0), 0x40 + row);
}

// Maps parameters 0, 1 and 2 to readable test names by indexing the array directly.
std::string CaseName(const ::testing::TestParamInfo<int>& info) {
    const char* const names[] = {"Windows1252", "CutUtf8", "JapaneseLong"};
    return names[info.param];
}

// Runs every test once for each entry of kOddNames.
INSTANTIATE_TEST_SUITE_P(StoredNames, OddNamesTest, ::testing::Values(0, 1, 2), CaseName);

}  // namespace
}  // namespace zunova
