/*
 * Holds the fixed table of known flash chips, ordered by size from 1 to 64 MB, where sizeMb equals
 * pageCount times pageBytes in MiB (4096 × 256 = 1 MiB). LookUpChip finds a row by its device code
 * and answers an unknown code with an all-zero row marked by size code 8.
 */
#include "device/chip_table.h"

#include <array>

namespace zunova {

namespace {

constexpr std::array<ChipSlot, 7> kChips{{
    {.deviceCode = 0x6E, .blockBytes = 4096, .pageCount = 4096, .pageBytes = 256, .sizeMb = 1, .sizeCode = 0},
    {.deviceCode = 0xEA, .blockBytes = 4096, .pageCount = 8192, .pageBytes = 256, .sizeMb = 2, .sizeCode = 1},
    {.deviceCode = 0xE3, .blockBytes = 8192, .pageCount = 8192, .pageBytes = 512, .sizeMb = 4, .sizeCode = 2},
    {.deviceCode = 0xE6, .blockBytes = 8192, .pageCount = 16384, .pageBytes = 512, .sizeMb = 8, .sizeCode = 3},
    {.deviceCode = 0x73, .blockBytes = 16384, .pageCount = 32768, .pageBytes = 512, .sizeMb = 16, .sizeCode = 4},
    {.deviceCode = 0x75, .blockBytes = 16384, .pageCount = 65536, .pageBytes = 512, .sizeMb = 32, .sizeCode = 5},
    {.deviceCode = 0x76, .blockBytes = 16384, .pageCount = 131072, .pageBytes = 512, .sizeMb = 64, .sizeCode = 6},
}};

// Every other field is zero, so an unlisted chip reports no size, pages or block length.
constexpr ChipSlot kUnlisted{.sizeCode = 8};

}  // namespace

std::span<const ChipSlot> ChipTable() { return kChips; }

ChipSlot LookUpChip(std::uint8_t deviceCode) {
    for (const ChipSlot& chip : kChips)
        if (chip.deviceCode == deviceCode) return chip;
    return kUnlisted;
}

}  // namespace zunova
