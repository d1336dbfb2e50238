/*
 * Tests FatTable: the packed codec for 12- and 16-bit entries, the fresh state of reserved entries
 * 0 to 3, bad and end marks, and chain allocation, walking, freeing and free-space counting. It
 * also tests LinkBackward, which writes a reverse-linked copy of a forward chain into a second
 * table. Each table comes from Fresh, which calls Reset with 16384-byte clusters. Load and Store
 * move a table to and from a byte image and refuse any image shorter than PackedBytes. The
 * damaged-chain cases check that walks stop on cycles, self-links, reserved or out-of-range
 * targets and free entries, and never alter entries 0 to 3.
 */
#include <gtest/gtest.h>

#include <vector>

#include "volume/fat_table.h"

namespace zunova {
namespace {

// Passed to Reset as the cluster size; it is also the unit AllocateChain divides sizes by.
constexpr std::uint32_t kClusterBytes = 16384;

FatTable Fresh(int fatBits, std::uint32_t entries = 998) {
    FatTable fat;
    fat.Reset(entries, fatBits, kClusterBytes);
    return fat;
}

// Collects entries from the half-open range [from, to).
std::vector<std::uint16_t> Entries(const FatTable& fat, std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint16_t> values;
    for (std::uint32_t c = from; c < to; ++c) values.push_back(fat.Get(c));
    return values;
}

TEST(FatCodec, Fat12ReadsAndWritesThePackedFreshHead) {
    std::vector<std::uint8_t> image(1536, 0xCC);
    // FAT12 packs two 12-bit entries into three bytes: 01 20 00 gives 0x001 (01 plus the low
    // nibble of 20) and 0x002 (the high nibble of 20 plus 00).
    const std::vector<std::uint8_t> head{0x01, 0x20, 0x00, 0xFF, 0xFF, 0xFF};
    std::copy(head.begin(), head.end(), image.begin());
    // Eight entries need 12 bytes, so Load reads only the start of the 1536-byte image.
    FatTable fat = Fresh(12, 8);
    ASSERT_EQ(fat.Load(image), 0);
    EXPECT_EQ(Entries(fat, 0, 4), (std::vector<std::uint16_t>{0x001, 0x002, 0xFFF, 0xFFF}));

    std::vector<std::uint8_t> stored(1536, 0xCC);
    // A fresh 998-entry table stores its reserved entries as the same six bytes.
    ASSERT_EQ(Fresh(12).Store(stored), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.begin() + 6), head);
    // 998 entries take 1497 bytes; what follows is left as it was.
    for (std::size_t i = 6; i < 1497; ++i) ASSERT_EQ(stored[i], 0) << i;
    for (std::size_t i = 1497; i < stored.size(); ++i) ASSERT_EQ(stored[i], 0xCC) << i;
}

TEST(FatCodec, RoundTripsEveryEntryOfBothWidths) {
    for (int bits : {12, 16}) {
        SCOPED_TRACE(bits);
        // 999 entries pack into 1499 bytes under FAT12 (999 × 1.5 rounded up) and 1998 under
        // FAT16.
        FatTable fat = Fresh(bits, 999);  // odd count: the last FAT12 entry has no partner
        // Shifting the 32-bit product right by 20 leaves 12 bits, so every value fits either
        // width.
        for (std::uint32_t c = 4; c < 999; ++c) fat.Set(c, static_cast<std::uint16_t>((c * 2654435761u) >> 20));
        // The image is exactly PackedBytes long, so Store must fit it without slack.
        std::vector<std::uint8_t> image(fat.PackedBytes(), 0xCC);
        ASSERT_EQ(fat.Store(image), 0);
        FatTable loaded = Fresh(bits, 999);
        ASSERT_EQ(loaded.Load(image), 0);
        EXPECT_EQ(Entries(loaded, 0, 999), Entries(fat, 0, 999));
    }
    EXPECT_EQ(Fresh(12, 999).PackedBytes(), 1499u);
    EXPECT_EQ(Fresh(16, 999).PackedBytes(), 1998u);
}

TEST(FatCodec, Fat16IsLittleEndianWords) {
    std::vector<std::uint8_t> image(8 * 2, 0xCC);
    ASSERT_EQ(Fresh(16, 8).Store(image), 0);
    // A fresh FAT16 table is 0x0001, 0x0006, 0xFFFF, 0xFFFF stored low byte first, followed by
    // free zero entries.
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 10),
              (std::vector<std::uint8_t>{0x01, 0x00, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
}

TEST(FatCodec, RefusesAShortImage) {
    FatTable fat = Fresh(12);
    // One byte short of the 1497 that 998 FAT12 entries need.
    std::vector<std::uint8_t> image(1496, 0xCC);
    EXPECT_EQ(fat.Load(image), -1);
    EXPECT_EQ(fat.Store(image), -1);
    EXPECT_EQ(image, std::vector<std::uint8_t>(1496, 0xCC));
}

TEST(FatTable, FreshStateMarksTheSystemClustersOfBothWidths) {
    // The second reserved entry differs by width: 0x002 for FAT12, 0x0006 for FAT16.
    EXPECT_EQ(Entries(Fresh(12), 0, 6), (std::vector<std::uint16_t>{0x001, 0x002, 0xFFF, 0xFFF, 0, 0}));
    EXPECT_EQ(Entries(Fresh(16), 0, 6), (std::vector<std::uint16_t>{0x0001, 0x0006, 0xFFFF, 0xFFFF, 0, 0}));
    EXPECT_EQ(Fresh(12).FirstFree(), 4);
    // 998 entries less the four reserved ones.
    EXPECT_EQ(Fresh(12).CountFree(998), 994u);
}

TEST(FatTable, BadMarkDependsOnTheWidth) {
    FatTable fat12 = Fresh(12);
    FatTable fat16 = Fresh(16);
    // 0xFF7 is the FAT12 bad mark but an ordinary value in FAT16, whose bad mark is 0xFFF7.
    fat12.Set(10, 0xFF7);
    fat16.Set(10, 0xFF7);
    fat16.Set(11, 0xFFF7);
    EXPECT_TRUE(fat12.IsBad(10));
    EXPECT_FALSE(fat16.IsBad(10));
    EXPECT_TRUE(fat16.IsBad(11));
    // SetUnlessBad returns false and keeps a bad entry; otherwise it writes and returns true.
    EXPECT_FALSE(fat12.SetUnlessBad(10, 0));
    EXPECT_EQ(fat12.Get(10), 0xFF7);
    EXPECT_TRUE(fat12.SetUnlessBad(11, 5));
    EXPECT_EQ(fat12.Get(11), 5);
}

TEST(FatTable, IgnoresClustersBeyondTheTable) {
    FatTable fat = Fresh(12, 10);
    // Index 10 is one past a 10-entry table: Set ignores it, Get gives 0 and IsBad gives false.
    fat.Set(10, 7);
    fat.Set(0xFFFF, 7);
    EXPECT_EQ(fat.Get(10), 0);
    EXPECT_FALSE(fat.IsBad(0xFFFF));
}

struct AllocationRow {
    std::uint32_t size;
    std::uint32_t clusters;
};

class AllocateChainSize : public ::testing::TestWithParam<AllocationRow> {};

// Each size takes size / 16384 + 1 clusters, for example 0 → 1, 16383 → 1, 16384 → 2, 32769 → 3;
// in a fresh table they run from cluster 4 up to 997.
TEST_P(AllocateChainSize, TakesOneClusterMoreThanWholeClustersOfData) {
    FatTable fat = Fresh(12);
    const ClusterNo first = fat.AllocateChain(GetParam().size, 997);
    ASSERT_EQ(first, 4);
    EXPECT_EQ(fat.ChainLength(first), GetParam().clusters);
    EXPECT_EQ(fat.LastOfChain(first), 4 + GetParam().clusters - 1);
    EXPECT_EQ(fat.CountFree(998), 994 - GetParam().clusters);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AllocateChainSize,
                         ::testing::Values(AllocationRow{0, 1}, AllocationRow{1, 1},
                                           AllocationRow{kClusterBytes - 1, 1}, AllocationRow{kClusterBytes, 2},
                                           AllocationRow{2 * kClusterBytes, 3},
                                           AllocationRow{2 * kClusterBytes + 1, 3}));

TEST(AllocateChain, SkipsUsedAndBadClustersInIncreasingOrder) {
    FatTable fat = Fresh(16);
    // Cluster 5 is bad and cluster 6 is in use, so a three-cluster chain must take 4, 7 and 8.
    fat.Set(5, fat.BadMark());
    fat.Set(6, fat.EndMark());
    const ClusterNo first = fat.AllocateChain(2 * kClusterBytes, 997);
    ASSERT_EQ(first, 4);
    EXPECT_EQ(fat.Walk(first).clusters, (std::vector<ClusterNo>{4, 7, 8}));
    // The last link gets the FAT16 end mark.
    EXPECT_EQ(fat.Get(8), 0xFFFF);
    EXPECT_EQ(fat.Get(5), fat.BadMark());
}

TEST(AllocateChain, StaysAtOrBelowTheSongAreaLimit) {
    FatTable fat = Fresh(12, 20);
    for (ClusterNo c = 4; c < 10; ++c) fat.Set(c, fat.EndMark());
    // The limit is inclusive: with 4 to 9 used, one whole cluster of data needs two clusters, 10
    // and 11.
    EXPECT_EQ(fat.AllocateChain(kClusterBytes, 11), 10);
    EXPECT_EQ(fat.Walk(10).clusters, (std::vector<ClusterNo>{10, 11}));
    // No free cluster at or below 11 is left, not even the one a 0-byte song needs.
    EXPECT_EQ(fat.AllocateChain(0, 11), kNoCluster);
    EXPECT_EQ(Entries(fat, 12, 20), std::vector<std::uint16_t>(8, 0));
}

TEST(AllocateChain, RunningOutTakesNothing) {
    FatTable fat = Fresh(12, 10);
    fat.Set(7, fat.BadMark());
    const auto before = Entries(fat, 0, 10);
    // Five free clusters (4, 5, 6, 8, 9): five whole clusters of data need six.
    EXPECT_EQ(fat.AllocateChain(5 * kClusterBytes, 9), kNoCluster);
    // A failed allocation writes no partial chain.
    EXPECT_EQ(Entries(fat, 0, 10), before);
    // Four whole clusters need five, exactly the free ones.
    EXPECT_EQ(fat.AllocateChain(4 * kClusterBytes, 9), 4);
    EXPECT_EQ(fat.CountFree(10), 0u);
    EXPECT_EQ(fat.AllocateChain(0, 9), kNoCluster);
}

TEST(LinkBackward, WritesPredecessorsAndTheEndOnTheFirst) {
    FatTable forward = Fresh(12);
    FatTable backward = Fresh(12);
    forward.Set(5, 9);
    forward.Set(9, 6);
    forward.Set(6, forward.EndMark());
    // Forward runs 5 → 9 → 6 → end; LinkBackward returns the last cluster, 6, and gives each entry
    // its predecessor, so walking backward from 6 gives the reverse order.
    EXPECT_EQ(LinkBackward(forward, backward, 5), 6);
    EXPECT_EQ(backward.Get(5), 0xFFF);
    EXPECT_EQ(backward.Get(9), 5);
    EXPECT_EQ(backward.Get(6), 9);
    EXPECT_EQ(backward.Walk(6).clusters, (std::vector<ClusterNo>{6, 9, 5}));
}

TEST(LinkBackward, NeverOverwritesABadMark) {
    FatTable forward = Fresh(12);
    FatTable backward = Fresh(12);
    forward.Set(5, 9);
    forward.Set(9, forward.EndMark());
    backward.Set(9, backward.BadMark());
    LinkBackward(forward, backward, 5);
    // The first cluster still gets the end mark while the bad mark on 9 survives.
    EXPECT_EQ(backward.Get(5), 0xFFF);
    EXPECT_EQ(backward.Get(9), 0xFF7);
}

// Damaged images: every walk must end, and none may touch entries 0 to 3.
struct DamageRow {
    // Becomes the test-instance name through the lambda in the instantiation.
    const char* name;
    std::vector<std::pair<ClusterNo, std::uint16_t>> links;  // chain from cluster 10
    // The clusters Walk reports before it stops.
    std::vector<ClusterNo> walked;
};

class DamagedChain : public ::testing::TestWithParam<DamageRow> {
protected:
    // Only forward gets the links; backward stays fresh.
    void SetUp() override {
        for (const auto& [c, value] : GetParam().links) forward.Set(c, value);
    }
    FatTable forward = Fresh(12, 40);
    FatTable backward = Fresh(12, 40);
};

TEST_P(DamagedChain, WalksAreBoundedAndStayAboveCluster1) {
    const ChainWalk walk = forward.Walk(10);
    EXPECT_FALSE(walk.complete);
    EXPECT_EQ(walk.clusters, GetParam().walked);
    // An incomplete chain has no last cluster and a length of 0, and LinkBackward returns
    // kNoCluster.
    EXPECT_EQ(forward.LastOfChain(10), kNoCluster);
    EXPECT_EQ(forward.ChainLength(10), 0u);
    EXPECT_EQ(LinkBackward(forward, backward, 10), kNoCluster);
    // LinkBackward still writes the end mark on cluster 10 before giving up.
    EXPECT_EQ(backward.Get(10), 0xFFF);
    forward.FreeChain(10);
    // Backward is freed from the last walked cluster, the start of its reversed chain.
    backward.FreeChain(GetParam().walked.back());
    for (const FatTable* fat : {&forward, &backward}) {
        EXPECT_EQ(fat->Get(0), 0x001);
        EXPECT_EQ(fat->Get(1), 0x002);
        EXPECT_EQ(fat->Get(2), 0xFFF);
        EXPECT_EQ(fat->Get(3), 0xFFF);
    }
    for (ClusterNo c : GetParam().walked) EXPECT_EQ(forward.Get(c), 0) << c;
}

// toFree shows that a link to a free entry includes that entry before the walk stops; in
// reservedEnd, 0xFF8 is not an end, so the walk stops at 10 incomplete.
INSTANTIATE_TEST_SUITE_P(
    Images, DamagedChain,
    ::testing::Values(DamageRow{"cycle", {{10, 11}, {11, 12}, {12, 10}}, {10, 11, 12}},
                      DamageRow{"self", {{10, 10}}, {10}},
                      DamageRow{"to0", {{10, 11}, {11, 0}}, {10, 11}},
                      DamageRow{"to1", {{10, 11}, {11, 1}}, {10, 11}},
                      DamageRow{"toSkipFrame", {{10, 3}}, {10}},
                      DamageRow{"beyond", {{10, 11}, {11, 40}}, {10, 11}},
                      DamageRow{"toFree", {{10, 11}, {11, 20}}, {10, 11, 20}},
                      DamageRow{"reservedEnd", {{10, 0xFF8}}, {10}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FreeChain, FreesUpToAndIncludingTheEndAndKeepsBadMarks) {
    FatTable fat = Fresh(12, 40);
    fat.Set(10, 11);
    fat.Set(11, 12);
    fat.Set(12, fat.EndMark());
    fat.Set(13, fat.EndMark());
    fat.FreeChain(10);
    // FreeChain frees 10, 11 and the end entry 12 but not 13, which belongs to no link of the
    // chain.
    EXPECT_EQ(Entries(fat, 10, 14), (std::vector<std::uint16_t>{0, 0, 0, 0xFFF}));
    fat.Set(20, 21);
    fat.Set(21, fat.BadMark());
    fat.FreeChain(20);
    EXPECT_EQ(fat.Get(20), 0);
    // The bad mark that ended the chain is kept while cluster 20 is freed.
    EXPECT_EQ(fat.Get(21), 0xFF7);
    fat.FreeChain(0);
    fat.FreeChain(1);
    // Freeing from 0 or 1 leaves the reserved entries as they are.
    EXPECT_EQ(Entries(fat, 0, 2), (std::vector<std::uint16_t>{0x001, 0x002}));
}

TEST(FreeSpace, CountsFreeClustersFrom4UpToTheLimitWithoutBadOnes) {
    FatTable fat = Fresh(12);
    fat.Set(100, fat.BadMark());
    fat.Set(200, fat.BadMark());
    fat.Set(50, fat.EndMark());
    // kNoCluster sets no limit: 994 free minus two bad clusters and one used one.
    EXPECT_EQ(FreeSongBytes(fat, kNoCluster), (994u - 3) * kClusterBytes);
    // Up to and including 150: clusters 4..150 less 50 and 100.
    EXPECT_EQ(FreeSongBytes(fat, 150), (147u - 2) * kClusterBytes);
    // The FreeSongBytes limit is inclusive (4 gives one cluster, 3 gives none), but CountFree's
    // bound is exclusive: CountFree(4) is 0.
    EXPECT_EQ(FreeSongBytes(fat, 4), 1u * kClusterBytes);
    EXPECT_EQ(FreeSongBytes(fat, 3), 0u);
    EXPECT_EQ(fat.CountFree(4), 0u);
    EXPECT_EQ(fat.CountFree(0), 0u);
}

TEST(FatTable, UsedEndAndBadBelow) {
    FatTable fat = Fresh(12);
    EXPECT_EQ(fat.UsedEnd(997), 4u);
    fat.Set(40, fat.EndMark());
    fat.Set(60, fat.BadMark());
    // The result is one past the highest used cluster below the limit, and never less than 4; the
    // bad cluster 60 does not count.
    EXPECT_EQ(fat.UsedEnd(997), 41u);
    EXPECT_EQ(fat.UsedEnd(40), 4u);
    EXPECT_EQ(fat.UsedEnd(0), 1u);
    // BadBelow gives the highest bad cluster strictly below its bound, else 0.
    EXPECT_EQ(fat.BadBelow(998), 60);
    EXPECT_EQ(fat.BadBelow(60), 0);
    EXPECT_EQ(fat.BadBelow(1), 0);
    EXPECT_EQ(fat.FirstFree(), 4);
}

}  // namespace
}  // namespace zunova
