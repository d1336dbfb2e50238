// Message chains on a formatted emulated player: the rebuild of both tables from record
// entries, message deletion with its erase, and the message that ends at songAreaEnd.
#include "volume_device/formatted_player.h"

#include "messages/message_export.h"
#include "volume/message_chains.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zunova {
namespace {

using testing::FormattedPlayer;
using testing::Internal;
using testing::IsErased;
using testing::Pattern;

// The cluster size of the 16 MiB memory.
constexpr std::uint32_t kCluster = 16384;

// Two recorded messages below the ring's top, 997..951 and 950..901, as the player leaves them.
class RecordedPlayer : public ::testing::Test {
protected:
    // Message 1 runs from 997 down to 951 and message 2 from 950 down to 901, because each end is
    // the next message's start. Entry 3's start of 900 is where the next recording would begin.
    void SetUp() override {
        ASSERT_EQ(player.flags, 0x007);
        Record(1, 997, 950);
        Record(2, 950, 900);
        records().Entry(3).SetStartCluster(900);
        // Every message cluster gets a 64-byte pattern, so erases and reads can be seen.
        for (ClusterNo c = 901; c <= 997; ++c) player.Poke(player.device.LoadedVolume().ClusterAddress(c), Pattern(64, 1));
    }

    RecordDirectory& records() { return player.device.LoadedVolume().Records(); }
    void Record(int i, ClusterNo start, ClusterNo end) {
        records().Entry(i).SetValid(kMessageValid);
        records().Entry(i).SetMark(0x55);
        records().SetEntryStart(i, start);
        records().SetEntryEnd(i, end);
    }

    FormattedPlayer player{Internal(testing::k16MiBChip)};
};

TEST_F(RecordedPlayer, RebuildLinksEachMessageInBothTablesAndSurvivesAReload) {
    // A bad mark set in the forward table before the rebuild makes the rebuild step over cluster
    // 970.
    player.device.LoadedVolume().ForwardFat().Set(970, 0xFF7);  // a bad cluster the recorder stepped over
    player.device.LoadedVolume().RebuildRecordChains();

    PlayerDevice reloaded(player.emulated.Port());
    ASSERT_EQ(player.Reload(reloaded), 0x007);
    const FatTable& forward = reloaded.LoadedVolume().ForwardFat();
    const FatTable& backward = reloaded.LoadedVolume().BackwardFat();
    // The forward table runs down the ring (997 to 996), and the backward table runs up it, so the
    // head, 997, ends the backward chain with 0xFFF.
    EXPECT_EQ(forward.Get(997), 996);
    EXPECT_EQ(forward.Get(971), 969) << "the bad cluster is left out of the chain";
    EXPECT_EQ(forward.Get(970), 0xFF7);
    EXPECT_EQ(forward.Get(951), 0xFFF);
    EXPECT_EQ(backward.Get(997), 0xFFF);
    EXPECT_EQ(backward.Get(969), 971);
    EXPECT_EQ(forward.LastOfChain(950), 901);
    EXPECT_EQ(backward.Get(901), 902);
    // Cluster 900 stays free; with the song area ending at 4, clusters 4 to 900 are free: 897 ×
    // 16384 = 14,696,448 bytes.
    EXPECT_EQ(forward.Get(900), 0);
    EXPECT_EQ(reloaded.LoadedVolume().Records().SongAreaEnd(), 4);
    EXPECT_EQ(reloaded.LoadedVolume().FreeSongBytes(), (900u - 4u + 1u) * kCluster);
}

TEST_F(RecordedPlayer, DeleteMessageErasesItsClustersAndFreesItsChains) {
    player.device.LoadedVolume().RebuildRecordChains();
    MessageInfo info;
    info.index = 1;
    // Deleting message 1 erases and frees 997 to 951, keeps 950's pattern, and moves message 2
    // into entry 1.
    player.device.LoadedVolume().DeleteMessage(info);
    EXPECT_EQ(info.cluster_size, kCluster);
    EXPECT_EQ(info.start_cluster, 997);
    for (ClusterNo c : {ClusterNo{997}, ClusterNo{951}}) {
        EXPECT_TRUE(IsErased(player.ClusterBytes(c))) << c;
        EXPECT_EQ(player.device.LoadedVolume().ForwardFat().Get(c), 0);
        EXPECT_EQ(player.device.LoadedVolume().BackwardFat().Get(c), 0);
    }
    EXPECT_EQ(player.FlashBytes(player.device.LoadedVolume().ClusterAddress(950), 64), Pattern(64, 1));
    EXPECT_EQ(records().Entry(1).StartCluster(), 950) << "the next message moved up";

    // The delete command then repairs the free slot, which rebuilds and flushes.
    const auto repair = FreeSlotRepair(records());
    // FreeSlotRepair returns an optional range that must be present; SetMessageRange applies it,
    // and the reload checks the flash afterwards.
    ASSERT_TRUE(repair);
    player.device.LoadedVolume().SetMessageRange(repair->index, repair->start, repair->end);
    PlayerDevice reloaded(player.emulated.Port());
    ASSERT_EQ(player.Reload(reloaded), 0x007);
    EXPECT_EQ(reloaded.LoadedVolume().Records().Entry(1).StartCluster(), 950);
    EXPECT_EQ(reloaded.LoadedVolume().ForwardFat().LastOfChain(950), 901);
    EXPECT_EQ(reloaded.LoadedVolume().ForwardFat().Get(997), 0);
}

// Songs filled the space up to the message: its end is the header's end_cluster.
TEST_F(RecordedPlayer, MessageEndingAtSongAreaEndIsWalkedOnceAndDeletedAlone) {
    // Clusters 4 to 599 are marked used, so after the write-back the song area ends at 600, and a
    // message may now end there.
    player.FillSongArea(599);
    player.device.LoadedVolume().update(nullptr, 0);
    ASSERT_EQ(records().SongAreaEnd(), 600);
    Record(1, 997, 600);
    records().Entry(2).SetValid(kRecordFree);
    player.device.LoadedVolume().RebuildRecordChains();
    // From 997 down to 601 gives 997 - 601 + 1 = 397 clusters; cluster 600 belongs to the songs
    // and is left out.
    EXPECT_EQ(player.device.LoadedVolume().ForwardFat().ChainLength(997), 397u);
    EXPECT_EQ(player.device.LoadedVolume().ForwardFat().LastOfChain(997), 601);

    player.Poke(player.device.LoadedVolume().ClusterAddress(600), Pattern(64, 2));
    MessageInfo info;
    info.index = 1;
    player.device.LoadedVolume().DeleteMessage(info);
    EXPECT_TRUE(IsErased(player.ClusterBytes(601)));
    EXPECT_EQ(player.FlashBytes(player.device.LoadedVolume().ClusterAddress(600), 64), Pattern(64, 2));
    // The deletion stops at 601: cluster 600 keeps its data and 599 keeps its end mark.
    EXPECT_EQ(player.device.LoadedVolume().ForwardFat().Get(599), 0xFFF) << "the song cluster below keeps its mark";
}

TEST_F(RecordedPlayer, ReadMessageClusterWalksTheMessage) {
    player.device.LoadedVolume().RebuildRecordChains();
    MessageInfo info;
    info.index = 2;
    // GetMessageInfo sets buf_length; the read then fills the buffer from message 2's first
    // cluster, 950.
    player.device.LoadedVolume().GetMessageInfo(info);
    std::vector<std::uint8_t> buffer(info.buf_length, 0xCC);
    info.buffer = buffer;
    ASSERT_EQ(ReadMessageCluster(player.device.LoadedVolume(), info), 0);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 64, Pattern(64, 1).begin()));
    // After the read, info.cluster holds 949.
    EXPECT_EQ(info.cluster, 949);
    std::vector<std::uint8_t> shortBuffer(kCluster - 1);
    info.buffer = shortBuffer;
    // A buffer one byte shorter than a cluster is refused with a negative result.
    EXPECT_LT(ReadMessageCluster(player.device.LoadedVolume(), info), 0);
}

}  // namespace
}  // namespace zunova
