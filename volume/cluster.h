#pragma once

#include <cstdint>

namespace zunova {

// Cluster number of a volume; data clusters start at 2.
using ClusterNo = std::uint16_t;

inline constexpr ClusterNo kNoCluster = 0xFFFF;
inline constexpr ClusterNo kPlayerCluster = 2;     // reserved for the player's firmware
inline constexpr ClusterNo kSkipFrameCluster = 3;  // the prepared audio frames
inline constexpr ClusterNo kFirstSongCluster = 4;  // songs, name clusters and messages from here

}  // namespace zunova
