#include "songs/song_bitrate.h"

#include "volume/volume.h"
#include "songs/mp3_check.h"
#include "volume/fat_table.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zunova {

namespace {

// Frames enough to see an encoder's bitrate move: about a second at 128 kbit/s.
constexpr std::uint64_t kFramesLookedAt = 16 * 1024;

}  // namespace

bool SongHasVariableBitrate(Volume& volume, const SongEntry& entry) {
    const std::uint32_t clusterBytes = volume.Geometry().clusterBytes;
    if (clusterBytes == 0 || entry.Size() == 0) return false;
    const ChainWalk chain = volume.ForwardFat().Walk(entry.FirstCluster());
    std::vector<std::uint8_t> head;
    std::uint64_t wanted = clusterBytes;
    for (const ClusterNo c : chain.clusters) {
        if (head.size() >= std::min<std::uint64_t>(wanted, entry.Size())) break;
        const std::size_t at = head.size();
        head.resize(at + clusterBytes);
        volume.ReadCluster(c, head.data() + at);
        // The tags in front of the first frame are known once their headers are read.
        wanted = LeadingId3v2Bytes(head) + kFramesLookedAt;
    }
    head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), entry.Size())));
    return IsVariableBitrateStream(head);
}

}  // namespace zunova
