// The download of dropped files onto the emulated player, read back as its firmware plays them.
#include "song_fixture.h"

#include "volume/root_directory.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace zunova::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class DownloadTest : public SongDeviceTest {
protected:
    void SetUp() override { Open(kChip1MiB); }

    // Fills the memory with one song so that exactly one free song cluster is left.
    void LeaveOneFreeCluster() {
        // Free song space in whole clusters.
        const std::uint32_t freeClusters = Device().LoadedVolume().FreeSongBytes() / ClusterBytes();
        // An exact multiple of the cluster size takes one more cluster. With 10 free clusters, for
        // example, the filler holds 8 clusters of bytes, takes 9 and leaves one.
        ASSERT_EQ(Drop({Mp3File("filler.mp3", (freeClusters - 2) * ClusterBytes())}).added, 1);
        ASSERT_EQ(Device().LoadedVolume().FreeSongBytes(), ClusterBytes());
    }
};

TEST_F(DownloadTest, FilesArriveInDropOrderWithPlayInformationAndAPlayList) {
    const std::vector<std::string> paths{Mp3File("one.mp3", 10000, 1), Mp3File("two.mp3", 4096 * 3, 2),
                                         Mp3File("three.mp3", 1, 3)};
    const DropOutcome outcome = Drop(paths);
    EXPECT_EQ(outcome.added, 3);
    EXPECT_EQ(outcome.end, DropEnd::Done);
    EXPECT_THAT(interaction_.messages, IsEmpty());
    const std::vector<SongEntry> songs = FlashSongs();
    ASSERT_EQ(songs.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        // Each song plays exactly the bytes of its file and is marked complete.
        EXPECT_EQ(PlayBack(i), FileBytes(paths[i])) << "song " << i;
        EXPECT_EQ(songs[i].Marker(), kSongComplete);
    }
    EXPECT_EQ(FlashTable(0).ChainLength(songs[1].FirstCluster()), 4u);  // an exact multiple gets one more
    // 128 kbps on 4096-byte clusters: k = 0, unit time 256 ms; 10000 bytes play 0 s.
    EXPECT_EQ(songs[0].UnitCode(), 0xF0);
    EXPECT_EQ(songs[0].UnitTime(), 0x0256);
    // Three songs: permutations of 0 to 2, each followed by 3, 128 rounds exactly.
    const std::vector<std::uint8_t> list = PlayListOnFlash();
    for (std::size_t round = 0; round < 128; ++round) {
        // Each round is four bytes: the three songs, then the terminator.
        std::vector<std::uint8_t> songsOfRound(list.begin() + round * 4, list.begin() + round * 4 + 3);
        std::sort(songsOfRound.begin(), songsOfRound.end());
        EXPECT_THAT(songsOfRound, ElementsAre(0, 1, 2));
        EXPECT_EQ(list[round * 4 + 3], 3);
    }
}

TEST_F(DownloadTest, OneClusterFileIsWrittenInOnePieceWithoutPumping) {
    // A file of exactly one cluster still takes two clusters, yet it is copied with a single
    // progress report at 0 and no pump.
    const std::string path = Mp3File("whole.mp3", ClusterBytes());
    ASSERT_EQ(Drop({path}).added, 1);
    EXPECT_EQ(pump_.pumps, 0);
    EXPECT_THAT(progress_.positions, ElementsAre(0));
    EXPECT_THAT(progress_.prefixes, ElementsAre(path));
    EXPECT_EQ(FlashTable(0).ChainLength(FlashSongs().at(0).FirstCluster()), 2u);
    EXPECT_EQ(PlayBack(0), FileBytes(path));
}

TEST_F(DownloadTest, ProgressAndPumpingFollowEveryFurtherCluster) {
    ASSERT_EQ(Drop({Mp3File("four.mp3", 4 * ClusterBytes())}).added, 1);
    // After the first report at 0, progress follows clusters 2, 3 and 4 of four: 2/4, 3/4 and 4/4
    // give 50, 75 and 100.
    EXPECT_THAT(progress_.positions, ElementsAre(0, 50, 75, 100));
    // One pump for each cluster after the first.
    EXPECT_EQ(pump_.pumps, 3);
}

TEST_F(DownloadTest, InsufficientSpaceAtExactlyOneFreeCluster) {
    LeaveOneFreeCluster();
    // ClusterBytes() + 1 bytes spread over two clusters, one more than is free.
    const std::string tooBig = Mp3File("tooBig.mp3", ClusterBytes() + 1, 5);
    const std::string exactlyFree = Mp3File("exactlyFree.mp3", ClusterBytes(), 7);  // needs one more cluster
    // One byte short of a cluster fits into the single free cluster.
    const std::string fits = Mp3File("fits.mp3", ClusterBytes() - 1, 6);

    // The drop ends at tooBig, so fits is not tried in this drop.
    EXPECT_EQ(Drop({tooBig, fits}).end, DropEnd::NoSpace);  // the drop ends there
    EXPECT_EQ(Drop({exactlyFree}).end, DropEnd::NoSpace);
    EXPECT_THAT(interaction_.messages, ElementsAre("Insufficient space!", "Insufficient space!"));
    EXPECT_EQ(FlashSongs().size(), 1u);

    // On its own, fits takes the last free cluster and leaves no free song bytes.
    EXPECT_EQ(Drop({fits}).added, 1);
    ASSERT_EQ(FlashSongs().size(), 2u);
    EXPECT_EQ(PlayBack(1), FileBytes(fits));
    EXPECT_EQ(Device().LoadedVolume().FreeSongBytes(), 0u);
}

TEST_F(DownloadTest, FullDirectoryRefusesThe129thSongAndAMoveKeepsAll128) {
    std::vector<std::string> paths;
    // 129 one-byte files, each with its own pattern seed.
    for (int i = 0; i <= 128; ++i) paths.push_back(Mp3File("s" + std::to_string(i) + ".mp3", 1, static_cast<std::uint8_t>(i)));
    const DropOutcome outcome = Drop(paths);
    EXPECT_EQ(outcome.added, 128);
    // The 129th file ends the drop as NotAdded without any message.
    EXPECT_EQ(outcome.end, DropEnd::NotAdded);
    EXPECT_THAT(interaction_.messages, IsEmpty());
    ASSERT_EQ(FlashSongs().size(), 128u);
    EXPECT_EQ(Library().DisplayName(FlashSongs()[127]), "s127.mp3");

    // With the directory full, moving the first song below the last row still succeeds and keeps
    // all 128 songs.
    EXPECT_EQ(Library().MoveSong(0, -1, view_), 1);
    const std::vector<SongEntry> songs = FlashSongs();
    ASSERT_EQ(songs.size(), 128u);
    EXPECT_EQ(Library().DisplayName(songs[0]), "s1.mp3");
    EXPECT_EQ(Library().DisplayName(songs[127]), "s0.mp3");
}

TEST_F(DownloadTest, CancelConfirmedLeavesNoEntryNoClusterAndErasedFlash) {
    const std::string kept = Mp3File("kept.mp3", 5000, 1);
    ASSERT_EQ(Drop({kept}).added, 1);
    const std::uint32_t freeBefore = Device().LoadedVolume().FreeSongBytes();
    // Cancel is raised at the second pump and confirmed by the answer below.
    pump_.onPump = [](ScriptedPump& pump) { pump.cancel = pump.pumps == 2; };
    interaction_.answer = [](const std::string&) { return true; };

    const DropOutcome outcome = Drop({Mp3File("cancelled.mp3", 6 * ClusterBytes()), Mp3File("never.mp3", 100)});
    EXPECT_EQ(outcome.end, DropEnd::Cancelled);
    // Only one Cancel question is asked, so the drop stops at the first confirmation and never.mp3
    // is never copied.
    EXPECT_THAT(interaction_.questions, ElementsAre("Cancel?"));
    ASSERT_EQ(FlashSongs().size(), 1u);
    EXPECT_EQ(PlayBack(0), FileBytes(kept));
    // The cancelled song's clusters are free again.
    EXPECT_EQ(Device().LoadedVolume().FreeSongBytes(), freeBefore);
    const FatTable forward = FlashTable(0);
    for (ClusterNo c = kFirstSongCluster; c < forward.EntryCount(); ++c) {
        if (forward.Get(c) == 0) {
            EXPECT_TRUE(IsErased(c)) << "free cluster " << c;
        }
    }
}

TEST_F(DownloadTest, CancelDeclinedGoesOnCopying) {
    // Cancel is raised at every pump, and each time it is declined.
    pump_.onPump = [](ScriptedPump& pump) { pump.cancel = true; };
    interaction_.answer = [](const std::string&) { return false; };
    const std::string path = Mp3File("goes.on.mp3", 5 * ClusterBytes() + 17);
    EXPECT_EQ(Drop({path}).added, 1);
    // 5 * ClusterBytes() + 17 bytes spread over six clusters, so there are five pumps after the
    // first cluster, each with a question.
    EXPECT_EQ(interaction_.questions.size(), 5u);
    EXPECT_EQ(PlayBack(0), FileBytes(path));
}

TEST_F(DownloadTest, UnplugMidCopySaysTheSongWasNotStoredAndTheNextDownloadIsExact) {
    const std::string first = Mp3File("first.mp3", 8 * ClusterBytes(), 11);
    // The player disconnects after four clusters of bytes, halfway through the eight-cluster first
    // file.
    Player().UnplugAfter(4 * ClusterBytes());
    const DropOutcome outcome = Drop({first, Mp3File("second.mp3", 100)});
    EXPECT_EQ(outcome.end, DropEnd::Disconnected);
    EXPECT_EQ(outcome.added, 0);
    EXPECT_THAT(interaction_.messages, ElementsAre(kNotStoredText));
    EXPECT_EQ(view_.detections, 1);

    Player().Plug();
    Reload();
    EXPECT_TRUE(FlashSongs().empty());  // the tables never reached the flash...
    EXPECT_FALSE(IsErased(kFirstSongCluster));  // ...though song data did

    const std::string next = Mp3File("next.mp3", 8 * ClusterBytes(), 99);
    ASSERT_EQ(Drop({next}).added, 1);
    // The next song starts at kFirstSongCluster again, over the data the unplugged copy left
    // there, and still plays exactly.
    EXPECT_EQ(FlashSongs().at(0).FirstCluster(), kFirstSongCluster);
    EXPECT_EQ(PlayBack(0), FileBytes(next));
}

TEST_F(DownloadTest, NotAnMp3StreamIsAskedAboutAndTakesTheLastBitrate) {
    ASSERT_EQ(Drop({Mp3File("known.mp3", 3000)}).added, 1);  // 128 kbps
    std::vector<std::uint8_t> text(64 * 1024, 'x');
    const std::string notes = files_ / "notes.txt";
    WriteBytes(notes, text);

    interaction_.answer = [](const std::string&) { return false; };
    // A text file is asked about; once declined, it is skipped and nothing is written.
    EXPECT_EQ(Drop({notes}).skipped, 1);
    EXPECT_THAT(interaction_.questions, ElementsAre(notes + " may not a MP3 file.\nDownload anyway?"));
    EXPECT_THAT(interaction_.asked, ElementsAre(Question::kNotMp3));
    EXPECT_EQ(FlashSongs().size(), 1u);

    interaction_.answer = [](const std::string&) { return true; };
    ASSERT_EQ(Drop({notes}).added, 1);
    // 65536 bytes * 8 / 128000 bit/s = 4.096 s, stored as 4: the file takes the bitrate of the
    // song dropped before it.
    EXPECT_EQ(FlashSongs().at(1).PlayTime(), 0x000004u);  // 65536 bytes at 128 kbps
    EXPECT_EQ(PlayBack(1), text);
}

TEST_F(DownloadTest, FoldersMissingAndEmptyFilesAreSkippedWithAMessage) {
    const std::string folder = files_ / "folder.mp3";
    std::filesystem::create_directory(folder);
    const std::string missing = files_ / "missing.mp3";
    const std::string empty = files_ / "empty.mp3";
    WriteBytes(empty, {});
    const std::string good = Mp3File("good.mp3", 2000);

    const DropOutcome outcome = Drop({folder, missing, empty, good});
    // The folder, the missing path and the empty file are each skipped with a message and without
    // a question; only good is added.
    EXPECT_EQ(outcome.skipped, 3);
    EXPECT_EQ(outcome.added, 1);
    EXPECT_THAT(interaction_.messages,
                ElementsAre(folder + " is not a file that can be read; it is skipped.",
                            missing + " is not a file that can be read; it is skipped.",
                            empty + " is empty; it is skipped."));
    EXPECT_THAT(interaction_.questions, IsEmpty());
    ASSERT_EQ(FlashSongs().size(), 1u);
    EXPECT_EQ(PlayBack(0), FileBytes(good));
}

// Names with nothing before their last dot once gave entries starting with a zero byte: the
// song read as empty and its download erased "cluster 0", the block of the tables.
class DotNameDownloadTest : public SongDeviceTest, public ::testing::WithParamInterface<std::uint8_t> {
protected:
    // The parameter is the chip value the player is opened with.
    void SetUp() override { Open(GetParam()); }
};

TEST_P(DotNameDownloadTest, NamesWithoutAStemArriveBesideTheSongsAlreadyThere) {
    const std::vector<std::string> before{Mp3File("first.mp3", 3 * ClusterBytes() + 5, 1),
                                          Mp3File("a rather long second name.mp3", 2 * ClusterBytes(), 2)};
    ASSERT_EQ(Drop(before).added, 2);
    // Names with an empty stem, from a short extension up to a long one; their different sizes and
    // seeds keep the songs apart.
    const std::vector<std::string> dotNames{Mp3File(".mp3", ClusterBytes() + 9, 3), Mp3File(".x", 700, 4),
                                            Mp3File(".abcdefghijk", 2 * ClusterBytes() + 1, 5),
                                            Mp3File(".a-much-longer-extension", 300, 6)};
    const DropOutcome outcome = Drop(dotNames);
    EXPECT_EQ(outcome.added, 4);
    EXPECT_EQ(outcome.end, DropEnd::Done);
    EXPECT_THAT(interaction_.messages, IsEmpty());  // no name cut short

    Reload();  // what the next detection reads from the flash
    std::vector<std::string> all = before;
    all.insert(all.end(), dotNames.begin(), dotNames.end());
    const std::vector<SongEntry> songs = FlashSongs();
    ASSERT_EQ(songs.size(), all.size());
    for (std::uint32_t i = 0; i < songs.size(); ++i) EXPECT_EQ(PlayBack(i), FileBytes(all[i])) << all[i];
    // Up to 12 characters the short form with its "_" stem, beyond them the long name, whatever
    // the first character.
    const std::vector<std::string> shown{"_.mp3", "_.x", "_.abc", ".a-much-longer-extension"};
    // Starts at 2 so only the dot names are checked.
    for (std::uint32_t i = 2; i < songs.size(); ++i) {
        EXPECT_EQ(Library().DisplayName(songs[i]), shown[i - 2]) << all[i];
        // Only the last dot name, longer than 12 characters, has a long name.
        EXPECT_EQ(songs[i].HasLongName(), i + 1 == songs.size()) << all[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Memories, DotNameDownloadTest, ::testing::Values(std::uint8_t{0x73}, std::uint8_t{0x76}),
                         [](const auto& info) { return info.param == 0x73 ? "Of16MiB" : "Of64MiB"; });

}  // namespace
}  // namespace zunova::testing
