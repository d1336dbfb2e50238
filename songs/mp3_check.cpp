#include "songs/mp3_check.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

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

// Up to count bytes of the file from offset; fewer where it ends.
std::vector<std::uint8_t> ReadAt(std::ifstream& file, std::uint64_t offset, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    file.clear();
    return bytes;
}

// Bytes taken by the ID3 version 2 tag that bytes begin with, 0 when they do not begin with one.
std::uint64_t Id3v2TagBytes(std::span<const std::uint8_t> h) {
    if (h.size() < kId3v2HeaderBytes || h[0] != 'I' || h[1] != 'D' || h[2] != '3') return 0;
    if (h[3] == 0xFF || h[4] == 0xFF) return 0;
    std::uint64_t size = 0;
    for (std::size_t i = kId3v2SizeOffset; i < kId3v2HeaderBytes; ++i) {
        if (h[i] & 0x80) return 0;  // not syncsafe: not a tag header
        size = size << 7 | h[i];
    }
    const bool footer = h[kId3v2FlagsOffset] & kId3v2FooterFlag;
    return kId3v2HeaderBytes + size + (footer ? kId3v2HeaderBytes : 0);
}

bool HasText(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
    if (bytes.size() < at + text.size()) return false;
    return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char t, std::uint8_t b) { return static_cast<std::uint8_t>(t) == b; });
}

// kMp3SoundFile or kMp3OtherFormat when the first bytes are a container's signature, 0 otherwise.
// Frame syncs turn up by chance in any compressed data, so a container is recognised first.
int ContainerKind(std::span<const std::uint8_t> head) {
    const bool riff = HasText(head, 0, "RIFF");
    if ((riff && HasText(head, 8, "WAVE")) || HasText(head, 0, "RIFX") || HasText(head, 0, "RF64") ||
        (HasText(head, 0, "FORM") && (HasText(head, 8, "AIFF") || HasText(head, 8, "AIFC"))) ||
        HasText(head, 0, "fLaC") || HasText(head, 0, "OggS") || HasText(head, 0, ".snd") || HasText(head, 0, "caff"))
        return kMp3SoundFile;
    constexpr std::string_view kMatroska("\x1A\x45\xDF\xA3");
    constexpr std::string_view kAsf("\x30\x26\xB2\x75");
    if (HasText(head, 4, "ftyp") || HasText(head, 0, kMatroska) || HasText(head, 0, kAsf) ||
        (riff && HasText(head, 8, "AVI ")))
        return kMp3OtherFormat;
    return 0;
}

// The fields of a 4-byte MPEG audio frame header that the bitrate walk needs.
struct FrameHeader {
    int versionBit = 0;
    int layer = 0;
    int bitrateKbps = 0;
    int sampleRate = 0;
    bool mono = false;
    std::size_t bytes = 0;  // the whole frame; 0 for free format
};

std::optional<FrameHeader> ParseFrameHeader(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (bytes.size() < at + 4 || bytes[at] != 0xFF || (bytes[at + 1] & 0xF0) != 0xF0) return std::nullopt;
    FrameHeader h;
    h.versionBit = (bytes[at + 1] >> 3) & 1;
    const int layerBits = (bytes[at + 1] >> 1) & 3;
    if (layerBits == 0) return std::nullopt;
    h.layer = 4 - layerBits;
    h.bitrateKbps = MpegBitrateKbps(h.versionBit, h.layer, bytes[at + 2] >> 4);
    constexpr std::array<int, 3> kMpeg1Rates{44100, 48000, 32000};
    const int rateIndex = (bytes[at + 2] >> 2) & 3;
    if (h.bitrateKbps == kInvalidBitrate || rateIndex == 3) return std::nullopt;
    h.sampleRate = kMpeg1Rates[static_cast<std::size_t>(rateIndex)] / (h.versionBit != 0 ? 1 : 2);
    const int padding = (bytes[at + 2] >> 1) & 1;
    h.mono = (bytes[at + 3] >> 6) == 3;
    const int perSecond = h.bitrateKbps * 1000;
    if (h.layer == 1) h.bytes = static_cast<std::size_t>((12 * perSecond / h.sampleRate + padding) * 4);
    else if (h.layer == 3 && h.versionBit == 0) h.bytes = static_cast<std::size_t>(72 * perSecond / h.sampleRate + padding);
    else h.bytes = static_cast<std::size_t>(144 * perSecond / h.sampleRate + padding);
    if (h.bitrateKbps == 0) h.bytes = 0;
    return h;
}

// A frame header with the 11-bit sync of every MPEG version: 1, 2 and 2.5 (version bits 11,
// 10 and 00; 01 is reserved). nullopt for anything a decoder would not take.
struct AnyVersionHeader {
    bool mpeg25 = false;
    int sampleRate = 0;
    std::size_t bytes = 0;  // the whole frame
};

std::optional<AnyVersionHeader> ParseAnyVersionHeader(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (bytes.size() < at + 4 || bytes[at] != 0xFF || (bytes[at + 1] & 0xE0) != 0xE0) return std::nullopt;
    const int versionBits = (bytes[at + 1] >> 3) & 3;
    const int layerBits = (bytes[at + 1] >> 1) & 3;
    const int rateIndex = (bytes[at + 2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || rateIndex == 3) return std::nullopt;
    const int layer = 4 - layerBits;
    // MPEG-2.5 takes MPEG-2's bitrates at a quarter of MPEG-1's sample rates.
    const int kbps = MpegBitrateKbps(versionBits == 3 ? 1 : 0, layer, bytes[at + 2] >> 4);
    if (kbps <= 0) return std::nullopt;  // free format has no length to step by
    constexpr std::array<int, 3> kMpeg1Rates{44100, 48000, 32000};
    const int divisor = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 4;
    AnyVersionHeader h{versionBits == 0, kMpeg1Rates[static_cast<std::size_t>(rateIndex)] / divisor};
    const int padding = (bytes[at + 2] >> 1) & 1;
    const int perSecond = kbps * 1000;
    if (layer == 1) h.bytes = static_cast<std::size_t>((12 * perSecond / h.sampleRate + padding) * 4);
    else if (layer == 3 && versionBits != 3) h.bytes = static_cast<std::size_t>(72 * perSecond / h.sampleRate + padding);
    else h.bytes = static_cast<std::size_t>(144 * perSecond / h.sampleRate + padding);
    return h;
}

// How much of a stream the MPEG-2.5 test looks at for its first two frames.
constexpr std::size_t kFirstFramesBytes = 64 * 1024;

// Whether the frame at at carries a Xing, Info or VBRI header: Xing and Info follow the side
// information, VBRI always stands 32 bytes after the header.
bool HasBitrateHeader(std::span<const std::uint8_t> bytes, std::size_t at, const FrameHeader& h) {
    const std::size_t sideInfo = h.versionBit != 0 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
    return HasText(bytes, at + 4 + sideInfo, "Xing") || HasText(bytes, at + 4 + sideInfo, "Info") ||
           HasText(bytes, at + 4 + 32, "VBRI");
}

// How much of the stream after its first frame the variable-bitrate test looks at: some
// seconds of frames, enough for an encoder's bitrate to move.
constexpr std::size_t kBitrateWalkBytes = 256 * 1024;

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

std::uint64_t LeadingId3v2Bytes(std::span<const std::uint8_t> bytes) {
    std::uint64_t offset = 0;
    while (offset < bytes.size()) {
        const std::uint64_t tag = Id3v2TagBytes(bytes.subspan(static_cast<std::size_t>(offset)));
        if (tag == 0) break;
        offset += tag;
    }
    return offset;
}

bool BeginsWithMpeg25Frames(std::span<const std::uint8_t> bytes) {
    for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
        const std::optional<AnyVersionHeader> first = ParseAnyVersionHeader(bytes, at);
        if (!first) continue;
        // A sync that turns up by chance in a tag or in data is rarely followed by another
        // header exactly one frame further on.
        const std::optional<AnyVersionHeader> next = ParseAnyVersionHeader(bytes, at + first->bytes);
        if (next && next->mpeg25 == first->mpeg25 && next->sampleRate == first->sampleRate) return first->mpeg25;
    }
    return false;
}

bool IsVariableBitrateStream(std::span<const std::uint8_t> bytes) {
    const std::uint64_t tags = LeadingId3v2Bytes(bytes);
    std::size_t at = 0;
    for (at = static_cast<std::size_t>(std::min<std::uint64_t>(tags, bytes.size())); at + 1 < bytes.size(); ++at) {
        if (bytes[at] == 0xFF && (bytes[at + 1] & 0xF0) == 0xF0) break;
    }
    const std::optional<FrameHeader> first = ParseFrameHeader(bytes, at);
    if (!first || first->bytes == 0 || !HasBitrateHeader(bytes, at, *first)) return false;
    for (at += first->bytes;;) {
        const std::optional<FrameHeader> next = ParseFrameHeader(bytes, at);
        if (!next || next->bytes == 0 || next->layer != first->layer || next->sampleRate != first->sampleRate)
            return false;  // the end of what is seen, or of the stream
        if (next->bitrateKbps != first->bitrateKbps) return true;
        at += next->bytes;
    }
}

int CheckMp3File(const std::filesystem::path& path, SongState& state) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return kMp3CannotOpen;
    std::ifstream file(path, std::ios::binary);
    if (!file) return kMp3CannotOpen;
    const std::uint64_t length = FileLength(file);
    if (const int kind = ContainerKind(ReadAt(file, 0, 12)); kind != 0) return kind;
    // Taggers that add a tag in front of an old one leave both; each is stepped over.
    std::uint64_t tagBytes = 0;
    while (const std::uint64_t tag = Id3v2TagBytes(ReadAt(file, tagBytes, kId3v2HeaderBytes))) {
        tagBytes += tag;
        if (tagBytes >= length) return kMp3NoFrameHeader;
    }
    if (BeginsWithMpeg25Frames(ReadAt(file, tagBytes, kFirstFramesBytes))) return kMp3Mpeg25;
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
    const std::uint64_t frameAt = static_cast<std::uint64_t>(file.tellg()) - 3;
    state.m_bVariableBitrate = IsVariableBitrateStream(ReadAt(file, frameAt, kBitrateWalkBytes));
    return ReadId3v1Tag(file, length, state);
}

}  // namespace zunova
