/*
 * Holds the fixed partition-entry and boot-sector rows for each capacity class and picks rows by
 * memory size. TemplateClass turns a byte count into a listed class, and PartitionTemplateFor and
 * BootSectorTemplateFor then look up that class's row, falling back to the first row for any class
 * not listed. Both tables list the same classes in ascending order, and TemplateClass depends on
 * that order.
 */
#include "volume/layout_templates.h"

#include "device/chip_table.h"

namespace zunova {

namespace {

// Entries are kept in flash byte order, one row per class, smallest class first. TemplateClass
// scans this table and assumes ascending order, so a new class must go in its sorted place and
// needs a matching row in kBootRows.
constexpr std::array<PartitionTemplate, 8> kPartitionRows{{
    {.classMiB = 1, .entry = {0x80, 0x03, 0x02, 0x00, 0x01, 0x03, 0x04, 0x7C, 0x0D, 0x00, 0x00, 0x00, 0xC3, 0x07, 0x00, 0x00}},
    {.classMiB = 2, .entry = {0x80, 0x01, 0x04, 0x00, 0x01, 0x03, 0x08, 0x7C, 0x0B, 0x00, 0x00, 0x00, 0x95, 0x0F, 0x00, 0x00}},
    {.classMiB = 4, .entry = {0x80, 0x03, 0x04, 0x00, 0x01, 0x03, 0x08, 0xF9, 0x1B, 0x00, 0x00, 0x00, 0x25, 0x1F, 0x00, 0x00}},
    {.classMiB = 8, .entry = {0x80, 0x01, 0x0A, 0x00, 0x01, 0x03, 0x10, 0xF9, 0x19, 0x00, 0x00, 0x00, 0x67, 0x3E, 0x00, 0x00}},
    {.classMiB = 16, .entry = {0x80, 0x02, 0x0A, 0x00, 0x01, 0x03, 0x50, 0xF3, 0x29, 0x00, 0x00, 0x00, 0xD7, 0x7C, 0x00, 0x00}},
    {.classMiB = 32, .entry = {0x80, 0x02, 0x04, 0x00, 0x01, 0x07, 0x50, 0xF3, 0x23, 0x00, 0x00, 0x00, 0xDD, 0xF9, 0x00, 0x00}},
    {.classMiB = 64, .entry = {0x80, 0x01, 0x10, 0x00, 0x06, 0x07, 0x60, 0xF3, 0x2F, 0x00, 0x00, 0x00, 0xD1, 0xF3, 0x01, 0x00}},
    {.classMiB = 128, .entry = {0x80, 0x01, 0x10, 0x00, 0x06, 0x0F, 0x60, 0xF3, 0x2F, 0x00, 0x00, 0x00, 0xD1, 0xE7, 0x03, 0x00}},
}};

// Same classes in the same order as kPartitionRows. The 64 and 128 MiB rows leave totalSectors16
// at 0, give their count in totalSectors32 and use the other fileSystemType.
constexpr std::array<BootSectorTemplate, 8> kBootRows{{
    {.classMiB = 1, .sectorsPerCluster = 8, .totalSectors16 = 1987, .sectorsPerFat = 1, .sectorsPerTrack = 4,
     .heads = 4, .hiddenSectors = 13, .totalSectors32 = 0, .fileSystemType = "FAT12   "},
    {.classMiB = 2, .sectorsPerCluster = 8, .totalSectors16 = 3989, .sectorsPerFat = 2, .sectorsPerTrack = 8,
     .heads = 4, .hiddenSectors = 11, .totalSectors32 = 0, .fileSystemType = "FAT12   "},
    {.classMiB = 4, .sectorsPerCluster = 16, .totalSectors16 = 7973, .sectorsPerFat = 2, .sectorsPerTrack = 8,
     .heads = 4, .hiddenSectors = 27, .totalSectors32 = 0, .fileSystemType = "FAT12   "},
    {.classMiB = 8, .sectorsPerCluster = 16, .totalSectors16 = 15975, .sectorsPerFat = 3, .sectorsPerTrack = 16,
     .heads = 4, .hiddenSectors = 25, .totalSectors32 = 0, .fileSystemType = "FAT12   "},
    {.classMiB = 16, .sectorsPerCluster = 32, .totalSectors16 = 31959, .sectorsPerFat = 3, .sectorsPerTrack = 16,
     .heads = 4, .hiddenSectors = 41, .totalSectors32 = 0, .fileSystemType = "FAT12   "},
    {.classMiB = 32, .sectorsPerCluster = 32, .totalSectors16 = 63965, .sectorsPerFat = 6, .sectorsPerTrack = 16,
     .heads = 8, .hiddenSectors = 35, .totalSectors32 = 0, .fileSystemType = "FAT12   "},
    {.classMiB = 64, .sectorsPerCluster = 32, .totalSectors16 = 0, .sectorsPerFat = 16, .sectorsPerTrack = 32,
     .heads = 8, .hiddenSectors = 47, .totalSectors32 = 127953, .fileSystemType = "FAT16   "},
    {.classMiB = 128, .sectorsPerCluster = 32, .totalSectors16 = 0, .sectorsPerFat = 32, .sectorsPerTrack = 32,
     .heads = 16, .hiddenSectors = 47, .totalSectors32 = 255953, .fileSystemType = "FAT16   "},
}};

// Linear search for an exact class. An unlisted class gets the first (1 MiB) row instead of an
// error, so callers should pass a value that came from TemplateClass.
template <typename Row, std::size_t N>
const Row& RowFor(const std::array<Row, N>& rows, std::uint32_t classMiB) {
    for (const Row& row : rows)
        if (row.classMiB == classMiB) return row;
    return rows.front();
}

}  // namespace

std::span<const PartitionTemplate> PartitionTemplates() { return kPartitionRows; }

std::span<const BootSectorTemplate> BootSectorTemplates() { return kBootRows; }

std::uint32_t TemplateClass(std::uint32_t capacityBytes) {
    // Integer division rounds down. A 3.5 MiB memory gives 3, and the loop below then settles on
    // 2, the largest listed class not above it.
    const std::uint32_t classMiB = capacityBytes / kMiB;
    // Starting from the smallest class means a memory under 1 MiB (classMiB 0), which no row fits,
    // still gets 1.
    std::uint32_t chosen = kPartitionRows.front().classMiB;
    for (const PartitionTemplate& row : kPartitionRows)
        if (row.classMiB <= classMiB) chosen = row.classMiB;
    return chosen;
}

const PartitionTemplate& PartitionTemplateFor(std::uint32_t classMiB) {
    return RowFor(kPartitionRows, classMiB);
}

const BootSectorTemplate& BootSectorTemplateFor(std::uint32_t classMiB) {
    return RowFor(kBootRows, classMiB);
}

}  // namespace zunova
