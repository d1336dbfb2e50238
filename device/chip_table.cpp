#include "device/chip_table.h"

#include <array>

namespace zunova {

namespace {

constexpr std::array<ChipSlot, 7> kChips{{
    {0x6E, 4096, 4096, 256, 1, 0},
    {0xEA, 4096, 8192, 256, 2, 1},
    {0xE3, 8192, 8192, 512, 4, 2},
    {0xE6, 8192, 16384, 512, 8, 3},
    {0x73, 16384, 32768, 512, 16, 4},
    {0x75, 16384, 65536, 512, 32, 5},
    {0x76, 16384, 131072, 512, 64, 6},
}};

constexpr ChipSlot kUnlisted{0, 0, 0, 0, 0, 8};

}  // namespace

std::span<const ChipSlot> ChipTable() { return kChips; }

ChipSlot LookUpChip(std::uint8_t deviceCode) {
    for (const ChipSlot& chip : kChips)
        if (chip.deviceCode == deviceCode) return chip;
    return kUnlisted;
}

}  // namespace zunova
