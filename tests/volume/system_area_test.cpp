/*
 * Checks the fixed contents and placement of the system area. The mode-table block is compared row
 * by row, and the block addresses must abut up to the end of the configuration data. The
 * skip-frame builder must fill a cluster with whole 417-byte frames and a zero tail. The
 * configuration blob is read as a little-endian byte count followed by register/value pairs; the
 * tests check its opening, its walk over register 0x28 and its closing pairs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "device/configuration_data.h"
#include "device/system_area.h"
#include "volume/map_blocks.h"

namespace zunova {
namespace {

using Pair = std::pair<std::uint8_t, std::uint8_t>;

// Copies length bytes from offset; the caller keeps offset plus length within the span, because
// nothing here checks the range.
std::vector<std::uint8_t> Slice(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t length) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(offset + length)};
}

// The block is 208 bytes. Five 16-byte rows at offsets 0 to 64 are compared, the row at 48 being
// all zero, and every byte from 80 to 207 must be zero.
TEST(ModeTableBlock, HoldsFourRowsAndZerosElsewhere) {
    const ModeTableBlock block;
    const auto bytes = block.Bytes();
    ASSERT_EQ(bytes.size(), 208u);
    const std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> rows{
        {0, {0xAA, 0x01, 0x43, 0x77, 0x1F, 0x7D, 0x70, 0x01, 0x08, 0x08, 0x08, 0, 0, 0, 0, 0}},
        {16, {0xAA, 0x02, 0x43, 0x77, 0x45, 0x28, 0x3D, 0x00, 0x0B, 0x09, 0x08, 0, 0, 0, 0, 0}},
        {32, {0xAA, 0x04, 0x43, 0x77, 0x45, 0x28, 0x70, 0x01, 0x0B, 0x09, 0x09, 0, 0, 0, 0, 0}},
        {48, std::vector<std::uint8_t>(16, 0)},
        {64, {0xAA, 0x00, 0x43, 0x77, 0x1F, 0x7D, 0x78, 0x00, 0x0B, 0x09, 0x08, 0, 0, 0, 0, 0}}};
    for (const auto& [offset, row] : rows) EXPECT_EQ(Slice(bytes, offset, 16), row) << offset;
    EXPECT_TRUE(std::all_of(bytes.begin() + 80, bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(SystemArea, BlocksAndConfigurationFitTheirPlaces) {
    // Each block must end where the next begins. The configuration data is the last piece, and its
    // final byte must land on address 4874.
    EXPECT_EQ(kVolumeMapBlockAddress + VolumeMapBlock::kSize, 547u);  // 547 to 559 stay erased
    EXPECT_EQ(kModeTableBlockAddress + ModeTableBlock::kSize, kPlayerMapBlockAddress);
    EXPECT_EQ(kPlayerMapBlockAddress + PlayerMapBlock::kSize, kConfigurationAddress);
    EXPECT_EQ(kConfigurationAddress + ConfigurationData().size() - 1, 4874u);
}

// One cluster size, the number of whole 417-byte frames that fit into it, and the bytes left over
// for the zero tail.
struct SkipRow {
    std::uint32_t clusterBytes;
    std::size_t frames;
    std::size_t zeroTail;
};

class SkipFrame : public ::testing::TestWithParam<SkipRow> {};

// Each frame is 36 fixed bytes followed by 381 bytes of 0xFF. The 0xCC fill shows that
// FillSkipFrame writes every byte, and BuildSkipFrame must give the same bytes.
TEST_P(SkipFrame, FillsTheClusterWithWholeFramesAndAZeroTail) {
    const SkipRow& row = GetParam();
    std::vector<std::uint8_t> cluster(row.clusterBytes, 0xCC);
    FillSkipFrame(cluster);
    const std::vector<std::uint8_t> frameStart{0xFF, 0xFB, 0x90, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00,
                                               0x4B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x60,
                                               0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x00,
                                               0x00, 0x00, 0x00, 0x00, 0x25, 0x80, 0x00, 0x00, 0x00};
    for (std::size_t f = 0; f < row.frames; ++f) {
        const std::size_t at = f * 417;
        ASSERT_EQ(Slice(cluster, at, 36), frameStart) << f;
        ASSERT_TRUE(std::all_of(cluster.begin() + static_cast<std::ptrdiff_t>(at + 36),
                                cluster.begin() + static_cast<std::ptrdiff_t>(at + 417),
                                [](std::uint8_t b) { return b == 0xFF; }))
            << f;
    }
    const std::size_t tail = row.frames * 417;
    EXPECT_EQ(cluster.size() - tail, row.zeroTail);
    EXPECT_TRUE(std::all_of(cluster.begin() + static_cast<std::ptrdiff_t>(tail), cluster.end(),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(BuildSkipFrame(row.clusterBytes), cluster);
}

// 16384 = 39 × 417 + 121, 8192 = 19 × 417 + 269 and 4096 = 9 × 417 + 343. A 417-byte cluster holds
// exactly one frame, and a 416-byte one is all tail.
INSTANTIATE_TEST_SUITE_P(ClusterSizes, SkipFrame,
                         ::testing::Values(SkipRow{16384, 39, 121}, SkipRow{8192, 19, 269},
                                           SkipRow{4096, 9, 343}, SkipRow{417, 1, 0}, SkipRow{416, 0, 416}));

class ConfigurationBlob : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts at byte 2 to skip the count. The i + 1 < size bound drops an odd trailing byte
        // instead of reading past the end.
        for (std::size_t i = 2; i + 1 < data.size(); i += 2) pairs.emplace_back(data[i], data[i + 1]);
    }
    std::span<const std::uint8_t> data = ConfigurationData();
    std::vector<Pair> pairs;
};

TEST_F(ConfigurationBlob, CountsItsBytesAndHolds2021Pairs) {
    ASSERT_EQ(data.size(), 4044u);
    // The count, 4042, covers the bytes after itself, and 4042 / 2 gives the 2021 pairs.
    EXPECT_EQ(data[0] | (data[1] << 8), 4042);
    EXPECT_EQ(pairs.size(), 2021u);
}

TEST_F(ConfigurationBlob, OpensTheTableAndClearsTheDataRegisters) {
    const std::vector<Pair> opening{{0x3A, 0x01}, {0x2A, 0x04}, {0x28, 0x00}, {0x29, 0x00},
                                    {0x20, 0x00}, {0x21, 0x00}, {0x22, 0x00}, {0x23, 0x00},
                                    {0x24, 0x00}, {0x25, 0x00}, {0x26, 0x00}, {0x27, 0x00}};
    EXPECT_EQ(std::vector<Pair>(pairs.begin(), pairs.begin() + 12), opening);
}

TEST_F(ConfigurationBlob, WalksRegister28With512WritesAndOnlyDataInBetween) {
    std::vector<std::size_t> walk;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (pairs[i].first == 0x28) walk.push_back(i);
    ASSERT_EQ(walk.size(), 512u);
    // The values run 0 to 255 twice, so n & 0xFF gives the expected low address byte.
    for (std::size_t n = 0; n < walk.size(); ++n) EXPECT_EQ(pairs[walk[n]].second, n & 0xFF) << n;
    // Between the writes of 0x28 only the data registers change, apart from the address's
    // high byte in 0x29: cleared with the first entry, set once when the walk passes 255.
    std::vector<Pair> bankSwitches;
    // Starts two pairs after the first write of 0x28 because the pair right after it is the 0x29
    // clear, which is checked on its own below.
    for (std::size_t i = walk.front() + 2; i < walk.back(); ++i) {
        const auto [reg, value] = pairs[i];
        if (reg == 0x28) continue;
        if (reg == 0x29)
            bankSwitches.push_back(pairs[i]);
        else
            EXPECT_TRUE(reg >= 0x20 && reg <= 0x27) << i;
    }
    EXPECT_EQ(pairs[walk.front() + 1], Pair(0x29, 0x00));
    EXPECT_EQ(bankSwitches, (std::vector<Pair>{{0x29, 0x01}}));
}

TEST_F(ConfigurationBlob, EndsWithTheModeZeroParametersAndTheStart) {
    const std::vector<Pair> ending{{0x77, 0x1F}, {0x78, 0x7D}, {0x79, 0x78}, {0x7A, 0x00},
                                   {0x7B, 0x0B}, {0x7C, 0x09}, {0x7D, 0x08}, {0x46, 0xFF},
                                   {0x47, 0x0C}, {0x48, 0xFF}, {0x49, 0x0C}, {0x72, 0x01}};
    EXPECT_EQ(std::vector<Pair>(pairs.end() - 12, pairs.end()), ending);
    // Registers 0x77 to 0x7D take the seven parameters of the mode 0 row.
    const auto modeZero = Slice(ModeTableBlock{}.Bytes(), 64 + 4, 7);
    for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(pairs[pairs.size() - 12 + k].second, modeZero[k]);
}

}  // namespace
}  // namespace zunova
