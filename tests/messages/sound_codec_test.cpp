/*
 * Checks the message sound codec. DecodedClusterBytes sizes a decoded cluster. ExpandCluster
 * decodes a stored cluster held at the end of its own buffer. EncodeCluster and ExpandCluster are
 * run as a pair. SamplesBeforeErasedTail and BlankLastCluster find where the sound in a cluster
 * stops, and DecodeMessageCluster joins expansion and blanking. In the differences mode each 512
 * stored bytes become a block of 1023 samples whose first sample is stored whole; 8-bit sound is
 * one sample a byte. The refusals checked here also leave their buffers as they were.
 */
#include "messages/sound_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace zunova {
namespace {

// A buffer as the export holds it: the stored cluster at the end of the decoded size.
std::vector<std::uint8_t> WithStored(const std::vector<std::uint8_t>& stored, std::uint8_t soundMode) {
    // The stored bytes fill the last clusterBytes of a buffer of the decoded size. The 0xCC before
    // them stands for bytes the decode still has to write, so a whole-buffer comparison shows any
    // it leaves.
    const auto clusterBytes = static_cast<std::uint32_t>(stored.size());
    std::vector<std::uint8_t> buffer(DecodedClusterBytes(clusterBytes, soundMode), 0xCC);
    std::copy(stored.begin(), stored.end(), buffer.end() - clusterBytes);
    return buffer;
}

// In the differences mode, 4096 bytes are 8 blocks of 512, each decoding to 1023 samples: 8 * 1023
// = 8184, eight short of double. 8-bit sound keeps its size, and mode 3 gives 0.
TEST(DecodedClusterBytes, DifferencesNearlyDoubleTheCluster) {
    EXPECT_EQ(DecodedClusterBytes(4096, kSoundModeDifferences), 8184u);
    EXPECT_EQ(DecodedClusterBytes(8192, kSoundModeDifferences), 16368u);
    EXPECT_EQ(DecodedClusterBytes(16384, kSoundModeDifferences), 32736u);
    EXPECT_EQ(DecodedClusterBytes(8192, kSoundMode8Bit), 8192u);
    EXPECT_EQ(DecodedClusterBytes(8192, 3), 0u);
}

TEST(ExpandCluster, StepsWrapInEightBits) {
    struct Case {
        // Each case holds the first sample, the second stored byte, and the second and third
        // samples expected. 0x02 with 0x07 falls below zero to 0xFB, and 0xFE with 0xF8 climbs
        // past 0xFF to 0x05, so steps wrap in eight bits rather than stopping at either end.
        std::uint8_t first, stored, a, b;
    };
    for (const Case& c : {Case{0x80, 0x9B, 0x83, 0x84}, Case{0x02, 0x07, 0xFB, 0xFB}, Case{0xFE, 0xF8, 0xFE, 0x05},
                          Case{0x10, 0x08, 0x10, 0x10}, Case{0x10, 0x00, 0x10, 0x10}}) {
        std::vector<std::uint8_t> stored(512, 0x00);
        stored[0] = c.first;
        stored[1] = c.stored;
        std::vector<std::uint8_t> buffer = WithStored(stored, kSoundModeDifferences);
        ASSERT_EQ(ExpandCluster(buffer, 512, kSoundModeDifferences), 0);
        EXPECT_EQ(buffer[0], c.first);
        EXPECT_EQ(buffer[1], c.a) << std::hex << int{c.first} << " + " << int{c.stored};
        EXPECT_EQ(buffer[2], c.b) << std::hex << int{c.first} << " + " << int{c.stored};
    }
}

// Block b starts decoded sample b * 1023 with stored byte b * 512 copied whole; for example, block
// 3 starts at sample 3069 with byte 1536.
TEST(ExpandCluster, EveryBlockStartsWithAWholeSample) {
    std::vector<std::uint8_t> stored(4096);
    // Multiplying by 37 gives each block's first byte a different value, so a start taken from the
    // wrong stored byte would show.
    for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<std::uint8_t>(i * 37 + 11);
    std::vector<std::uint8_t> buffer = WithStored(stored, kSoundModeDifferences);
    ASSERT_EQ(ExpandCluster(buffer, 4096, kSoundModeDifferences), 0);
    for (std::size_t block = 0; block < 8; ++block)
        EXPECT_EQ(buffer[block * 1023], stored[block * 512]) << "block " << block;
}

TEST(ExpandCluster, EightBitSamplesStayAsStored) {
    // Here the decoded size equals the cluster size, so WithStored adds no filler. The lone 0x01
    // at the end catches a shift by one byte.
    std::vector<std::uint8_t> stored(8192, 0x5A);
    stored.back() = 0x01;
    std::vector<std::uint8_t> buffer = WithStored(stored, kSoundMode8Bit);
    ASSERT_EQ(ExpandCluster(buffer, 8192, kSoundMode8Bit), 0);
    EXPECT_EQ(buffer, stored);
}

TEST(ExpandCluster, RefusesModesAndSizesItCannotDecode) {
    std::vector<std::uint8_t> buffer(32736, 0xCC);
    const std::vector<std::uint8_t> before = buffer;
    for (std::uint8_t mode : {2, 3, 5, 7, 0xFF})
        EXPECT_EQ(ExpandCluster(buffer, 16384, mode), kSoundUnsupportedMode) << int{mode};
    // The buffer is one byte short of the 32736 that 16384 stored bytes decode to.
    EXPECT_EQ(ExpandCluster(std::span(buffer).first(32735), 16384, kSoundModeDifferences), kSoundBadSize);
    EXPECT_EQ(ExpandCluster(buffer, 1000, kSoundModeDifferences), kSoundBadSize);
    EXPECT_EQ(ExpandCluster(buffer, 0, kSoundModeDifferences), kSoundBadSize);
    // After every refusal above, the buffer still holds its 0xCC.
    EXPECT_EQ(buffer, before);
}

class EncodeRoundTrip : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(EncodeRoundTrip, SmoothSoundComesBackExactly) {
    const std::uint32_t clusterBytes = GetParam();
    std::vector<std::uint8_t> samples(DecodedClusterBytes(clusterBytes, kSoundModeDifferences));
    int level = 0x80, step = 1;
    // Step starts at 1 and is raised before use, so the steps run 2 to 7 and then cycle from -7 to
    // 7, a cycle that sums to 0. The level climbs to 0x80 + 27 = 155, then swings down to 127 and
    // back. It never leaves a byte, and no step exceeds 7, so the encoding loses nothing.
    for (auto& s : samples) {  // every step from -7 to 7 in turn
        step = step >= 7 ? -7 : step + 1;
        level += step;
        s = static_cast<std::uint8_t>(level);
    }
    // Stored starts as 0xCC, so a byte the encoder fails to write would not pass as silence.
    std::vector<std::uint8_t> stored(clusterBytes, 0xCC);
    ASSERT_EQ(EncodeCluster(samples, stored), 0);
    std::vector<std::uint8_t> buffer = WithStored(stored, kSoundModeDifferences);
    ASSERT_EQ(ExpandCluster(buffer, clusterBytes, kSoundModeDifferences), 0);
    EXPECT_EQ(buffer, samples);
}

TEST_P(EncodeRoundTrip, SteepSoundIsFollowedAtMostSevenAStep) {
    const std::uint32_t clusterBytes = GetParam();
    std::vector<std::uint8_t> samples(DecodedClusterBytes(clusterBytes, kSoundModeDifferences));
    // The samples jump between 0x10 and 0xF0 every 40 samples: 224 apart, far beyond one step.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 40) % 2 ? 0xF0 : 0x10;
    std::vector<std::uint8_t> stored(clusterBytes, 0xCC);
    ASSERT_EQ(EncodeCluster(samples, stored), 0);
    std::vector<std::uint8_t> buffer = WithStored(stored, kSoundModeDifferences);
    ASSERT_EQ(ExpandCluster(buffer, clusterBytes, kSoundModeDifferences), 0);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Block starts are stored whole, so they land exactly on the wanted sample.
        if (i % 1023 == 0) {
            ASSERT_EQ(buffer[i], samples[i]) << "block start " << i;
            continue;
        }
        // The step is measured from the decoded previous sample, so the encoder must follow what
        // the decoder rebuilds. From 0x10, 32 steps of 7 reach 0xF0 exactly (16 + 224 = 240),
        // within the 40-sample run.
        const int wanted = samples[i] - buffer[i - 1];
        ASSERT_EQ(buffer[i] - buffer[i - 1], std::clamp(wanted, -7, 7)) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Clusters, EncodeRoundTrip, ::testing::Values(4096u, 8192u, 16384u));

// Two mismatches are checked: 8183 samples are one short of the 8184 a 4096-byte cluster holds,
// and 4000 stored bytes do not match 8184 samples. Neither refusal may touch stored.
TEST(EncodeCluster, RefusesMismatchedSizes) {
    std::vector<std::uint8_t> samples(8184, 0x80);
    std::vector<std::uint8_t> stored(4096, 0xCC);
    EXPECT_EQ(EncodeCluster(std::span(samples).first(8183), stored), kSoundBadSize);
    EXPECT_EQ(EncodeCluster(samples, std::span(stored).first(4000)), kSoundBadSize);
    EXPECT_TRUE(std::all_of(stored.begin(), stored.end(), [](std::uint8_t b) { return b == 0xCC; }));
}

// A cluster of 4096 sound bytes (0x5A, loud enough to tell from silence) whose bytes from
// `from` on are set to `value`.
std::vector<std::uint8_t> EndingIn(std::size_t from, std::uint8_t value) {
    std::vector<std::uint8_t> stored(4096, 0x5A);
    std::fill(stored.begin() + static_cast<std::ptrdiff_t>(from), stored.end(), value);
    return stored;
}

TEST(SamplesBeforeErasedTail, OnlyErasedBytesRunningToTheEndBehindTheUnitsOfSoundAreLeftOut) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stored;
        std::uint8_t soundMode;
        std::uint32_t samples;
        // totalTime carries n in its top byte; with n = 3, two units count as sound.
        std::uint32_t totalTime = 0;  // byte 19's n of 0: no unit is known to hold sound
    };
    constexpr std::uint32_t kOneUnit = 0x02000000;   // n = 2: the first of the two units holds sound
    constexpr std::uint32_t kTwoUnits = 0x03000000;  // n = 3: both do
    // This cluster is 0xFF from byte 1000 but ends in a sound byte, so the 0xFF run never reaches
    // the end.
    std::vector<std::uint8_t> erasedInTheMiddle = EndingIn(1000, 0xFF);
    erasedInTheMiddle.back() = 0x5A;
    // Blocks 3 to 6 are wholly 0xFF, but the 0x00 at byte 4000 in the last block keeps all 8
    // blocks: 8184 samples.
    std::vector<std::uint8_t> blockNotWhollyErased = EndingIn(3 * 512, 0xFF);
    blockNotWhollyErased[4000] = 0x00;
    // 8-bit sound counts up to the last byte that is not 0xFF. In the differences mode, a block is
    // left out only when all its 512 bytes and every later block are 0xFF. So 0xFF from 1536 keeps
    // 3 blocks (3069 samples), while from 1537 it keeps 4 (4092). Units that n marks as sound
    // always count: 0xFF from 1000 with n = 2 still keeps the first 2048 bytes.
    const Case cases[] = {
        {"8-bit, erased from 3001", EndingIn(3001, 0xFF), kSoundMode8Bit, 3001},
        {"8-bit, loud to the end", EndingIn(3001, 0xFE), kSoundMode8Bit, 4096},
        {"8-bit, erased bytes with sound behind them", erasedInTheMiddle, kSoundMode8Bit, 4096},
        {"8-bit, nothing recorded", EndingIn(0, 0xFF), kSoundMode8Bit, 0},
        {"8-bit, a unit of sound ending on 0xFF samples", EndingIn(1000, 0xFF), kSoundMode8Bit, 2048, kOneUnit},
        {"8-bit, 0xFF samples behind the unit of sound", EndingIn(3001, 0xFF), kSoundMode8Bit, 3001, kOneUnit},
        {"8-bit, every unit sound, all of it 0xFF", EndingIn(0, 0xFF), kSoundMode8Bit, 4096, kTwoUnits},
        {"differences, last 5 blocks erased", EndingIn(3 * 512, 0xFF), kSoundModeDifferences, 3 * 1023},
        {"differences, erased within a block", EndingIn(3 * 512 + 1, 0xFF), kSoundModeDifferences, 4 * 1023},
        {"differences, erased blocks before one not wholly erased", blockNotWhollyErased, kSoundModeDifferences, 8184},
        {"differences, nothing erased", EndingIn(4096, 0xFF), kSoundModeDifferences, 8184},
        {"differences, nothing recorded", EndingIn(0, 0xFF), kSoundModeDifferences, 0},
        {"differences, erased blocks inside the unit of sound", EndingIn(512, 0xFF), kSoundModeDifferences, 4 * 1023,
         kOneUnit},
        {"a mode this program cannot decode", EndingIn(3001, 0xFF), 3, 0},
    };
    // Two units of 2048 bytes a cluster.
    for (const Case& c : cases)
        EXPECT_EQ(SamplesBeforeErasedTail(c.stored, c.soundMode, 0x01, c.totalTime), c.samples) << c.name;
}

constexpr std::uint32_t kLastUnits3 = 0x03000000;  // byte 19 of total_time: n = 3

TEST(BlankLastCluster, ZeroesTheUnitsWithoutSound) {
    struct Case {
        std::uint8_t unitCode;
        std::uint32_t totalTime;
        std::size_t kept;
    };
    // 0xF3123456 keeps as much as 0x03000000. An n of 0 or 1 blanks the whole cluster. With n = 2,
    // code 0x22 keeps 4096 bytes and 0x01 keeps 8192, so the unit code decides how far a unit
    // reaches.
    for (const Case& c : {Case{0x63, kLastUnits3, 4096}, Case{0x63, 0xF3123456, 4096}, Case{0x63, 0x00000000, 0},
                          Case{0x63, 0x01000000, 0}, Case{0x22, 0x02000000, 4096}, Case{0x01, 0x02000000, 8192},
                          // n past the units of a cluster: all of it holds sound
                          Case{0x63, 0x0F000000, 16384}, Case{0x07, 0x0F000000, 14 * 128}}) {
        std::vector<std::uint8_t> stored(16384, 0xCC);
        ASSERT_EQ(BlankLastCluster(stored, c.unitCode, c.totalTime), 0);
        // No 0xCC byte is zero, so the first zero marks where the blanking begins; the next check
        // requires zeros from there to the end.
        const auto firstZero = std::find(stored.begin(), stored.end(), 0) - stored.begin();
        EXPECT_EQ(static_cast<std::size_t>(firstZero), c.kept) << std::hex << int{c.unitCode} << " " << c.totalTime;
        EXPECT_TRUE(std::all_of(stored.begin() + firstZero, stored.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

TEST(BlankLastCluster, RefusesUnitCodesWithoutAUnitSize) {
    std::vector<std::uint8_t> stored(16384, 0xCC);
    // Each refused code must leave the cluster untouched, with no partial blanking.
    for (std::uint8_t code : {0x08, 0x6F, 0x0C}) EXPECT_EQ(BlankLastCluster(stored, code, kLastUnits3), kSoundBadUnitCode);
    EXPECT_TRUE(std::all_of(stored.begin(), stored.end(), [](std::uint8_t b) { return b == 0xCC; }));
}

TEST(DecodeMessageCluster, LastLowQualityClusterIsSilentBehindItsSound) {
    std::vector<std::uint8_t> stored(16384, 0x9B);
    std::vector<std::uint8_t> buffer = WithStored(stored, kSoundModeDifferences);
    // Code 0x63 with n = 3 leaves 4096 of the 16384 stored bytes as sound, which is 8 blocks.
    // Samples 0 to 8183 therefore decode, and everything from 8184 on is zero.
    ASSERT_EQ(DecodeMessageCluster(buffer, 16384, kSoundModeDifferences, true, 0x63, kLastUnits3), 0);
    for (std::size_t block = 0; block < 4; ++block) EXPECT_EQ(buffer[block * 1023], 0x9B) << block;
    // 0x9B + 2044 wraps in eight bits to 0x97.
    EXPECT_EQ(buffer[8183], static_cast<std::uint8_t>(0x9B + 4 * 511)) << "last sample with sound";
    EXPECT_TRUE(std::all_of(buffer.begin() + 8184, buffer.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(DecodeMessageCluster, MessageInfoTellsTheLastClusterByTheEndOfTheWalk) {
    const std::vector<std::uint8_t> stored(16384, 0x9B);
    std::vector<std::uint8_t> buffer = WithStored(stored, kSoundModeDifferences);
    MessageInfo info;
    info.cluster_size = 16384;
    info.soundMode = kSoundModeDifferences;
    info.UnitCode = 0x63;
    info.total_time = kLastUnits3;
    info.buffer = buffer;
    info.cluster = 700;
    // With cluster 700 the last byte keeps its sound. With kNoCluster below it is blanked, so
    // kNoCluster in info.cluster makes this overload treat the cluster as the last.
    ASSERT_EQ(DecodeMessageCluster(info), 0);
    EXPECT_EQ(buffer.back(), static_cast<std::uint8_t>(0x9B + 4 * 511)) << "not blanked";

    buffer = WithStored(stored, kSoundModeDifferences);
    // Moving the fresh vector into buffer gives it new storage, so info.buffer is pointed at it
    // again; the checks read buffer to see the decode.
    info.buffer = buffer;
    info.cluster = kNoCluster;
    ASSERT_EQ(DecodeMessageCluster(info), 0);
    EXPECT_EQ(buffer.back(), 0);
    EXPECT_EQ(buffer[8183], static_cast<std::uint8_t>(0x9B + 4 * 511));
}

TEST(DecodeMessageCluster, OtherClustersAndEightBitSoundAreKeptWhole) {
    std::vector<std::uint8_t> stored(8192, 0x9B);
    std::vector<std::uint8_t> buffer = WithStored(stored, kSoundModeDifferences);
    // When the cluster is not the last, nothing is blanked, so its final sample keeps its sound.
    ASSERT_EQ(DecodeMessageCluster(buffer, 8192, kSoundModeDifferences, false, 0x22, 0), 0);
    EXPECT_EQ(buffer.back(), static_cast<std::uint8_t>(0x9B + 4 * 511));

    buffer = WithStored(stored, kSoundMode8Bit);
    // Even as the last cluster with n = 0, 8-bit sound comes back whole and is never blanked.
    ASSERT_EQ(DecodeMessageCluster(buffer, 8192, kSoundMode8Bit, true, 0x01, 0), 0);
    EXPECT_EQ(buffer, stored);

    buffer = WithStored(stored, kSoundModeDifferences);
    EXPECT_EQ(DecodeMessageCluster(buffer, 8192, kSoundModeDifferences, true, 0x09, 0), kSoundBadUnitCode);
    EXPECT_EQ(DecodeMessageCluster(buffer, 8192, 3, true, 0x22, 0), kSoundUnsupportedMode);
    // Neither refusal wrote anything: neither the bad unit code 0x09 nor mode 3.
    EXPECT_EQ(buffer, WithStored(stored, kSoundModeDifferences));
}

}  // namespace
}  // namespace zunova
