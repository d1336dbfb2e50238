/*
 * Helpers that let the campaigns judge messages and replay the window's steps on them.
 * ExportMessages snapshots the exported bytes of each valid message, keyed by directory entry, and
 * LostOrGarbledMessages compares two such snapshots by content. RepairRefusedRecords and
 * CompactAsAfterDetection replay the repair and the compaction, then report whether the record
 * system ends valid.
 */
#include "message_columns.h"

#include "messages/defrag.h"
#include "messages/message_export.h"
#include "messages/record_repair.h"
#include "player/player_detection.h"
#include "support/scripted_user.h"

#include <algorithm>

namespace zunova::testing {

MessageExports ExportMessages(PlayerDevice& device) {
    MessageExports exports;
    // An invalid record system gives an empty map.
    if (!device.LoadedVolume().Records().IsRecordValid()) return exports;
    for (int i = 1; i < device.LoadedVolume().Records().Count(); ++i) {
        if (device.LoadedVolume().Records().Entry(i).Valid() != kMessageValid) continue;
        std::vector<std::uint8_t> bytes;
        // The callback appends each part and returns true to keep the export going.
        ExportMessage(device.LoadedVolume(), i, [&bytes](std::span<const std::uint8_t> part) {
            bytes.insert(bytes.end(), part.begin(), part.end());
            return true;
        });
        exports[i] = std::move(bytes);
    }
    return exports;
}

// Matching is by bytes, so a message that moved to another entry still counts as kept. Each match
// consumes one copy from after: two identical messages before and one after count one as lost
// unless its entry was removed.
int LostOrGarbledMessages(const MessageExports& before, const MessageExports& after, const std::vector<int>& removed) {
    std::vector<std::vector<std::uint8_t>> left;
    for (const auto& [entry, bytes] : after) left.push_back(bytes);
    int lost = 0;
    for (const auto& [entry, bytes] : before) {
        const auto found = std::find(left.begin(), left.end(), bytes);
        if (found != left.end()) {
            left.erase(found);
            continue;
        }
        if (std::find(removed.begin(), removed.end(), entry) == removed.end()) ++lost;
    }
    return lost;
}

bool RepairRefusedRecords(PlayerDevice& device) {
    QuietDefragView view;
    // A nonzero repair status returns false without detecting again.
    if (RepairRecordSystem(device.LoadedVolume(), view).status != 0) return false;
    return (device.Detect() & kInternalRecordsValid) != 0;
}

bool CompactAsAfterDetection(PlayerDevice& device) {
    QuietDefragView view;
    // Each pass detects first, because compaction changes the records. The loop ends when a pass
    // moves nothing or after kDetectPassLimit passes.
    for (int pass = 0; pass < kDetectPassLimit; ++pass) {
        if ((device.Detect() & kInternalRecordsValid) == 0) return false;
        if (normalize_fs(device.LoadedVolume(), view, true) != kCompactionMoved) break;
    }
    if ((device.Detect() & kInternalRecordsValid) == 0) return false;
    const RecordDirectory& records = device.LoadedVolume().Records();
    // Entry 1 either holds no valid message or must start exactly at the ring's top.
    const bool firstAtTop = records.Entry(1).Valid() != kMessageValid || records.Entry(1).StartCluster() == records.RingTop();
    return records.MessagesJoin() && firstAtTop;
}

}  // namespace zunova::testing
