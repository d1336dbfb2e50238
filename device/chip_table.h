#pragma once

#include <cstdint>
#include <span>

namespace zunova {

// Which memory of the player an operation addresses.
using MemorySelect = std::uint8_t;
inline constexpr MemorySelect kInternalMemory = 0;
inline constexpr MemorySelect kCardMemory = 1;

// The memory's name as the user sees it: "Internal memory", or "Card memory" for any other value.
constexpr const char* MemoryName(MemorySelect memory) {
    return memory == kInternalMemory ? "Internal memory" : "Card memory";
}

// Chip slots: 0 to 7 are the internal chips, 8 is the card.
inline constexpr int kInternalChipCount = 8;
inline constexpr int kCardSlot = 8;
inline constexpr int kChipSlotCount = 9;

inline constexpr std::uint32_t kMiB = 1048576;

// One row of the table of known flash chips, as copied into a chip slot.
struct ChipSlot {
    std::uint8_t deviceCode = 0;    // second byte of READ ID; 0 for an unlisted chip
    std::uint32_t blockBytes = 0;   // erase block
    std::uint32_t pageCount = 0;
    std::uint32_t pageBytes = 0;    // data bytes per page, spare area not counted
    std::uint32_t sizeMb = 0;       // units of 1,048,576 bytes
    std::uint8_t sizeCode = 0;      // size class handed to the player; 8 marks an unlisted chip

    bool operator==(const ChipSlot&) const = default;
};

// Every chip the program knows, in the order of their size.
std::span<const ChipSlot> ChipTable();

// The table row for a device code; the all-zero row with size code 8 when the code is unlisted.
ChipSlot LookUpChip(std::uint8_t deviceCode);

}  // namespace zunova
