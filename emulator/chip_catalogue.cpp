/*
 * Maps a NAND device code to its geometry through a fixed table ordered from the smallest chip. It
 * sizes a configuration's internal or card memory by summing the geometry of each listed chip
 * whose code the table knows.
 */
#include "emulator/chip_catalogue.h"

#include <array>

namespace zunova::emulator {

namespace {

// For example, 0x73 has 32768 pages of 512 bytes, which make 16 MiB. Its 16384-byte blocks hold 32
// pages each, giving 1024 erase blocks.
constexpr std::array<ChipGeometry, 7> kGeometries{{
    {.deviceCode = 0x6E, .blockBytes = 4096, .pageCount = 4096, .pageBytes = 256},
    {.deviceCode = 0xEA, .blockBytes = 4096, .pageCount = 8192, .pageBytes = 256},
    {.deviceCode = 0xE3, .blockBytes = 8192, .pageCount = 8192, .pageBytes = 512},
    {.deviceCode = 0xE6, .blockBytes = 8192, .pageCount = 16384, .pageBytes = 512},
    {.deviceCode = 0x73, .blockBytes = 16384, .pageCount = 32768, .pageBytes = 512},
    {.deviceCode = 0x75, .blockBytes = 16384, .pageCount = 65536, .pageBytes = 512},
    {.deviceCode = 0x76, .blockBytes = 16384, .pageCount = 131072, .pageBytes = 512},
}};

template <typename Visit>
void ForEachListedChip(const PlayerConfig& config, int memory, Visit visit) {
    // Any index other than the card index falls through to the internal chip list.
    if (memory == kCardMemoryIndex) {
        if (config.card)
            if (auto g = FindChipGeometry(*config.card)) visit(*g);
        return;
    }
    // Empty slots and codes missing from the table add nothing rather than failing.
    for (const auto& code : config.internal)
        if (code)
            if (auto g = FindChipGeometry(*code)) visit(*g);
}

}  // namespace

std::span<const ChipGeometry> ChipCatalogue() { return kGeometries; }

std::optional<ChipGeometry> FindChipGeometry(std::uint8_t deviceCode) {
    for (const ChipGeometry& g : kGeometries)
        if (g.deviceCode == deviceCode) return g;
    return std::nullopt;
}

std::uint64_t MemoryBytes(const PlayerConfig& config, int memory) {
    std::uint64_t total = 0;
    ForEachListedChip(config, memory, [&](const ChipGeometry& g) { total += g.Bytes(); });
    return total;
}

std::uint32_t MemoryBlockCount(const PlayerConfig& config, int memory) {
    std::uint32_t total = 0;
    ForEachListedChip(config, memory, [&](const ChipGeometry& g) { total += g.BlockCount(); });
    return total;
}

}  // namespace zunova::emulator
