#pragma once

#include <functional>
#include <span>

#include "messages/defrag.h"
#include "volume/volume.h"

namespace zunova {

// Deletes the messages shown at the given list positions (from 0, in list order, each a
// selected item with text): each one's chains are freed, its clusters erased and its entry
// removed, then the free slot is put back behind the last message and the volume flushed.
// Returns the messages deleted. DeleteMessages is the whole command; this is its first step.
int DeleteSelectedMessages(Volume& volume, std::span<const int> listPositions);

// What the Delete command on messages did.
struct MessageDeletion {
    int deleted = 0;                            // messages deleted
    CompactionOutcome gaps = kCompactionFinished;  // closing the gaps they left (Normalize_fs2)
    bool kept = true;                              // every write-back read back as written
};

// The Delete command on messages of a loaded memory: deletes them (DeleteSelectedMessages),
// then closes the gaps they left in the ring, so that the player records its next message
// behind the last one. written runs between the two, once the deletions are on the flash:
// the window writes its new play list and refreshes its list there.
MessageDeletion DeleteMessages(Volume& volume, std::span<const int> listPositions, DefragView& view,
                               const std::function<void()>& written = {});

}  // namespace zunova
