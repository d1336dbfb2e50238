/*
 * Builds fixed contents the player reads: the mode-table block, rows copied at set offsets into
 * zeroed bytes, and skip-frame clusters of repeated silent frames.
 */
#include "device/system_area.h"

#include <algorithm>

namespace zunova {

namespace {

constexpr std::size_t kModeRowBytes = 16;

// Rows at offsets 0, 16, 32 and 64; the row at 48 stays empty.
struct ModeRow {
    std::size_t offset;
    std::array<std::uint8_t, kModeRowBytes> bytes;
};

constexpr std::array<ModeRow, 4> kModeRows{{
    {0, {0xAA, 0x01, 0x43, 0x77, 0x1F, 0x7D, 0x70, 0x01, 0x08, 0x08, 0x08, 0, 0, 0, 0, 0}},
    {16, {0xAA, 0x02, 0x43, 0x77, 0x45, 0x28, 0x3D, 0x00, 0x0B, 0x09, 0x08, 0, 0, 0, 0, 0}},
    {32, {0xAA, 0x04, 0x43, 0x77, 0x45, 0x28, 0x70, 0x01, 0x0B, 0x09, 0x09, 0, 0, 0, 0, 0}},
    {64, {0xAA, 0x00, 0x43, 0x77, 0x1F, 0x7D, 0x78, 0x00, 0x0B, 0x09, 0x08, 0, 0, 0, 0, 0}},
}};

// MPEG-1 Layer III header (no CRC, joint stereo, original) and its side information;
// the rest of each frame is 0xFF.
constexpr std::array<std::uint8_t, 36> kFrameStart{
    0xFF, 0xFB, 0x90, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4B, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x09, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x2C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x25, 0x80, 0x00, 0x00, 0x00};

}  // namespace

ModeTableBlock::ModeTableBlock() {
    // Bytes no row covers, such as those at 48, stay zero.
    for (const ModeRow& row : kModeRows) std::ranges::copy(row.bytes, bytes_.begin() + static_cast<std::ptrdiff_t>(row.offset));
}

void FillSkipFrame(std::span<std::uint8_t> cluster) {
    std::size_t position = 0;
    // Compared as a difference, never past the end: a 16384-byte cluster takes 39 frames, 16263
    // bytes, and 121 trailing zeros.
    for (; cluster.size() - position >= kSkipFrameBytes; position += kSkipFrameBytes) {
        auto frame = cluster.subspan(position, kSkipFrameBytes);
        std::ranges::fill(frame, std::uint8_t{0xFF});
        std::ranges::copy(kFrameStart, frame.begin());
    }
    // When the frames fill the cluster exactly this span is empty.
    std::ranges::fill(cluster.subspan(position), std::uint8_t{0});
}

std::vector<std::uint8_t> BuildSkipFrame(std::uint32_t clusterBytes) {
    // A clusterBytes of 0 gives an empty vector with no frames.
    std::vector<std::uint8_t> cluster(clusterBytes);
    FillSkipFrame(cluster);
    return cluster;
}

}  // namespace zunova
