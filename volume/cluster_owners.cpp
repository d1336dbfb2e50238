/*
 * Works out which clusters belong to songs and messages, so that a song's chain can be told apart
 * as its own. ClusterOwners walks every song chain, trimmed to the song's size, and every valid
 * message. It counts claims per cluster in two tables, one for chains and one for long-name
 * clusters. SeparateSongChain reads those counts, and SongSideUse builds one owner table lazily to
 * classify clusters.
 */
#include "volume/cluster_owners.h"

#include "volume/message_chains.h"

#include <algorithm>
#include <limits>

namespace zunova {

std::vector<ClusterNo> SongChainWithinSize(const FatTable& forward, const SongEntry& entry) {
    std::vector<ClusterNo> chain = forward.Walk(entry.FirstCluster()).clusters;
    if (forward.ClusterBytes() != 0) {
        // A 10000-byte song with 4096-byte clusters needs 10000 / 4096 + 1 = 3 clusters, and an
        // exact multiple still gets one more. Longer chains are cut; shorter ones are kept as they
        // are.
        const std::uint64_t needed = std::uint64_t{entry.Size()} / forward.ClusterBytes() + 1;
        if (chain.size() > needed) chain.resize(static_cast<std::size_t>(needed));
    }
    return chain;
}

ClusterOwners::ClusterOwners(const FatTable& forward, const RootDirectory& songs, const RecordDirectory& records)
    : chainClaims_(forward.EntryCount(), 0), nameClaims_(forward.EntryCount(), 0) {
    const std::uint32_t count = songs.SongCount();  // a scan of the directory: once, not per song
    for (std::uint32_t i = 0; i < count; ++i) {
        const SongEntry& entry = songs.Entry(i);
        songChains_.push_back(SongChainWithinSize(forward, entry));
        for (const ClusterNo c : songChains_.back()) Claim(chainClaims_, c);
        nameClusters_.push_back(entry.HasLongName() ? entry.LongName().cluster : kNoCluster);
        if (entry.HasLongName()) Claim(nameClaims_, entry.LongName().cluster);
    }
    // An invalid record directory adds no claims. Otherwise messages start at record 1 and count
    // only when Valid() is kMessageValid.
    if (!records.IsRecordValid()) return;
    for (int m = 1; m < records.Count(); ++m) {
        if (records.Entry(m).Valid() != kMessageValid) continue;
        for (const ClusterNo c : MessageClusters(records, m, forward.EntryCount())) Claim(chainClaims_, c);
    }
}

void ClusterOwners::Claim(std::vector<std::uint8_t>& claims, ClusterNo c) {
    // Clusters past the table are ignored, and a count stops at 255 instead of wrapping back to
    // zero.
    if (c < claims.size() && claims[c] < std::numeric_limits<std::uint8_t>::max()) ++claims[c];
}

bool ClusterOwners::IsInChain(ClusterNo c) const { return c < chainClaims_.size() && chainClaims_[c] != 0; }

std::optional<std::vector<ClusterNo>> ClusterOwners::SeparateSongChain(std::uint32_t index) const {
    if (index >= songChains_.size()) return std::nullopt;
    const std::vector<ClusterNo>& chain = songChains_[index];
    // A chain is separate only when each of its clusters is claimed once by chains and never by a
    // name, and when the song's own name cluster lies in no chain.
    const bool alone = std::all_of(chain.begin(), chain.end(),
                                   [&](ClusterNo c) { return chainClaims_[c] == 1 && nameClaims_[c] == 0; });
    const ClusterNo name = nameClusters_[index];
    if (!alone || (name != kNoCluster && IsInChain(name))) return std::nullopt;
    return chain;
}

ClusterUseOf SongSideUse(const FatTable& forward, const RootDirectory& songs) {
    // The shared optional lets every copy of the function build the owner table once, on its first
    // call. forward and songs are held by reference and must outlive the function. The empty
    // RecordDirectory leaves message clusters out.
    auto owners = std::make_shared<std::optional<ClusterOwners>>();
    return [&forward, &songs, owners](ClusterNo c) {
        if (c >= forward.EntryCount()) return ClusterUse::Claimed;  // no cluster of this volume
        if (!*owners) owners->emplace(forward, songs, RecordDirectory{});
        if ((*owners)->IsClaimed(c)) return ClusterUse::Claimed;
        return forward.Get(c) == 0 || forward.IsBad(c) ? ClusterUse::Free : ClusterUse::Linked;
    };
}

}  // namespace zunova
