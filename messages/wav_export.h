#pragma once

#include "volume/record_directory.h"

#include <array>
#include <cstdint>
#include <string>

namespace zunova {

inline constexpr std::size_t kWavHeaderBytes = 46;

using WavHeader = std::array<std::uint8_t, kWavHeaderBytes>;

// Bytes of samples clusterCount whole clusters give, each decoding to decodedClusterBytes (the
// export takes the erased tail of a message's last cluster off this).
std::uint32_t WavDataSize(std::uint32_t clusterCount, std::uint32_t decodedClusterBytes);

// The header of an 8-bit mono WAV file with an 18-byte format chunk, followed by dataSize bytes.
WavHeader BuildWavHeader(std::uint32_t dataSize, std::uint32_t sampleRate = kMessageSampleRate);

// The message window's format line: "9000 Hz 8bit Mono, <data>(<data + 46>)bytes".
std::string MessageFormatLine(std::uint32_t sampleRate, std::uint32_t dataSize);

// The message window's prompt for the message at list position (from 0) in directory entry.
std::string MessagePrompt(int listPosition, int entryIndex);

// The file name offered when saving the message of a directory entry.
std::string ProposedMessageFileName(int entryIndex);

}  // namespace zunova
