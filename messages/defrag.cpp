#include "messages/defrag.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "volume/message_chains.h"
#include "volume/record_directory.h"

namespace zunova {

namespace {

using ClusterBuffer = std::unique_ptr<std::uint8_t[]>;

ClusterBuffer TakeBuffer(std::uint32_t bytes) {
    if (bytes == 0) return nullptr;
    return ClusterBuffer(new (std::nothrow) std::uint8_t[bytes]);
}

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
    std::uint32_t Size() const { return static_cast<std::uint32_t>(map_.size()); }
    ClusterNo Lowest() const { return static_cast<ClusterNo>(end_ + 1u); }
    std::vector<PlannedMessage>& Messages() { return messages_; }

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
ClusterNo FirstGoodCluster(const PlayerDevice& device, ClusterNo top, ClusterNo songAreaEnd) {
    ClusterNo c = top;
    while (c > songAreaEnd + 1u && device.IsBadCluster(c)) --c;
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
std::optional<RingPlan> PlanCompaction(PlayerDevice& device) {
    const RecordDirectory& records = device.Records();
    if (records.Entry(0).Valid() != kRecordHeader) return std::nullopt;
    const int m = ConsecutiveMessages(records);
    const ClusterNo top = records.RingTop();
    const ClusterNo songAreaEnd = records.SongAreaEnd();
    if (m == 0 || top <= songAreaEnd || !IsRingSound(top, songAreaEnd)) return std::nullopt;
    if (top >= device.ForwardFat().EntryCount()) return std::nullopt;
    const ClusterNo firstStart = records.Entry(1).StartCluster();
    if (firstStart == top || firstStart == FirstGoodCluster(device, top, songAreaEnd)) return std::nullopt;
    if (HasMessageAfter(records, m + 1)) return std::nullopt;
    RingPlan plan(top, songAreaEnd);
    plan.Messages().resize(static_cast<std::size_t>(m) + 1);
    for (int r = 1; r <= m; ++r) {
        const RecordEntry& entry = records.Entry(r);
        const std::uint32_t count = MessageClusterCount(entry.StartCluster(), entry.EndCluster(), top, songAreaEnd);
        if (count == 0) return std::nullopt;
        plan.Messages()[static_cast<std::size_t>(r)] = {entry.StartCluster(), count};
    }
    for (ClusterNo c = plan.Lowest(); c <= top; ++c) plan.At(c).bad = device.IsBadCluster(c);
    ClusterNo dest = top;
    for (int r = 1; r <= m; ++r)
        if (!plan.Assign(r, dest)) return std::nullopt;
    return plan;
}

struct SwapBuffers {
    std::uint8_t* move;
    std::uint8_t* displaced;
};

// Brings the sound of (l, o) to its destination; an ordinal that is a bad cluster has none.
void PlaceCluster(PlayerDevice& device, RingPlan& plan, int l, std::uint32_t o, const SwapBuffers& buffers) {
    const ClusterNo j = plan.Find(l, o);
    if (j == kNoCluster) return;
    const ClusterNo d = plan.At(j).destination;
    if (j == d) return;  // already in place: the swap would write the same bytes back
    MapRecord& target = plan.At(d);
    MapRecord& source = plan.At(j);
    if (target.message == 0) {
        target = {target.bad, l, o, d};
        source = {source.bad, 0, 0, 0};
        device.MoveCluster(j, d, buffers.move);
        return;
    }
    // d still holds sound that has yet to move: it waits in j until its own turn.
    source = target;
    target = {target.bad, l, o, d};
    device.ReadCluster(d, buffers.displaced);
    device.MoveCluster(j, d, buffers.move);
    device.WriteCluster(j, buffers.displaced);
}

// Moves message l and gives it its new range; returns its end.
ClusterNo MoveMessage(PlayerDevice& device, DefragView& view, RingPlan& plan, int l, const SwapBuffers& buffers) {
    Progress& bar = view.MessageBar();
    bar.SetPos(0);
    bar.SetPrefix(DefragMessagePrefix(l));
    const std::vector<PlannedMessage>& messages = plan.Messages();
    const PlannedMessage& message = messages[static_cast<std::size_t>(l)];
    for (std::uint32_t o = 0; o < message.count; ++o) {
        PlaceCluster(device, plan, l, o, buffers);
        bar.SetPos(static_cast<std::int32_t>(100 * (o + 1) / message.count));
    }
    // A message ends where the next one starts, so that they still join when bad clusters
    // lie between them: they stay in this range's tail, out of its chain. Starting the next
    // message on a bad cluster instead would leave it no chain in the tables.
    const bool last = static_cast<std::size_t>(l) + 1 == messages.size();
    const ClusterNo end = last ? static_cast<ClusterNo>(message.lastDestination - 1)
                               : messages[static_cast<std::size_t>(l) + 1].firstDestination;
    device.SetMessageRange(l, message.firstDestination, end);
    return end;
}

void RunMoves(PlayerDevice& device, DefragView& view, RingPlan& plan, const SwapBuffers& buffers) {
    const int m = static_cast<int>(plan.Messages().size()) - 1;
    Progress& total = view.TotalBar();
    total.SetRange(0, m);
    total.SetPos(0);
    total.SetPrefix(kDefragTotalPrefix);
    view.MessageBar().SetRange(0, 100);
    ClusterNo end = kNoCluster;
    for (int l = 1; l <= m; ++l) {
        end = MoveMessage(device, view, plan, l, buffers);
        total.SetPos(l);
    }
    if (m + 1 < kRecordEntryCount) device.SetMessageRange(m + 1, end, kNoCluster);
    device.update(nullptr, 0);
}

}  // namespace

std::string DefragMessagePrefix(int number) { return "Message # - " + std::to_string(number); }

int normalize_fs(PlayerDevice& device, DefragView& view, bool loaded) {
    if (!loaded) return 0;
    const std::uint32_t clusterBytes = device.Geometry().clusterBytes;
    const ClusterBuffer move = TakeBuffer(clusterBytes);
    if (!move) {
        view.ShowError(kDefragBufferError);
        return 0;
    }
    const ClusterBuffer displaced = TakeBuffer(clusterBytes);
    if (!displaced) {
        view.ShowError(kDefragBuffer2Error);
        return 0;
    }
    std::optional<RingPlan> plan = PlanCompaction(device);
    if (!plan) return 0;
    view.ShowDefragPanel();
    RunMoves(device, view, *plan, {move.get(), displaced.get()});
    view.ShowListPanel();
    return 1;
}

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

struct PassState {
    ClusterNo lastAvailable;
    int pass;
    ClusterBuffer buffer;
    int previous = -1;  // the message that ends at lastAvailable
    bool moved = false;
};

// Moves message entry up to state.lastAvailable and gives it its new range; false when no
// buffer can be had.
bool MoveMessageUp(PlayerDevice& device, DefragView& view, int entry, PassState& state) {
    MessageInfo info;
    info.index = static_cast<std::uint8_t>(entry);
    device.GetMessageInfo(info);
    if (info.buf_length == 0) return false;
    if (!state.buffer) state.buffer = TakeBuffer(std::max(info.buf_length, device.Geometry().clusterBytes));
    if (!state.buffer) return false;
    const ClusterNo end = info.end_cluster;
    Progress& bar = view.MessageBar();
    bar.SetPos(0);
    bar.SetPrefix(DefragMessagePrefix(state.pass));
    bar.SetRange(0, info.start_cluster - end - 1);
    ClusterNo dst = state.lastAvailable;
    while (device.IsBadCluster(dst) && dst > info.start_cluster) --dst;
    const ClusterNo newStart = dst;  // a message must not start on a bad cluster: it would have no chain
    bool restInPlace = false;
    std::int32_t moved = 0;
    for (ClusterNo src = info.start_cluster; src > end; --src) {
        while (device.IsBadCluster(dst) && dst > src) --dst;
        // Once the destination meets the source, the rest already lies where it belongs.
        if ((restInPlace = dst == src)) break;
        if (device.IsBadCluster(src)) continue;
        device.MoveCluster(src, dst--, state.buffer.get());
        bar.SetPos(moved++);
    }
    if (moved == 0 && !restInPlace) return true;  // no sound to move: it stays where it is
    // The range ends below the last cluster written, bad ones skipped included, so that none
    // of the moved sound falls outside it; the message before it reaches down to its start.
    const ClusterNo newEnd = restInPlace ? end : dst;
    if (state.previous > 0 && newStart != state.lastAvailable)
        device.SetMessageRange(state.previous, device.Records().Entry(state.previous).StartCluster(), newStart);
    device.SetMessageRange(entry, newStart, newEnd);
    state.lastAvailable = newEnd;
    state.previous = entry;
    state.moved = true;
    return true;
}

void RepairFreeSlot(PlayerDevice& device) {
    if (const std::optional<MessageRange> slot = FreeSlotRepair(device.Records()))
        device.SetMessageRange(slot->index, slot->start, slot->end);
}

}  // namespace

int Normalize_fs2(PlayerDevice& device, DefragView& view, bool loaded, bool messageMode) {
    if (!loaded || !messageMode) return 0;
    const RecordDirectory& records = device.Records();
    if (records.Entry(0).Valid() != kRecordHeader) return 0;
    const int v = CountMessages(records);
    if (v == 0) return 0;
    if (!AllMessagesPlain(records)) {
        // Lengths of wrapping or ring-filling ranges are not start - end; moving the plain
        // messages around them could overwrite their sound at the ring's top.
        normalize_fs(device, view, loaded);
        view.RefreshList();
        return 0;
    }
    view.ShowDefragPanel();
    Progress& total = view.TotalBar();
    total.SetRange(0, v);
    total.SetPos(0);
    total.SetPrefix(kDefragTotalPrefix);
    PassState state{records.RingTop(), 0, nullptr};
    int result = 0;
    for (; state.pass < v; ++state.pass) {
        const int entry = NearestMessage(records, state.lastAvailable);
        if (entry < 0) break;
        if (records.Entry(entry).StartCluster() == state.lastAvailable) {
            state.lastAvailable = records.Entry(entry).EndCluster();
            state.previous = entry;
        } else if (!MoveMessageUp(device, view, entry, state)) {
            result = -1;
            break;
        }
        total.SetPos(state.pass + 1);
    }
    // The player records its next message at the free slot's start: it must follow the
    // last message where it now ends.
    if (state.moved) RepairFreeSlot(device);
    view.RefreshList();
    view.ShowListPanel();
    return result;
}

}  // namespace zunova
