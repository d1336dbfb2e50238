// InitializeVolume on the emulated player: the bytes of a fresh volume, bad blocks becoming
// bad clusters, and the refusals that leave the flash alone.
#include "volume_device/formatted_player.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zunova {
namespace {

using testing::FormattedPlayer;
using testing::Internal;

// Returns true for an empty vector as well, since std::all_of holds on an empty range; the tests
// use it for zeroed tables, directories and clusters and for erased (0xFF) ranges.
bool AllEqual(const std::vector<std::uint8_t>& bytes, std::uint8_t value) {
    return std::all_of(bytes.begin(), bytes.end(), [value](std::uint8_t b) { return b == value; });
}

// One memory's expected fresh layout after InitializeVolume(0): its cluster size, the addresses of
// both tables and of the root area, the start cluster the record header gets, the bytes both
// tables must begin with, and the eight-character type string in the boot sector.
struct FreshCase {
    const char* name;
    std::uint8_t chip;
    std::uint32_t clusterBytes;
    std::uint32_t fat1Address;
    std::uint32_t fat2Address;
    std::uint32_t rootAddress;
    ClusterNo topCluster;
    std::vector<std::uint8_t> tableHead;
    const char* fileSystemType;
};

class FreshVolumeTest : public ::testing::TestWithParam<FreshCase> {};

TEST_P(FreshVolumeTest, WritesTablesDirectoriesAndSectors) {
    const FreshCase& c = GetParam();
    // Looked at before the detection that follows, whose write-back fills table tails its own way.
    FormattedPlayer player(Internal(c.chip), kInternalMemory, 0, false);
    // The refusal value is different (see RefusalsLeaveTheFlashAsItWas), so anything else means
    // the format did not run.
    ASSERT_EQ(player.initializeResult, 0);
    const VolumeGeometry& g = player.device.LoadedVolume().Geometry();
    ASSERT_EQ(g.clusterBytes, c.clusterBytes);
    ASSERT_EQ(g.fat1Address, c.fat1Address);

    // Both tables must carry the same head, and every byte after it over FatBytes() must be zero,
    // so no cluster is linked yet.
    for (std::uint32_t table : {c.fat1Address, c.fat2Address}) {
        const auto bytes = player.FlashBytes(table, g.FatBytes());
        EXPECT_TRUE(std::equal(c.tableHead.begin(), c.tableHead.end(), bytes.begin())) << "table at " << table;
        // The cast to long makes the head length a signed iterator offset.
        EXPECT_TRUE(AllEqual({bytes.begin() + static_cast<long>(c.tableHead.size()), bytes.end()}, 0));
    }
    // The whole root area comes from the work buffer, also where it is larger than a cluster.
    EXPECT_TRUE(AllEqual(player.FlashBytes(c.rootAddress, kSongDirectoryBytes), 0));
    const std::uint32_t header = c.rootAddress + kSongDirectoryBytes;
    EXPECT_EQ(player.Flash()[header + RecordEntry::kValidOffset], kRecordHeader);
    EXPECT_EQ(player.Flash()[header + RecordEntry::kMarkOffset], 0x55);
    // The header's start is the top cluster (997 of 998 on 16 MiB), and its end is 4, the first
    // song cluster, because the song area is still empty.
    EXPECT_EQ(player.FlashLe16(header + RecordEntry::kStartClusterOffset), c.topCluster);
    EXPECT_EQ(player.FlashLe16(header + RecordEntry::kEndClusterOffset), 4);
    // Offsets 7168 to 8191 of the root area lie beyond the first 4096-byte cluster in the 1 MiB
    // case, so this fails if only one cluster of the work buffer was written.
    EXPECT_TRUE(AllEqual(player.FlashBytes(c.rootAddress + 7168, 1024), 0));

    EXPECT_TRUE(AllEqual(player.ClusterBytes(kPlayerCluster), 0));
    EXPECT_EQ(player.Flash()[510], 0xAA);
    EXPECT_EQ(player.Flash()[511], 0x55);
    EXPECT_EQ(player.Flash()[g.bootAddress + 510], 0xAA);
    // Offset 54 of a FAT12/FAT16 boot sector is the eight-byte, space-padded file-system type
    // field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(player.Flash() + g.bootAddress + 54), 8), c.fileSystemType);
    // Parameter blocks and play list come later (upload, first song change): still erased.
    EXPECT_TRUE(AllEqual(player.FlashBytes(512, g.bootAddress - 512), 0xFF));
    // With no bad blocks configured, the player map lists no bad cluster.
    for (int i = 0; i < kBadClusterListLength; ++i) EXPECT_EQ(player.device.LoadedVolume().PlayerMap().BadCluster(i), 0);

    // Only internal flags come back, because these configs have no card.
    EXPECT_EQ(player.device.Detect(), kInternalPresent | kInternalVolumeValid | kInternalRecordsValid);
    // The song directory has 128 entries, all of them still free.
    EXPECT_EQ(player.device.LoadedVolume().SongDirectory().Count(), 128u);
    EXPECT_EQ(player.device.LoadedVolume().SongDirectory().SongCount(), 0u);
    EXPECT_EQ(player.device.LoadedVolume().ErrorLevel(), 0);
}

// The name lambda turns each case's name into the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Memories, FreshVolumeTest,
    ::testing::Values(FreshCase{"Fat12Of16MiB", testing::k16MiBChip, 16384, 0x5400, 0x5A00, 0x6000, 997,
                                {0x01, 0x20, 0x00, 0xFF, 0xFF, 0xFF}, "FAT12   "},
                      FreshCase{"Fat12Of1MiB", testing::k1MiBChip, 4096, 0x1C00, 0x1E00, 0x2000, 247,
                                {0x01, 0x20, 0x00, 0xFF, 0xFF, 0xFF}, "FAT12   "},
                      FreshCase{"Fat16Of64MiB", testing::k64MiBChip, 16384, 0x6000, 0x8000, 0xA000, 3996,
                                {0x01, 0x00, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, "FAT16   "}),
    [](const auto& info) { return std::string(info.param.name); });

// The block that holds cluster 100 differs per chip, and the bad mark is the FAT12 or FAT16
// bad-cluster value. freeClusters is the song area minus one: 997 - 4 + 1 = 994 gives 993 on 16
// MiB, and 3996 - 4 + 1 = 3993 gives 3992 on 64 MiB.
struct BadBlockCase {
    const char* name;
    std::uint8_t chip;
    std::uint32_t blockOfCluster100;
    std::uint16_t badMark;
    std::uint32_t freeClusters;  // without cluster 100
};

class BadBlockTest : public ::testing::TestWithParam<BadBlockCase> {};

TEST_P(BadBlockTest, FailedEraseBecomesABadClusterInBothTables) {
    const BadBlockCase& c = GetParam();
    auto config = Internal(c.chip);
    // The emulator fails the erase of this block during the format, and the format must then mark
    // the cluster bad.
    config.badBlocksInternal = {c.blockOfCluster100};
    FormattedPlayer player(config);
    ASSERT_EQ(player.flags & kInternalVolumeValid, kInternalVolumeValid);

    // The loaded tables come from the flash: the marks were written there.
    EXPECT_EQ(player.device.LoadedVolume().ForwardFat().Get(100), c.badMark);
    EXPECT_EQ(player.device.LoadedVolume().BackwardFat().Get(100), c.badMark);
    EXPECT_TRUE(player.device.LoadedVolume().IsBadCluster(100));
    // The neighbour below stays free, so only the failed block's cluster is marked.
    EXPECT_EQ(player.device.LoadedVolume().ForwardFat().Get(99), 0);
    // Both chips use 16384-byte clusters, so the free bytes are the free count times 16384.
    EXPECT_EQ(player.device.LoadedVolume().FreeSongBytes(), c.freeClusters * 16384u);
    // The bad cluster is also entered first in the player map's bad-cluster list, and the
    // remaining slots stay zero.
    EXPECT_EQ(player.device.LoadedVolume().PlayerMap().BadCluster(0), 100);
    for (int i = 1; i < kBadClusterListLength; ++i) EXPECT_EQ(player.device.LoadedVolume().PlayerMap().BadCluster(i), 0);
}

INSTANTIATE_TEST_SUITE_P(Memories, BadBlockTest,
                         ::testing::Values(BadBlockCase{"Fat12", testing::k16MiBChip, 100, 0xFF7, 993},
                                           BadBlockCase{"Fat16", testing::k64MiBChip, 101, 0xFFF7, 3992}),
                         [](const auto& info) { return std::string(info.param.name); });

// Quality 1 changes the record header's unit code, cluster time and bytes 28 to 31 to the values
// asserted below.
TEST(InitializeVolume, LowQualityHeaderOn16KiBClusters) {
    FormattedPlayer player(Internal(testing::k16MiBChip), kInternalMemory, 1);
    const RecordEntry& header = player.device.LoadedVolume().Records().Entry(0);
    EXPECT_EQ(header.UnitCode(), 0x63);
    EXPECT_EQ(header.ClusterTime(), 0x0455);
    EXPECT_EQ(header.HeaderByte(28), 0x17);
    EXPECT_EQ(header.HeaderByte(29), 1);
    EXPECT_EQ(header.HeaderByte(30), 0x05);
    EXPECT_EQ(header.HeaderByte(31), 1);
}

TEST(InitializeVolume, RefusalsLeaveTheFlashAsItWas) {
    FormattedPlayer player(Internal(testing::k16MiBChip));
    ASSERT_EQ(player.AddSongWithData(20000), 0);
    // The write-back puts the new song on the flash, so the snapshot taken next already holds it.
    player.device.LoadedVolume().update(nullptr, 0);
    const auto before = player.FlashBytes(0, 0x20000);

    // Quality 2 is refused, and so is an absent card; neither refusal may erase or program
    // anything.
    EXPECT_EQ(player.device.InitializeVolume(2), kInitializeRefused);
    player.device.SelectMemory(kCardMemory);  // no card in the slot
    EXPECT_EQ(player.device.InitializeVolume(0), kInitializeRefused);
    player.device.SelectMemory(kInternalMemory);
    // The first 128 KiB are byte-identical to the snapshot, so neither refusal touched the flash.
    EXPECT_EQ(player.FlashBytes(0, 0x20000), before);
    EXPECT_EQ(player.device.LoadedVolume().SongDirectory().SongCount(), 1u) << "the loaded volume is kept too";
}

}  // namespace
}  // namespace zunova
