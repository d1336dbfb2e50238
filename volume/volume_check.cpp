/*
 * Checks a song volume's loaded tables and directories for damage and returns findings, each a
 * kind with English text, without changing anything. A Checker runs its passes in a fixed order:
 * system clusters, ring header, songs, name clusters, messages, then lost clusters. The order
 * matters. The ring header pass sets ringKnown_, which the later ring checks consult. The song
 * pass gathers name uses and claims clusters in owners_, which the name, message and lost-cluster
 * passes build on. Each cluster belongs to its first claimant; a later claimant yields one
 * shared-cluster finding per pair of owners, and CheckLoadedVolume runs all this over a loaded
 * Volume.
 */
#include "volume/volume_check.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "volume/byte_order.h"
#include "volume/cluster_owners.h"
#include "volume/message_chains.h"
#include "volume/volume.h"

namespace zunova {

namespace {

std::string Num(std::uint32_t value) { return std::to_string(value); }

// Who holds a cluster: the finding texts name them.
struct Owner {
    // None marks a cluster nobody has claimed yet. For Name, index holds the name cluster's own
    // number; for Song and Message it holds the directory entry.
    enum Kind { None, Song, Name, Message } kind = None;
    int index = 0;

    // Orders by kind, then index, so that pairs of owners can be kept in the std::set
    // reportedShares_.
    bool operator<(const Owner& other) const { return std::pair(kind, index) < std::pair(other.kind, other.index); }
};

// Claim passes only Song, Name or Message owners, so the fallback text is not reached from the
// shown passes.
std::string Describe(const Owner& owner) {
    switch (owner.kind) {
        case Owner::Song: return "song entry " + Num(owner.index);
        case Owner::Name: return "the name cluster " + Num(owner.index);
        case Owner::Message: return "message entry " + Num(owner.index);
        case Owner::None: break;
    }
    return "nothing";
}

// The clusters walked, in order, up to the point where the walk stopped. complete is set only when
// the chain reached the end mark.
struct ChainResult {
    std::vector<ClusterNo> clusters;
    bool complete = false;
};

// One song whose long name lies in a name cluster, with the offset and length it gives there.
struct NameUse {
    int song = 0;
    LongNameRef ref;
};

class Checker {
public:
    // owners_ gets one slot per forward-table entry, all None, so Claim can index it by cluster
    // number.
    Checker(const VolumeGeometry& geometry, const FatTable& forward, const FatTable& backward,
            const RootDirectory& songs, const RecordDirectory& records, const NameClusterReader& reader)
        : geometry_(geometry), forward_(forward), backward_(backward), songs_(songs), records_(records),
          reader_(reader), owners_(forward.EntryCount()) {}

    // The passes run once, in this order, and the findings are moved out, so a Checker gives
    // results only once.
    std::vector<CheckFinding> Run() {
        CheckSystemClusters();
        CheckRingHeader();
        CheckSongs();
        CheckNameClusters();
        CheckMessages();
        CheckLostClusters();
        return std::move(findings_);
    }

private:
    void Add(CheckKind kind, std::string text) { findings_.push_back({kind, std::move(text)}); }

    void CheckSystemClusters();
    void CheckRingHeader();
    void CheckSongs();
    void CheckSong(std::uint32_t i);
    void CheckSongTables(std::uint32_t i, const ChainResult& chain);
    void CheckNameClusters();
    void CheckNameCluster(ClusterNo cluster, const std::vector<NameUse>& uses);
    void CheckMessages();
    void CheckMessageJoins(int lastMessage);
    void CheckFreeSlot(int lastMessage);
    void CheckMessage(int i);
    void CheckLostClusters();
    bool HasMessages() const;

    ChainResult FollowChain(ClusterNo first, const std::string& who);
    bool StepChain(std::uint32_t c, std::uint16_t next, const std::vector<bool>& seen, const std::string& who);
    void CheckBackward(const std::vector<ClusterNo>& chain, const std::string& who, CheckKind kind);
    void Claim(ClusterNo c, const Owner& owner);
    void CheckOutsideRing(const std::vector<ClusterNo>& clusters, const std::string& who);

    const VolumeGeometry& geometry_;
    const FatTable& forward_;
    const FatTable& backward_;
    const RootDirectory& songs_;
    const RecordDirectory& records_;
    const NameClusterReader& reader_;
    std::vector<Owner> owners_;
    // Pairs are ordered (holder, newcomer): one pair yields one finding however many clusters it
    // shares, but the same two owners seen in the other order count as a new pair.
    std::set<std::pair<Owner, Owner>> reportedShares_;
    // Keyed by name cluster, so CheckNameClusters sees every song's use of a cluster together, in
    // ascending cluster order.
    std::map<ClusterNo, std::vector<NameUse>> nameUses_;
    bool ringKnown_ = false;  // the header describes a ring inside the table
    std::vector<CheckFinding> findings_;
};

// Each table is tested separately, so each cluster can give up to two findings, and a bad mark in
// that table excuses the missing end mark.
void Checker::CheckSystemClusters() {
    // A format marks them bad, like any cluster, when their block fails its erase.
    for (ClusterNo c : {kPlayerCluster, kSkipFrameCluster}) {
        if (forward_.Get(c) != forward_.EndMark() && !forward_.IsBad(c))
            Add(CheckKind::SystemCluster, "Cluster " + Num(c) + " is not end-marked in the forward table.");
        if (backward_.Get(c) != backward_.EndMark() && !backward_.IsBad(c))
            Add(CheckKind::SystemCluster, "Cluster " + Num(c) + " is not end-marked in the backward table.");
    }
}

bool Checker::HasMessages() const {
    // Entry 0 is the header, so messages are looked for from entry 1.
    for (int i = 1; i < records_.Count(); ++i)
        if (records_.Entry(i).Valid() == kMessageValid) return true;
    return false;
}

void Checker::CheckRingHeader() {
    const RecordEntry& header = records_.Entry(0);
    // On any return before ringKnown_ is set, ring-based checks of songs, messages and forgotten
    // ranges are skipped.
    if (header.Valid() != kRecordHeader || header.Mark() != 0x55) {
        Add(CheckKind::RecordHeader, "The record directory has no valid header.");
        return;
    }
    // The ring covers bottom + 1 up to top. For example, with top 999 and SongAreaEnd 500, the
    // ring is clusters 501 to 999.
    const ClusterNo top = records_.RingTop();
    const ClusterNo bottom = records_.SongAreaEnd();
    // Songs that fill the memory up to the ring's top leave it empty, which is sound while no
    // message claims it.
    const bool emptyRing = bottom == top && !HasMessages();
    if ((!IsRingSound(top, bottom) && !emptyRing) || top >= forward_.EntryCount()) {
        Add(CheckKind::RecordHeader, "The message ring from cluster " + Num(top) + " down to cluster " +
                                         Num(bottom + 1u) + " does not lie inside the volume.");
        return;
    }
    // Only a format that found them bad ends the ring below cluster 4; a good skip-frame
    // cluster there would be recorded over.
    for (std::uint32_t c = bottom + 1u; c < kFirstSongCluster; ++c) {
        if (forward_.IsBad(c)) continue;
        Add(CheckKind::RecordHeader, "The message ring from cluster " + Num(top) + " down to cluster " +
                                         Num(bottom + 1u) + " takes in cluster " + Num(c) + ", which is not marked bad.");
        return;
    }
    ringKnown_ = true;
    // This mismatch is reported, but the ring stays known for the later passes.
    if (top + 1u != forward_.EntryCount())
        Add(CheckKind::RecordHeader, "The message ring's top cluster " + Num(top) + " is not the volume's last cluster " +
                                         Num(forward_.EntryCount() - 1) + ".");
}

// Walks forward links from first. The clusters walked are returned even when the walk stops on a
// fault, so callers still claim them but skip the table checks.
ChainResult Checker::FollowChain(ClusterNo first, const std::string& who) {
    ChainResult result;
    // A start that no chain may hold gives an empty, incomplete result.
    if (!forward_.IsChainCluster(first)) {
        Add(CheckKind::ChainBadLink, "The chain of " + who + " starts at cluster " + Num(first) +
                                         ", which no chain may hold.");
        return result;
    }
    std::vector<bool> seen(forward_.EntryCount(), false);
    // Every step visits a cluster not seen before, so the walk ends within the table's size.
    for (std::uint32_t c = first;;) {
        seen[c] = true;
        result.clusters.push_back(static_cast<ClusterNo>(c));
        const std::uint16_t next = forward_.Get(c);
        if (next == forward_.EndMark()) {
            result.complete = true;
            return result;
        }
        // StepChain has reported the fault; the walk stops here and is left incomplete.
        if (!StepChain(c, next, seen, who)) return result;
        c = next;
    }
}

// Reports why the chain of who cannot go on from c to next; true when it can.
bool Checker::StepChain(std::uint32_t c, std::uint16_t next, const std::vector<bool>& seen, const std::string& who) {
    const std::string at = "The chain of " + who + " ";
    if (next == 0) {
        Add(CheckKind::ChainFreeLink, at + "reaches cluster " + Num(c) + ", which is marked free.");
    } else if (next == forward_.BadMark()) {
        Add(CheckKind::ChainBadCluster, at + "reaches cluster " + Num(c) + ", which is marked bad.");
    } else if (next > forward_.BadMark()) {
        Add(CheckKind::ChainNoEnd, at + "ends at cluster " + Num(c) + " without the end mark.");
    } else if (next >= forward_.EntryCount()) {
        Add(CheckKind::ChainBadLink, at + "links cluster " + Num(c) + " to cluster " + Num(next) + ", beyond the table.");
    } else if (next < kFirstSongCluster) {
        Add(CheckKind::ChainBadLink, at + "links cluster " + Num(c) + " to cluster " + Num(next) + ".");
    } else if (seen[next]) {
        Add(CheckKind::ChainCycle, at + "comes back to cluster " + Num(next) + " after cluster " + Num(c) + ".");
    } else {
        return true;
    }
    return false;
}

// The first cluster's backward link must be the end mark, and every other cluster's must be its
// predecessor. For a chain 10, 11, 15 that means backward[10] = end, backward[11] = 10 and
// backward[15] = 11. Only the first mismatch is reported.
void Checker::CheckBackward(const std::vector<ClusterNo>& chain, const std::string& who, CheckKind kind) {
    for (std::size_t k = 0; k < chain.size(); ++k) {
        const std::uint16_t expected = k == 0 ? backward_.EndMark() : chain[k - 1];
        if (backward_.Get(chain[k]) == expected) continue;
        Add(kind, "The backward table does not mirror the chain of " + who + " at cluster " + Num(chain[k]) + ".");
        return;
    }
}

void Checker::Claim(ClusterNo c, const Owner& owner) {
    // A cluster beyond the table cannot be indexed in owners_ and is ignored.
    if (c >= owners_.size()) return;
    Owner& holder = owners_[c];
    if (holder.kind == Owner::None) {
        holder = owner;
        return;
    }
    // insert fails when this (holder, owner) pair was already reported.
    if (!reportedShares_.insert({holder, owner}).second) return;
    Add(CheckKind::SharedCluster, "Cluster " + Num(c) + " belongs to both " + Describe(holder) + " and " +
                                      Describe(owner) + ".");
}

// Reports only the first cluster of the list lying in bottom + 1 to top, and nothing while the
// ring is unknown.
void Checker::CheckOutsideRing(const std::vector<ClusterNo>& clusters, const std::string& who) {
    if (!ringKnown_) return;
    const ClusterNo top = records_.RingTop();
    const ClusterNo bottom = records_.SongAreaEnd();
    for (ClusterNo c : clusters) {
        if (c <= bottom || c > top) continue;
        Add(CheckKind::SongInRing, "Cluster " + Num(c) + " of " + who + " lies inside the message ring (clusters " +
                                       Num(bottom + 1u) + " to " + Num(top) + ").");
        return;
    }
}

// Every used entry is checked, even one after a gap. The gap itself is reported once, naming the
// lowest empty entry seen before it.
void Checker::CheckSongs() {
    std::uint32_t firstEmpty = songs_.Count();
    bool gapReported = false;
    for (std::uint32_t i = 0; i < songs_.Count(); ++i) {
        if (songs_.Entry(i).IsEmpty()) {
            firstEmpty = std::min(firstEmpty, i);
            continue;
        }
        if (firstEmpty < i && !gapReported) {
            Add(CheckKind::DirectoryGap, "Song entry " + Num(i) + " is used after the empty entry " + Num(firstEmpty) + ".");
            gapReported = true;
        }
        CheckSong(i);
    }
}

void Checker::CheckSong(std::uint32_t i) {
    const SongEntry& entry = songs_.Entry(i);
    if (entry.HasLongName()) {
        const LongNameRef ref = entry.LongName();
        // The name use is recorded only when the cluster could hold a chain; CheckNameClusters
        // examines it after all songs are read.
        if (forward_.IsChainCluster(ref.cluster))
            nameUses_[ref.cluster].push_back({static_cast<int>(i), ref});
        else
            Add(CheckKind::LongNameReference, "The long name of song entry " + Num(i) + " lies in cluster " +
                                                  Num(ref.cluster) + ", which cannot hold names.");
    }
    if (entry.FirstCluster() == 0) return;  // a song without data owns no cluster
    const std::string who = "song entry " + Num(i);
    const ChainResult chain = FollowChain(entry.FirstCluster(), who);
    for (ClusterNo c : chain.clusters) Claim(c, {Owner::Song, static_cast<int>(i)});
    CheckOutsideRing(chain.clusters, who);
    // A chain that broke off has no reliable last cluster or length, so the table checks need a
    // complete chain.
    if (chain.complete) CheckSongTables(i, chain);
}

void Checker::CheckSongTables(std::uint32_t i, const ChainResult& chain) {
    const SongEntry& entry = songs_.Entry(i);
    const std::string who = "song entry " + Num(i);
    if (entry.LastCluster() != chain.clusters.back())
        Add(CheckKind::LastClusterMismatch, "The last-cluster field of " + who + " holds " + Num(entry.LastCluster()) +
                                                ", but its chain ends at cluster " + Num(chain.clusters.back()) + ".");
    // A zero cluster size would divide by zero, so the length check is skipped then.
    if (geometry_.clusterBytes > 0) {
        // Integer division plus one means an exact multiple still counts one extra cluster. For
        // example, 8192 bytes with 4096-byte clusters expects 3 clusters, and a size of 0 expects
        // 1.
        const std::uint32_t expected = entry.Size() / geometry_.clusterBytes + 1;
        if (chain.clusters.size() != expected)
            Add(CheckKind::LengthMismatch, "The chain of " + who + " has " + Num(chain.clusters.size()) +
                                               " clusters, but its size of " + Num(entry.Size()) + " bytes needs " +
                                               Num(expected) + ".");
    }
    CheckBackward(chain.clusters, who, CheckKind::BackwardMismatch);
}

void Checker::CheckNameClusters() {
    for (const auto& [cluster, uses] : nameUses_) {
        // The name claim comes after all song claims, so a name cluster lying inside a song chain
        // is reported as shared with that song.
        Claim(cluster, {Owner::Name, cluster});
        CheckOutsideRing({cluster}, "the name cluster " + Num(cluster));
        // A name cluster is a single cluster, so its forward link must be the end mark itself.
        if (forward_.Get(cluster) != forward_.EndMark())
            Add(CheckKind::LongNameReference, "The name cluster " + Num(cluster) + " is not end-marked in the forward table.");
        CheckNameCluster(cluster, uses);
    }
}

// The cluster holds a little-endian free count in bytes 0 and 1. Names start at offset 2 or later,
// and each name is followed by a zero byte.
void Checker::CheckNameCluster(ClusterNo cluster, const std::vector<NameUse>& uses) {
    const std::uint32_t size = geometry_.clusterBytes;
    std::vector<std::uint8_t> bytes(size, 0xCC);
    // A size below 2 leaves no room for the count. A missing reader or a failed read yields this
    // single finding and skips the rest.
    if (size < 2 || !reader_ || !reader_(cluster, bytes)) {
        Add(CheckKind::LongNameReference, "The name cluster " + Num(cluster) + " cannot be read.");
        return;
    }
    std::int64_t namesBytes = 0;
    for (const NameUse& use : uses) {
        // offset + length is summed in 64 bits, so large values cannot wrap past the size test.
        const std::uint64_t zeroAt = std::uint64_t{use.ref.offset} + use.ref.length;
        namesBytes += std::int64_t{use.ref.length} + 1;
        const std::string who = "The long name of song entry " + Num(use.song);
        if (use.ref.offset < 2 || zeroAt >= size)
            Add(CheckKind::LongNameReference, who + " lies outside its name cluster " + Num(cluster) + ".");
        else if (bytes[zeroAt] != 0)
            Add(CheckKind::LongNameReference, who + " is not zero-terminated in cluster " + Num(cluster) + ".");
    }
    // For example, with a 4096-byte cluster holding names of 10 and 20 bytes: 4096 - 2 - 11 - 21 =
    // 4062. A negative result never equals the stored 16-bit count.
    const std::int64_t expected = std::int64_t{size} - 2 - namesBytes;
    const std::uint16_t stored = LoadLe16(bytes, 0);
    if (stored != expected)
        Add(CheckKind::NameFreeCount, "The name cluster " + Num(cluster) + " counts " + Num(stored) +
                                          " free bytes, but its names leave " + std::to_string(expected) + ".");
}

void Checker::CheckMessages() {
    // Unlike CheckRingHeader, only the header's valid byte is required here, not its 0x55 mark.
    if (records_.Entry(0).Valid() != kRecordHeader) return;
    if (records_.ErrorLevel() != 0)
        Add(CheckKind::MessagesDoNotJoin, "The messages of the record directory did not join when it was loaded.");
    int lastMessage = 0;
    while (lastMessage + 1 < records_.Count() && records_.Entry(lastMessage + 1).Valid() == kMessageValid) ++lastMessage;
    CheckMessageJoins(lastMessage);
    CheckFreeSlot(lastMessage);
    for (int i = 1; i < records_.Count(); ++i)
        if (records_.Entry(i).Valid() == kMessageValid) CheckMessage(i);
}

void Checker::CheckMessageJoins(int lastMessage) {
    // Messages the player left apart by deleting one between them are its own state. (A load
    // that refused the directory has moved the start of the entry that failed.)
    if (records_.ErrorLevel() == 0 && records_.GapsAreFree(SongSideUse(forward_, songs_))) return;
    for (int i = 2; i <= lastMessage; ++i) {
        const ClusterNo start = records_.Entry(i).StartCluster();
        const ClusterNo previousEnd = records_.Entry(i - 1).EndCluster();
        // Each message from entry 2 onward must start at the end cluster of the entry before it;
        // every break is reported.
        if (start != previousEnd)
            Add(CheckKind::MessagesDoNotJoin, "Message entry " + Num(i) + " starts at cluster " + Num(start) +
                                                  ", not where message entry " + Num(i - 1) + " ends (" +
                                                  Num(previousEnd) + ").");
    }
}

void Checker::CheckFreeSlot(int lastMessage) {
    const int slot = lastMessage + 1;
    if (slot >= records_.Count()) return;
    const RecordEntry& entry = records_.Entry(slot);
    // With no messages, the free slot should start at the ring's top. Otherwise it should start at
    // the last message's end cluster, with kNoCluster as its end.
    const ClusterNo expected = lastMessage == 0 ? records_.RingTop() : records_.Entry(lastMessage).EndCluster();
    if (entry.Valid() != kRecordFree)
        Add(CheckKind::FreeSlot, "Entry " + Num(slot) + " after the last message is neither a message nor a free slot.");
    else if (entry.StartCluster() != expected || entry.EndCluster() != kNoCluster)
        Add(CheckKind::FreeSlot, "The free slot " + Num(slot) + " does not start where the last message ends (" +
                                     Num(expected) + ").");
    // A valid message beyond the free slot gets a finding of its own.
    for (int i = slot + 1; i < records_.Count(); ++i)
        if (records_.Entry(i).Valid() == kMessageValid)
            Add(CheckKind::FreeSlot, "Message entry " + Num(i) + " comes after the free slot " + Num(slot) + ".");
}

void Checker::CheckMessage(int i) {
    const RecordEntry& entry = records_.Entry(i);
    const std::string who = "message entry " + Num(i);
    // Returns before the range test, leaving this message's clusters unclaimed, which
    // CheckLostClusters does not count as lost because its test skips ring clusters then too...
    // only where forgotten; unclaimed linked clusters there can still be reported as lost.
    if (!ringKnown_) return;  // the header's own finding says why no range can be checked
    // A count of 0 from MessageClusterCount marks a range that does not fit the ring between
    // RingTop and SongAreaEnd.
    if (MessageClusterCount(entry.StartCluster(), entry.EndCluster(), records_.RingTop(),
                                           records_.SongAreaEnd()) == 0) {
        Add(CheckKind::MessageOutsideRing, "The range of " + who + " (from cluster " + Num(entry.StartCluster()) +
                                               " down to " + Num(entry.EndCluster()) + ") does not lie inside the ring.");
        return;
    }
    const std::vector<ClusterNo> chain = MessageChain(records_, i, forward_);
    for (ClusterNo c : chain)
        if (!forward_.IsBad(c)) Claim(c, {Owner::Message, i});
    // A recording the player made stands in the tables without its chain until the next load
    // links it: that is the player's own state, not damage.
    const ChainState state = MessageChainState(chain, forward_, backward_);
    // Only a Broken hold is reported; forwardBroken then chooses which table's text names the
    // cluster state.at.
    if (state.hold != ChainHold::Broken) return;
    if (state.forwardBroken)
        Add(CheckKind::RingChainMismatch, "The forward table does not hold the chain of " + who + " at cluster " +
                                              Num(state.at) + ".");
    else
        Add(CheckKind::RingChainMismatch, "The backward table does not mirror the chain of " + who + " at cluster " +
                                              Num(state.at) + ".");
}

// This pass runs last because it needs every claim made so far.
void Checker::CheckLostClusters() {
    const std::uint32_t count = forward_.EntryCount();
    // The player forgets a message by its entry alone; its chain stays in the tables until the
    // next load clears the ring.
    std::vector<bool> forgotten(count, false);
    // The clusters of forgotten message ranges are excused from being lost, but only while the
    // ring is known.
    if (ringKnown_)
        for (const auto& [start, end] : records_.ForgottenRanges())
            for (const ClusterNo c : RangeClusters(records_, start, end, count)) forgotten[c] = true;
    const auto lost = [&](std::uint32_t c) {
        // A cluster is lost when it is linked (not 0), not bad, unclaimed and not part of a
        // forgotten message.
        return forward_.Get(c) != 0 && !forward_.IsBad(c) && owners_[c].kind == Owner::None && !forgotten[c];
    };
    // Starts at kFirstSongCluster, so the system clusters are never reported as lost.
    for (std::uint32_t c = kFirstSongCluster; c < count;) {
        if (!lost(c)) {
            ++c;
            continue;
        }
        std::uint32_t last = c;
        while (last + 1 < count && lost(last + 1)) ++last;
        const std::string text = last == c
            ? "Cluster " + Num(c) + " is allocated, but no song, name cluster or message owns it."
            : "Clusters " + Num(c) + " to " + Num(last) + " are allocated, but no song, name cluster or message owns them.";
        Add(CheckKind::LostCluster, text);
        c = last + 1;
    }
}

}  // namespace

// The Checker holds only references to the arguments, and it lives only for this call.
std::vector<CheckFinding> CheckVolume(const VolumeGeometry& geometry, const FatTable& forward,
                                      const FatTable& backward, const RootDirectory& songs,
                                      const RecordDirectory& records, const NameClusterReader& readNameCluster) {
    return Checker(geometry, forward, backward, songs, records, readNameCluster).Run();
}

std::vector<CheckFinding> CheckLoadedVolume(Volume& volume) {
    // The reader refuses any buffer that is not exactly one cluster in size. Otherwise it reads
    // the cluster through Volume::ReadCluster, which is why the volume is taken as non-const.
    const NameClusterReader reader = [&volume](ClusterNo c, std::span<std::uint8_t> bytes) {
        if (bytes.size() != volume.Geometry().clusterBytes) return false;
        volume.ReadCluster(c, bytes.data());
        return true;
    };
    return CheckVolume(volume.Geometry(), volume.ForwardFat(), volume.BackwardFat(), volume.SongDirectory(),
                       volume.Records(), reader);
}

}  // namespace zunova
