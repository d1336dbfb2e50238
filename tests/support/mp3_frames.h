#pragma once

#include <algorithm>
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
// nothing but the headers would. Header-only, for the benchmarks too.
inline StreamFrames WalkFrames(const std::vector<std::uint8_t>& bytes) {
    static constexpr int kKbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1};
    StreamFrames found;
    std::size_t at = 0;
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF && (bytes[at + 1] & 0xE0) == 0xE0) {
        const bool mpeg1Layer3 = (bytes[at + 1] & 0x1E) == 0x1A;
        const bool at44100 = (bytes[at + 2] & 0x0C) == 0;
        const int kbps = kKbps[bytes[at + 2] >> 4];
        if (!mpeg1Layer3 || !at44100 || kbps <= 0) {
            found.allMpeg1Layer3At44100 = false;
            break;
        }
        if (std::find(found.bitrates.begin(), found.bitrates.end(), kbps) == found.bitrates.end())
            found.bitrates.push_back(kbps);
        at += static_cast<std::size_t>(144000 * kbps / 44100 + ((bytes[at + 2] >> 1) & 1));
        ++found.count;
        if (at <= bytes.size()) found.end = at;
    }
    return found;
}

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
