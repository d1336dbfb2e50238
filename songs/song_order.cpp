/*
 * Turns a drag in the song list into a directory reorder: DropRowTarget gives the index the
 * dragged entry ends at, and MoveSongEntry moves its bytes there by rotating whole entries.
 */
#include "songs/song_order.h"

#include "volume/song_entry.h"

#include <algorithm>

namespace zunova {

int DropRowTarget(int dragRow, int dropRow, int rowCount) {
    if (dropRow == -1) dropRow = rowCount;
    // Dragging row 1 onto row 4 gives 3: with row 1 taken out, old row 4 sits at index 3.
    if (dragRow < dropRow) --dropRow;
    return dropRow;
}

int MoveSongEntry(std::span<std::uint8_t> directory, int from, int to) {
    if (directory.size() % SongEntry::kSize != 0) return -1;
    const auto count = static_cast<std::ptrdiff_t>(directory.size() / SongEntry::kSize);
    if (from < 0 || to < 0 || from >= count || to >= count) return -1;
    const auto entry = [&directory](std::ptrdiff_t i) {
        return directory.begin() + i * static_cast<std::ptrdiff_t>(SongEntry::kSize);
    };
    // A left rotation by one entry puts entry from at to and lifts those between up one place.
    if (from < to) std::rotate(entry(from), entry(from + 1), entry(to + 1));
    if (to < from) std::rotate(entry(to), entry(from), entry(from + 1));
    return 0;
}

}  // namespace zunova
