#pragma once

#include "emulator/player_config.h"

#include <cstdint>
#include <optional>
#include <span>

namespace zunova::emulator {

// Physical make-up of a NAND chip the emulated player can hold. Page bytes count the
// data area only; the spare area is not modelled.
struct ChipGeometry {
    std::uint8_t deviceCode = 0;
    std::uint32_t blockBytes = 0;
    std::uint32_t pageCount = 0;
    std::uint32_t pageBytes = 0;

    std::uint64_t Bytes() const { return std::uint64_t{pageBytes} * pageCount; }
    std::uint32_t PagesPerBlock() const { return blockBytes / pageBytes; }
    std::uint32_t BlockCount() const { return pageCount / PagesPerBlock(); }
    // Chips above 32 MiB take a third row-address byte.
    int RowAddressBytes() const { return Bytes() > 32u * 1048576u ? 3 : 2; }
};

// The geometry of a device code; nullopt for a code the player has no storage for.
std::optional<ChipGeometry> FindChipGeometry(std::uint8_t deviceCode);

// Every chip the emulated player can hold, smallest first.
std::span<const ChipGeometry> ChipCatalogue();

inline constexpr int kInternalMemoryIndex = 0;
inline constexpr int kCardMemoryIndex = 1;

// Bytes of a memory (0 internal, 1 card) of a configuration: its listed chips end to end.
std::uint64_t MemoryBytes(const PlayerConfig& config, int memory);
// Erase blocks of a memory, counted over its listed chips in slot order.
std::uint32_t MemoryBlockCount(const PlayerConfig& config, int memory);

}  // namespace zunova::emulator
