/*
 * Keeps the message ring's entries in the forward and backward FAT tables in line with the record
 * directory, whose entry 0 is the ring header with start and end clusters. IsRingUsable guards
 * every rewrite. RebuildMessageChains clears the ring and relinks each valid message through
 * LinkMessage, and MessageChainState checks how the tables hold a chain. The other functions list
 * ring clusters from the directory's walk, free one message's chains before deletion, or compute
 * directory repairs such as the free slot after the last message.
 */
#include "volume/message_chains.h"

#include <algorithm>

namespace zunova {

namespace {

void ClearRing(const RecordDirectory& records, FatTable& forward, FatTable& backward) {
    const RecordEntry& header = records.Entry(0);
    // Clamped to the table's last entry, so a header start beyond the table cannot index past it.
    const std::uint32_t top = std::min<std::uint32_t>(header.StartCluster(), forward.EntryCount() - 1);
    // The system clusters keep their entries even where the ring takes them in.
    const std::uint32_t bottom = std::max<std::uint32_t>(header.EndCluster() + 1u, kFirstSongCluster);
    // Runs downward only while top is at least bottom. SetUnlessBad leaves bad marks in place.
    for (std::uint32_t c = top; c >= bottom; --c) {
        forward.SetUnlessBad(c, 0);
        backward.SetUnlessBad(c, 0);
    }
}

void LinkMessage(const RecordDirectory& records, int index, FatTable& forward, FatTable& backward) {
    const std::vector<ClusterNo> chain = MessageChain(records, index, forward);
    if (chain.empty()) return;
    // A system cluster in the chain is bad or the header is damaged: its entry stays either way.
    const auto link = [](FatTable& table, ClusterNo c, std::uint16_t value) {
        if (table.IsChainCluster(c)) table.SetUnlessBad(c, value);
    };
    // Each forward entry names the next cluster. The chain 900, 899, 897 (with 898 bad and left
    // out) gives 900→899, 899→897 and 897→end mark.
    for (std::size_t k = 0; k + 1 < chain.size(); ++k) link(forward, chain[k], chain[k + 1]);
    link(forward, chain.back(), forward.EndMark());
    // Backwards from the chain itself, not by following the first table: a start cluster
    // that is bad keeps its bad mark there, and the walk would stop on it at once.
    for (std::size_t k = 0; k < chain.size(); ++k)
        link(backward, chain[k], k == 0 ? backward.EndMark() : chain[k - 1]);
}

// Where table differs from what the chain puts there (the next cluster or the end mark
// forwards, the cluster before or the end mark backwards); kNoCluster where it holds it.
ClusterNo FirstDifference(std::span<const ClusterNo> chain, const FatTable& forward, const FatTable& table,
                          bool backwards) {
    for (std::size_t k = 0; k < chain.size(); ++k) {
        // Bad clusters are skipped by the first table's mark, even when the second table is being
        // checked, matching the entries that LinkMessage leaves alone.
        if (forward.IsBad(chain[k])) continue;
        const bool chainEnd = backwards ? k == 0 : k + 1 == chain.size();
        // Backwards, k - 1 is read only when k is above 0, because k == 0 is the chain end.
        const std::uint16_t expected = chainEnd ? table.EndMark() : chain[backwards ? k - 1 : k + 1];
        if (table.Get(chain[k]) != expected) return chain[k];
    }
    return kNoCluster;
}

}  // namespace

bool IsRingUsable(const RecordDirectory& records, const FatTable& forward) {
    const RecordEntry& header = records.Entry(0);
    if (header.Valid() != kRecordHeader || !IsRingSound(header.StartCluster(), header.EndCluster())) return false;
    // Every cluster between the ring's end and the first song cluster must be marked bad. When the
    // ring ends at or above that cluster, nothing is checked.
    for (std::uint32_t c = header.EndCluster() + 1u; c < kFirstSongCluster; ++c)
        if (!forward.IsBad(c)) return false;
    return true;
}

std::vector<ClusterNo> MessageChain(const RecordDirectory& records, int index, const FatTable& forward) {
    std::vector<ClusterNo> chain;
    for (ClusterNo c : MessageClusters(records, index, forward.EntryCount()))
        if (chain.empty() || !forward.IsBad(c)) chain.push_back(c);
    return chain;
}

ChainState MessageChainState(std::span<const ClusterNo> chain, const FatTable& forward, const FatTable& backward) {
    // A cluster counts as unlinked when it is bad or is zero in both tables. An empty chain never
    // counts as unlinked and falls through to Linked.
    const auto unlinked = [&](ClusterNo c) { return forward.IsBad(c) || (forward.Get(c) == 0 && backward.Get(c) == 0); };
    if (!chain.empty() && std::ranges::all_of(chain, unlinked)) return {ChainHold::Unlinked};
    // The first table is checked before the second, so forwardBroken is true exactly when the
    // first table differs.
    if (const ClusterNo at = FirstDifference(chain, forward, forward, false); at != kNoCluster)
        return {ChainHold::Broken, at, true};
    if (const ClusterNo at = FirstDifference(chain, forward, backward, true); at != kNoCluster)
        return {ChainHold::Broken, at, false};
    return {ChainHold::Linked};
}

std::vector<ClusterNo> RangeClusters(const RecordDirectory& records, ClusterNo start, ClusterNo end,
                                     std::uint32_t clusterCount) {
    std::vector<ClusterNo> clusters;
    const ClusterNo top = records.RingTop();
    const ClusterNo bottom = records.SongAreaEnd();
    ClusterNo c = start;
    // The walk takes MessageClusterCount steps. Stepping down from the cluster just above bottom
    // jumps to top: with top 100, bottom 50 and start 52, four steps give 52, 51, 100, 99.
    for (std::uint32_t k = MessageClusterCount(start, end, top, bottom); k > 0; --k) {
        // Clusters beyond the table are left out but still count as steps.
        if (c < clusterCount) clusters.push_back(c);
        c = c - 1u == bottom ? top : static_cast<ClusterNo>(c - 1u);
    }
    return clusters;
}

std::vector<ClusterNo> MessageHeldClusters(const RecordDirectory& records, std::uint32_t clusterCount) {
    std::vector<ClusterNo> held;
    // Without the header, the directory has no ring, so nothing is held.
    if (records.Entry(0).Valid() != kRecordHeader) return held;
    for (int i = 1; i < records.Count(); ++i) {
        if (records.Entry(i).Valid() != kMessageValid) continue;
        const std::vector<ClusterNo> clusters = MessageClusters(records, i, clusterCount);
        held.insert(held.end(), clusters.begin(), clusters.end());
    }
    return held;
}

std::vector<ClusterNo> UnheldRingClusters(const RecordDirectory& records, const FatTable& forward,
                                          std::span<const ClusterNo> candidates) {
    std::vector<ClusterNo> unheld;
    const RecordEntry& header = records.Entry(0);
    if (!IsRingUsable(records, forward)) return unheld;
    // The bitmap is sized to the table. MessageHeldClusters drops clusters beyond it, so marking
    // them stays in range.
    std::vector<bool> held(forward.EntryCount(), false);
    for (ClusterNo c : MessageHeldClusters(records, forward.EntryCount())) held[c] = true;
    for (ClusterNo c : candidates) {
        // The ring runs from the start cluster down to, but not including, the end cluster.
        const bool inRing = c > header.EndCluster() && c <= header.StartCluster();
        if (!inRing || !forward.IsChainCluster(c) || held[c] || forward.Get(c) != 0) continue;
        held[c] = true;  // once is enough
        unheld.push_back(c);
    }
    // Sorted at the end, because candidates may arrive in any order.
    std::ranges::sort(unheld);
    return unheld;
}

std::vector<ClusterNo> MessageClusters(const RecordDirectory& records, int index, std::uint32_t clusterCount) {
    std::vector<ClusterNo> clusters;
    if (index < 0 || index >= kRecordEntryCount) return clusters;
    MessageInfo info;
    info.index = static_cast<std::uint8_t>(index);
    records.GetMessageInfo(info);
    // Walks until the directory reports kNoCluster. Clusters beyond the table are skipped without
    // stopping the walk.
    for (; info.cluster != kNoCluster; records.NextMessageCluster(info))
        if (info.cluster < clusterCount) clusters.push_back(info.cluster);
    return clusters;
}

void RebuildMessageChains(const RecordDirectory& records, FatTable& forward, FatTable& backward) {
    // Without its header, or with a ring that is damage, the directory describes no ring: its
    // entries may point anywhere, song chains included.
    if (forward.EntryCount() == 0 || !IsRingUsable(records, forward)) return;
    // Clearing first drops the links of deleted messages, so each LinkMessage then writes only
    // into cleared entries.
    ClearRing(records, forward, backward);
    for (int i = 1; i < records.Count(); ++i)
        if (records.Entry(i).Valid() == kMessageValid) LinkMessage(records, i, forward, backward);
}

std::vector<ClusterNo> FreeMessageChains(const RecordDirectory& records, int index, FatTable& forward,
                                         FatTable& backward) {
    std::vector<ClusterNo> clusters = MessageClusters(records, index, forward.EntryCount());
    if (clusters.empty()) return clusters;
    const ClusterNo start = records.Entry(index).StartCluster();
    // The backward chain is found through the forward chain's last cluster, so it has to be freed
    // before forward.FreeChain removes the links that LastOfChain follows.
    backward.FreeChain(forward.LastOfChain(start));
    forward.FreeChain(start);
    return clusters;
}

ClusterNo NewSongAreaEnd(const RecordDirectory& records, const FatTable& forward) {
    return static_cast<ClusterNo>(forward.UsedEnd(records.SongAreaLimit()));
}

int MessageIndexAtListPosition(const RecordDirectory& records, int position, int deletedSoFar) {
    // Each earlier deletion moves later messages up one position. Position 3 after one deletion is
    // the valid message counted 2.
    const int wanted = position - deletedSoFar;
    int counted = 0;
    // A negative wanted skips the loop and gives -1.
    for (int i = 0; i < records.Count() && wanted >= 0; ++i) {
        if (records.Entry(i).Valid() != kMessageValid) continue;
        if (counted == wanted) return i;
        ++counted;
    }
    return -1;
}

std::optional<MessageRange> FreeSlotRepair(const RecordDirectory& records) {
    for (int f = 0; f < records.Count(); ++f) {
        const std::uint8_t valid = records.Entry(f).Valid();
        // The first entry that is neither the header nor a valid message is the slot; entries
        // after it are not examined.
        if (valid == kRecordHeader || valid == kMessageValid) continue;
        // Entry 0 is the header; without it there is no message before the slot to join.
        if (f == 0) return std::nullopt;
        // Entry 1 starts at the ring's top. Any later slot starts where the previous entry ends.
        const ClusterNo start = f == 1 ? records.RingTop() : records.Entry(f - 1).EndCluster();
        return MessageRange{f, start, kNoCluster};
    }
    return std::nullopt;
}

}  // namespace zunova
