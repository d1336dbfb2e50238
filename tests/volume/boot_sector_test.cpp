/*
 * Tests that partition-sector and boot-parameter objects built from size-class templates write
 * exactly the expected bytes into a 512-byte sector. Read followed by Write must reproduce only
 * the kept fields. Buffers shorter than a sector are refused and left untouched. IsVolumeValid
 * needs the 0xAA, 0x55 signature at bytes 510 and 511 of both sectors and a nonzero capacity.
 * Every buffer starts filled with 0xCC, so bytes the code clears can be told apart from bytes it
 * leaves alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "volume/boot_sector.h"
#include "volume/layout_templates.h"

namespace zunova {
namespace {

// The 0xCC fill shows which bytes a call wrote; the default size is one sector.
std::vector<std::uint8_t> Scratch(std::size_t size = kSectorBytes) { return std::vector<std::uint8_t>(size, 0xCC); }

TEST(PartitionSector, WritesOnlyTheEntryAndTheSignature) {
    const PartitionSector partition = PartitionSector::FromTemplate(PartitionTemplateFor(16));
    auto sector = Scratch();
    ASSERT_EQ(partition.Write(sector), 0);
    const std::vector<std::uint8_t> entry{0x80, 0x02, 0x0A, 0x00, 0x01, 0x03, 0x50, 0xF3,
                                          0x29, 0x00, 0x00, 0x00, 0xD7, 0x7C, 0x00, 0x00};
    // Only the first partition-entry slot, bytes 446 to 461, holds data.
    EXPECT_EQ(std::vector<std::uint8_t>(sector.begin() + 446, sector.begin() + 462), entry);
    EXPECT_EQ(sector[510], 0xAA);
    EXPECT_EQ(sector[511], 0x55);
    // Write clears everything but the entry and signature, overwriting the 0xCC fill.
    for (std::size_t i = 0; i < 446; ++i) ASSERT_EQ(sector[i], 0) << i;
    for (std::size_t i = 462; i < 510; ++i) ASSERT_EQ(sector[i], 0) << i;
    EXPECT_EQ(partition.FirstSector(), 41u);
    EXPECT_EQ(partition.SectorCount(), 31959u);
}

TEST(BootParameters, WritesTheSixteenMiBBootSector) {
    const BootParameters boot = BootParameters::FromTemplate(BootSectorTemplateFor(16));
    auto sector = Scratch();
    ASSERT_EQ(boot.Write(sector), 0);
    const std::vector<std::uint8_t> head{
        0xE9, 0x00, 0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00,
        0x02, 0x20, 0x01, 0x00, 0x02, 0x00, 0x01, 0xD7, 0x7C, 0xF8, 0x03, 0x00,
        0x10, 0x00, 0x04, 0x00, 0x29, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(sector.begin(), sector.begin() + 36), head);
    // Bytes 36 to 53 are cleared, and the file-system type at 54 is padded with spaces to eight
    // characters.
    for (std::size_t i = 36; i < 54; ++i) ASSERT_EQ(sector[i], 0) << i;
    EXPECT_EQ(std::string(sector.begin() + 54, sector.begin() + 62), "FAT12   ");
    for (std::size_t i = 62; i < 510; ++i) ASSERT_EQ(sector[i], 0) << i;
    EXPECT_EQ(sector[510], 0xAA);
    EXPECT_EQ(sector[511], 0x55);
}

TEST(BootParameters, ReadKeepsOnlyTheKeptRanges) {
    auto sector = Scratch();
    const BootParameters original = BootParameters::FromTemplate(BootSectorTemplateFor(64));
    ASSERT_EQ(original.Write(sector), 0);
    // Byte 40 is altered after writing; since Read does not keep it, the rewrite puts 0 there.
    sector[40] = 0x12;  // serial number: not kept
    BootParameters read;
    ASSERT_EQ(read.Read(sector), 0);
    auto again = Scratch();
    ASSERT_EQ(read.Write(again), 0);
    sector[40] = 0;
    // Equality also shows Write covers every byte of the 0xCC-filled buffer.
    EXPECT_EQ(again, sector);
    EXPECT_EQ(read.FileSystemType(), "FAT16   ");
    // The 64 MiB class uses the 32-bit total-sector field.
    EXPECT_EQ(read.TotalSectors32(), 127953u);
}

TEST(BootSectors, RefuseBuffersShorterThanASector) {
    auto shortBuffer = Scratch(511);
    PartitionSector partition;
    BootParameters boot;
    EXPECT_EQ(partition.Write(shortBuffer), -1);
    EXPECT_EQ(partition.Read(shortBuffer), -1);
    EXPECT_EQ(boot.Write(shortBuffer), -1);
    EXPECT_EQ(boot.Read(shortBuffer), -1);
    // A refused call writes nothing: the buffer still matches a fresh 511-byte fill.
    EXPECT_EQ(shortBuffer, Scratch(511));
}

// The four signature bytes for the two sectors, the capacity handed to IsVolumeValid and the
// expected verdict.
struct ValidityRow {
    std::uint8_t partition510, partition511, boot510, boot511;
    std::uint32_t capacity;
    bool valid;
};

class VolumeValidity : public ::testing::TestWithParam<ValidityRow> {};

TEST_P(VolumeValidity, NeedsAA55InBothSectorsAndACapacity) {
    const ValidityRow& row = GetParam();
    auto partitionImage = Scratch();
    auto bootImage = Scratch();
    partitionImage[510] = row.partition510;
    partitionImage[511] = row.partition511;
    bootImage[510] = row.boot510;
    bootImage[511] = row.boot511;
    PartitionSector partition;
    BootParameters boot;
    // Read accepts any signature bytes; only IsVolumeValid judges them.
    ASSERT_EQ(partition.Read(partitionImage), 0);
    ASSERT_EQ(boot.Read(bootImage), 0);
    EXPECT_EQ(IsVolumeValid(partition, boot, row.capacity), row.valid);
}

// Rows: both signatures right; partition bytes swapped; boot bytes swapped; both 0xFF; right
// signatures but a capacity of 0.
INSTANTIATE_TEST_SUITE_P(Signatures, VolumeValidity,
                         ::testing::Values(ValidityRow{0xAA, 0x55, 0xAA, 0x55, kSectorBytes, true},
                                           ValidityRow{0x55, 0xAA, 0xAA, 0x55, kSectorBytes, false},
                                           ValidityRow{0xAA, 0x55, 0x55, 0xAA, kSectorBytes, false},
                                           ValidityRow{0xFF, 0xFF, 0xFF, 0xFF, kSectorBytes, false},
                                           ValidityRow{0xAA, 0x55, 0xAA, 0x55, 0, false}));

TEST(BootSectors, FreshObjectsAreNotValid) {
    // Default-built objects fail even with a real capacity.
    EXPECT_FALSE(IsVolumeValid(PartitionSector{}, BootParameters{}, 16 * 1048576));
}

}  // namespace
}  // namespace zunova
