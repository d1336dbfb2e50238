#pragma once

#include "songs/song_state.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace zunova {

// Results of CheckMp3File.
inline constexpr int kMp3Tagged = 1;          // MPEG audio with an ID3 version 1 tag at the end
inline constexpr int kMp3Untagged = 0;        // MPEG audio without a tag (or the tag could not be read)
inline constexpr int kMp3CannotOpen = -1;
inline constexpr int kMp3NoFrameHeader = -2;  // the file ends before a frame header is complete
inline constexpr int kMp3BadBitrate = -4;     // bitrate index 15
inline constexpr int kMp3ReservedLayer = -5;
// The header names another format before any frame search: a sound file of a kind the
// converter reads (WAV, FLAC, Ogg, AIFF, ...), or a container it does not (MP4/M4A, Matroska,
// ASF, AVI, AAC in ADTS frames).
inline constexpr int kMp3SoundFile = -6;
inline constexpr int kMp3OtherFormat = -7;
// MPEG audio whose frames are MPEG-2.5 (8, 11.025 and 12 kHz): their sync has only 11 bits set,
// which the player's frame search (0xFF, then a byte of at least 0xF0) never finds, so it
// cannot time the song. Told before any frame search.
inline constexpr int kMp3Mpeg25 = -8;

inline constexpr int kInvalidBitrate = -1;

// Bitrate in kbps for a header's version bit (1 MPEG-1, 0 MPEG-2), layer (1 to 3) and
// 4-bit bitrate index: 0 for free format, kInvalidBitrate for index 15 or a layer out of range.
int MpegBitrateKbps(int versionBit, int layer, int bitrateIndex);

// Finds the bitrate of the first MPEG audio frame header of a file and looks for an ID3
// version 1 tag at its end. Returns one of the kMp3 results. Sets state.m_nBitrateKbps once
// a header's bitrate is known, state.m_bVariableBitrate with it, and state.m_abTag once the
// last 128 bytes are read. What the first bytes hold decides before any frame search: a
// file that begins like a sound or video container is that, whatever its name. Leading ID3
// version 2 tags, one or several in a row, are stepped over before the search for the sync;
// a stream whose first two frames in a row are MPEG-2.5 is kMp3Mpeg25.
int CheckMp3File(const std::filesystem::path& path, SongState& state);

// Whether the MPEG audio stream that bytes begin (ID3 version 2 tags first included) is of
// variable bitrate as the player would see it: its first frame carries a Xing, Info or VBRI
// header and the frames that follow within bytes do not all share the first frame's bitrate.
// The player times a song by its first frame, so such a song plays longer or shorter than
// listed. False for anything that is not such a stream.
bool IsVariableBitrateStream(std::span<const std::uint8_t> bytes);

// Whether the first MPEG audio frame of bytes that is followed by another of its kind (both
// headers whole, sound and of one sample rate) is MPEG-2.5. Syncs of 11 bits are looked for,
// as a decoder does. False when bytes hold no two such frames in a row.
bool BeginsWithMpeg25Frames(std::span<const std::uint8_t> bytes);

// Bytes taken by the ID3 version 2 tags at the start of bytes, one after the other; 0 when
// bytes do not start with one. May point past the end of bytes.
std::uint64_t LeadingId3v2Bytes(std::span<const std::uint8_t> bytes);

}  // namespace zunova
