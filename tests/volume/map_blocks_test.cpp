/*
 * Tests the two map blocks that ComputeVolumeLayout fills. The volume map is compared byte for
 * byte for one 16 MiB chip; the 63-byte player map carries chip ends (p2), erase-block nibbles and
 * a 16-entry bad-cluster list. ChipEnds and EraseBlockNibbles are also called directly for
 * internal and card memories. BuildBadClusterList must take the highest bad clusters of a FatTable
 * in descending order. Chips fills the internal slots in order and puts an optional chip in
 * kCardSlot, where a card code of 0 means no card.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device/chip_table.h"
#include "volume/fat_table.h"
#include "volume/geometry.h"
#include "volume/map_blocks.h"

namespace zunova {
namespace {

using Slots = std::array<ChipSlot, kChipSlotCount>;

Slots Chips(std::initializer_list<std::uint8_t> internal, std::uint8_t card = 0) {
    Slots slots{};
    std::size_t i = 0;
    for (std::uint8_t code : internal) slots[i++] = LookUpChip(code);
    if (card != 0) slots[kCardSlot] = LookUpChip(card);
    return slots;
}

TEST(VolumeMapBlock, HoldsTheSixteenMiBVolume) {
    const Slots slots = Chips({0x73});
    const VolumeLayout layout = ComputeVolumeLayout(16 * kMiB, slots, kInternalMemory, 0);
    const std::vector<std::uint8_t> expected{
        12,                      // fatBits
        0x55, 0xAA,              // block mark
        0x00, 0x54, 0x00, 0x00,  // fat1Address
        0x00, 0x5A, 0x00, 0x00,  // fat2Address
        0x00, 0x60, 0x00, 0x00,  // rootAddress
        0x00, 0x00, 0x00, 0x00,  // cluster0Address: 0x8000 - 2 x 16384
        0x00, 0x50, 0x00, 0x00,  // playListAddress
        15,   15,   15,   15,    // p2: the one chip ends at MiB 15
        0x00, 0x40, 0x00, 0x00,  // clusterBytes
        0x3F, 0x03, 0x00, 0x00}; // configuration address 831
    // Multi-byte fields are little-endian; comparing the whole of Bytes also fixes its length at
    // 35.
    EXPECT_EQ(std::vector<std::uint8_t>(layout.volumeMap.Bytes().begin(), layout.volumeMap.Bytes().end()), expected);
    EXPECT_EQ(layout.volumeMap.ConfigurationAddress(), 831u);
}

TEST(PlayerMapBlock, HoldsTheVolumeChipsAndAnEmptyBadList) {
    const Slots slots = Chips({0x75});
    const VolumeLayout layout = ComputeVolumeLayout(32 * kMiB, slots, kInternalMemory, 0);
    const auto bytes = layout.playerMap.Bytes();
    // The player map is 63 bytes; bytes 31 to 62 are the 16 two-byte bad-cluster entries.
    ASSERT_EQ(bytes.size(), 63u);
    EXPECT_EQ(bytes[0], 12);
    EXPECT_EQ(bytes[1], 0x55);
    EXPECT_EQ(bytes[2], 0xAA);
    EXPECT_EQ(layout.playerMap.LastCluster(), 1997);
    for (std::size_t i : {5u, 6u, 7u, 8u, 9u, 10u, 21u, 22u}) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(layout.playerMap.RecordDirectoryAddress(), 0x7000u);
    // Cluster 2 sits at 0x8000 with 16384-byte clusters, and 0x8000 - 2 × 16384 = 0.
    EXPECT_EQ(layout.playerMap.Cluster0Address(), 0u);
    // One chip, whose 16384-byte erase block is 4 units of 4096.
    EXPECT_EQ(layout.playerMap.EraseBlockNibbles(), 0x0004);
    // The one chip ends at MiB 31, repeated in the unused entries.
    EXPECT_EQ(layout.playerMap.P2(), (std::array<std::uint8_t, 4>{31, 31, 31, 31}));
    EXPECT_EQ(layout.playerMap.ClusterBytes(), 16384u);
    for (std::size_t i = 31; i < 63; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

struct ChipEndsRow {
    Slots slots;
    MemorySelect memory;
    std::uint8_t version;
    std::array<std::uint8_t, 4> p2;
};

class ChipEndsCase : public ::testing::TestWithParam<ChipEndsRow> {};

TEST_P(ChipEndsCase, DescribesWhereTheChipsEnd) {
    const ChipEndsRow& row = GetParam();
    EXPECT_EQ(ChipEnds(row.slots, row.memory, row.version), row.p2);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ChipEndsCase,
    ::testing::Values(ChipEndsRow{Chips({0x73, 0x75}), kInternalMemory, 0, {15, 47, 47, 47}},
                      ChipEndsRow{Chips({0x6E, 0xEA, 0xE3, 0xE6}), kInternalMemory, 0, {0, 2, 6, 14}},
                      ChipEndsRow{Chips({0x76, 0x76, 0x76, 0x76}), kInternalMemory, 0, {63, 127, 191, 255}},
                      ChipEndsRow{Chips({0x76, 0x76, 0x76, 0x76, 0x76}), kInternalMemory, 0, {63, 127, 191, 255}},
                      ChipEndsRow{Chips({}), kInternalMemory, 0, {0xFF, 0xFF, 0xFF, 0xFF}},
                      ChipEndsRow{Chips({0x73}, 0x75), kCardMemory, 0, {0xFF, 0, 0, 0}},
                      ChipEndsRow{Chips({0x73, 0x75}), kInternalMemory, 1, {0xFF, 4, 0, 0}},
                      ChipEndsRow{Chips({0x73}, 0xE6), kCardMemory, 2, {0xFF, 3, 0, 0}}));

TEST(EraseBlockNibbles, OneNibblePerChipInUnitsOf4096) {
    // The first chip takes the lowest nibble: 1, 2 and 4 units mean 4096-, 8192- and 16384-byte
    // blocks.
    EXPECT_EQ(EraseBlockNibbles(Chips({0x6E, 0xE3, 0x73}), kInternalMemory), 0x0421);
    EXPECT_EQ(EraseBlockNibbles(Chips({0x73, 0x73, 0x73, 0x73}), kInternalMemory), 0x4444);
    // For card memory only the card chip counts, in the low nibble.
    EXPECT_EQ(EraseBlockNibbles(Chips({0x73}, 0xE3), kCardMemory), 0x0002);
    EXPECT_EQ(EraseBlockNibbles(Chips({}), kInternalMemory), 0x0000);
}

class BadClusterList : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh 998-entry FAT12 table with 16384-byte clusters, and a block filled from the 16
        // MiB geometry.
        fat.Reset(998, 12, 16384);
        block.Fill(ComputeVolumeLayout(16 * kMiB, Chips({0x73}), kInternalMemory, 0).geometry, {}, 0);
    }
    std::vector<ClusterNo> List() const {
        std::vector<ClusterNo> list;
        // Reads the list through BadCluster, entry by entry, kBadClusterListLength entries long.
        for (int i = 0; i < kBadClusterListLength; ++i) list.push_back(block.BadCluster(i));
        return list;
    }
    FatTable fat;
    PlayerMapBlock block;
};

TEST_F(BadClusterList, IsAllZeroWithoutBadClusters) {
    BuildBadClusterList(fat, block);
    EXPECT_EQ(List(), std::vector<ClusterNo>(16, 0));
}

TEST_F(BadClusterList, HoldsTheHighestBadClustersInDescendingOrder) {
    fat.Set(37, fat.BadMark());
    fat.Set(900, fat.BadMark());
    fat.Set(500, 0xFFF);  // an end mark is not bad
    BuildBadClusterList(fat, block);
    std::vector<ClusterNo> expected(16, 0);
    expected[0] = 900;
    expected[1] = 37;
    EXPECT_EQ(List(), expected);
    // Entries are stored low byte first from byte 31: 900 is 0x384, giving 0x84 then 0x03.
    EXPECT_EQ(block.Bytes()[31], 900 & 0xFF);
    EXPECT_EQ(block.Bytes()[32], 900 >> 8);
}

TEST_F(BadClusterList, KeepsOnlySixteenAndSurvivesARefill) {
    // Twenty bad clusters, 10 to 29: only the highest sixteen, 29 down to 14, fit.
    for (ClusterNo c = 10; c < 30; ++c) fat.Set(c, fat.BadMark());
    BuildBadClusterList(fat, block);
    // Filling the block again does not clear the list already built.
    block.Fill(ComputeVolumeLayout(16 * kMiB, Chips({0x73}), kInternalMemory, 0).geometry, {}, 0);
    const auto list = List();
    EXPECT_EQ(list.front(), 29);
    EXPECT_EQ(list.back(), 14);
}

}  // namespace
}  // namespace zunova
