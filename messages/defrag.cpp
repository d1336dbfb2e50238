#include "messages/defrag.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "device/flash_buffer.h"
#include "volume/message_chains.h"
#include "volume/record_directory.h"

namespace zunova {

namespace {

// One ring cluster in the plan of normalize_fs: whose sound it holds now and where that goes.
struct MapRecord {
    bool bad = false;
    int message = 0;  // 1 to m; 0 when it holds no sound that has still to move
    std::uint32_t ordinal = 0;
    ClusterNo destination = 0;
};

struct PlannedMessage {
    ClusterNo start = 0;
    std::uint32_t count = 0;  // clusters of the walk, bad ones included
    ClusterNo firstDestination = kNoCluster;
    ClusterNo lastDestination = kNoCluster;
};

// The final place of every cluster of messages 1 to m, planned before anything moves.
class RingPlan {
public:
    RingPlan(ClusterNo top, ClusterNo songAreaEnd) : top_(top), end_(songAreaEnd), map_(top - songAreaEnd) {}

    MapRecord& At(ClusterNo c) { return map_[c - end_ - 1u]; }
    const MapRecord& At(ClusterNo c) const { return map_[c - end_ - 1u]; }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(map_.size()); }
    ClusterNo Lowest() const { return static_cast<ClusterNo>(end_ + 1u); }
    std::vector<PlannedMessage>& Messages() { return messages_; }
    const std::vector<PlannedMessage>& Messages() const { return messages_; }

    // The cluster that holds (message, ordinal) now; kNoCluster for a bad cluster's ordinal.
    ClusterNo Find(int message, std::uint32_t ordinal) const {
        for (std::uint32_t i = 0; i < map_.size(); ++i)
            if (map_[i].message == message && map_[i].ordinal == ordinal) return static_cast<ClusterNo>(end_ + 1u + i);
        return kNoCluster;
    }

    // Gives the good clusters of message r the next destinations; false when the ring has
    // no room for them or a cluster is claimed by two messages (no sound may be overwritten).
    bool Assign(int r, ClusterNo& dest) {
        PlannedMessage& message = messages_[static_cast<std::size_t>(r)];
        ClusterNo cur = message.start;
        std::uint32_t good = 0;
        for (std::uint32_t ordinal = 0; ordinal < message.count;) {
            if (dest <= end_) return false;
            if (At(dest).bad) {
                --dest;
                continue;
            }
            MapRecord& record = At(cur);
            if (!record.bad) {
                if (record.message != 0) return false;
                if (good++ == 0) message.firstDestination = dest;
                message.lastDestination = dest;
                record = {false, r, ordinal, dest--};
            }
            ++ordinal;
            --cur;
            if (cur <= end_) cur = top_;
        }
        return good > 0;
    }

private:
    ClusterNo top_;
    ClusterNo end_;
    std::vector<MapRecord> map_;
    std::vector<PlannedMessage> messages_;
};

// The highest cluster from top down that is not bad: where the first message belongs.
ClusterNo FirstGoodCluster(const Volume& volume, ClusterNo top, ClusterNo songAreaEnd) {
    ClusterNo c = top;
    while (c > songAreaEnd + 1u && volume.IsBadCluster(c)) --c;
    return c;
}

int ConsecutiveMessages(const RecordDirectory& records) {
    int m = 0;
    while (m + 1 < records.Count() && records.Entry(m + 1).Valid() == kMessageValid) ++m;
    return m;
}

bool HasMessageAfter(const RecordDirectory& records, int entry) {
    for (int i = entry + 1; i < records.Count(); ++i)
        if (records.Entry(i).Valid() == kMessageValid) return true;
    return false;
}

// The plan of normalize_fs, or nothing when there is nothing to move or it cannot be done
// without risking sound: messages the plan would not see, ranges outside the ring, overlaps.
std::optional<RingPlan> PlanCompaction(Volume& volume, bool evenIfFirstInPlace) {
    const RecordDirectory& records = volume.Records();
    if (records.Entry(0).Valid() != kRecordHeader) return std::nullopt;
    const int m = ConsecutiveMessages(records);
    const ClusterNo top = records.RingTop();
    const ClusterNo songAreaEnd = records.SongAreaEnd();
    if (m == 0 || top <= songAreaEnd || !IsRingUsable(records, volume.ForwardFat())) return std::nullopt;
    if (top >= volume.ForwardFat().EntryCount()) return std::nullopt;
    const ClusterNo firstStart = records.Entry(1).StartCluster();
    const bool firstInPlace = firstStart == top || firstStart == FirstGoodCluster(volume, top, songAreaEnd);
    // The player's own gaps (a message it forgot) may lie below a first message in place.
    if (firstInPlace && records.MessagesJoin() && !evenIfFirstInPlace) return std::nullopt;
    if (HasMessageAfter(records, m + 1)) return std::nullopt;
    RingPlan plan(top, songAreaEnd);
    plan.Messages().resize(static_cast<std::size_t>(m) + 1);
    for (int r = 1; r <= m; ++r) {
        const RecordEntry& entry = records.Entry(r);
        const std::uint32_t count = MessageClusterCount(entry.StartCluster(), entry.EndCluster(), top, songAreaEnd);
        if (count == 0) return std::nullopt;
        plan.Messages()[static_cast<std::size_t>(r)] = {entry.StartCluster(), count};
    }
    for (ClusterNo c = plan.Lowest(); c <= top; ++c) plan.At(c).bad = volume.IsBadCluster(c);
    ClusterNo dest = top;
    for (int r = 1; r <= m; ++r)
        if (!plan.Assign(r, dest)) return std::nullopt;
    return plan;
}

// The bytes of every cluster a compaction writes, read from their sources before the first
// write: a swap needs no cluster that lives only in memory, and a cut run is completed from
// the journal. failed tells that the memory for one more cluster could not be had.
struct MoveStore {
    std::vector<ClusterNo> clusters;  // destinations, in write order
    std::vector<ClusterNo> sources;   // where each was read
    std::vector<std::uint8_t> data;   // their bytes
    bool failed = false;

    void Add(Volume& volume, ClusterNo from, ClusterNo to) {
        const std::uint32_t bytes = volume.Geometry().clusterBytes;
        if (!GrowBuffer(data, bytes, LargestMemoryBytes())) {
            failed = true;
            return;
        }
        volume.ReadCluster(from, data.data() + data.size() - bytes);
        clusters.push_back(to);
        sources.push_back(from);
    }
    const std::uint8_t* Bytes(Volume& volume, std::size_t k) const {
        return data.data() + k * volume.Geometry().clusterBytes;
    }

    // Journals the store's moves from..to-1 as one step that leaves the directory after;
    // the caller then writes them and finishes the step.
    // False when the step's journal could not be written: then nothing of it may be written.
    bool BeginStep(Volume& volume, const RecordDirectory& after, std::size_t from, std::size_t to) const {
        const std::size_t bytes = volume.Geometry().clusterBytes;
        return volume.BeginMessageMoves(after, std::span(clusters).subspan(from, to - from),
                                 std::span(sources).subspan(from, to - from),
                                 std::span(data).subspan(from * bytes, (to - from) * bytes));
    }
};

// One good cluster of a message that has to move: ordinal o of message l, from, to.
struct PlannedMove {
    int message;
    std::uint32_t ordinal;
    ClusterNo from;
    ClusterNo to;
};

std::vector<PlannedMove> MovesOf(const RingPlan& plan, int m) {
    std::vector<PlannedMove> moves;
    for (int l = 1; l <= m; ++l) {
        const PlannedMessage& message = plan.Messages()[static_cast<std::size_t>(l)];
        for (std::uint32_t o = 0; o < message.count; ++o) {
            const ClusterNo j = plan.Find(l, o);
            if (j == kNoCluster) continue;  // a bad cluster: nothing to move
            const ClusterNo d = plan.At(j).destination;
            if (j != d) moves.push_back({l, o, j, d});
        }
    }
    return moves;
}

// The directory after messages 1 to last have reached their planned places: each ends where
// the next one is to start (so that they still join when bad clusters lie between them: they
// stay in the range's tail, out of its chain), the later ones are where they were, and once
// the last message has moved the free slot follows it.
RecordDirectory PlannedDirectory(const RecordDirectory& found, const RingPlan& plan, int last) {
    RecordDirectory after = found;
    const std::vector<PlannedMessage>& messages = plan.Messages();
    const int m = static_cast<int>(messages.size()) - 1;
    ClusterNo end = kNoCluster;
    for (int l = 1; l <= last; ++l) {
        const PlannedMessage& message = messages[static_cast<std::size_t>(l)];
        end = l == m ? static_cast<ClusterNo>(message.lastDestination - 1)
                     : messages[static_cast<std::size_t>(l) + 1].firstDestination;
        after.SetEntryStart(l, message.firstDestination);
        after.SetEntryEnd(l, end);
    }
    if (last == m && m + 1 < kRecordEntryCount) {
        after.SetEntryStart(m + 1, end);
        after.SetEntryEnd(m + 1, kNoCluster);
    }
    return after;
}

enum class MovesRun { kMoved, kNoBuffer, kNotJournaled };

// The last message of each step of the run. The directory is written after every message,
// so that the flash alone names where each message is when a run is cut, and the player
// records only into what no message holds. A message whose moves overwrite sound of a later
// one that has yet to move (a swap, where a message wraps around the ring) shares its step
// with that one: in between, no directory could name the displaced sound's place.
std::vector<int> StepEnds(const RingPlan& plan, const std::vector<PlannedMove>& moves, int m) {
    std::vector<int> ends;
    int reaches = 0;  // the latest message whose sound a move of this step overwrites
    std::size_t k = 0;
    for (int l = 1; l <= m; ++l) {
        for (; k < moves.size() && moves[k].message == l; ++k) reaches = std::max(reaches, plan.At(moves[k].to).message);
        if (reaches <= l) ends.push_back(l);
    }
    if (ends.empty() || ends.back() != m) ends.push_back(m);
    return ends;
}

// Reads every moving cluster, then moves the messages step by step, each step journaled
// and ending in a write of the directory.
MovesRun RunMoves(Volume& volume, DefragView& view, const RingPlan& plan) {
    const int m = static_cast<int>(plan.Messages().size()) - 1;
    const std::vector<PlannedMove> moves = MovesOf(plan, m);
    MoveStore store;
    for (const PlannedMove& move : moves) {
        store.Add(volume, move.from, move.to);
        if (store.failed) return MovesRun::kNoBuffer;
    }
    const RecordDirectory found = volume.Records();
    Progress& total = view.TotalBar();
    total.SetRange(0, m);
    total.SetPos(0);
    total.SetPrefix(kDefragTotalPrefix);
    Progress& bar = view.MessageBar();
    bar.SetRange(0, 100);
    std::size_t k = 0;
    int l = 1;
    for (const int last : StepEnds(plan, moves, m)) {
        std::size_t to = k;
        while (to < moves.size() && moves[to].message <= last) ++to;
        const RecordDirectory after = PlannedDirectory(found, plan, last);
        // Steps already flushed stay as they are: the flash names each of their messages.
        if (!store.BeginStep(volume, after, k, to)) return MovesRun::kNotJournaled;
        for (; l <= last; ++l) {
            bar.SetPos(0);
            bar.SetPrefix(DefragMessagePrefix(l));
            const std::uint32_t count = plan.Messages()[static_cast<std::size_t>(l)].count;
            for (std::uint32_t o = 0; o < count; ++o) {
                for (; k < to && moves[k].message == l && moves[k].ordinal == o; ++k)
                    volume.WriteCluster(moves[k].to, store.Bytes(volume, k));
                bar.SetPos(static_cast<std::int32_t>(100 * (o + 1) / count));
            }
            total.SetPos(l);
        }
        volume.FinishMessageMoves(after);
    }
    return MovesRun::kMoved;
}

}  // namespace

std::string DefragMessagePrefix(int number) { return "Message # - " + std::to_string(number); }

namespace {

CompactionOutcome Compact(Volume& volume, DefragView& view, bool evenIfFirstInPlace) {
    std::optional<RingPlan> plan = PlanCompaction(volume, evenIfFirstInPlace);
    if (!plan) return kCompactionFinished;
    view.ShowDefragPanel();
    // Nothing is written before every moving cluster has been read: a run without the
    // memory for them stops untouched.
    if (const MovesRun run = RunMoves(volume, view, *plan); run != MovesRun::kMoved) {
        view.ShowListPanel();
        return run == MovesRun::kNoBuffer ? kCompactionNoBuffer : kCompactionNotJournaled;
    }
    view.ShowListPanel();
    return kCompactionMoved;
}

}  // namespace

std::string CompactionErrorText(CompactionOutcome outcome) {
    if (outcome == kCompactionNoBuffer) return kDefragBufferError;
    if (outcome == kCompactionNotJournaled) return kDefragNotJournaledError;
    return "";
}

CompactionOutcome normalize_fs(Volume& volume, DefragView& view, bool loaded) {
    if (!loaded) return kCompactionFinished;
    return Compact(volume, view, false);
}

CompactionOutcome CompactMessages(Volume& volume, DefragView& view) { return Compact(volume, view, true); }

namespace {

// True when every valid message is a plain range inside the ring: starts above its end.
bool AllMessagesPlain(const RecordDirectory& records) {
    for (int i = 1; i < records.Count(); ++i) {
        const RecordEntry& entry = records.Entry(i);
        if (entry.Valid() != kMessageValid) continue;
        if (entry.StartCluster() <= entry.EndCluster()) return false;
        if (MessageClusterCount(entry.StartCluster(), entry.EndCluster(), records.RingTop(), records.SongAreaEnd()) == 0)
            return false;
    }
    return true;
}

int CountMessages(const RecordDirectory& records) {
    int v = 0;
    for (int i = 1; i < records.Count(); ++i)
        if (records.Entry(i).Valid() == kMessageValid) ++v;
    return v;
}

// The valid message starting nearest below lastAvailable (at it when one does); -1 when none.
int NearestMessage(const RecordDirectory& records, ClusterNo lastAvailable) {
    int best = -1;
    int bestDiff = 0;
    for (int i = 1; i < records.Count(); ++i) {
        if (records.Entry(i).Valid() != kMessageValid) continue;
        const int diff = int{lastAvailable} - int{records.Entry(i).StartCluster()};
        if (diff == 0) return i;
        if (diff > 0 && (best < 0 || diff < bestDiff)) {
            best = i;
            bestDiff = diff;
        }
    }
    return best;
}

// A pass over the messages, planned on a copy of the directory: the moves are read into the
// store and written only once the whole pass is known.
struct PassState {
    ClusterNo lastAvailable;
    int pass;
    RecordDirectory work;
    MoveStore store;
    int previous = -1;  // the message that ends at lastAvailable
    bool moved = false;
    // One step per moved message: where its moves end in the store, and the directory then.
    std::vector<std::pair<std::size_t, RecordDirectory>> steps{};
};

// Plans message entry's move up to state.lastAvailable, reading its sound into the store,
// and gives it its new range in the working directory; false when the store has no room.
bool MoveMessageUp(Volume& volume, DefragView& view, int entry, PassState& state) {
    MessageInfo info;
    info.index = static_cast<std::uint8_t>(entry);
    info.cluster_size = volume.Geometry().clusterBytes;
    state.work.GetMessageInfo(info);
    if (info.buf_length == 0) return false;
    const ClusterNo end = info.end_cluster;
    Progress& bar = view.MessageBar();
    bar.SetPos(0);
    bar.SetPrefix(DefragMessagePrefix(state.pass));
    bar.SetRange(0, info.start_cluster - end - 1);
    ClusterNo dst = state.lastAvailable;
    while (volume.IsBadCluster(dst) && dst > info.start_cluster) --dst;
    const ClusterNo newStart = dst;  // a message must not start on a bad cluster: it would have no chain
    bool restInPlace = false;
    std::int32_t moved = 0;
    for (ClusterNo src = info.start_cluster; src > end; --src) {
        while (volume.IsBadCluster(dst) && dst > src) --dst;
        // Once the destination meets the source, the rest already lies where it belongs.
        if ((restInPlace = dst == src)) break;
        if (volume.IsBadCluster(src)) continue;
        state.store.Add(volume, src, dst--);
        if (state.store.failed) return false;
        bar.SetPos(moved++);
    }
    if (moved == 0 && !restInPlace) return true;  // no sound to move: it stays where it is
    // The range ends below the last cluster written, bad ones skipped included, so that none
    // of the moved sound falls outside it; the message before it reaches down to its start.
    const ClusterNo newEnd = restInPlace ? end : dst;
    if (state.previous > 0 && newStart != state.lastAvailable) state.work.SetEntryEnd(state.previous, newStart);
    state.work.SetEntryStart(entry, newStart);
    state.work.SetEntryEnd(entry, newEnd);
    state.lastAvailable = newEnd;
    state.previous = entry;
    state.moved = true;
    state.steps.emplace_back(state.store.clusters.size(), state.work);
    return true;
}

void RepairFreeSlot(RecordDirectory& records) {
    if (const std::optional<MessageRange> slot = FreeSlotRepair(records)) {
        records.SetEntryStart(slot->index, slot->start);
        records.SetEntryEnd(slot->index, slot->end);
    }
}

}  // namespace

CompactionOutcome Normalize_fs2(Volume& volume, DefragView& view, bool loaded, bool messageMode) {
    if (!loaded || !messageMode) return kCompactionFinished;
    const RecordDirectory& records = volume.Records();
    if (records.Entry(0).Valid() != kRecordHeader) return kCompactionFinished;
    const int v = CountMessages(records);
    if (v == 0) return kCompactionFinished;
    if (!AllMessagesPlain(records)) {
        // Lengths of wrapping or ring-filling ranges are not start - end; moving the plain
        // messages around them could overwrite their sound at the ring's top.
        const CompactionOutcome moved = normalize_fs(volume, view, loaded);
        view.RefreshList();
        return moved == kCompactionMoved ? kCompactionFinished : moved;
    }
    view.ShowDefragPanel();
    Progress& total = view.TotalBar();
    total.SetRange(0, v);
    total.SetPos(0);
    total.SetPrefix(kDefragTotalPrefix);
    PassState state{records.RingTop(), 0, records, {}};
    const RecordDirectory& work = state.work;
    CompactionOutcome result = kCompactionFinished;
    for (; state.pass < v; ++state.pass) {
        const int entry = NearestMessage(work, state.lastAvailable);
        if (entry < 0) break;
        if (work.Entry(entry).StartCluster() == state.lastAvailable) {
            state.lastAvailable = work.Entry(entry).EndCluster();
            state.previous = entry;
        } else if (!MoveMessageUp(volume, view, entry, state)) {
            result = kCompactionNoBuffer;
            break;
        }
        total.SetPos(state.pass + 1);
    }
    // A pass stopped for want of memory has written nothing; the messages stay where they are.
    if (state.moved && result == kCompactionFinished) {
        // The player records its next message at the free slot's start: it must follow the
        // last message where it now ends.
        RepairFreeSlot(state.steps.back().second);
        // The directory is written after every message: a cut leaves the flash naming the
        // place of each message, and the journal finishes the one in flight.
        std::size_t k = 0;
        for (const auto& [to, after] : state.steps) {
            if (!state.store.BeginStep(volume, after, k, to)) {
                result = kCompactionNotJournaled;
                break;
            }
            for (; k < to; ++k) volume.WriteCluster(state.store.clusters[k], state.store.Bytes(volume, k));
            volume.FinishMessageMoves(after);
        }
    }
    view.RefreshList();
    view.ShowListPanel();
    return result;
}

}  // namespace zunova
