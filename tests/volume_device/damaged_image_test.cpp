// Damaged volumes on the emulated player: chains with cycles or links into the system area,
// abandoned songs with such chains, record tables whose messages do not join or leave the
// ring. Each loads without hanging, and no walk erases what the damage points at.
#include "volume_device/formatted_player.h"

#include <gtest/gtest.h>

namespace zunova {
namespace {

using testing::FormattedPlayer;
using testing::Internal;
using testing::IsErased;
using testing::Pattern;

// Cluster size on the 16 MiB chip, and the flash address where the record directory is read back
// from.
constexpr std::uint32_t kCluster = 16384;
constexpr std::uint32_t kRecords16MiB = 0x7000;

class DamagedImage : public ::testing::Test {
protected:
    // One song in clusters 4, 5, 6 whose chain is then broken at cluster 6, written to the flash.
    void DamageSong(std::uint16_t linkOf6, ClusterNo lastField, std::uint8_t marker = kSongComplete) {
        // Adds one song of 3 × 16384 − 1 bytes, which spans clusters 4 to 6. The update then
        // commits the altered link, last-cluster field and marker, and the two system clusters get
        // 64-byte patterns so that any erase of them is detected.
        ASSERT_EQ(player.AddSongWithData(3 * kCluster - 1, 1), 0);
        player.device.LoadedVolume().ForwardFat().Set(6, linkOf6);
        player.device.LoadedVolume().SongDirectory().SetLastCluster(0, lastField);
        player.device.LoadedVolume().SongDirectory().Entry(0).Bytes()[SongEntry::kMarkerOffset] = marker;
        player.device.LoadedVolume().update(nullptr, 0);
        player.Poke(player.device.LoadedVolume().ClusterAddress(kPlayerCluster), Pattern(64, 2));
        player.Poke(player.device.LoadedVolume().ClusterAddress(kSkipFrameCluster), Pattern(64, 3));
    }

    void ExpectSystemClustersKept() {
        EXPECT_EQ(player.FlashBytes(player.device.LoadedVolume().ClusterAddress(kPlayerCluster), 64), Pattern(64, 2));
        EXPECT_EQ(player.FlashBytes(player.device.LoadedVolume().ClusterAddress(kSkipFrameCluster), 64), Pattern(64, 3));
        // Both system clusters must still be end-marked, as 0xFFF, in the reloaded forward table.
        EXPECT_EQ(reloaded.LoadedVolume().ForwardFat().Get(kPlayerCluster), 0xFFF);
        EXPECT_EQ(reloaded.LoadedVolume().ForwardFat().Get(kSkipFrameCluster), 0xFFF);
    }

    FormattedPlayer player{Internal(testing::k16MiBChip)};
    // A second device on the same emulated port, used to load the image that player wrote.
    PlayerDevice reloaded{player.emulated.Port()};
};

TEST_F(DamagedImage, CyclicChainIsWrittenAndErasedWithinItsClusters) {
    // Linking 6 back to 4 closes the chain into a loop, so LastOfChain finds no end.
    DamageSong(4, 6);
    ASSERT_EQ(player.Reload(reloaded), 0x007);
    EXPECT_EQ(reloaded.LoadedVolume().ForwardFat().LastOfChain(4), kNoCluster);
    const auto data = Pattern(5 * kCluster, 4);
    // The five clusters of data are more than the three-cluster loop holds.
    reloaded.LoadedVolume().WriteSongData(0, data.data(), static_cast<std::uint32_t>(data.size()));
    EXPECT_TRUE(reloaded.LoadedVolume().EraseAndDeleteSong(0));
    for (ClusterNo c = 4; c <= 6; ++c) {
        EXPECT_TRUE(IsErased(player.ClusterBytes(c))) << c;
        EXPECT_EQ(reloaded.LoadedVolume().ForwardFat().Get(c), 0) << c;
    }
    EXPECT_EQ(reloaded.LoadedVolume().SongDirectory().SongCount(), 0u);
    ExpectSystemClustersKept();
}

class LinkIntoSystemArea : public DamagedImage, public ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(LinkIntoSystemArea, DeletionStopsAtTheBadLink) {
    // The parameters link cluster 6 to a free cluster (0), to cluster 1, to the player cluster
    // (2), to the skip-frame cluster (3), or beyond the table (2000).
    DamageSong(GetParam(), static_cast<ClusterNo>(GetParam()));
    ASSERT_EQ(player.Reload(reloaded), 0x007);
    EXPECT_EQ(reloaded.LoadedVolume().ForwardFat().ChainLength(4), 0u);
    // The write is expected to return the bad link value itself.
    EXPECT_EQ(reloaded.LoadedVolume().WriteSongData(0, Pattern(4 * kCluster).data(), 4 * kCluster), GetParam());
    EXPECT_TRUE(reloaded.LoadedVolume().EraseAndDeleteSong(0));
    EXPECT_TRUE(IsErased(player.ClusterBytes(6)));
    ExpectSystemClustersKept();
}

INSTANTIATE_TEST_SUITE_P(Links, LinkIntoSystemArea, ::testing::Values(0, 1, 2, 3, 2000));

TEST_F(DamagedImage, AbandonedSongWithACycleIsDroppedAtLoad) {
    // Linking 6 back to 5 makes a cycle. With the abandoned marker the song is dropped at load,
    // and its first cluster ends up erased.
    DamageSong(5, 6, kSongAbandoned);
    ASSERT_EQ(player.Reload(reloaded), 0x007);
    EXPECT_EQ(reloaded.LoadedVolume().SongDirectory().SongCount(), 0u);
    EXPECT_TRUE(IsErased(player.ClusterBytes(4)));
    ExpectSystemClustersKept();
}

TEST_F(DamagedImage, MessagesThatDoNotJoinLeaveTheRecordAreaAlone) {
    RecordDirectory& records = player.device.LoadedVolume().Records();
    // The second starts inside the first: no gap, an overlap.
    for (auto [i, start, end] : {std::tuple{1, 997, 950}, std::tuple{2, 960, 900}}) {
        records.Entry(i).SetValid(kMessageValid);
        records.SetEntryStart(i, static_cast<ClusterNo>(start));
        records.SetEntryEnd(i, static_cast<ClusterNo>(end));
    }
    player.device.LoadedVolume().update(nullptr, 0);
    const auto area = player.FlashBytes(kRecords16MiB, kRecordDirectoryBytes);

    EXPECT_EQ(player.Reload(reloaded), kInternalPresent | kInternalVolumeValid);
    // The reload keeps the volume valid but reports error level 1.
    EXPECT_EQ(reloaded.LoadedVolume().ErrorLevel(), 1);
    SongEntry song;
    song.Bytes()[0] = 'A';
    song.SetSize(100);
    ASSERT_EQ(reloaded.LoadedVolume().AddSong(song, 128), 0);
    reloaded.LoadedVolume().update(nullptr, 0);
    // Adding a song and updating must leave the record directory bytes exactly as they were before
    // the reload.
    EXPECT_EQ(player.FlashBytes(kRecords16MiB, kRecordDirectoryBytes), area);
    EXPECT_EQ(reloaded.LoadedVolume().FreeSongBytes(), 993 * kCluster)
        << "without a valid ring the whole table is song area";
}

TEST_F(DamagedImage, RecordsOutsideTheRingTouchNoSong) {
    player.UploadSystemArea();
    ASSERT_EQ(player.AddSongWithData(100, 1), 0);
    RecordDirectory& records = player.device.LoadedVolume().Records();
    records.Entry(1).SetValid(kMessageValid);
    // A range from 3000 down to 2 leaves the ring. Deleting it must leave song 0's end mark and
    // data alone while still freeing the entry.
    records.SetEntryStart(1, 3000);
    records.SetEntryEnd(1, 2);
    player.device.LoadedVolume().update(nullptr, 0);

    ASSERT_EQ(player.Reload(reloaded), 0x007);
    EXPECT_EQ(reloaded.LoadedVolume().ForwardFat().Get(4), 0xFFF);
    MessageInfo info;
    info.index = 1;
    reloaded.LoadedVolume().DeleteMessage(info);
    EXPECT_EQ(reloaded.LoadedVolume().ForwardFat().Get(4), 0xFFF);
    EXPECT_EQ(player.PlayedSong(0), Pattern(100, 1));
    EXPECT_EQ(reloaded.LoadedVolume().Records().Entry(1).Valid(), kRecordFree);
}

}  // namespace
}  // namespace zunova
