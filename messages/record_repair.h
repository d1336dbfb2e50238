#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messages/defrag.h"
#include "volume/volume.h"

namespace zunova {

// Refusals of RepairRecordSystem; nothing is written in these cases.
inline constexpr int kRepairNoVolume = -1;  // the song volume itself is not valid: only formatting helps
inline constexpr int kRepairNoHeader = -2;  // the songs leave no room for a ring of messages

// A kept message whose entry leaves out clusters its chain ran through above its start: the
// repair keeps the message as its entry says, and those clusters are erased with the rest of
// the ring.
struct ShortenedMessage {
    int slot = 0;                // its entry after the repair
    std::uint32_t clusters = 0;  // clusters of sound left out
    std::uint32_t bytes = 0;

    bool operator==(const ShortenedMessage&) const = default;
};

struct RecordRepair {
    int status = 0;   // 0 repaired, or a refusal above
    int kept = 0;     // messages kept with their sound (the shortened ones included)
    int dropped = 0;  // message entries left out: range outside the ring, overlap or chain linked elsewhere
    std::vector<ShortenedMessage> shortened;  // in slot order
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
// "Record system repaired with a new header: ..." when the header was written afresh, and the
// shortened messages after the counts: "..., 1 dropped, 1 shortened: slot 2 lost 1 cluster
// (4096 bytes) of sound."
std::string RepairReport(const RecordRepair& repair);

}  // namespace zunova
