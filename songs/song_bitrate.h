#pragma once

#include "volume/song_entry.h"

namespace zunova {

class Volume;

// Follows the name of a song whose bitrate varies, where the player shows its play time.
inline constexpr const char* kTimedByFirstFrameText = "variable bitrate: the player times it by its first frame";

// Whether the song of entry on the loaded memory is a variable-bitrate MP3 stream, judged by
// the first frames after its ID3 version 2 tags; reads only the clusters that hold them.
bool SongHasVariableBitrate(Volume& volume, const SongEntry& entry);

}  // namespace zunova
