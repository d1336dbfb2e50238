#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "volume/cluster.h"

namespace zunova {

// The clusters of a chain as far as it can be followed safely.
struct ChainWalk {
    std::vector<ClusterNo> clusters;  // distinct chain clusters (4 to the entry count - 1)
    bool complete = false;            // ended on the end-of-chain mark
};

// One allocation table of a FAT12 or FAT16 volume. The volume keeps two: forward links in
// the first, backward links in the second. Walks never trust the links: they stop at the
// first link that is not a chain cluster (4 up) and at the first cluster seen twice.
class FatTable {
public:
    virtual ~FatTable() = default;

    // Fresh state for entryCount entries: 0 and 1 the media marks, 2 and 3 one-cluster
    // chains (the player's cluster and the skip frame), every other entry free.
    void Reset(std::uint32_t entryCount, int fatBits, std::uint32_t clusterBytes);
    // Unpacks as many entries as Reset set from a table image; -1 when it is too short, else 0.
    int Load(std::span<const std::uint8_t> image);
    // Packs the entries into a table image, leaving the bytes after them alone; -1 when the
    // image is too short, else 0.
    int Store(std::span<std::uint8_t> image) const;
    // Bytes that Load and Store touch.
    std::uint32_t PackedBytes() const;

    // The entry of c; 0 for a cluster beyond the table.
    std::uint16_t Get(std::uint32_t c) const;
    // Writes an entry (cut to 12 bits in a FAT12 table); a cluster beyond the table is ignored.
    void Set(std::uint32_t c, std::uint16_t value);
    // Writes an entry unless it holds the bad mark; true when written.
    bool SetUnlessBad(std::uint32_t c, std::uint16_t value);
    bool IsBad(std::uint32_t c) const;
    // True for the clusters that a song, name or message chain may hold: 4 up to the last
    // entry. Clusters 2 and 3 are the system's own one-cluster chains.
    bool IsChainCluster(std::uint32_t c) const { return c >= kFirstSongCluster && c < entries_.size(); }

    std::uint16_t EndMark() const { return fatBits_ == 12 ? 0xFFF : 0xFFFF; }
    std::uint16_t BadMark() const { return fatBits_ == 12 ? 0xFF7 : 0xFFF7; }
    std::uint32_t EntryCount() const { return static_cast<std::uint32_t>(entries_.size()); }
    int FatBits() const { return fatBits_; }
    std::uint32_t ClusterBytes() const { return clusterBytes_; }

    // Lowest free cluster from 2 upward; kNoCluster when none is free.
    ClusterNo FirstFree() const;
    // Free entries among 4 to n - 1 (n cut to the entry count); 0 when n is at most 4.
    std::uint32_t CountFree(std::uint32_t n) const;
    // Links floor(sizeBytes / clusterBytes) + 1 free clusters from 4 up to and including
    // highestCluster, in increasing order, with an end mark on the last. Returns the first,
    // or kNoCluster (and changes nothing) when there are not enough free clusters.
    ClusterNo AllocateChain(std::uint32_t sizeBytes, std::uint32_t highestCluster);
    // Frees the chain from c: every entry on it becomes 0, up to and including the one that
    // held the end mark or 0. Stops at a bad mark, which it keeps, and at a link that is not
    // a chain cluster.
    void FreeChain(std::uint32_t c);
    // Follows the chain from first as far as it is sound.
    ChainWalk Walk(std::uint32_t first) const;
    // The cluster holding the end mark; kNoCluster when the chain from c is damaged.
    ClusterNo LastOfChain(std::uint32_t c) const;
    // Clusters from c to the end mark, both counted; 0 when the chain is damaged.
    std::uint32_t ChainLength(std::uint32_t c) const;
    // One more than the highest index below n that is neither free nor bad; n + 1 when none.
    std::uint32_t UsedEnd(std::uint32_t n) const;
    // Highest bad cluster from s - 1 down to 1; 0 when there is none.
    ClusterNo BadBelow(std::uint32_t s) const;

private:
    std::vector<std::uint16_t> entries_;
    int fatBits_ = 12;
    std::uint32_t clusterBytes_ = 0;
};

// Writes the backward links of the forward chain from first into backward: the end mark on
// first, the predecessor on every later cluster, never over a bad mark. Returns the chain's
// last cluster, or kNoCluster when the forward chain is damaged (the sound part is linked).
ClusterNo LinkBackward(const FatTable& forward, FatTable& backward, ClusterNo first);

// Free song space in bytes: free entries from cluster 4 up to and including songAreaLimit
// (kNoCluster: to the end of the table), times the cluster size.
std::uint32_t FreeSongBytes(const FatTable& forward, ClusterNo songAreaLimit);

}  // namespace zunova
