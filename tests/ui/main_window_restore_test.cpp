#include "test_player.h"
#include "ui/main_window.h"
#include "write_back_journal/journal_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zunova {
namespace {

using ::testing::Return;

constexpr std::uint8_t kChip4MiB = 0xE3;
constexpr const char* kRestoreQuestion = "Restore the song list saved on this computer?";

class MockInteraction : public Interaction {
public:
    MOCK_METHOD(bool, AskYesNo, (Question question, const std::string& text), (override));
    MOCK_METHOD(void, ShowMessage, (const std::string& text), (override));
    MOCK_METHOD(void, ShowMessage, (const std::string& caption, const std::string& text), (override));
};

// A formatted player whose last write-back (adding one song) was cut while its blocks
// were being programmed, journaled where the window looks for journals.
class CutPlayer {
public:
    CutPlayer() : player(kChip4MiB, std::nullopt) {
        player.Format(kInternalMemory);
        testing::CuttingJournal journal(WriteBackJournal::DefaultFolder(), player.Port());
        PlayerDevice device(player.Port());
        device.LoadedVolume().SetJournal(&journal);
        device.Detect();
        SongEntry entry;
        std::memcpy(entry.Bytes().data(), "SONG1", 5);
        std::memcpy(entry.Bytes().data() + SongEntry::kExtensionOffset, "MP3", 3);
        entry.SetSize(device.LoadedVolume().Geometry().clusterBytes);
        const int index = device.LoadedVolume().AddSong(entry, 128);
        const std::vector<std::uint8_t> data(entry.Size(), 0xCC);
        device.LoadedVolume().WriteSongData(index, data.data(), entry.Size());
        journal.cutAfter = 3000;  // while the block is programmed, before its boot sector
        device.LoadedVolume().update(nullptr, 0);
        player.Port().Plug();
    }

    testing::TestPlayer player;
};

TEST(MainWindowRestoreTest, YesCompletesTheCutWriteBackAndListsItsSong) {
    CutPlayer cut;
    MainWindow window(cut.player.Port());
    ::testing::StrictMock<MockInteraction> interaction;
    window.SetInteraction(&interaction);
    EXPECT_CALL(interaction, AskYesNo(Question::kRestoreSongList, kRestoreQuestion)).WillOnce(Return(true));

    window.OnDetect();

    ASSERT_EQ(window.List()->topLevelItemCount(), 1);
    EXPECT_EQ(window.List()->topLevelItem(0)->text(0), QStringLiteral("SONG1.MP3"));
    EXPECT_TRUE(window.StatusText().startsWith(QStringLiteral("Internal memory: ")));
}

// The song list is still to be had from the journal: no question that erases it, and the
// status line says how to get it back.
TEST(MainWindowRestoreTest, NoAsksNothingThatErasesAndPointsToTheRestore) {
    CutPlayer cut;
    const std::vector<std::uint8_t> before(cut.player.Image(kInternalMemory).begin(), cut.player.Image(kInternalMemory).end());
    MainWindow window(cut.player.Port());
    ::testing::StrictMock<MockInteraction> interaction;  // an initialisation question fails the test
    window.SetInteraction(&interaction);
    EXPECT_CALL(interaction, AskYesNo(Question::kRestoreSongList, kRestoreQuestion)).WillOnce(Return(false));

    window.OnDetect();

    EXPECT_EQ(window.List()->topLevelItemCount(), 0);
    EXPECT_TRUE(window.StatusText().contains(QStringLiteral("zunova-cli restore"))) << window.StatusText().toStdString();
    EXPECT_TRUE(std::ranges::equal(cut.player.Image(kInternalMemory), before)) << "the detection wrote over the cut tables";
}

}  // namespace
}  // namespace zunova
