#include "songs/mp3_check.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace zunova {

namespace {

using BitrateRow = std::array<int, 16>;
constexpr int X = kInvalidBitrate;

// Rows by layer I, II, III.
constexpr std::array<BitrateRow, 3> kMpeg1Bitrates{{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, X},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, X},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, X},
}};
constexpr BitrateRow kMpeg2LayerIBitrates{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, X};
constexpr BitrateRow kMpeg2LayerIIandIIIBitrates{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, X};

// ID3 version 2 header: "ID3", version (2 bytes), flags, syncsafe size (4 bytes).
constexpr std::size_t kId3v2HeaderBytes = 10;
constexpr std::size_t kId3v2FlagsOffset = 5;
constexpr std::size_t kId3v2SizeOffset = 6;
constexpr std::uint8_t kId3v2FooterFlag = 0x10;
constexpr std::size_t kId3v1Bytes = 128;

std::uint64_t FileLength(std::ifstream& file) {
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    file.seekg(0, std::ios::beg);
    return length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

// Bytes taken by a leading ID3 version 2 tag, 0 when the file does not start with one.
std::uint64_t Id3v2TagBytes(std::ifstream& file) {
    std::array<char, kId3v2HeaderBytes> h{};
    file.read(h.data(), h.size());
    const bool whole = file.gcount() == static_cast<std::streamsize>(h.size());
    file.clear();
    file.seekg(0, std::ios::beg);
    if (!whole || h[0] != 'I' || h[1] != 'D' || h[2] != '3') return 0;
    const auto byte = [&h](std::size_t i) { return static_cast<std::uint8_t>(h[i]); };
    if (byte(3) == 0xFF || byte(4) == 0xFF) return 0;
    std::uint64_t size = 0;
    for (std::size_t i = kId3v2SizeOffset; i < kId3v2HeaderBytes; ++i) {
        if (byte(i) & 0x80) return 0;  // not syncsafe: not a tag header
        size = size << 7 | byte(i);
    }
    const bool footer = byte(kId3v2FlagsOffset) & kId3v2FooterFlag;
    return kId3v2HeaderBytes + size + (footer ? kId3v2HeaderBytes : 0);
}

// Reads up to the second byte of the first frame sync; false when the file ends first.
bool FindFrameSync(std::ifstream& file, std::uint8_t& second) {
    int previous = file.get();
    if (previous == std::ifstream::traits_type::eof()) return false;
    for (int current = file.get(); current != std::ifstream::traits_type::eof(); current = file.get()) {
        if (((previous << 8 | current) & 0xFFF0) == 0xFFF0) {
            second = static_cast<std::uint8_t>(current);
            return true;
        }
        previous = current;
    }
    return false;
}

// Whether the file ends in an ID3 version 1 tag; the last 128 bytes go to the tag buffer.
int ReadId3v1Tag(std::ifstream& file, std::uint64_t length, SongState& state) {
    if (length < kId3v1Bytes) return kMp3Untagged;
    std::array<char, kId3v1Bytes> tag{};
    file.clear();
    file.seekg(static_cast<std::streamoff>(length - kId3v1Bytes), std::ios::beg);
    if (!file.read(tag.data(), tag.size())) return kMp3Untagged;
    std::transform(tag.begin(), tag.end(), state.m_abTag.begin(),
                   [](char c) { return static_cast<std::uint8_t>(c); });
    const bool tagged = tag[0] == 'T' && tag[1] == 'A' && tag[2] == 'G';
    return tagged ? kMp3Tagged : kMp3Untagged;
}

}  // namespace

int MpegBitrateKbps(int versionBit, int layer, int bitrateIndex) {
    if (layer < 1 || layer > 3 || bitrateIndex < 0 || bitrateIndex > 15) return kInvalidBitrate;
    if (versionBit != 0) return kMpeg1Bitrates[layer - 1][bitrateIndex];
    return layer == 1 ? kMpeg2LayerIBitrates[bitrateIndex] : kMpeg2LayerIIandIIIBitrates[bitrateIndex];
}

int CheckMp3File(const std::filesystem::path& path, SongState& state) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return kMp3CannotOpen;
    std::ifstream file(path, std::ios::binary);
    if (!file) return kMp3CannotOpen;
    const std::uint64_t length = FileLength(file);
    const std::uint64_t tagBytes = Id3v2TagBytes(file);
    if (tagBytes >= length && tagBytes > 0) return kMp3NoFrameHeader;
    file.seekg(static_cast<std::streamoff>(tagBytes), std::ios::beg);
    std::uint8_t second = 0;
    if (!FindFrameSync(file, second)) return kMp3NoFrameHeader;
    const int layerBits = (second >> 1) & 3;
    if (layerBits == 0) return kMp3ReservedLayer;
    const int third = file.get();
    if (third == std::ifstream::traits_type::eof()) return kMp3NoFrameHeader;
    const int bitrate = MpegBitrateKbps((second >> 3) & 1, 4 - layerBits, third >> 4);
    if (bitrate == kInvalidBitrate) return kMp3BadBitrate;
    state.m_nBitrateKbps = bitrate;
    return ReadId3v1Tag(file, length, state);
}

}  // namespace zunova
