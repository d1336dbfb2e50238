/*
 * Checks the play-info arithmetic: the unit table built from bitrate and cluster-size classes, the
 * two class lookups, UnitCode, and ComputePlayInfo, which turns a song's byte size, bitrate and
 * cluster size into units and play time. The test derives its expected unit times itself, from
 * bits per cluster over kilobits per second, which gives milliseconds.
 */
#include "volume/play_info.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zunova {
namespace {

// Packs four decimal digits into nibbles, so 1234 becomes 0x1234; values above 9999 do not fit.
std::uint16_t Bcd4(unsigned value) {
    return static_cast<std::uint16_t>((value / 1000) << 12 | (value / 100 % 10) << 8 | (value / 10 % 10) << 4 |
                                      (value % 10));
}

// The bitrate each class stands for; class 0 is timed as 32 kbps.
constexpr int kClassBitrate[kBitrateClassCount] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

TEST(UnitTable, EveryRowIsTheUnitTimeOfItsBitrateAndClusterSize) {
    ASSERT_EQ(UnitTable().size(), std::size_t{kBitrateClassCount * kClusterClassCount});
    for (int v = 0; v < kBitrateClassCount; ++v) {
        for (int c = 0; c < kClusterClassCount; ++c) {
            const UnitRow row = UnitTable()[v * kClusterClassCount + c];
            const double clusterBits = (4096 << c) * 8.0;
            // A kbps rate is bits per millisecond. A 16384-byte cluster at 128 kbps takes 131072 /
            // 128 = 1024 ms, halved once for a k of 1 to give 512, which the row holds as 0x0512.
            const auto ms = static_cast<unsigned>(std::lround(clusterBits / kClassBitrate[v] / (1 << row.k)));
            EXPECT_EQ(row.unitTime, Bcd4(ms)) << "class " << v << ", cluster class " << c;
            EXPECT_EQ(BitrateClass(kClassBitrate[v]), v);
            EXPECT_EQ(ClusterClass(4096u << c), c);
        }
    }
}

TEST(UnitTable, UnlistedBitratesAndClusterSizesFallToClassZero) {
    // Rates missing from kClassBitrate, and sizes that are not 4096 shifted by a class, both give
    // class 0.
    for (int bitrate : {0, 8, 24, 144, 288, 448}) EXPECT_EQ(BitrateClass(bitrate), 0) << bitrate;
    for (std::uint32_t bytes : {0u, 2048u, 32768u}) EXPECT_EQ(ClusterClass(bytes), 0) << bytes;
}

TEST(UnitCode, HighNibbleFollowsTheUnitCount) {
    EXPECT_EQ(UnitCode(0), 0xF0);
    EXPECT_EQ(UnitCode(1), 0x01);
    EXPECT_EQ(UnitCode(2), 0x22);
    EXPECT_EQ(UnitCode(3), 0x63);
}

struct PlayInfoCase {
    std::uint32_t size;
    int bitrate;
    std::uint32_t clusterBytes;
    SongPlayInfo expected;
};

class ComputePlayInfoCases : public ::testing::TestWithParam<PlayInfoCase> {};

TEST_P(ComputePlayInfoCases, StoresUnitsAndPlayTime) {
    const PlayInfoCase& c = GetParam();
    EXPECT_EQ(ComputePlayInfo(c.size, c.bitrate, c.clusterBytes), c.expected);
}

// Play time is whole seconds, bytes times 8 over bitrate times 1000, truncated: 4000000 bytes at
// 128 gives 250, and 3724999 * 14 at 112 gives 3724.99, stored as 3724.
INSTANTIATE_TEST_SUITE_P(
    Songs, ComputePlayInfoCases,
    ::testing::Values(
        PlayInfoCase{4000000, 128, 16384, {1, 0x0512, 250, 0x00000410, 0x01}},
        PlayInfoCase{4000000, 128, 4096, {0, 0x0256, 250, 0x00000410, 0xF0}},
        PlayInfoCase{3725 * 16000, 128, 16384, {1, 0x0512, 3725, 0x00010205, 0x01}},
        PlayInfoCase{3724999 * 14, 112, 8192, {2, 0x0146, 3724, 0x00010204, 0x22}},
        // An MPEG-2 bitrate gets the 32 kbps units but is timed at its own rate.
        PlayInfoCase{3000000, 24, 16384, {3, 0x0512, 1000, 0x00001640, 0x63}},
        // Nothing to time by: no play time, and never a division by zero.
        PlayInfoCase{3000000, 0, 8192, {2, 0x0512, 0, 0, 0x22}},
        PlayInfoCase{3000000, -1, 8192, {2, 0x0512, 0, 0, 0x22}},
        // Sizes whose bit count needs more than 32 bits.
        PlayInfoCase{4294967295u, 320, 16384, {1, 0x0205, 107374, 0x00294934, 0x01}}));

}  // namespace
}  // namespace zunova
