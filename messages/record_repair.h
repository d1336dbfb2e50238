#pragma once

#include <string>

#include "messages/defrag.h"
#include "volume/volume.h"

namespace zunova {

// Refusals of RepairRecordSystem; nothing is written in these cases.
inline constexpr int kRepairNoVolume = -1;  // the song volume itself is not valid: only formatting helps
inline constexpr int kRepairNoHeader = -2;  // the songs leave no room for a ring of messages

struct RecordRepair {
    int status = 0;   // 0 repaired, or a refusal above
    int kept = 0;     // messages kept with their sound
    int dropped = 0;  // message entries left out: range outside the ring, overlap or chain linked elsewhere
    bool newHeader = false;  // the header was missing or damaged and was written afresh
    // The compaction that joins the kept messages; a refusal (CompactionErrorText) leaves
    // them repaired where they lay.
    CompactionOutcome compaction = kCompactionFinished;
};

// Mends the record system of a loaded memory whose song volume is valid, without touching a
// song: keeps every message whose range lies in the ring, overlaps no message kept before
// it and whose chain the first table holds as its range says or not at all (the player
// records without linking); writes a directory of them
// (walk order from the ring's top) with their chains, compacts them from the top so that
// they join, and erases every other ring cluster. The directory on the flash is read
// again, as the player left it. A missing or damaged header is written afresh: the ring
// from the volume's last cluster down to the songs, in the quality its bytes still tell.
RecordRepair RepairRecordSystem(Volume& volume, DefragView& view);

// What a repair did, for the user: "Record system repaired: 2 messages kept, 1 dropped.",
// "Record system repaired with a new header: ..." when the header was written afresh.
std::string RepairReport(const RecordRepair& repair);

}  // namespace zunova
