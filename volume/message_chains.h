#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "volume/cluster.h"
#include "volume/fat_table.h"
#include "volume/record_directory.h"

namespace zunova {

// The clusters of message index in walk order (highest first, bad ones included), leaving
// out any beyond a table of clusterCount entries; empty for a message outside the ring.
std::vector<ClusterNo> MessageClusters(const RecordDirectory& records, int index, std::uint32_t clusterCount);

// The clusters from start down to (not including) end in the directory's ring, in walk
// order, leaving out any beyond a table of clusterCount entries; empty for a range outside
// the ring.
std::vector<ClusterNo> RangeClusters(const RecordDirectory& records, ClusterNo start, ClusterNo end,
                                     std::uint32_t clusterCount);

// Every ring cluster that a valid message's range covers now, bad ones included.
std::vector<ClusterNo> MessageHeldClusters(const RecordDirectory& records, std::uint32_t clusterCount);

// Of candidates, those that nothing holds now, in increasing order without repeats: inside
// the ring, free and not bad in the first table (no song, name or message chain), and in
// no valid message's range. The tables must hold the directory's chains.
std::vector<ClusterNo> UnheldRingClusters(const RecordDirectory& records, const FatTable& forward,
                                          std::span<const ClusterNo> candidates);

// True when the header describes a sound ring (IsRingSound) that takes in no system cluster
// the first table does not mark bad: a ring below cluster 3 is only the player's own after a
// format that found clusters 2 and 3 bad; otherwise it is damage and may cover songs.
bool IsRingUsable(const RecordDirectory& records, const FatTable& forward);

// The chain the tables keep for message index: its start cluster, then every later cluster
// of its walk that is not bad. Empty for a message outside the ring.
std::vector<ClusterNo> MessageChain(const RecordDirectory& records, int index, const FatTable& forward);

// How the tables hold a message's chain (as RebuildMessageChains links it). The entries of
// its bad clusters (a bad start cluster keeps its mark) are never compared.
enum class ChainHold {
    Linked,    // both tables hold it
    Unlinked,  // its clusters are free in both tables: the player records without linking
    Broken,    // anything else; at names the first cluster whose entry differs
};
struct ChainState {
    ChainHold hold = ChainHold::Linked;
    ClusterNo at = kNoCluster;
    bool forwardBroken = false;  // the first table (not only the second) differs at `at`
};
ChainState MessageChainState(std::span<const ClusterNo> chain, const FatTable& forward, const FatTable& backward);

// Rewrites the ring's entries in both tables from the directory: clears the ring, then
// links every valid message (forward chain without its bad clusters, backward links).
// Bad marks are never overwritten; nothing outside a sound ring (IsRingSound) or beyond the
// table is touched.
void RebuildMessageChains(const RecordDirectory& records, FatTable& forward, FatTable& backward);

// The table part of deleting message index: frees its backward and forward chains and
// returns its clusters, which the caller erases before it removes the entry. A message
// outside the ring frees nothing, so a damaged entry cannot free a song's chain.
std::vector<ClusterNo> FreeMessageChains(const RecordDirectory& records, int index, FatTable& forward,
                                         FatTable& backward);

// The header's new end_cluster at a flush: one more than the highest used cluster below
// the song-area limit.
ClusterNo NewSongAreaEnd(const RecordDirectory& records, const FatTable& forward);

// The entry shown at list position (from 0) after deletedSoFar messages of the same
// command were deleted: the valid message counted position - deletedSoFar; -1 when none.
int MessageIndexAtListPosition(const RecordDirectory& records, int position, int deletedSoFar);

// Start and end that an entry is to be given.
struct MessageRange {
    int index = 0;
    ClusterNo start = 0;
    ClusterNo end = 0;

    bool operator==(const MessageRange&) const = default;
};

// The free slot after the last message, starting where the message before it ends (the
// ring's top for entry 1) and with no end yet; nothing when every entry is in use or the
// header itself is not in place.
std::optional<MessageRange> FreeSlotRepair(const RecordDirectory& records);

}  // namespace zunova
