// LoadVolume, Detect and update on the emulated player: flags of both memories, the removal
// of abandoned songs, the write-back with and without a play list, whole-cluster writes and
// damaged images that must load without hanging.
#include "volume_device/formatted_player.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zunova {
namespace {

using testing::FormattedPlayer;
using testing::Internal;
using testing::IsErased;
using testing::MakeConfig;
using testing::Pattern;

// All three flags of one memory, as a fresh or loaded volume reports them.
constexpr DetectFlags kInternalAll = kInternalPresent | kInternalVolumeValid | kInternalRecordsValid;
constexpr DetectFlags kCardAll = kCardPresent | kCardVolumeValid | kCardRecordsValid;
constexpr std::uint32_t kHeader16MiB = 0x7000;  // record header of a 16 MiB memory

// Before any format only presence bits come back. Each InitializeVolume adds that memory's two
// valid bits, and Detect reads both memories but leaves loaded the one that was selected when it
// was called.
TEST(Detect, FlagsFollowWhatIsFormattedAndKeepTheEntryMemoryLoaded) {
    testing::EmulatedPlayer emulated(MakeConfig({testing::k16MiBChip}, testing::k8MiBChip));
    PlayerDevice device(emulated.Port());
    EXPECT_EQ(device.Detect(), kInternalPresent | kCardPresent);
    ASSERT_EQ(device.InitializeVolume(0), 0);
    EXPECT_EQ(device.Detect(), kInternalAll | kCardPresent);
    device.SelectMemory(kCardMemory);
    ASSERT_EQ(device.InitializeVolume(1), 0);
    EXPECT_EQ(device.Detect(), kInternalAll | kCardAll);
    // The 8 MiB card gives 8192-byte clusters, unlike the internal 16384.
    EXPECT_EQ(device.LoadedVolume().Geometry().clusterBytes, 8192u) << "the card, chosen on entry, is loaded last";
    // HeaderByte(31) is 1 after a quality-1 format and 0 after quality 0, so it tells which volume
    // is loaded.
    EXPECT_EQ(device.LoadedVolume().Records().Entry(0).HeaderByte(31), 1);

    device.SelectMemory(kInternalMemory);
    EXPECT_EQ(device.Detect(), 0x707);
    EXPECT_EQ(device.LoadedVolume().Geometry().clusterBytes, 16384u);
    EXPECT_EQ(device.LoadedVolume().Records().Entry(0).HeaderByte(31), 0);
}

// With the absent card selected, the port reports no memory bytes, yet the internal 16 MiB volume
// of 998 clusters stays loaded.
TEST(Detect, AbsentCardChosenLeavesTheInternalVolumeLoaded) {
    FormattedPlayer player(Internal(testing::k16MiBChip));
    player.device.SelectMemory(kCardMemory);
    EXPECT_EQ(player.device.Detect(), kInternalAll);
    EXPECT_EQ(player.device.Port().MemoryBytes(), 0u);
    EXPECT_EQ(player.device.LoadedVolume().Geometry().capacityBytes, 16 * kMiB);
    EXPECT_EQ(player.device.LoadedVolume().Geometry().clusterCount, 998u);
}

TEST(LoadVolume, FreshVolumeGivesBothValidBits) {
    FormattedPlayer player(Internal(testing::k16MiBChip));
    EXPECT_EQ(player.device.LoadedVolume().Load(), kLoadVolumeValid | kLoadRecordsValid);
    EXPECT_EQ(player.device.LoadedVolume().SongDirectory().SongCount(), 0u);
}

// Detecting an unformatted memory reports presence only, and the first 64 KiB are still erased, so
// the detection wrote nothing.
TEST(LoadVolume, UnformattedMemoryIsNeitherValidNorWritten) {
    testing::EmulatedPlayer emulated(Internal(testing::k16MiBChip));
    PlayerDevice device(emulated.Port());
    EXPECT_EQ(device.Detect(), kInternalPresent);
    const std::uint8_t* flash = emulated.Image(kInternalMemory);
    EXPECT_TRUE(std::all_of(flash, flash + 0x10000, [](std::uint8_t b) { return b == 0xFF; }));
}

TEST(LoadVolume, AbandonedSongsAtTheHeadAreRemovedAndErased) {
    FormattedPlayer player(Internal(testing::k16MiBChip));
    // The upload is needed for PlayedSong, since the firmware plays nothing without the system
    // area.
    player.UploadSystemArea();
    // Each 100-byte song takes one cluster, so the four songs sit in clusters 4 to 7.
    for (std::uint8_t seed = 1; seed <= 4; ++seed) ASSERT_GE(player.AddSongWithData(100, seed), 0);
    player.device.LoadedVolume().update(nullptr, 0);
    // Entries 0, 1 and 3 are marked abandoned at byte 12 of their 32-byte entries in the root area
    // at 0x6000. Only the leading run (entries 0 and 1) is removed; entry 3 sits behind a kept
    // song and survives.
    for (std::uint32_t i : {0u, 1u, 3u}) player.Poke(0x6000 + i * 32 + 12, {kSongAbandoned});

    PlayerDevice reloaded(player.emulated.Port());
    EXPECT_EQ(player.Reload(reloaded), kInternalAll);
    const RootDirectory& songs = reloaded.LoadedVolume().SongDirectory();
    ASSERT_EQ(songs.SongCount(), 2u);
    EXPECT_EQ(songs.FirstClusterOf(0), 6) << "the third song moved to the head";
    EXPECT_EQ(songs.FirstClusterOf(1), 7) << "an abandoned song further down is kept";
    for (ClusterNo c : {ClusterNo{4}, ClusterNo{5}}) {
        EXPECT_TRUE(IsErased(player.ClusterBytes(c))) << c;
        EXPECT_EQ(reloaded.LoadedVolume().ForwardFat().Get(c), 0);
        EXPECT_EQ(reloaded.LoadedVolume().BackwardFat().Get(c), 0);
    }
    // The firmware now plays seed 3 at index 0 and seed 4 at index 1.
    EXPECT_EQ(player.PlayedSong(0), Pattern(100, 3));
    EXPECT_EQ(player.PlayedSong(1), Pattern(100, 4));

    // A third handle reads only the flash, which shows that the freeing was written back and not
    // only held in memory.
    PlayerDevice again(player.emulated.Port());
    player.Reload(again);
    EXPECT_EQ(again.LoadedVolume().ForwardFat().Get(4), 0) << "the load wrote the freed tables back";
    EXPECT_EQ(again.LoadedVolume().SongDirectory().SongCount(), 2u);
}

TEST(Update, PlayListSectorIsRewrittenOnlyWhenGiven) {
    FormattedPlayer player(Internal(testing::k16MiBChip));
    const std::uint32_t playList = player.device.LoadedVolume().Geometry().playListAddress;
    const auto old = Pattern(512, 9);
    // The play-list sector gets a known pattern, so any rewrite of it shows.
    player.Poke(playList, old);
    ASSERT_GE(player.AddSongWithData(100), 0);

    player.device.LoadedVolume().update(nullptr, 0);
    EXPECT_EQ(player.FlashBytes(playList, 512), old);
    // The end cluster 5 lies one past the single song's cluster 4.
    EXPECT_EQ(player.FlashLe16(kHeader16MiB + RecordEntry::kEndClusterOffset), 5);

    const auto fresh = Pattern(512, 21);
    player.device.LoadedVolume().update(fresh.data(), 512);
    EXPECT_EQ(player.FlashBytes(playList, 512), fresh);
    PlayerDevice reloaded(player.emulated.Port());
    EXPECT_EQ(player.Reload(reloaded), kInternalAll);
    EXPECT_EQ(reloaded.LoadedVolume().SongDirectory().SongCount(), 1u);
}

TEST(Update, SongAreaEndFollowsTheHighestSongCluster) {
    FormattedPlayer player(Internal(testing::k16MiBChip));
    player.device.LoadedVolume().update(nullptr, 0);
    EXPECT_EQ(player.FlashLe16(kHeader16MiB + RecordEntry::kEndClusterOffset), 4) << "clusters 2 and 3";
    // 32769 bytes need three 16384-byte clusters (4, 5 and 6), so the end becomes 7, one past the
    // highest song cluster.
    ASSERT_EQ(player.AddSongWithData(2 * 16384 + 1), 0);  // clusters 4, 5, 6
    player.device.LoadedVolume().update(nullptr, 0);
    EXPECT_EQ(player.FlashLe16(kHeader16MiB + RecordEntry::kEndClusterOffset), 7);
}

TEST(WriteCluster, RewritesOneClusterAndKeepsItsNeighbours) {
    FormattedPlayer player(Internal(testing::k1MiBChip));  // 4096-byte blocks and clusters
    const auto a = Pattern(4096, 11);
    const auto b = Pattern(4096, 12);
    const auto c = Pattern(4096, 13);
    // On the 1 MiB chip each cluster is a whole block, so clusters 9 to 11 each fill their own
    // block.
    player.device.LoadedVolume().WriteCluster(9, a.data());
    player.device.LoadedVolume().WriteCluster(10, b.data());
    player.device.LoadedVolume().WriteCluster(11, a.data());
    player.device.LoadedVolume().WriteCluster(10, c.data());  // over programmed bytes: needs the erase
    EXPECT_EQ(player.ClusterBytes(9), a);
    EXPECT_EQ(player.ClusterBytes(10), c);
    EXPECT_EQ(player.ClusterBytes(11), a);

    // Prefilling with 0xCC makes a read that leaves the buffer alone fail the comparison.
    // ReadCluster returns the cluster's flash address.
    std::vector<std::uint8_t> read(4096, 0xCC);
    EXPECT_EQ(player.device.LoadedVolume().ReadCluster(10, read.data()), player.device.LoadedVolume().ClusterAddress(10));
    EXPECT_EQ(read, c);
    // MoveCluster copies cluster 10 to 12 through the given buffer.
    player.device.LoadedVolume().MoveCluster(10, 12, read.data());
    EXPECT_EQ(player.ClusterBytes(12), c);
}

TEST(WriteCluster, ClustersBelowTwoWouldHitTheRootAreaAndAreRefused) {
    FormattedPlayer player(Internal(testing::k1MiBChip));
    // On the 1 MiB chip the root area spans 8192 bytes from 0x2000; writes to clusters 0 and 1
    // must leave it unchanged.
    const auto root = player.FlashBytes(0x2000, 8192);
    const auto data = Pattern(4096, 5);
    player.device.LoadedVolume().WriteCluster(0, data.data());
    player.device.LoadedVolume().WriteCluster(1, data.data());
    EXPECT_EQ(player.FlashBytes(0x2000, 8192), root);
}

}  // namespace
}  // namespace zunova
