#include "emulator/chip_catalogue.h"

#include <array>

namespace zunova::emulator {

namespace {

constexpr std::array<ChipGeometry, 7> kGeometries{{
    {0x6E, 256, 4096, 4096},
    {0xEA, 256, 8192, 4096},
    {0xE3, 512, 8192, 8192},
    {0xE6, 512, 16384, 8192},
    {0x73, 512, 32768, 16384},
    {0x75, 512, 65536, 16384},
    {0x76, 512, 131072, 16384},
}};

template <typename Visit>
void ForEachListedChip(const PlayerConfig& config, int memory, Visit visit) {
    if (memory == kCardMemoryIndex) {
        if (config.card)
            if (auto g = FindChipGeometry(*config.card)) visit(*g);
        return;
    }
    for (const auto& code : config.internal)
        if (code)
            if (auto g = FindChipGeometry(*code)) visit(*g);
}

}  // namespace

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
