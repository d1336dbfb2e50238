#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zunova::emulator {

// The player records at this rate, 8-bit unsigned mono.
inline constexpr std::uint32_t kRecordSampleRate = 9000;

// Samples one 512-byte block of sound mode 1 holds: a whole sample, then two differences a byte.
inline constexpr std::uint32_t kSamplesPerBlock = 1023;
inline constexpr std::uint32_t kSoundBlockBytes = 512;

// Stores samples in sound mode 1 (4-bit differences, steps of at most 7, each 512-byte block
// starting with a whole sample); the encoder follows the decoded value, so errors never add
// up. samples.size() must be a whole number of blocks' samples; returns the stored bytes.
std::vector<std::uint8_t> EncodeDifferences(std::span<const std::uint8_t> samples);

// A WAV file's sound as the player's recording input takes it.
struct PcmSound {
    std::uint32_t rate = 0;
    std::vector<std::uint8_t> samples;  // 8-bit unsigned mono at rate
};

// Reads a RIFF WAVE file of uncompressed 8- or 16-bit samples, mono or stereo, mixing the
// channels; nullopt and *problem set for anything else. A data chunk longer than the file
// (as streaming writers leave it) is taken as far as the file goes.
std::optional<PcmSound> ReadWav(std::span<const std::uint8_t> file, std::string* problem);

// The sound at kRecordSampleRate: averaged over each output sample's span when the input is
// faster, interpolated between neighbours when it is slower.
std::vector<std::uint8_t> ResampleForRecording(const PcmSound& sound);

// A tone of seconds at kRecordSampleRate, quiet enough that sound mode 1 keeps it exactly.
std::vector<std::uint8_t> TestTone(std::uint32_t seconds);

}  // namespace zunova::emulator
