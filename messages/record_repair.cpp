#include "messages/record_repair.h"

#include <algorithm>
#include <array>
#include <vector>

#include "volume/message_chains.h"
#include "volume/record_directory.h"

namespace zunova {

namespace {

bool HeaderHoldsARing(const RecordDirectory& records, const FatTable& forward) {
    const RecordEntry& header = records.Entry(0);
    return header.Mark() == 0x55 && IsRingUsable(records, forward) && header.StartCluster() < forward.EntryCount();
}

// True when the first table holds the message's chain as a rebuild links it, or holds none of
// it yet (the player records without linking; the rebuild links it). Any other link means
// its clusters are not what its entry says.
bool ChainSound(const Volume& volume, const RecordDirectory& records, int index) {
    const std::vector<ClusterNo> chain = MessageChain(records, index, volume.ForwardFat());
    const ChainState state = MessageChainState(chain, volume.ForwardFat(), volume.BackwardFat());
    return !chain.empty() && !(state.hold == ChainHold::Broken && state.forwardBroken);
}

// One more than the highest cluster a song's chain or a long name holds (4 with none): where
// a ring rebuilt without its header ends.
ClusterNo SongsEnd(const Volume& volume) {
    std::uint32_t end = kFirstSongCluster;
    const RootDirectory& songs = volume.SongDirectory();
    for (std::uint32_t i = 0; i < songs.SongCount(); ++i) {
        const SongEntry& song = songs.Entry(i);
        if (song.HasLongName()) end = std::max<std::uint32_t>(end, song.LongName().cluster + 1u);
        if (song.FirstCluster() == 0) continue;
        for (const ClusterNo c : volume.ForwardFat().Walk(song.FirstCluster()).clusters)
            end = std::max<std::uint32_t>(end, c + 1u);
    }
    return static_cast<ClusterNo>(end);
}

// A header in place of one that is missing or damaged: the ring from the volume's last
// cluster down to the songs, in the quality the old header's bytes still tell (high when
// they tell none), as the initialisation writes it.
RecordEntry FreshHeader(const Volume& volume, const RecordEntry& old) {
    const std::uint8_t quality = old.HeaderByte(RecordEntry::kQualityOffset) <= 1 ? old.HeaderByte(RecordEntry::kQualityOffset)
                                 : old.HeaderByte(RecordEntry::kSoundModeOffset) <= 1
                                     ? old.HeaderByte(RecordEntry::kSoundModeOffset)
                                     : std::uint8_t{0};
    RecordDirectory fresh;
    fresh.InitRecords(quality, volume.Geometry().clusterBytes,
                      static_cast<ClusterNo>(volume.ForwardFat().EntryCount() - 1));
    fresh.SetSongAreaEnd(SongsEnd(volume));
    return fresh.Entry(0);
}

// True when the messages lie together from the ring's top down, each a plain range.
bool JoinedFromTop(const RecordDirectory& records) {
    ClusterNo expected = records.RingTop();
    for (int i = 1; i < records.Count() && records.Entry(i).Valid() == kMessageValid; ++i) {
        const RecordEntry& entry = records.Entry(i);
        if (entry.StartCluster() != expected || entry.StartCluster() <= entry.EndCluster()) return false;
        expected = entry.EndCluster();
    }
    return true;
}

// The clusters above message index's start (in walk order, the nearest first) whose first-table
// entries link down into its chain, as far as no message's range claims them: sound of the
// message that its entry no longer covers. Bad clusters between them are stepped over.
std::uint32_t ClustersLinkedAbove(const RecordDirectory& records, int index, const FatTable& forward,
                                  const std::vector<bool>& inRanges) {
    const ClusterNo top = records.RingTop();
    const ClusterNo bottom = records.SongAreaEnd();
    const std::uint32_t ring = top > bottom ? std::uint32_t{top} - bottom : 0;
    const auto above = [&](ClusterNo c) { return static_cast<ClusterNo>(c == top ? bottom + 1u : c + 1u); };
    std::uint32_t linked = 0;
    ClusterNo link = records.Entry(index).StartCluster();
    ClusterNo c = above(link);
    for (std::uint32_t seen = 0; seen < ring && c < inRanges.size() && !inRanges[c]; ++seen, c = above(c)) {
        if (forward.IsBad(c)) continue;
        if (forward.Get(c) != link) break;
        ++linked;
        link = c;
    }
    return linked;
}

}  // namespace

RecordRepair RepairRecordSystem(Volume& volume, DefragView& view) {
    RecordRepair repair;
    if (!volume.Geometry().volumeValid) return repair.status = kRepairNoVolume, repair;
    const std::uint32_t clusterCount = volume.ForwardFat().EntryCount();
    std::array<std::uint8_t, kRecordDirectoryBytes> image{};
    volume.ReadStoredRecordDirectory(image);
    RecordDirectory found;
    found.LoadUnchecked(image);
    if (!HeaderHoldsARing(found, volume.ForwardFat())) {
        found.Entry(0) = FreshHeader(volume, found.Entry(0));
        repair.newHeader = true;
    }
    if (!HeaderHoldsARing(found, volume.ForwardFat())) return repair.status = kRepairNoHeader, repair;

    struct Candidate {
        std::uint32_t fromTop;  // ring clusters above its start
        RecordEntry entry;
        std::uint32_t linkedAbove;  // clusters of its chain above its start (ClustersLinkedAbove)
    };
    std::vector<Candidate> kept;
    std::vector<bool> claimed(clusterCount, false);
    std::vector<bool> inRanges(clusterCount, false);  // of every message entry, kept or not
    for (int i = 1; i < found.Count(); ++i)
        if (found.Entry(i).Valid() == kMessageValid)
            for (ClusterNo c : MessageClusters(found, i, clusterCount)) inRanges[c] = true;
    const ClusterNo top = found.RingTop();
    for (int i = 1; i < found.Count(); ++i) {
        if (found.Entry(i).Valid() != kMessageValid) continue;
        const std::vector<ClusterNo> clusters = MessageClusters(found, i, clusterCount);
        const bool overlaps = std::ranges::any_of(clusters, [&](ClusterNo c) { return claimed[c]; });
        if (clusters.empty() || overlaps || !ChainSound(volume, found, i)) {
            ++repair.dropped;
            continue;
        }
        for (ClusterNo c : clusters) claimed[c] = true;
        // Before the chains are rebuilt: the tables as found still tell where the sound began.
        kept.push_back({static_cast<std::uint32_t>(top - found.Entry(i).StartCluster()), found.Entry(i),
                        ClustersLinkedAbove(found, i, volume.ForwardFat(), inRanges)});
    }
    // The ring is filled from its top: the directory lists the messages in that order.
    std::ranges::stable_sort(kept, {}, &Candidate::fromTop);
    std::vector<RecordEntry> messages;
    for (const Candidate& c : kept) {
        messages.push_back(c.entry);
        if (c.linkedAbove > 0)
            repair.shortened.push_back({static_cast<int>(messages.size()), c.linkedAbove,
                                        c.linkedAbove * volume.Geometry().clusterBytes});
    }
    repair.kept = static_cast<int>(messages.size());

    RecordDirectory& records = volume.Records();
    records.Replace(found.Entry(0), messages);
    volume.RebuildRecordChains();
    // Gaps and wraps between the kept messages close here; joined from the top, nothing moves.
    if (!JoinedFromTop(records)) repair.compaction = CompactMessages(volume, view);
    std::vector<ClusterNo> ring;
    for (std::uint32_t c = records.SongAreaEnd() + 1u; c <= records.RingTop(); ++c) ring.push_back(static_cast<ClusterNo>(c));
    volume.EraseUnheldClusters(ring);
    volume.update(nullptr, 0);
    return repair;
}

std::string RepairReport(const RecordRepair& repair) {
    std::string text =
        std::string(repair.newHeader ? "Record system repaired with a new header: " : "Record system repaired: ") +
        std::to_string(repair.kept) + (repair.kept == 1 ? " message" : " messages") + " kept, " +
        std::to_string(repair.dropped) + " dropped";
    if (repair.shortened.empty()) return text + ".";
    text += ", " + std::to_string(repair.shortened.size()) + " shortened:";
    for (const ShortenedMessage& s : repair.shortened)
        text += std::string(&s == &repair.shortened.front() ? " " : ", ") + "slot " + std::to_string(s.slot) +
                " lost " + std::to_string(s.clusters) + (s.clusters == 1 ? " cluster (" : " clusters (") +
                std::to_string(s.bytes) + " bytes)";
    return text + " of sound.";
}

}  // namespace zunova
