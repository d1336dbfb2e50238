/*
 * Builds MPEG audio byte streams from an Mp3Recipe and writes them to files. SynthesizeMp3 lays
 * out the version 2 tag, the leading bytes, the frames and the version 1 tag in that order. It
 * takes each frame header from FrameHeader, so a test can rebuild the header it expects to find.
 */
#include "support/mp3_synth.h"

#include <fstream>
#include <stdexcept>

namespace zunova::testing {

namespace {

constexpr std::uint8_t kFill = 0xCC;

void AppendId3v2(const Mp3Recipe& recipe, std::vector<std::uint8_t>& out) {
    // The extra lets a tag claim more than it holds: a 100-byte body with an extra of 20 declares
    // 120.
    const std::uint32_t declared = static_cast<std::uint32_t>(recipe.id3v2BodyBytes) + recipe.id3v2DeclaredExtra;
    const std::uint8_t flags = recipe.id3v2Footer ? 0x10 : 0x00;
    std::vector<std::uint8_t> header{'I', 'D', '3', 4, 0, flags};
    // The size is written as four 7-bit groups, most significant first, with each byte's top bit
    // clear: 300 becomes 0, 0, 2, 44. Only the low 28 bits survive.
    for (int shift = 21; shift >= 0; shift -= 7) header.push_back(static_cast<std::uint8_t>((declared >> shift) & 0x7F));
    out.insert(out.end(), header.begin(), header.end());
    std::vector<std::uint8_t> body(recipe.id3v2BodyBytes, kFill);
    // A picture frame's data is full of patterns like this one.
    const std::vector<std::uint8_t> falseSync{0xFF, 0xFB, 0x20, 0x44};
    // Only a body of at least four bytes gets the false sync, placed at its middle: a 10-byte body
    // holds it at bytes 5 to 8.
    if (body.size() >= falseSync.size()) std::copy(falseSync.begin(), falseSync.end(), body.begin() + body.size() / 2);
    out.insert(out.end(), body.begin(), body.end());
    if (!recipe.id3v2Footer) return;
    // The footer is the header with the identifier reversed, keeping the same version, flags and
    // size.
    header[0] = '3';
    header[1] = 'D';
    header[2] = 'I';
    out.insert(out.end(), header.begin(), header.end());
}

void AppendId3v1(std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> tag(128, kFill);
    tag[0] = 'T';
    tag[1] = 'A';
    tag[2] = 'G';
    out.insert(out.end(), tag.begin(), tag.end());
}

}  // namespace

std::vector<std::uint8_t> FrameHeader(const Mp3Recipe& recipe) {
    // Layer n is written as 4 - n, so layer 3 gives 1 and layer 1 gives 3; layer 0 keeps the
    // reserved 0.
    const int layerBits = recipe.layer == 0 ? 0 : 4 - recipe.layer;
    const auto sync = static_cast<std::uint8_t>(recipe.mpeg25 ? 0xE0 : 0xF0);
    const auto second = static_cast<std::uint8_t>(sync | (recipe.mpeg1 ? 0x08 : 0) | layerBits << 1 | 0x01);
    // The bitrate index fills the upper four bits; the rate and padding bits stay zero.
    const auto third = static_cast<std::uint8_t>(recipe.bitrateIndex << 4);
    return {0xFF, second, third, 0x44};
}

std::vector<std::uint8_t> SynthesizeMp3(const Mp3Recipe& recipe) {
    std::vector<std::uint8_t> out;
    if (recipe.id3v2BodyBytes > 0) AppendId3v2(recipe, out);
    out.insert(out.end(), recipe.leading.begin(), recipe.leading.end());
    const std::vector<std::uint8_t> header = FrameHeader(recipe);
    for (int f = 0; f < recipe.frameCount; ++f) {
        out.insert(out.end(), header.begin(), header.end());
        // frameBytes must be at least the 4 header bytes, or this size_t subtraction wraps.
        out.insert(out.end(), recipe.frameBytes - header.size(), kFill);
    }
    if (recipe.id3v1) AppendId3v1(out);
    return out;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream is checked after the write, so a failure either to open or to write throws.
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace zunova::testing
