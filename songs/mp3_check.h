#pragma once

#include "songs/song_state.h"

#include <cstdint>
#include <filesystem>

namespace zunova {

// Results of CheckMp3File.
inline constexpr int kMp3Tagged = 1;          // MPEG audio with an ID3 version 1 tag at the end
inline constexpr int kMp3Untagged = 0;        // MPEG audio without a tag (or the tag could not be read)
inline constexpr int kMp3CannotOpen = -1;
inline constexpr int kMp3NoFrameHeader = -2;  // the file ends before a frame header is complete
inline constexpr int kMp3BadBitrate = -4;     // bitrate index 15
inline constexpr int kMp3ReservedLayer = -5;

inline constexpr int kInvalidBitrate = -1;

// Bitrate in kbps for a header's version bit (1 MPEG-1, 0 MPEG-2), layer (1 to 3) and
// 4-bit bitrate index: 0 for free format, kInvalidBitrate for index 15 or a layer out of range.
int MpegBitrateKbps(int versionBit, int layer, int bitrateIndex);

// Finds the bitrate of the first MPEG audio frame header of a file and looks for an ID3
// version 1 tag at its end. Returns one of the kMp3 results. Sets state.m_nBitrateKbps once
// a header's bitrate is known and state.m_abTag once the last 128 bytes are read. A leading
// ID3 version 2 tag is stepped over before the search for the frame sync.
int CheckMp3File(const std::filesystem::path& path, SongState& state);

}  // namespace zunova
