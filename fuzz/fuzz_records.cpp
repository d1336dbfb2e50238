// The record directory on arbitrary tables: load, message walks, the song-area limit, the
// chain rebuild in both allocation tables, list positions, the free-slot repair and the
// table part of a deletion, and the load that judges gaps between messages by the tables.
//
// Input: 3072 bytes of record directory (short inputs are padded with erased bytes), then
// one byte choosing the tables' kind and size, then 16-bit entries laid into the first
// allocation table from cluster 0 (a copy goes into the second).
#include "volume/fat_table.h"
#include "volume/message_chains.h"
#include "volume/record_directory.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

using namespace zunova;

// Entry counts and cluster sizes of the volume geometries the capacity classes give.
struct TableShape {
    std::uint32_t entries;
    int fatBits;
    std::uint32_t clusterBytes;
};
constexpr std::array<TableShape, 8> kShapes{{
    {248, 12, 4096},
    {504, 12, 4096},
    {1016, 12, 4096},
    {2036, 12, 8192},
    {4082, 12, 8192},
    {4084, 16, 16384},
    {8172, 16, 16384},
    {16340, 16, 8192},
}};

// A walk may not take more steps than a ring can hold clusters.
constexpr std::uint32_t kLongestWalk = 65536;

void Check(bool holds) {
    if (!holds) std::abort();
}

void WalkEveryMessage(const RecordDirectory& records, std::uint32_t clusterBytes) {
    for (int i = 0; i < records.Count(); ++i) {
        MessageInfo info;
        info.index = static_cast<std::uint8_t>(i);
        info.cluster_size = clusterBytes;
        Check(records.GetMessageInfo(info) == 0);
        std::uint32_t steps = 0;
        for (; info.cluster != kNoCluster; records.NextMessageCluster(info)) {
            Check(++steps <= kLongestWalk);
            // Cluster 2 belongs to the player: no message walk may reach it. Cluster 3 lies in
            // a ring whose format found clusters 2 and 3 bad.
            Check(info.cluster > kPlayerCluster);
        }
    }
    MessageInfo beyond;
    beyond.index = static_cast<std::uint8_t>(records.Count());
    Check(records.GetMessageInfo(beyond) == -1);
}

FatTable MakeTable(const TableShape& shape, std::span<const std::uint8_t> links) {
    FatTable table;
    table.Reset(shape.entries, shape.fatBits, shape.clusterBytes);
    for (std::size_t c = 0; c + 1 < links.size() && c / 2 < shape.entries; c += 2)
        table.Set(static_cast<std::uint32_t>(c / 2), static_cast<std::uint16_t>(links[c] | links[c + 1] << 8));
    return table;
}

// Entries a rebuild may not change: everything outside a sound ring, and bad marks.
void CheckRebuildStaysInRing(const RecordDirectory& records, const FatTable& before, const FatTable& after) {
    const RecordEntry& header = records.Entry(0);
    const bool ring = header.Valid() == kRecordHeader && IsRingSound(header.StartCluster(), header.EndCluster());
    for (std::uint32_t c = 0; c < before.EntryCount(); ++c) {
        const bool inRing = ring && c > header.EndCluster() && c <= header.StartCluster() && c >= kFirstSongCluster;
        if (!inRing || before.IsBad(c)) Check(before.Get(c) == after.Get(c));
    }
}

void ListPositions(const RecordDirectory& records) {
    for (int position = -1; position <= records.Count(); ++position) {
        for (int deleted : {0, 1, 5}) {
            const int index = MessageIndexAtListPosition(records, position, deleted);
            // Entry 0 counts too: a table whose header was deleted has a message there, which
            // DeleteMessage refuses.
            Check(index == -1 || (index >= 0 && index < records.Count() && records.Entry(index).Valid() == kMessageValid));
        }
    }
    if (const auto repair = FreeSlotRepair(records)) {
        Check(repair->index > 0 && repair->index < records.Count());
        const std::uint8_t valid = records.Entry(repair->index).Valid();
        Check(valid != kMessageValid && valid != kRecordHeader);
    }
}

// A directory the load takes with the tables to judge its gaps by: its messages, wherever
// they stand in the table, lie inside the ring and share no cluster.
void CheckGapsHoldNoMessage(std::span<const std::uint8_t> table, const FatTable& forward) {
    const ClusterUseOf use = [&forward](ClusterNo c) {
        if (c >= forward.EntryCount()) return ClusterUse::Claimed;
        return forward.Get(c) == 0 || forward.IsBad(c) ? ClusterUse::Free : ClusterUse::Linked;
    };
    RecordDirectory records;
    Check(records.LoadRecords(table, use) == 0);
    if (!records.IsRecordValid() || records.MessagesJoin()) return;
    std::vector<bool> held(kLongestWalk, false);
    for (int i = 1; i < records.Count(); ++i) {
        if (records.Entry(i).Valid() != kMessageValid) continue;
        const std::vector<ClusterNo> clusters = MessageClusters(records, i, kLongestWalk);
        Check(!clusters.empty());
        for (ClusterNo c : clusters) {
            Check(!held[c]);
            held[c] = true;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> table(kRecordDirectoryBytes, kRecordFree);
    std::copy(data, data + std::min(size, kRecordDirectoryBytes), table.begin());
    const std::span<const std::uint8_t> rest =
        size > kRecordDirectoryBytes ? std::span(data + kRecordDirectoryBytes, size - kRecordDirectoryBytes)
                                     : std::span<const std::uint8_t>();
    const TableShape& shape = kShapes[rest.empty() ? 0 : rest[0] % kShapes.size()];

    RecordDirectory records;
    Check(records.LoadRecords(table) == 0);
    Check(records.LoadRecords(std::span(table).first(kRecordDirectoryBytes - 1)) == -1);
    records.IsRecordValid();
    WalkEveryMessage(records, shape.clusterBytes);
    records.SongAreaLimit();
    ListPositions(records);

    FatTable forward = MakeTable(shape, rest.empty() ? rest : rest.subspan(1));
    CheckGapsHoldNoMessage(table, forward);
    FatTable backward = forward;
    const FatTable before = forward;
    RebuildMessageChains(records, forward, backward);
    CheckRebuildStaysInRing(records, before, forward);
    CheckRebuildStaysInRing(records, before, backward);
    NewSongAreaEnd(records, forward);
    for (int i = 0; i < records.Count(); ++i) {
        const std::vector<ClusterNo> clusters = MessageClusters(records, i, forward.EntryCount());
        for (ClusterNo c : clusters) Check(c < forward.EntryCount());
    }
    if (const int index = MessageIndexAtListPosition(records, 0, 0); index > 0) {
        FatTable f = forward;
        FatTable b = backward;
        FreeMessageChains(records, index, f, b);
    }
    return 0;
}
