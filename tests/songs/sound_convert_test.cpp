// How the converter mixes more than two channels down to the player's two: the front sides to
// their sides, the centre and the surrounds to the sides at -3 dB, the low-frequency channel
// left out, each side scaled by the sum of its weights; the positions as the file's header
// names them, else as its format orders them by count.
#include "songs/sound_convert.h"
#include "support/mp3_frames.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <string>
#include <vector>

namespace zunova {
namespace {

constexpr double k = 0.70710678;  // -3 dB
constexpr double kTone = 0.5;
// The encoder keeps a tone about 3 % below its level.
constexpr double kTolerance = 0.05;

struct MixCase {
    const char* name;
    int format;
    std::vector<int> soundOn;    // the channels that hold the tone; the others are silent
    int channels;
    std::vector<int> positions;  // the channel map the header names; empty: none
    double left;                 // the decoded levels, as parts of the tone's
    double right;
};

void PrintTo(const MixCase& c, std::ostream* os) { *os << c.name; }

constexpr int kWav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kWavex = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
constexpr int kVorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS;

const MixCase kMixCases[] = {
    // Left, right, centre.
    {"ThreeChannelsLeftAndCentre", kWav, {0, 2}, 3, {}, (1 + k) / (1 + k), k / (1 + k)},
    // Front left and right, rear left and right.
    {"FourChannelsFrontAndRearLeft", kWav, {0, 2}, 4, {}, (1 + k) / (1 + k), 0.0},
    // Front left and right, centre, rear left and right.
    {"FiveChannelsFrontLeftCentreRearRight", kWav, {0, 2, 4}, 5, {}, (1 + k) / (1 + 2 * k), (k + k) / (1 + 2 * k)},
    // 5.1: front left and right, centre, low frequencies, rear left and right.
    {"FivePointOneFrontLeftCentreRearLeft", kWav, {0, 2, 4}, 6, {}, (1 + k + k) / (1 + 2 * k), k / (1 + 2 * k)},
    {"FivePointOneLowFrequenciesAlone", kWav, {3}, 6, {}, 0.0, 0.0},
    // Ten channels have no common order: the even ones to the left, the odd to the right.
    {"TenChannelsTwoOfTheEven", kWav, {0, 2}, 10, {}, 2.0 / 5, 0.0},
    // The header's map decides over the order of the count: 2.1, not left, right and centre.
    {"NamedLowFrequenciesThird", kWavex, {2}, 3, {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_LFE},
     0.0, 0.0},
    {"NamedRearCentreThird", kWavex, {0, 2}, 3,
     {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_CENTER}, (1 + 0.5) / 1.5, 0.5 / 1.5},
    // Ogg Vorbis puts the centre between left and right.
    {"VorbisThreeChannelsCentre", kVorbis, {1}, 3, {}, k / (1 + k), k / (1 + k)},
};

class MixDownTest : public ::testing::TestWithParam<MixCase> {
protected:
    testing::ScratchDir dir_;
};

TEST_P(MixDownTest, DecodedSidesCarryTheWeightedChannels) {
    const MixCase& c = GetParam();
    std::vector<double> amplitudes(static_cast<std::size_t>(c.channels), 0.0);
    for (int channel : c.soundOn) amplitudes[static_cast<std::size_t>(channel)] = kTone;
    const std::string source = dir_ / "source";
    testing::WriteTones(source, c.format, 44100, 1.0, amplitudes, c.positions);
    const TemporaryFile target(".mp3");
    ASSERT_TRUE(target.IsOpen());
    ASSERT_EQ(ConvertToMp3(source, target, 192, {}), ConvertEnd::Done);

    const std::vector<double> levels = testing::ChannelLevels(target.Path(), 0.25, 0.75);
    ASSERT_EQ(levels.size(), 2u) << "two channels come out";
    EXPECT_NEAR(levels[0] / kTone, c.left, kTolerance) << "left";
    EXPECT_NEAR(levels[1] / kTone, c.right, kTolerance) << "right";
}

INSTANTIATE_TEST_SUITE_P(Channels, MixDownTest, ::testing::ValuesIn(kMixCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zunova
