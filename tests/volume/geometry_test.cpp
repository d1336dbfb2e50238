/*
 * Tests ComputeVolumeLayout and the size-class templates on memories built from chip codes in the
 * internal slots. Each listed class must give the listed FAT width, cluster size, cluster count
 * and addresses, and the partition and boot templates must agree class by class. Capacities
 * between classes use the largest class that fits but keep the real capacity. Cluster 2 must start
 * on an erase-block boundary after the root area. The helpers turn codes into slots through
 * LookUpChip and add up capacity from each internal slot's sizeMb.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "device/chip_table.h"
#include "volume/geometry.h"
#include "volume/layout_templates.h"

namespace zunova {
namespace {

using Slots = std::array<ChipSlot, kChipSlotCount>;

// Internal memory made of the listed chips, in slot order.
Slots InternalChips(std::initializer_list<std::uint8_t> codes) {
    Slots slots{};
    std::size_t i = 0;
    for (std::uint8_t code : codes) slots[i++] = LookUpChip(code);
    return slots;
}

std::uint32_t CapacityOf(const Slots& slots) {
    std::uint32_t bytes = 0;
    // Only the first kInternalChipCount slots count toward capacity.
    for (int i = 0; i < kInternalChipCount; ++i) bytes += slots[static_cast<std::size_t>(i)].sizeMb * kMiB;
    return bytes;
}

std::uint32_t LargestBlock(const Slots& slots) {
    std::uint32_t block = 0;
    // Scans every slot; the largest erase block is the alignment cluster 2 must meet.
    for (const ChipSlot& slot : slots) block = std::max(block, slot.blockBytes);
    return block;
}

VolumeLayout LayoutOf(const Slots& slots) {
    return ComputeVolumeLayout(CapacityOf(slots), slots, kInternalMemory, 0);
}

struct ClassRow {
    std::vector<std::uint8_t> chips;
    std::uint8_t fatBits;
    std::uint32_t clusterBytes;
    std::uint32_t clusterCount;
    std::uint32_t bootAddress;
    std::uint32_t fat1Address;
    std::uint32_t fat2Address;
    std::uint32_t rootAddress;
    std::uint32_t cluster2Address;
};

class CapacityClass : public ::testing::TestWithParam<ClassRow> {};

TEST_P(CapacityClass, GivesTheListedGeometry) {
    const ClassRow& row = GetParam();
    Slots slots{};
    for (std::size_t i = 0; i < row.chips.size(); ++i) slots[i] = LookUpChip(row.chips[i]);
    const VolumeGeometry g = LayoutOf(slots).geometry;
    EXPECT_EQ(g.fatBits, row.fatBits);
    EXPECT_EQ(g.clusterBytes, row.clusterBytes);
    EXPECT_EQ(g.clusterCount, row.clusterCount);
    EXPECT_EQ(g.bootAddress, row.bootAddress);
    EXPECT_EQ(g.fat1Address, row.fat1Address);
    EXPECT_EQ(g.fat2Address, row.fat2Address);
    EXPECT_EQ(g.rootAddress, row.rootAddress);
    // Besides the listed addresses, every class must keep the fixed offsets below and align
    // cluster 2 to the cluster size.
    EXPECT_EQ(g.ClusterAddress(2), row.cluster2Address);
    EXPECT_EQ(g.recordDirectoryAddress, g.rootAddress + 4096);
    EXPECT_EQ(g.playListAddress, g.bootAddress - 512);
    EXPECT_EQ(g.bytesPerSector, 512);
    EXPECT_EQ(g.rootEntries, 256u);
    EXPECT_EQ(g.capacityBytes, CapacityOf(slots));
    EXPECT_EQ(g.ClusterAddress(2) % g.clusterBytes, 0u);
}

// Example, 0x73 row: the FAT copies lie 0x600 = 1536 bytes apart, enough for 998 × 1.5 = 1497
// bytes; 0x76 row: 0x2000 = 8192 bytes holds 3997 × 2 = 7994.
INSTANTIATE_TEST_SUITE_P(
    EveryListedClass, CapacityClass,
    ::testing::Values(ClassRow{{0x6E}, 12, 4096, 248, 0x1A00, 0x1C00, 0x1E00, 0x2000, 0x4000},
                      ClassRow{{0xEA}, 12, 4096, 498, 0x1600, 0x1800, 0x1C00, 0x2000, 0x4000},
                      ClassRow{{0xE3}, 12, 8192, 498, 0x3600, 0x3800, 0x3C00, 0x4000, 0x6000},
                      ClassRow{{0xE6}, 12, 8192, 998, 0x3200, 0x3400, 0x3A00, 0x4000, 0x6000},
                      ClassRow{{0x73}, 12, 16384, 998, 0x5200, 0x5400, 0x5A00, 0x6000, 0x8000},
                      ClassRow{{0x75}, 12, 16384, 1998, 0x4600, 0x4800, 0x5400, 0x6000, 0x8000},
                      ClassRow{{0x76}, 16, 16384, 3997, 0x5E00, 0x6000, 0x8000, 0xA000, 0xC000},
                      ClassRow{{0x76, 0x76}, 16, 16384, 7996, 0x5E00, 0x6000, 0xA000, 0xE000, 0x10000}));

TEST(CapacityTemplates, PartitionAndBootRowsDescribeTheSameVolume) {
    const auto partitions = PartitionTemplates();
    const auto boots = BootSectorTemplates();
    // Templates are paired by index, so both lists must be the same length.
    ASSERT_EQ(partitions.size(), boots.size());
    for (std::size_t i = 0; i < partitions.size(); ++i) {
        SCOPED_TRACE(partitions[i].classMiB);
        const PartitionSector partition = PartitionSector::FromTemplate(partitions[i]);
        const BootParameters boot = BootParameters::FromTemplate(boots[i]);
        EXPECT_EQ(partitions[i].classMiB, boots[i].classMiB);
        EXPECT_EQ(partition.FirstSector(), boot.HiddenSectors());
        // The sum works because each class fills only one of the two boot sector-count fields,
        // leaving the other 0.
        EXPECT_EQ(partition.SectorCount(), boot.TotalSectors16() + boot.TotalSectors32());
        EXPECT_EQ(partition.Type(), boot.FileSystemType() == "FAT16   " ? 0x06 : 0x01);
    }
}

TEST(CapacityTemplates, SixteenMiBMemoryPlacesEveryStructure) {
    const VolumeGeometry g = LayoutOf(InternalChips({0x73})).geometry;
    EXPECT_EQ(g.recordDirectoryAddress, 0x7000u);
    EXPECT_EQ(g.playListAddress, 0x5000u);
    EXPECT_EQ(g.sectorsPerFat, 3u);
    EXPECT_EQ(g.FatBytes(), 1536u);
    // The system range runs from FAT 1 at 0x5400 up to cluster 2 at 0x8000, the root at 0x6000
    // plus 8192.
    EXPECT_EQ(g.SystemRangeBytes(), 0x6000u + 8192 - 0x5400);
}

TEST(CapacityTemplates, SixtyFourMiBSwitchesToFat16WithTheLongSectorCount) {
    const VolumeLayout layout = LayoutOf(InternalChips({0x76}));
    EXPECT_EQ(layout.partition.Type(), 0x06);
    EXPECT_EQ(layout.boot.TotalSectors16(), 0);
    EXPECT_EQ(layout.boot.TotalSectors32(), 127953u);
    EXPECT_EQ(layout.boot.FileSystemType(), "FAT16   ");
}

struct UnlistedRow {
    std::vector<std::uint8_t> chips;
    std::uint32_t templateClass;
};

class UnlistedCapacity : public ::testing::TestWithParam<UnlistedRow> {};

TEST_P(UnlistedCapacity, UsesTheLargestClassThatFits) {
    Slots slots{};
    for (std::size_t i = 0; i < GetParam().chips.size(); ++i) slots[i] = LookUpChip(GetParam().chips[i]);
    const VolumeLayout layout = LayoutOf(slots);
    // The layout is computed again at exactly the class size; geometry must match, while
    // capacityBytes keeps the real total.
    const VolumeLayout listed = ComputeVolumeLayout(GetParam().templateClass * kMiB, slots, kInternalMemory, 0);
    EXPECT_EQ(TemplateClass(CapacityOf(slots)), GetParam().templateClass);
    EXPECT_EQ(layout.geometry.bootAddress, listed.geometry.bootAddress);
    EXPECT_EQ(layout.geometry.clusterCount, listed.geometry.clusterCount);
    EXPECT_EQ(layout.geometry.cluster0Address, listed.geometry.cluster0Address);
    EXPECT_EQ(layout.geometry.capacityBytes, CapacityOf(slots));
}

// The six-chip row lands in the same class as the four-chip one: 128 is the largest class reached.
INSTANTIATE_TEST_SUITE_P(Capacities, UnlistedCapacity,
                         ::testing::Values(UnlistedRow{{0x6E, 0xEA}, 2},         // 3 MiB
                                           UnlistedRow{{0x73, 0x75}, 32},        // 48 MiB
                                           UnlistedRow{{0x76, 0x76, 0x76, 0x76}, 128},  // 256 MiB
                                           UnlistedRow{{0x76, 0x76, 0x76, 0x76, 0x76, 0x76}, 128}));

// Erasing a song cluster erases whole blocks: cluster 2 must start on a fresh erase block
// after the root area, and every cluster must lie inside the memory.
TEST(CapacityTemplates, NoClusterSharesAnEraseBlockWithTheSystemArea) {
    const std::vector<Slots> memories = {
        InternalChips({0x6E}),       InternalChips({0xEA}),       InternalChips({0xE3}),
        InternalChips({0xE6}),       InternalChips({0x73}),       InternalChips({0x75}),
        InternalChips({0x76}),       InternalChips({0x76, 0x76}), InternalChips({0x6E, 0xEA}),
        InternalChips({0x73, 0x75}), InternalChips({0x6E, 0x73}), InternalChips({0xE6, 0xE3}),
        InternalChips({0x76, 0x76, 0x76, 0x76}), InternalChips({0x6E, 0x6E, 0x6E})};
    for (const Slots& slots : memories) {
        const VolumeGeometry g = LayoutOf(slots).geometry;
        SCOPED_TRACE(CapacityOf(slots) / kMiB);
        const std::uint32_t block = LargestBlock(slots);
        const std::uint32_t rootEnd = g.rootAddress + g.RootAreaBytes();
        // Cluster 2 must not start inside the root area, and it must begin on a boundary of the
        // largest erase block.
        EXPECT_GE(g.ClusterAddress(2), rootEnd);
        EXPECT_EQ(g.ClusterAddress(2) % block, 0u);
        EXPECT_EQ(g.clusterBytes % block, 0u);
        EXPECT_LE(g.ClusterAddress(g.clusterCount), g.capacityBytes);
    }
}

TEST(CapacityTemplates, MemoryUnderOneMiBUsesTheSmallestRows) {
    // Every capacity below 2 MiB, 0 included, falls back to class 1.
    EXPECT_EQ(TemplateClass(0), 1u);
    EXPECT_EQ(TemplateClass(kMiB - 1), 1u);
    EXPECT_EQ(TemplateClass(kMiB), 1u);
    EXPECT_EQ(TemplateClass(2 * kMiB - 1), 1u);
}

}  // namespace
}  // namespace zunova
