#pragma once

#include "volume/record_directory.h"

#include <cstdint>
#include <span>

namespace zunova {

// A block of the difference form: one whole sample, then 511 bytes of two differences each.
inline constexpr std::size_t kSoundBlockBytes = 512;
inline constexpr int kLargestSoundStep = 7;
// What an erased flash byte reads as; the player records into erased clusters.
inline constexpr std::uint8_t kErasedSoundByte = 0xFF;

// Results of the sound functions.
inline constexpr int kSoundUnsupportedMode = -1;  // a sound mode other than 0 and 1
inline constexpr int kSoundBadSize = -2;          // buffer or cluster size that does not fit the form
inline constexpr int kSoundBadUnitCode = -3;      // a UnitCode with 2^8 or more units per cluster

// Samples one stored cluster of clusterBytes gives: clusterBytes for mode 0,
// 2 × clusterBytes − clusterBytes ÷ 512 for mode 1, 0 for a mode this program cannot decode.
std::uint32_t DecodedClusterBytes(std::uint32_t clusterBytes, std::uint8_t soundMode);

// Expands one cluster in place: its clusterBytes stored bytes lie at the end of the first
// DecodedClusterBytes bytes of buffer, which then hold the 8-bit samples. Returns 0,
// kSoundUnsupportedMode, or kSoundBadSize when buffer is too short or clusterBytes is not a
// whole number of 512-byte blocks (the buffer is unchanged then).
int ExpandCluster(std::span<std::uint8_t> buffer, std::uint32_t clusterBytes, std::uint8_t soundMode);

// Bytes of a message's last stored cluster of clusterBytes that hold sound by its entry: n − 1
// units, n being the low nibble of byte 19 of totalTime (none for n of 0 or 1, none either
// for a unit code whose low nibble is 8 or more), at most the whole cluster.
std::size_t LastClusterSoundBytes(std::size_t clusterBytes, std::uint8_t unitCode, std::uint32_t totalTime);

// Zeroes the part of a message's last stored cluster that holds no sound: everything behind
// LastClusterSoundBytes. Returns 0, or kSoundBadUnitCode (nothing changed) when the unit
// code's low nibble is 8 or more.
int BlankLastCluster(std::span<std::uint8_t> stored, std::uint8_t unitCode, std::uint32_t totalTime);

// Turns one read cluster into samples as the export writes them: blanks it when it is the
// message's last one in a mode other than 0, then expands it. Same buffer layout and results
// as ExpandCluster and BlankLastCluster.
int DecodeMessageCluster(std::span<std::uint8_t> buffer, std::uint32_t clusterBytes, std::uint8_t soundMode,
                         bool lastCluster, std::uint8_t unitCode, std::uint32_t totalTime);

// Samples of a message's last cluster that lie before its erased tail. The player leaves the
// rest of the cluster behind a recording erased, which is no sound: 0xFF samples in mode 0, a
// ramp in mode 1. Behind the units that hold sound by the entry (LastClusterSoundBytes of
// unitCode and totalTime), mode 0 loses the bytes that are 0xFF up to the cluster's end and
// mode 1 the 512-byte blocks that are 0xFF throughout, since a block decodes only as a whole;
// the units themselves are sound whatever their bytes. stored is the cluster as read from the
// flash, before any blanking. Returns DecodedClusterBytes of the cluster when nothing is
// erased, 0 for a mode this program cannot decode.
std::uint32_t SamplesBeforeErasedTail(std::span<const std::uint8_t> stored, std::uint8_t soundMode,
                                      std::uint8_t unitCode, std::uint32_t totalTime);

// The same two steps on a message's read buffer (info.buffer, cluster_size, sound mode, unit
// code, total_time), called after the walk has moved on: the cluster just read is the last
// one when info.cluster is kNoCluster.
int ExpandCluster(const MessageInfo& info);
int DecodeMessageCluster(const MessageInfo& info);

// The difference form of 8-bit samples, as the player's recorder stores it: each block starts
// with a whole sample, then each step follows the samples by at most 7. samples must hold
// DecodedClusterBytes(stored.size(), 1) values. Returns 0 or kSoundBadSize.
int EncodeCluster(std::span<const std::uint8_t> samples, std::span<std::uint8_t> stored);

}  // namespace zunova
