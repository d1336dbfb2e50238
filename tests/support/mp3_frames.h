#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zunova::testing {

// What a walk over every frame of a stream found.
struct StreamFrames {
    int count = 0;
    bool allMpeg1Layer3At44100 = true;
    std::vector<int> bitrates;  // each one found, in order of first appearance
    std::size_t end = 0;        // where the last whole frame ends
};

// Walks the frames of bytes header by header from the first byte, as a decoder that trusts
// nothing but the headers would.
StreamFrames WalkFrames(const std::vector<std::uint8_t>& bytes);

// A sound file of seconds at rate whose channels each hold a 1 kHz tone of peak amplitude
// (0: silence), written by libsndfile in format; positions, when given, are the channel map
// its header names. Throws when it cannot be written.
void WriteTones(const std::string& path, int format, int rate, double seconds, const std::vector<double>& amplitudes,
                const std::vector<int>& positions = {});

// The peak level of each channel of a sound file between from and to seconds, taken as
// sqrt(2) times its root mean square, so that a sine of amplitude a reads a; empty when
// libsndfile cannot read the file.
std::vector<double> ChannelLevels(const std::string& path, double from, double to);

}  // namespace zunova::testing
