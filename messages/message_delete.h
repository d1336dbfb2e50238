#pragma once

#include <span>

#include "volume/volume.h"

namespace zunova {

// Deletes the messages shown at the given list positions (from 0, in list order, each a
// selected item with text): each one's chains are freed, its clusters erased and its entry
// removed, then the free slot is put back behind the last message and the volume flushed.
// The caller then refreshes the list and runs Normalize_fs2. Returns the messages deleted.
int DeleteSelectedMessages(Volume& volume, std::span<const int> listPositions);

}  // namespace zunova
