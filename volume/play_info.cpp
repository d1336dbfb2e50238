/*
 * Picks the play-unit row for a song from its bitrate and cluster size, then works out its length
 * in whole seconds, the BCD play time and the unit code byte. BitrateClass and ClusterClass each
 * map an exact value to an index and fall back to 0, and ComputePlayInfo combines the two into one
 * table row.
 */
#include "volume/play_info.h"

#include "volume/song_entry.h"

#include <array>

namespace zunova {

namespace {

constexpr std::array<int, kBitrateClassCount> kClassBitrates{
    32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

// Per bitrate class, the rows for 4096-, 8192- and 16384-byte clusters.
constexpr std::array<UnitRow, kBitrateClassCount * kClusterClassCount> kUnitTable{{
    {1, 0x0512}, {2, 0x0512}, {3, 0x0512},  // 32 kbps and unlisted
    {2, 0x0205}, {3, 0x0205}, {3, 0x0410},  // 40
    {1, 0x0341}, {2, 0x0341}, {3, 0x0341},  // 48
    {2, 0x0146}, {3, 0x0146}, {3, 0x0293},  // 56
    {0, 0x0512}, {1, 0x0512}, {2, 0x0512},  // 64
    {1, 0x0205}, {2, 0x0205}, {3, 0x0205},  // 80
    {0, 0x0341}, {1, 0x0341}, {2, 0x0341},  // 96
    {1, 0x0146}, {2, 0x0146}, {3, 0x0146},  // 112
    {0, 0x0256}, {0, 0x0512}, {1, 0x0512},  // 128
    {0, 0x0205}, {1, 0x0205}, {2, 0x0205},  // 160
    {0, 0x0171}, {1, 0x0171}, {2, 0x0171},  // 192
    {0, 0x0146}, {1, 0x0146}, {2, 0x0146},  // 224
    {0, 0x0128}, {0, 0x0256}, {0, 0x0512},  // 256
    {0, 0x0102}, {0, 0x0205}, {1, 0x0205},  // 320
}};

}  // namespace

int BitrateClass(int bitrateKbps) {
    // Starts at 1, so index 0 is reached only by the fallback.
    for (int v = 1; v < kBitrateClassCount; ++v)
        if (kClassBitrates[v] == bitrateKbps) return v;
    return 0;
}

int ClusterClass(std::uint32_t clusterBytes) {
    if (clusterBytes == 8192) return 1;
    if (clusterBytes == 16384) return 2;
    return 0;
}

std::span<const UnitRow> UnitTable() { return kUnitTable; }

std::uint8_t UnitCode(int k) {
    const int units = 1 << (k & 0x0F);
    // Only k's low nibble is used: k = 2 gives 4 units, (4 + 14) mod 16 = 2, code 0x22; k = 0
    // gives 1 unit, then 15, code 0xF0.
    return static_cast<std::uint8_t>((((units + 14) % 16) << 4) | (k & 0x0F));
}

SongPlayInfo ComputePlayInfo(std::uint32_t sizeBytes, int bitrateKbps, std::uint32_t clusterBytes) {
    // For example, 128 kbps is class 8 and 8192-byte clusters are class 1, so the row is 8 × 3 + 1
    // = 25.
    const UnitRow row = kUnitTable[BitrateClass(bitrateKbps) * kClusterClassCount + ClusterClass(clusterBytes)];
    SongPlayInfo info;
    info.k = row.k;
    info.unitTime = row.unitTime;
    if (bitrateKbps > 0)
        info.seconds = static_cast<std::uint32_t>(std::uint64_t{sizeBytes} * 8 /
                                                  (std::uint64_t(bitrateKbps) * 1000));
    info.playTime = BcdPlayTime(info.seconds);
    info.unitCode = UnitCode(row.k);
    return info;
}

}  // namespace zunova
