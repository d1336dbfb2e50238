/*
 * Tests the main window on an emulated player: detection, initialising blank memory, switching
 * memory and list, the capacity line, song and message rows, the info window and when compaction
 * runs. WindowOnPlayer builds the window on first use on the emulated port. It routes every
 * question to a strict mock and replaces the quality dialog with a recorded answer. OpenWindow
 * exposes the window's protected state and counts each message compaction. Most tests format an
 * image, call OnDetect, write entries straight into the loaded volume, then call RefillList and
 * UpdateCapacityLine to see them.
 */
#include "device/configuration_data.h"
#include "device/system_area.h"
#include "test_player.h"
#include "ui/info_window.h"
#include "ui/main_window.h"
#include "ui/quality_dialog.h"
#include "ui/song_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace zunova {
namespace {

using ::testing::_;
using ::testing::Return;

// Passed to the emulated player as the chip value of a slot; std::nullopt leaves that slot empty.
constexpr std::uint8_t kChip4MiB = 0xE3;

// Used as a StrictMock, so any question or message a test did not expect with EXPECT_CALL fails
// it. This is how the tests show that a path asks nothing.
class MockInteraction : public Interaction {
public:
    MOCK_METHOD(bool, AskYesNo, (Question question, const std::string& text), (override));
    MOCK_METHOD(void, ShowMessage, (const std::string& text), (override));
    MOCK_METHOD(void, ShowMessage, (const std::string& caption, const std::string& text), (override));
};

// The window's state, open to the tests.
class OpenWindow : public MainWindow {
public:
    using MainWindow::MainWindow;
    using MainWindow::m_cListMode;
    using MainWindow::m_cMemorySelect;
    using MainWindow::m_cPostDetectState;
    using MainWindow::m_nDetectState;
    using MainWindow::m_nRowCount;

    // Counts calls to RunMessageCompaction on this window.
    int Compactions() const { return compactions; }
    int compactions = 0;

protected:
    // Counts the call and then delegates, so the window's behaviour stays the same.
    int RunMessageCompaction() override {
        ++compactions;
        return MainWindow::RunMessageCompaction();
    }
};

// The window on an emulated player, with questions answered by the test and the quality
// dialog replaced by a recorded answer.
class WindowOnPlayer {
public:
    // With answers set to false, the player is not found: the first test sees "Not
    // connected!!!!!".
    WindowOnPlayer(std::optional<std::uint8_t> internal, std::optional<std::uint8_t> card, bool answers = true)
        : player(internal, card, answers) {}

    // The window is built on first use, so a test can format the player's image before the window
    // reads it. Interaction and quality chooser are set before the test gets the window.
    OpenWindow& Window() {
        if (!window) {
            window = std::make_unique<OpenWindow>(player.Port());
            window->SetInteraction(&interaction);
            // Each heading the window would show is kept in headings. The return value is quality,
            // and an empty optional is taken as a cancelled dialog.
            window->SetQualityChooser([this](QWidget*, const QString& heading) {
                headings << heading;
                return quality;
            });
        }
        return *window;
    }
    // Looks the button up by its object name; it yields nullptr if no child has that name.
    QPushButton* Button(const char* name) { return Window().findChild<QPushButton*>(QString::fromLatin1(name)); }
    // Collects one column's text from every top-level row, in list order.
    QStringList Column(int column) {
        QStringList texts;
        for (int row = 0; row < Window().List()->topLevelItemCount(); ++row) {
            texts << Window().List()->topLevelItem(row)->text(column);
        }
        return texts;
    }

    // Places songs of the given sizes and names (8.3 or long) on the loaded memory.
    void AddSongs(const std::vector<std::pair<std::string, std::uint32_t>>& songs) {
        PlayerDevice& device = Window().Device();
        for (const auto& [name, bytes] : songs) {
            SongEntry entry;
            // Copies at most 8 characters of the name into the name field, so longer names are
            // cut. The extension is always MP3, which is why "ONE" is listed as "ONE.MP3".
            std::memcpy(entry.Bytes().data(), name.data(), std::min<std::size_t>(name.size(), 8));
            std::memcpy(entry.Bytes().data() + SongEntry::kExtensionOffset, "MP3", 3);
            entry.SetSize(bytes);
            const int index = device.LoadedVolume().AddSong(entry, 128);
            // An ASSERT inside this void helper returns only from the helper; the calling test
            // goes on.
            ASSERT_GE(index, 0);
            // Song data is the given number of 0xCC bytes, so the size column shows exactly that
            // number.
            const std::vector<std::uint8_t> data(bytes, 0xCC);
            device.LoadedVolume().WriteSongData(index, data.data(), bytes);
        }
        // Called once after all songs are placed, not after each one.
        device.LoadedVolume().update(nullptr, 0);
    }

    testing::TestPlayer player;
    ::testing::StrictMock<MockInteraction> interaction;
    // High quality unless a test sets another answer or resets it to mean cancel.
    std::optional<int> quality = QualityDialog::kHighQuality;
    QStringList headings;
    // Declared last, so it is destroyed first, while the interaction and player it points to still
    // exist.
    std::unique_ptr<OpenWindow> window;
};

TEST(MainWindowDeviceTest, WithoutAPlayerNothingIsDetectedAndInitializeDoesNothing) {
    WindowOnPlayer on(kChip4MiB, std::nullopt, false);
    OpenWindow& window = on.Window();
    window.show();
    // Showing the window starts detection through the event loop; the test waits up to 5 seconds
    // for the status to leave "Detecting...".
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.StatusText() != QStringLiteral("Detecting..."); }, 5000));
    EXPECT_EQ(window.StatusText(), QStringLiteral("Not connected!!!!!"));
    EXPECT_EQ(window.List()->topLevelItemCount(), 0);
    EXPECT_EQ(window.m_nDetectState, DetectState::NotDetected);

    QTest::mouseClick(on.Button("initializeButton"), Qt::LeftButton);
    // An empty headings list proves the quality chooser was never asked.
    EXPECT_TRUE(on.headings.isEmpty()) << "no quality question without a detected player";
    EXPECT_EQ(window.StatusText(), QStringLiteral("Not connected!!!!!"));
}

// On blank memory, Yes to "Init the flash?" leads to the quality choice, formats the memory in
// that quality and loads it.
TEST(MainWindowDeviceTest, BlankMemoryIsOfferedForInitialisationAndYesFormatsIt) {
    WindowOnPlayer on(kChip4MiB, std::nullopt);
    OpenWindow& window = on.Window();
    on.quality = QualityDialog::kLowQuality;
    EXPECT_CALL(on.interaction, AskYesNo(Question::kInitializeFlash, "File system error\nInit the flash?")).WillOnce(Return(true));
    window.OnDetect();

    EXPECT_EQ(on.headings, QStringList{QStringLiteral("Initialize Internal memory with:")});
    EXPECT_EQ(window.m_nDetectState, DetectState::Loaded);
    EXPECT_EQ(window.StatusText(), CapacityLineText(QStringLiteral("Internal memory"),
                                                    window.Device().LoadedVolume().FreeSongBytes(), 0, true));
    // Entry 0 of the record directory holds the chosen quality; low quality is stored as 1.
    EXPECT_EQ(window.Device().LoadedVolume().Records().Entry(0).HeaderByte(RecordEntry::kQualityOffset), 1) << "low quality";

    // The configuration and the skip frame follow the format.
    const std::span<const std::uint8_t> configuration = ConfigurationData();
    const std::span<std::uint8_t> image = on.player.Image(kInternalMemory);
    // The configuration data must appear in the image at byte 831.
    EXPECT_TRUE(std::equal(configuration.begin(), configuration.end(), image.begin() + 831));
    const VolumeGeometry& geometry = window.Device().LoadedVolume().Geometry();
    const std::vector<std::uint8_t> skipFrame = BuildSkipFrame(geometry.clusterBytes);
    // The skip frame is built for the volume's cluster size and must sit at cluster 3.
    EXPECT_TRUE(std::equal(skipFrame.begin(), skipFrame.end(), image.begin() + geometry.ClusterAddress(3)));
}

// Answering No leaves the memory unformatted. Initialize still asks for the quality, and
// cancelling it changes nothing.
TEST(MainWindowDeviceTest, BlankMemoryAnsweredNoStaysInvalidAndInitializeStillAsks) {
    WindowOnPlayer on(kChip4MiB, std::nullopt);
    OpenWindow& window = on.Window();
    EXPECT_CALL(on.interaction, AskYesNo(Question::kInitializeFlash, "File system error\nInit the flash?")).WillOnce(Return(false));
    window.OnDetect();
    EXPECT_EQ(window.StatusText(), QStringLiteral("Song file system not valid."));
    EXPECT_EQ(window.m_nDetectState, DetectState::SongSystemInvalid);
    EXPECT_EQ(window.List()->topLevelItemCount(), 0);

    on.quality.reset();  // the user cancels the quality dialog
    QTest::mouseClick(on.Button("initializeButton"), Qt::LeftButton);
    EXPECT_EQ(on.headings, QStringList{QStringLiteral("Initialize Internal memory with:")});
    EXPECT_EQ(window.StatusText(), QStringLiteral("Song file system not valid."));
    EXPECT_EQ(window.m_nDetectState, DetectState::SongSystemInvalid);
}

// With only the card slot filled, detection selects the card. Because the strict mock has no
// expectations, it asked nothing.
TEST(MainWindowDeviceTest, WithTheInternalSlotsEmptyTheCardIsLoadedSilently) {
    WindowOnPlayer on(std::nullopt, kChip4MiB);
    on.player.Format(kCardMemory);
    OpenWindow& window = on.Window();
    window.OnDetect();
    EXPECT_EQ(window.m_cMemorySelect, kCardMemory);
    EXPECT_EQ(window.m_nDetectState, DetectState::Loaded);
    EXPECT_THAT(window.StatusText().toStdString(), ::testing::StartsWith("Card memory: "));
    EXPECT_EQ(on.Button("memoryButton")->text(), QStringLiteral("Internal memory"));
}

TEST(MainWindowDeviceTest, SwitchingMemoryAndListReloadsAndRelabels) {
    WindowOnPlayer on(kChip4MiB, kChip4MiB);
    on.player.Format(kInternalMemory);
    on.player.Format(kCardMemory);
    OpenWindow& window = on.Window();
    window.OnDetect();
    EXPECT_THAT(window.StatusText().toStdString(), ::testing::StartsWith("Internal memory: "));
    // The memory button names the other memory, the one a click would switch to.
    EXPECT_EQ(on.Button("memoryButton")->text(), QStringLiteral("Card memory"));

    QTest::mouseClick(on.Button("memoryButton"), Qt::LeftButton);
    EXPECT_EQ(window.Device().Selection(), kCardMemory);
    EXPECT_THAT(window.StatusText().toStdString(), ::testing::StartsWith("Card memory: "));
    EXPECT_EQ(on.Button("memoryButton")->text(), QStringLiteral("Internal memory"));

    QTest::mouseClick(on.Button("listSwitchButton"), Qt::LeftButton);
    EXPECT_EQ(window.m_cListMode, ListMode::Messages);
    EXPECT_EQ(on.Button("listSwitchButton")->text(), QStringLiteral("Check Song"));
    // In message mode the capacity line counts messages, here 0, in the singular.
    EXPECT_THAT(window.StatusText().toStdString(), ::testing::EndsWith("Contains 0 message."));
}

// Free bytes are floor-divided by 1024: 1023 gives 0 Kb and 4095*1024+1023 gives 4095 Kb. Counts
// of 0 and 1 use the singular, counts above 1 the plural.
TEST(MainWindowDeviceTest, CapacityLineCountsRowsAndRoundsKilobytesDown) {
    struct Case {
        std::uint32_t freeBytes;
        int rows;
        bool songs;
        const char* text;
    };
    const Case cases[] = {
        {1023, 0, true, "Card memory: 0 Kb avaliable! Contains 0 song."},
        {1024, 1, true, "Card memory: 1 Kb avaliable! Contains 1 song."},
        {4095 * 1024 + 1023, 2, true, "Card memory: 4095 Kb avaliable! Contains 2 songs."},
        {0, 1, false, "Card memory: 0 Kb avaliable! Contains 1 message."},
        {0, 3, false, "Card memory: 0 Kb avaliable! Contains 3 messages."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CapacityLineText(QStringLiteral("Card memory"), c.freeBytes, c.rows, c.songs),
                  QString::fromLatin1(c.text));
    }
}

TEST(MainWindowDeviceTest, SongsAreListedWithNameSizeAndTimeAndCounted) {
    WindowOnPlayer on(kChip4MiB, std::nullopt);
    on.player.Format(kInternalMemory);
    OpenWindow& window = on.Window();
    window.OnDetect();
    on.AddSongs({{"ONE", 5000}});
    // Adding songs changes only the loaded volume. RefillList and UpdateCapacityLine must both run
    // before the list and the status show them.
    window.RefillList();
    window.UpdateCapacityLine();
    EXPECT_EQ(on.Column(0), QStringList{QStringLiteral("ONE.MP3")});
    EXPECT_EQ(on.Column(1), QStringList{QStringLiteral("5000")});
    EXPECT_THAT(window.StatusText().toStdString(), ::testing::EndsWith("Contains 1 song."));
    EXPECT_EQ(window.StatusText(), CapacityLineText(QStringLiteral("Internal memory"),
                                                    window.Device().LoadedVolume().FreeSongBytes(), 1, true));

    on.AddSongs({{"TWO", 100}});
    // OnDetect alone both refills the list and updates the status, giving two rows.
    window.OnDetect();
    EXPECT_THAT(window.StatusText().toStdString(), ::testing::EndsWith("Contains 2 songs."));
    EXPECT_EQ(window.m_nRowCount, 2);
}

TEST(MainWindowDeviceTest, FilenameColumnNarrowsAtTheSixthSong) {
    WindowOnPlayer on(kChip4MiB, std::nullopt);
    on.player.Format(kInternalMemory);
    OpenWindow& window = on.Window();
    window.OnDetect();
    on.AddSongs({{"S1", 10}, {"S2", 10}, {"S3", 10}, {"S4", 10}, {"S5", 10}});
    window.RefillList();
    // Column 0 is 166 wide with five rows and drops to 148 once a sixth row is listed.
    EXPECT_EQ(window.List()->columnWidth(0), 166);
    on.AddSongs({{"S6", 10}});
    window.RefillList();
    EXPECT_EQ(window.List()->topLevelItemCount(), 6);
    EXPECT_EQ(window.List()->columnWidth(0), 148);
}

TEST(MainWindowDeviceTest, MessagesAreListedByTheirSlotNumber) {
    WindowOnPlayer on(kChip4MiB, std::nullopt);
    on.player.Format(kInternalMemory);
    OpenWindow& window = on.Window();
    // No OnDetect here: switching the list alone already loads the formatted memory and lists its
    // messages, none at first.
    window.OnSwitchList();
    ASSERT_EQ(window.m_cListMode, ListMode::Messages);
    EXPECT_EQ(window.List()->topLevelItemCount(), 0);

    // A message in slot 5 with slots 2 to 4 unused, written into the loaded directory.
    PlayerDevice& device = window.Device();
    const ClusterNo top = device.LoadedVolume().Records().RingTop();
    RecordEntry& record = device.LoadedVolume().Records().Entry(5);
    // The unit code is copied from entry 0, the directory's header entry.
    record.SetUnitCode(device.LoadedVolume().Records().Entry(0).UnitCode());
    record.SetValid(kMessageValid);
    record.SetMark(0x55);
    record.SetClusterTime(0x0455);
    // Play time bytes run seconds, minutes, hours: 0x12, 0x34, 0x01 is listed as "01:34:12".
    record.Bytes()[RecordEntry::kTotalTimeOffset] = 0x12;
    record.Bytes()[RecordEntry::kTotalTimeOffset + 1] = 0x34;
    record.Bytes()[RecordEntry::kTotalTimeOffset + 2] = 0x01;
    record.SetStartCluster(top);
    // The message's clusters run downward from the ring top, seven clusters below it.
    record.SetEndCluster(static_cast<ClusterNo>(top - 7));
    device.LoadedVolume().update(nullptr, 0);
    window.RefillList();
    window.UpdateCapacityLine();

    MessageInfo info;
    info.index = 5;
    // GetMessageInfo fills in total for entry 5; the size column must show that same number.
    device.LoadedVolume().GetMessageInfo(info);
    EXPECT_GT(info.total, 0u);
    EXPECT_EQ(on.Column(0), QStringList{QStringLiteral("Message #5")});
    EXPECT_EQ(on.Column(1), QStringList{QString::number(info.total)});
    EXPECT_EQ(on.Column(2), QStringList{QStringLiteral("01:34:12")});
    EXPECT_THAT(window.StatusText().toStdString(), ::testing::EndsWith("Contains 1 message."));
}

TEST(MainWindowDeviceTest, DoubleClickShowsTheSongInTheInfoWindow) {
    WindowOnPlayer on(kChip4MiB, std::nullopt);
    on.player.Format(kInternalMemory);
    OpenWindow& window = on.Window();
    window.OnDetect();
    on.AddSongs({{"FIRST", 300}, {"SECOND", 4000}});
    window.RefillList();
    QTreeWidgetItem* second = window.List()->topLevelItem(1);
    second->setSelected(true);
    // Emits the signal directly instead of clicking. The selected row, not the row passed, decides
    // what is shown.
    emit window.List()->itemDoubleClicked(second, 0);
    EXPECT_TRUE(window.Info()->isVisible());
    EXPECT_EQ(window.Info()->List()->topLevelItem(0)->text(0), QStringLiteral("SECOND.MP3"));
    // In the info window, row 0 holds the name and row 2 the size.
    EXPECT_EQ(window.Info()->List()->topLevelItem(2)->text(0), QStringLiteral("4000"));
}

// The play time column and the info window show the entry's BCD play time digit by digit,
// as stored: the byte above the hours is not shown, and a damaged nibble shows what it holds.
TEST(MainWindowDeviceTest, SongPlayTimeIsShownFromTheEntry) {
    struct Case {
        std::uint32_t stored;
        const char* shown;
    };
    // 0x00025937 is listed as 02:59:37, and the top byte 0x7F is ignored. In 0x00003A00 the
    // minutes' tens nibble is A, which shows as ':' ('0' plus 10).
    const Case cases[] = {{0x00025937, "02:59:37"}, {0x7F000102, "00:01:02"}, {0x00003A00, "00:3::00"}};
    WindowOnPlayer on(kChip4MiB, std::nullopt);
    on.player.Format(kInternalMemory);
    OpenWindow& window = on.Window();
    window.OnDetect();
    on.AddSongs({{"SONG", 300}});
    for (const Case& c : cases) {
        // The entry is changed in memory only; RefillList reads it again from there.
        window.Device().LoadedVolume().SongDirectory().Entry(0).SetPlayTime(c.stored);
        window.RefillList();
        EXPECT_EQ(on.Column(2), QStringList{QString::fromLatin1(c.shown)}) << std::hex << c.stored;
        QTreeWidgetItem* row = window.List()->topLevelItem(0);
        row->setSelected(true);
        // The double click is sent again in each case so that the info window shows the new time,
        // in its row 1.
        emit window.List()->itemDoubleClicked(row, 0);
        EXPECT_EQ(window.Info()->List()->topLevelItem(1)->text(0), QString::fromLatin1(c.shown));
    }
}

TEST(MainWindowDeviceTest, FirstLoadLeavesTheCompactionToTheFirstMoveAndLaterLoadsRunIt) {
    WindowOnPlayer on(kChip4MiB, std::nullopt);
    on.player.Format(kInternalMemory);
    OpenWindow& window = on.Window();
    window.OnDetect();
    // After the first load the compaction is left Pending and does not run.
    EXPECT_EQ(window.m_cPostDetectState, PostDetectState::Pending);
    EXPECT_EQ(window.Compactions(), 0);
    window.OnDetect();
    // A second detection runs the compaction right away, once.
    EXPECT_EQ(window.Compactions(), 1);
}

}  // namespace
}  // namespace zunova
