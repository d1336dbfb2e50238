// Songs on the emulated player: AddSong with its data and play information, the song-area
// limit, deletion with and without erasing, name clusters, and an unlisted capacity.
#include "volume_device/formatted_player.h"

#include <gtest/gtest.h>

namespace zunova {
namespace {

using testing::FormattedPlayer;
using testing::Internal;
using testing::IsErased;
using testing::MakeConfig;
using testing::Pattern;

// Cluster size in bytes for the internal chips these tests use, so song sizes can be stated in
// whole clusters.
constexpr std::uint32_t kCluster = 16384;

// A 32868-byte song is written back, then read by a second device on the same port, and its
// directory entry, both cluster chains and its played bytes are checked.
TEST(AddSong, ChainDataAndPlayInformationSurviveAReload) {
    FormattedPlayer player(Internal(testing::k16MiBChip));
    player.UploadSystemArea();
    // 2 × 16384 + 100 = 32868 bytes fill two clusters and spill 100 bytes into a third, which is
    // why the chain runs from 4 to 6.
    const std::uint32_t size = 2 * kCluster + 100;
    // AddSongWithData returns the new song's directory index, so the first song gets 0.
    ASSERT_EQ(player.AddSongWithData(size, 7), 0);
    // The write-back puts the tables on the flash with no play list; the reloaded device sees only
    // what is written there.
    player.device.LoadedVolume().update(nullptr, 0);

    PlayerDevice reloaded(player.emulated.Port());
    // 0x007 is the same detection result that the unlisted-capacity test asserts after formatting.
    ASSERT_EQ(player.Reload(reloaded), 0x007);
    const SongEntry& song = reloaded.LoadedVolume().SongDirectory().Entry(0);
    // Cluster 4 is the first one handed out on a fresh volume, as the name-cluster test also
    // shows.
    EXPECT_EQ(song.FirstCluster(), 4);
    EXPECT_EQ(song.LastCluster(), 6);
    EXPECT_EQ(song.Size(), size);
    EXPECT_EQ(song.Marker(), kSongComplete);
    EXPECT_EQ(song.Bytes()[13], 0x55);
    EXPECT_EQ(song.UnitCode(), 0x01);  // 128 kbps on 16 KiB clusters: two units
    EXPECT_EQ(song.UnitTime(), 0x0512);
    EXPECT_EQ(song.PlayTime(), 0x00000002u);  // 32868 bytes at 128 kbps
    const FatTable& forward = reloaded.LoadedVolume().ForwardFat();
    const FatTable& backward = reloaded.LoadedVolume().BackwardFat();
    // The forward table links 4→5→6, and 0xFFF ends the chain at 6.
    EXPECT_EQ(forward.Get(4), 5);
    EXPECT_EQ(forward.Get(5), 6);
    EXPECT_EQ(forward.Get(6), 0xFFF);
    // The backward table mirrors the forward one: 0xFFF marks the head at 4, and each later
    // cluster points to the one before it.
    EXPECT_EQ(backward.Get(4), 0xFFF);
    EXPECT_EQ(backward.Get(5), 4);
    EXPECT_EQ(backward.Get(6), 5);
    // The firmware's playback must yield exactly the pattern bytes written with seed 7.
    EXPECT_EQ(player.PlayedSong(0), Pattern(size, 7));
}

// A refused AddSong must leave the directory empty and the free byte count unchanged, and must not
// claim clusters.
TEST(AddSong, RefusesWithoutTakingAnything) {
    FormattedPlayer player(Internal(testing::k16MiBChip));
    player.FillSongArea(995);  // clusters 996 and 997 stay free
    const std::uint32_t free = player.device.LoadedVolume().FreeSongBytes();
    // Two free clusters give 2 × 16384 = 32768 free bytes.
    ASSERT_EQ(free, 2 * kCluster);
    SongEntry entry;
    entry.Bytes()[0] = 'A';
    // 32769 bytes need three clusters. 32768 bytes are refused too, so a size that is an exact
    // multiple of the cluster takes one cluster more.
    for (std::uint32_t size : {2 * kCluster + 1, 2 * kCluster}) {  // the second needs a third cluster
        entry.SetSize(size);
        // -1 is the refusal; streaming size labels which of the two sizes failed.
        EXPECT_EQ(player.device.LoadedVolume().AddSong(entry, 128), -1) << size;
        EXPECT_EQ(player.device.LoadedVolume().SongDirectory().SongCount(), 0u);
        EXPECT_EQ(player.device.LoadedVolume().FreeSongBytes(), free);
    }
    // 32767 bytes fit the two free clusters and use them up, leaving 0 free bytes.
    entry.SetSize(2 * kCluster - 1);
    EXPECT_EQ(player.device.LoadedVolume().AddSong(entry, 128), 0);
    EXPECT_EQ(player.device.LoadedVolume().FreeSongBytes(), 0u);
}

TEST(AddSong, RefusedOnAFullDirectoryOrAnInvalidVolume) {
    FormattedPlayer player(Internal(testing::k16MiBChip));
    // Each add returns the next index from 0 to 127, and the 129th is refused, so the directory
    // holds 128 songs.
    for (int i = 0; i < 128; ++i) ASSERT_EQ(player.AddSongWithData(1, 5), i);
    EXPECT_EQ(player.AddSongWithData(1, 5), -1);

    // This player is never formatted, so Detect finds the chip but the volume is not usable.
    // AddSong, DeleteSong and EraseAndDeleteSong each report refusal in their own way.
    testing::EmulatedPlayer blank(Internal(testing::k16MiBChip));
    PlayerDevice device(blank.Port());
    ASSERT_EQ(device.Detect(), kInternalPresent);
    SongEntry entry;
    entry.Bytes()[0] = 'A';
    EXPECT_EQ(device.LoadedVolume().AddSong(entry, 128), -1);
    EXPECT_EQ(device.LoadedVolume().DeleteSong(0), kNoCluster);
    EXPECT_FALSE(device.LoadedVolume().EraseAndDeleteSong(0));
}

// Songs stop below the lowest message: the next chain rebuild clears the ring above it.
TEST(AddSong, StaysBelowTheSongAreaLimit) {
    // Marking record 1 as a message and setting its range moves SongAreaLimit down to 900.
    FormattedPlayer player(Internal(testing::k16MiBChip));
    RecordDirectory& records = player.device.LoadedVolume().Records();
    records.Entry(1).SetValid(kMessageValid);  // recorded below the ring's top: 997..951 free
    player.device.LoadedVolume().SetMessageRange(1, 950, 900);
    ASSERT_EQ(records.SongAreaLimit(), 900);
    // Filling through 899 leaves cluster 900 as the only free cluster below the limit, so exactly
    // one cluster's bytes are free.
    player.FillSongArea(899);
    EXPECT_EQ(player.device.LoadedVolume().FreeSongBytes(), kCluster);

    // A 1-byte song takes that last cluster, 900.
    EXPECT_EQ(player.AddSongWithData(1, 4), 0);
    EXPECT_EQ(player.device.LoadedVolume().SongDirectory().FirstClusterOf(0), 900);
    // A second song is refused, and AllocateCluster also returns kNoCluster, even though clusters
    // above the limit are free.
    EXPECT_EQ(player.AddSongWithData(1, 5), -1);
    EXPECT_EQ(player.device.LoadedVolume().AllocateCluster(), kNoCluster);
    EXPECT_EQ(player.device.LoadedVolume().ForwardFat().Get(997), 0) << "the ring's free top stays free";
}

// DeleteSong returns the deleted song's first cluster and zeroes both tables for its chain, but
// leaves its data on the flash.
TEST(DeleteSong, FreesBothTablesWithoutErasing) {
    FormattedPlayer player(Internal(testing::k16MiBChip));
    // 16394 bytes take clusters 4 and 5, so the 10-byte song that follows lands on 6.
    ASSERT_EQ(player.AddSongWithData(kCluster + 10, 1), 0);  // 4, 5
    ASSERT_EQ(player.AddSongWithData(10, 2), 1);              // 6
    EXPECT_EQ(player.device.LoadedVolume().DeleteSong(0), 4);
    for (ClusterNo c : {ClusterNo{4}, ClusterNo{5}}) {
        EXPECT_EQ(player.device.LoadedVolume().ForwardFat().Get(c), 0);
        EXPECT_EQ(player.device.LoadedVolume().BackwardFat().Get(c), 0);
    }
    // The freed cluster still holds song 0's bytes, because DeleteSong does not erase.
    EXPECT_EQ(player.FlashBytes(player.device.LoadedVolume().ClusterAddress(4), 100), Pattern(100, 1));
    // The remaining song moves up to index 0 and keeps its own chain at 6.
    EXPECT_EQ(player.device.LoadedVolume().SongDirectory().SongCount(), 1u);
    EXPECT_EQ(player.device.LoadedVolume().SongDirectory().FirstClusterOf(0), 6);
    EXPECT_EQ(player.device.LoadedVolume().ForwardFat().Get(6), 0xFFF);
}

TEST(DeleteSong, EraseAndDeleteLeavesErasedFreeClusters) {
    FormattedPlayer player(Internal(testing::k16MiBChip));
    ASSERT_EQ(player.AddSongWithData(kCluster + 10, 1), 0);
    ASSERT_EQ(player.AddSongWithData(10, 2), 1);
    // Song 0's two clusters are erased and freed in both tables, while the neighbouring song's
    // data at cluster 6 is left as it was.
    EXPECT_TRUE(player.device.LoadedVolume().EraseAndDeleteSong(0));
    EXPECT_TRUE(IsErased(player.ClusterBytes(4)));
    EXPECT_TRUE(IsErased(player.ClusterBytes(5)));
    EXPECT_EQ(player.FlashBytes(player.device.LoadedVolume().ClusterAddress(6), 10), Pattern(10, 2));
    EXPECT_EQ(player.device.LoadedVolume().ForwardFat().Get(5), 0);
    EXPECT_EQ(player.device.LoadedVolume().BackwardFat().Get(5), 0);

    // An entry appended straight into the directory has no first cluster, so EraseAndDeleteSong
    // refuses it and leaves the count at 2.
    SongEntry empty;
    empty.Bytes()[0] = 'E';
    ASSERT_EQ(player.device.LoadedVolume().SongDirectory().Append(empty), 1);  // no first cluster
    EXPECT_FALSE(player.device.LoadedVolume().EraseAndDeleteSong(1));
    EXPECT_EQ(player.device.LoadedVolume().SongDirectory().SongCount(), 2u);
}

TEST(NameCluster, AllocatedInBothTablesAndErasedWhenReleased) {
    FormattedPlayer player(Internal(testing::k16MiBChip));
    // A single allocated cluster is 0xFFF in both tables: it is both the head and the end of its
    // own chain.
    const ClusterNo c = player.device.LoadedVolume().AllocateCluster();
    ASSERT_EQ(c, 4);
    EXPECT_EQ(player.device.LoadedVolume().ForwardFat().Get(c), 0xFFF);
    EXPECT_EQ(player.device.LoadedVolume().BackwardFat().Get(c), 0xFFF);
    const auto names = Pattern(kCluster, 8);
    player.device.LoadedVolume().WriteCluster(c, names.data());
    // ReleaseCluster zeroes both tables and erases the cluster's bytes.
    player.device.LoadedVolume().ReleaseCluster(c);
    EXPECT_EQ(player.device.LoadedVolume().ForwardFat().Get(c), 0);
    EXPECT_EQ(player.device.LoadedVolume().BackwardFat().Get(c), 0);
    EXPECT_TRUE(IsErased(player.ClusterBytes(c))) << "the next song programs it without an erase";

    // Releasing a system cluster leaves its table entry at 0xFFF.
    player.device.LoadedVolume().ReleaseCluster(kSkipFrameCluster);
    EXPECT_EQ(player.device.LoadedVolume().ForwardFat().Get(kSkipFrameCluster), 0xFFF) << "system clusters are never released";
}

// 48 MiB takes the 32 MiB layout: erasing a song's clusters must not touch the directory.
TEST(UnlistedCapacity, SongsAndDirectorySurviveADeletion) {
    // A 16 MiB chip plus a 32 MiB chip give 48 MiB, and the geometry reports 1998 clusters.
    FormattedPlayer player(MakeConfig({testing::k16MiBChip, testing::k32MiBChip}));
    ASSERT_EQ(player.flags, 0x007);
    EXPECT_EQ(player.device.LoadedVolume().Geometry().clusterCount, 1998u);
    player.UploadSystemArea();
    // By the exact-multiple rule, 3 × 16384 bytes take four clusters; 16389 bytes take two more.
    ASSERT_EQ(player.AddSongWithData(3 * kCluster, 1), 0);
    ASSERT_EQ(player.AddSongWithData(kCluster + 5, 2), 1);
    player.device.LoadedVolume().update(nullptr, 0);
    // The write-backs before and after the erase put both states on the flash, so the reload reads
    // the tables as they are after the deletion.
    ASSERT_TRUE(player.device.LoadedVolume().EraseAndDeleteSong(0));
    player.device.LoadedVolume().update(nullptr, 0);

    PlayerDevice reloaded(player.emulated.Port());
    ASSERT_EQ(player.Reload(reloaded), 0x007);
    ASSERT_EQ(reloaded.LoadedVolume().SongDirectory().SongCount(), 1u);
    // The surviving song is now at index 0 with its own size of 16389 bytes.
    EXPECT_EQ(reloaded.LoadedVolume().SongDirectory().Entry(0).Size(), kCluster + 5);
    EXPECT_EQ(player.PlayedSong(0), Pattern(kCluster + 5, 2));
}

// A drop's cost on the wire: the song's bytes once, then one write-back that carries the play
// list and is read back whole.
TEST(AddSong, DownloadCostsAboutOnePortAccessPerByte) {
    auto config = testing::Internal(testing::k16MiBChip);
    config.busyPolls = 0;  // the protocol's own cost, without chips that keep the port waiting
    testing::FormattedPlayer player(config);
    const std::uint32_t size = 1 * kMiB;
    const auto playList = testing::Pattern(512, 2);
    auto& port = player.emulated.Port();
    // Clearing the trace makes it count only the accesses of the song's download and its
    // write-back.
    port.Clear();
    ASSERT_EQ(player.AddSongWithData(size, 6), 0);
    player.device.LoadedVolume().update(playList.data(), 512);
    // Port accesses per song byte: 1 MiB of data plus the tables' write-back and read-back must
    // stay under 1.13 accesses per byte.
    const double perByte = static_cast<double>(port.Trace().size()) / size;
    EXPECT_LT(perByte, 1.13);

    port.Clear();
    player.device.LoadedVolume().update(nullptr, 0);
    // A write-back without a play list sets the baseline for the comparison that follows.
    const std::size_t withoutList = port.Trace().size();
    port.Clear();
    player.device.LoadedVolume().update(playList.data(), 512);
    // Adding the 512-byte play list may cost fewer than 4096 extra accesses over that baseline.
    EXPECT_LT(port.Trace().size(), withoutList + 4096) << "the play list rides on the tables' rewrite";
}

}  // namespace
}  // namespace zunova
