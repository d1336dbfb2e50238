#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zunova::testing {

// What a synthesized MPEG audio file holds, front to back: an optional ID3 version 2 tag whose
// body carries a frame sync of another bitrate, optional leading bytes, frames, an optional
// ID3 version 1 tag. Frame bodies and tag bodies are filled with 0xCC.
struct Mp3Recipe {
    bool mpeg1 = true;             // version bit of the header
    bool mpeg25 = false;           // with mpeg1 false: the sync of MPEG-2.5, whose version bits are 00
    int layer = 3;                 // 1 to 3; 0 writes the reserved layer bits
    int bitrateIndex = 9;          // MPEG-1 layer III: 128 kbps
    int frameCount = 3;
    std::size_t frameBytes = 418;  // header included
    std::vector<std::uint8_t> leading{};

    bool id3v1 = false;
    std::size_t id3v2BodyBytes = 0;        // 0: no ID3 version 2 tag
    bool id3v2Footer = false;
    std::uint32_t id3v2DeclaredExtra = 0;  // added to the size the tag header declares
};

// The false frame sync placed inside every ID3 version 2 body: MPEG-1 layer III at 40 kbps.
inline constexpr int kFalseSyncKbps = 40;

// The four header bytes of the recipe's frames.
std::vector<std::uint8_t> FrameHeader(const Mp3Recipe& recipe);

std::vector<std::uint8_t> SynthesizeMp3(const Mp3Recipe& recipe);

// Writes bytes to a file, replacing it; throws when it cannot.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace zunova::testing
