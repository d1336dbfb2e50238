#pragma once

#include <cstdint>
#include <span>

namespace zunova {

// Where a dragged row goes: a drop row of -1 (below the rows) means the end of the list,
// and a drop below the dragged row counts one less, as the rows close up when it is taken out.
int DropRowTarget(int dragRow, int dropRow, int rowCount);

// Moves the 32-byte entry at index from to index to in a directory image, the entries in
// between closing up; every entry is kept. Returns 0, or -1 when an index lies outside the
// image or the image is not a whole number of entries (nothing is changed then).
int MoveSongEntry(std::span<std::uint8_t> directory, int from, int to);

}  // namespace zunova
