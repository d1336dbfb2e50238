#pragma once

// How a volume target lays its input onto a 1 MiB memory, shared by fuzz_volume (in memory)
// and fuzz_player (through the emulated player), so that one corpus serves both: the
// partition sector, the system area from the play list to the end of the record directory,
// clusters 4 to 7 (name clusters and song starts) and the top four clusters (where the
// player records its messages), the rest erased.

#include "volume/geometry.h"
#include "volume/record_directory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace zunova::fuzzing {

inline constexpr std::uint8_t kChip1MiB = 0x6E;

// Where an input piece lands on the memory.
struct Piece {
    std::uint32_t address;
    std::uint32_t bytes;
};

// The pieces on a memory formatted with geometry g.
inline std::vector<Piece> InputPieces(const VolumeGeometry& g) {
    constexpr std::uint32_t kSectorBytes = 512;
    constexpr std::uint32_t kPieceClusters = 4;
    const std::uint32_t clusters = kPieceClusters * g.clusterBytes;
    return {
        {0, kSectorBytes},
        {g.playListAddress, g.recordDirectoryAddress + static_cast<std::uint32_t>(kRecordDirectoryBytes) - g.playListAddress},
        {g.ClusterAddress(kFirstSongCluster), clusters},
        {g.ClusterAddress(static_cast<ClusterNo>(g.clusterCount - kPieceClusters)), clusters},
    };
}

// memset and memcpy: a loop here would be instrumented and cost more than the volume's work.
inline void LayInput(std::span<std::uint8_t> memory, const std::vector<Piece>& pieces, const std::uint8_t* data,
                     std::size_t size) {
    std::memset(memory.data(), 0xFF, memory.size());
    std::size_t taken = 0;
    for (const Piece& piece : pieces) {
        const std::size_t n = std::min<std::size_t>(piece.bytes, size - taken);
        if (n != 0) std::memcpy(memory.data() + piece.address, data + taken, n);
        taken += n;
    }
}

}  // namespace zunova::fuzzing
