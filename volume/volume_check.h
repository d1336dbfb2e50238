#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "volume/cluster.h"
#include "volume/fat_table.h"
#include "volume/geometry.h"
#include "volume/record_directory.h"
#include "volume/root_directory.h"

namespace zunova {

class Volume;

// What kind of inconsistency a finding describes.
enum class CheckKind : int {
    ChainCycle = 1,           // a forward chain comes back to one of its clusters
    ChainBadLink = 2,         // a link to cluster 0 or 1, a system cluster, or beyond the table
    ChainFreeLink = 3,        // a chain runs into a free cluster
    ChainBadCluster = 4,      // a chain runs into a cluster marked bad
    ChainNoEnd = 5,           // a chain ends on a reserved value, not on the end mark
    BackwardMismatch = 6,     // the backward table does not mirror a song's chain
    LastClusterMismatch = 7,  // a song's last-cluster field is not its chain's last cluster
    LengthMismatch = 8,       // a song's chain length does not fit its size
    SharedCluster = 9,        // a cluster owned twice (songs, name clusters, messages)
    LostCluster = 10,         // allocated, but nothing owns it
    SystemCluster = 11,       // cluster 2 or 3 not end-marked
    SongInRing = 12,          // a song or name cluster inside the message ring
    LongNameReference = 13,   // a name outside its cluster, unterminated, or its cluster unusable
    NameFreeCount = 14,       // a name cluster's free count does not fit its names
    DirectoryGap = 15,        // used song entries after an empty one
    RecordHeader = 16,        // the record header or the ring it describes is not sound
    MessagesDoNotJoin = 17,   // a message does not start where the one before it ends
    FreeSlot = 18,            // the free slot does not follow the last message
    MessageOutsideRing = 19,  // a message range that does not lie inside the ring
    RingChainMismatch = 20,   // the tables do not hold a message's chain as its range says
};

struct CheckFinding {
    CheckKind kind;
    std::string text;  // one English sentence
};

// Reads the clusterBytes bytes of a name cluster into the span; false when it cannot.
using NameClusterReader = std::function<bool(ClusterNo cluster, std::span<std::uint8_t> bytes)>;

// Every inconsistency between the loaded tables and directories of a volume, in a fixed
// order (system clusters, songs, name clusters, messages, ownership). Empty for a sound
// volume. Never follows a link further than the table's size, whatever the images hold.
std::vector<CheckFinding> CheckVolume(const VolumeGeometry& geometry, const FatTable& forward,
                                      const FatTable& backward, const RootDirectory& songs,
                                      const RecordDirectory& records, const NameClusterReader& readNameCluster);

// CheckVolume on a loaded volume, reading name clusters from its flash.
std::vector<CheckFinding> CheckLoadedVolume(Volume& volume);

}  // namespace zunova
