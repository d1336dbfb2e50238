#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "volume/cluster.h"
#include "volume/fat_table.h"
#include "volume/record_directory.h"
#include "volume/root_directory.h"

namespace zunova {

// The clusters song entry may call its own: its forward chain from its first cluster as far
// as the chain is sound, and no further than its size needs (size / clusterBytes + 1, the
// extra cluster every chain gets). A cross-linked chain thus ends where the song should end.
std::vector<ClusterNo> SongChainWithinSize(const FatTable& forward, const SongEntry& entry);

// Who the loaded directories say holds each cluster: song chains (within their sizes),
// long-name clusters and message chains. A change asks it before it frees, erases or
// rewrites anything, so that a damaged link never leads it into what another one owns.
class ClusterOwners {
public:
    ClusterOwners(const FatTable& forward, const RootDirectory& songs, const RecordDirectory& records);

    // Song index's clusters, in chain order, when neither they nor its long-name cluster are
    // claimed by any other song, name or message; nothing when the directories disagree
    // about them (a damaged volume) or index is no song.
    std::optional<std::vector<ClusterNo>> SeparateSongChain(std::uint32_t index) const;
    // True when a song or message chain runs through cluster c: it is then no name cluster
    // that a name removal may rewrite or release.
    bool IsInChain(ClusterNo c) const;
    // True when a chain or a long name claims cluster c.
    bool IsClaimed(ClusterNo c) const { return IsInChain(c) || (c < nameClaims_.size() && nameClaims_[c] != 0); }

private:
    void Claim(std::vector<std::uint8_t>& claims, ClusterNo c);

    std::vector<std::vector<ClusterNo>> songChains_;
    std::vector<ClusterNo> nameClusters_;   // per song; kNoCluster for a short name
    std::vector<std::uint8_t> chainClaims_;  // per cluster: song and message chains through it
    std::vector<std::uint8_t> nameClaims_;   // per cluster: long names kept in it
};

// What the song side and the first table hold of a cluster, for the record directory's gap
// test (RecordDirectory::GapsAreFree). The owners are worked out at the first question, so a
// directory whose messages all join costs nothing. forward and songs must outlive the result.
ClusterUseOf SongSideUse(const FatTable& forward, const RootDirectory& songs);

}  // namespace zunova
