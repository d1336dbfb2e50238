// A download that is refused ("The song directory is full.", "Insufficient space!") leaves
// the player exactly as it was: no long name stored on the way, no write-back, no new play
// list.
#include "song_fixture.h"

#include <gmock/gmock.h>

namespace zunova::testing {
namespace {

class RefusedDownloadTest : public SongDeviceTest {
protected:
    void SetUp() override { Open(kChip1MiB); }

    // Drops paths from a second program, as the window would after a detection of its own;
    // the drop must be refused with end and neither erase nor program the flash.
    void ExpectUntouched(const std::vector<std::string>& paths, DropEnd end) {
        const std::vector<std::uint8_t> before(Flash().begin(), Flash().end());
        RecordingPort recorder(Player());
        PlayerDevice device(recorder);
        ASSERT_GT(device.Detect() & kInternalVolumeValid, 0);
        SongLibrary library(device, interaction_);
        library.AttachVolume();
        SongDownload download(library, progress_, pump_, view_);
        recorder.Clear();
        const DropOutcome outcome = download.Run(std::vector<std::filesystem::path>(paths.begin(), paths.end()));
        EXPECT_EQ(outcome.added, 0);
        EXPECT_EQ(outcome.end, end);
        EXPECT_EQ(CountSequence(recorder.Trace(), DataWrites(0x378, {0xFF, 0xF0, kFlashEraseSetup})), 0u);
        EXPECT_EQ(CountSequence(recorder.Trace(), DataWrites(0x378, {0xFF, 0xF0, kFlashProgramSetup})), 0u);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), Flash().begin())) << "the refused drop changed the flash";
    }
};

TEST_F(RefusedDownloadTest, AFullDirectoryRefusesShortAndLongNamesWithoutWriting) {
    std::vector<std::string> paths;
    for (int i = 0; i < 128; ++i) paths.push_back(Mp3File("S" + std::to_string(i) + ".MP3", 1, static_cast<std::uint8_t>(i)));
    ASSERT_EQ(Drop(paths).added, 128);
    ExpectUntouched({Mp3File("SHORT.MP3", 1000)}, DropEnd::NotAdded);
    ExpectUntouched({Mp3File("a name far too long for eight and three.mp3", 1000)}, DropEnd::NotAdded);
    EXPECT_EQ(FlashSongs().size(), 128u);
}

TEST_F(RefusedDownloadTest, AFileTooLargeForTheFreeSpaceIsRefusedBeforeItsLongNameIsStored) {
    ExpectUntouched({Mp3File("a name far too long for eight and three.mp3", Device().LoadedVolume().FreeSongBytes())},
                    DropEnd::NoSpace);
    EXPECT_THAT(interaction_.messages, ::testing::ElementsAre("Insufficient space!"));
    EXPECT_TRUE(FlashSongs().empty());
}

}  // namespace
}  // namespace zunova::testing
