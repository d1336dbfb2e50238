#pragma once

#include <cstdint>
#include <span>

namespace zunova {

// One row of the unit table: a cluster holds 2^k play units of unitTime milliseconds each.
struct UnitRow {
    std::uint8_t k = 0;
    std::uint16_t unitTime = 0;  // milliseconds, four BCD digits

    bool operator==(const UnitRow&) const = default;
};

// What the player needs to play and seek a song, as stored in its directory entry.
struct SongPlayInfo {
    std::uint8_t k = 0;           // 2^k play units per cluster
    std::uint16_t unitTime = 0;   // milliseconds per unit, BCD
    std::uint32_t seconds = 0;    // whole seconds of play
    std::uint32_t playTime = 0;   // seconds as 0x00HHMMSS, BCD (past 99:59:59 stored as that)
    std::uint8_t unitCode = 0;    // the UnitCode byte for k

    bool operator==(const SongPlayInfo&) const = default;
};

inline constexpr int kBitrateClassCount = 14;
inline constexpr int kClusterClassCount = 3;

// Bitrate class 1..13 of a listed bitrate in kbps; 0 for 32 kbps and every unlisted one.
int BitrateClass(int bitrateKbps);

// Cluster class: 1 for 8192 bytes, 2 for 16384 bytes, 0 for 4096 and any other size.
int ClusterClass(std::uint32_t clusterBytes);

// The unit table, indexed by bitrate class × 3 + cluster class.
std::span<const UnitRow> UnitTable();

// The UnitCode byte for 2^k units per cluster: low nibble k, high nibble (2^k + 14) mod 16.
std::uint8_t UnitCode(int k);

// Play information of a song of sizeBytes at bitrateKbps on clusters of clusterBytes.
// A bitrate of 0 or less (free format, or no bitrate known) gives 0 seconds and the
// units of the 32 kbps row.
SongPlayInfo ComputePlayInfo(std::uint32_t sizeBytes, int bitrateKbps, std::uint32_t clusterBytes);

}  // namespace zunova
