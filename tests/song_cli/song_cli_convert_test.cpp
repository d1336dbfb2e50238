// zunova-cli put --convert: sound files made by sox become constant-bitrate MPEG-1 Layer III
// songs that the emulated player's own firmware plays; files of other kinds are named and refused.
#include "device/emulated_player.h"
#include "player/player_device.h"
#include "songs/mp3_check.h"
#include "support/cli_run.h"
#include "support/firmware_play.h"
#include "support/mp3_frames.h"
#include "support/mp3_synth.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace zunova {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::CliRun;
using testing::StreamFrames;
using testing::WalkFrames;

constexpr std::uint8_t k8MiBChip = 0xE6;
constexpr double kSoundSeconds = 3.0;

// The pitch of the first channel of an MP3 file, by its zero crossings between 0.5 s and 2.5 s;
// 0 when the file cannot be decoded.
double FirstChannelHz(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return 0.0;
    std::vector<float> samples(static_cast<std::size_t>(info.samplerate) * 3 * static_cast<std::size_t>(info.channels));
    const sf_count_t frames = sf_readf_float(file, samples.data(), info.samplerate * 3);
    sf_close(file);
    const auto from = static_cast<sf_count_t>(info.samplerate / 2);
    const auto to = std::min<sf_count_t>(frames, from + 2 * info.samplerate);
    int crossings = 0;
    for (sf_count_t f = from + 1; f < to; ++f) {
        const float before = samples[static_cast<std::size_t>((f - 1) * info.channels)];
        const float now = samples[static_cast<std::size_t>(f * info.channels)];
        if ((before < 0.0f) != (now < 0.0f)) ++crossings;
    }
    return crossings / 2.0 / (static_cast<double>(to - from) / info.samplerate);
}

class ConvertCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::CreatePlayerForPlay(PlayerDir(), k8MiBChip);
        if (HasFatalFailure()) return;
        std::filesystem::create_directories(TempDir());
    }

    // The program with its temporary folder in the scratch folder, to see what it leaves there.
    CliRun Run(const std::string& arguments) {
        return testing::RunProgram("TMPDIR=" + TempDir() + " XDG_STATE_HOME=" + (dir_ / "state") + " " + ZUNOVA_CLI +
                                       " --port emulator:" + PlayerDir(),
                                   arguments, dir_);
    }

    // A file made by sox from a generated sound of kSoundSeconds; its path.
    std::string Sox(const std::string& name, const std::string& format) {
        const std::string path = dir_ / name;
        const std::string command = "sox -n " + format + " '" + path + "' synth " + std::to_string(kSoundSeconds) +
                                    " sine 440 > /dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }

    // A constant 8 kbit/s MPEG Layer III file at 8 kHz, mono, of a tone kSoundSeconds long, as
    // LAME makes it (through libsndfile): at that rate, MPEG-2.5. Its path.
    std::string Mpeg25(const std::string& name) {
        const std::string path = dir_ / name;
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        if (file == nullptr) return path;
        int mode = SF_BITRATE_MODE_CONSTANT;
        double lowest = 1.0;
        sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &lowest, sizeof lowest);
        std::vector<float> tone(static_cast<std::size_t>(8000 * kSoundSeconds));
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(2 * std::numbers::pi_v<float> * 440 * i / 8000);
        EXPECT_EQ(sf_writef_float(file, tone.data(), static_cast<sf_count_t>(tone.size())), static_cast<sf_count_t>(tone.size()));
        sf_close(file);
        return path;
    }

    // The song rows of ls, which alone go to stdout.
    std::vector<std::string> LsLines() {
        const CliRun ls = Run("ls");
        EXPECT_EQ(ls.status, 0) << ls.err;
        std::vector<std::string> lines;
        std::istringstream in(ls.out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    Bytes Played(int index) {
        auto opened = emulator::Player::Open(PlayerDir());
        if (!opened) {
            ADD_FAILURE() << opened.Error();
            return {};
        }
        return testing::FirmwarePlayedBytes(**opened, kInternalMemory, index);
    }

    std::string PlayerDir() const { return dir_ / "player"; }
    std::string TempDir() const { return dir_ / "tmp"; }
    bool TempDirEmpty() const { return std::filesystem::is_empty(TempDir()); }

    testing::ScratchDir dir_;
};

struct SoxCase {
    const char* name;
    const char* file;
    const char* soxFormat;
    int kbps;
    const char* songName;
};

void PrintTo(const SoxCase& c, std::ostream* os) { *os << c.name; }

const SoxCase kSoxCases[] = {
    {"Flac48kStereo", "tone.flac", "-r 48000 -c 2", 192, "tone.mp3"},
    {"Ogg22kMono", "voice.ogg", "-r 22050 -c 1", 64, "voice.mp3"},
    {"Wav44kStereoLongName", "A wave of some length.wav", "-r 44100 -c 2", 128, "A wave of some length.mp3"},
    {"WavNamedMp3", "renamed.mp3", "-t wav -r 8000 -c 1", 96, "renamed.mp3"},
    {"Aiff11kFourChannels", "four.aiff", "-r 11025 -c 4", 320, "four.mp3"},
};

class ConvertCliCases : public ConvertCliTest, public ::testing::WithParamInterface<SoxCase> {};

TEST_P(ConvertCliCases, PlayerPlaysAConstantMpeg1Layer3StreamAtTheChosenBitrate) {
    const SoxCase& c = GetParam();
    const std::string source = Sox(c.file, c.soxFormat);
    const CliRun put = Run("put --convert=" + std::to_string(c.kbps) + " '" + source + "'");
    ASSERT_EQ(put.status, 0) << put.err;
    EXPECT_NE(put.err.find("converted to MP3 (--convert): " + source), std::string::npos) << put.err;
    EXPECT_TRUE(TempDirEmpty()) << "the converted file is removed";

    const Bytes played = Played(0);
    const StreamFrames frames = WalkFrames(played);
    EXPECT_TRUE(frames.allMpeg1Layer3At44100);
    EXPECT_EQ(frames.bitrates, std::vector<int>{c.kbps});
    EXPECT_EQ(frames.end, played.size()) << "nothing but frames";
    // 1152 samples a frame: the sound keeps its length through any resampling (the encoder
    // adds a frame or two of delay and padding).
    EXPECT_NEAR(frames.count * 1152 / 44100.0, kSoundSeconds, 0.1);

    // The play information is the MP3 check's: bitrate and time of the stream as it was stored.
    testing::WriteBytes(dir_ / "played.mp3", played);
    SongState state;
    EXPECT_GE(CheckMp3File(dir_ / "played.mp3", state), 0);
    EXPECT_EQ(state.m_nBitrateKbps, c.kbps);
    EXPECT_FALSE(state.m_bVariableBitrate);
    // The tone survives decoding, mixing down and resampling at its pitch.
    EXPECT_NEAR(FirstChannelHz(dir_ / "played.mp3"), 440.0, 4.0);
    const std::vector<std::string> ls = LsLines();
    ASSERT_EQ(ls.size(), 1u);
    EXPECT_EQ(ls[0].substr(0, ls[0].find('\t', ls[0].find('\t', 2) + 1)),
              "0\t" + std::string(c.songName) + "\t" + std::to_string(played.size()));
    EXPECT_NE(ls[0].find("\t00:00:03\t"), std::string::npos) << ls[0];
}

INSTANTIATE_TEST_SUITE_P(Sox, ConvertCliCases, ::testing::ValuesIn(kSoxCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConvertCliTest, SoundFilesNeedConvertAndOtherFormatsAreNamedAndRefused) {
    const std::string wave = Sox("tone.wav", "-r 44100 -c 1");
    const std::string m4a = dir_ / "track.m4a";
    Bytes container{0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' '};
    container.resize(4000, 0x5A);
    container[600] = 0xFF;  // a chance frame sync in the compressed data
    container[601] = 0xFB;
    container[602] = 0x90;
    testing::WriteBytes(m4a, container);

    const CliRun put = Run("put --force '" + wave + "' '" + m4a + "'");
    EXPECT_EQ(put.status, 1);
    EXPECT_NE(put.err.find("A sound file, not MP3, refused (use --convert to convert it): " + wave), std::string::npos)
        << put.err;
    EXPECT_NE(put.err.find(m4a + " is neither MP3 nor a sound file that can be converted (MP3, or WAV, FLAC"),
              std::string::npos)
        << put.err;
    EXPECT_NE(put.err.find("0 of 2 file(s) downloaded."), std::string::npos) << put.err;
    EXPECT_TRUE(LsLines().empty()) << "no song";

    const CliRun bad = Run("put --convert=100 '" + wave + "'");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("--convert takes an MPEG-1 Layer III bitrate in kbit/s: 32 40"), std::string::npos)
        << bad.err;
}

// MPEG-2.5 is MP3, at 8, 11.025 and 12 kHz, but its frames begin with a sync the player's
// search for a frame does not find: it is named for what it is and converted only on request.
TEST_F(ConvertCliTest, AnMpeg25FileIsNamedAsSuchAndConvertedOnRequest) {
    const std::string low = Mpeg25("low.mp3");
    const std::string text = testing::ReadWholeFile(low);
    const Bytes original(text.begin(), text.end());
    const std::size_t at = LeadingId3v2Bytes(original);
    ASSERT_LT(at + 1, original.size());
    ASSERT_EQ(original[at], 0xFF);
    ASSERT_EQ(original[at + 1] & 0xF8, 0xE0) << "LAME made an MPEG-2.5 stream";

    const CliRun refused = Run("put '" + low + "'");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("An MPEG-2.5 file, which the player cannot time, refused (use --convert to convert "
                               "it): " + low),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.err.find("sound file"), std::string::npos) << refused.err;
    EXPECT_TRUE(LsLines().empty()) << "no song";

    const CliRun converted = Run("put --convert=32 '" + low + "'");
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.err.find("An MPEG-2.5 file, which the player cannot time, converted to MP3 (--convert): " + low),
              std::string::npos)
        << converted.err;
    const Bytes played = Played(0);
    const StreamFrames frames = WalkFrames(played);
    EXPECT_TRUE(frames.allMpeg1Layer3At44100);
    EXPECT_EQ(frames.bitrates, std::vector<int>{32});
    // Two encoders' delay and padding: the first one's frames of 576 samples last 72 ms at 8 kHz.
    EXPECT_NEAR(frames.count * 1152 / 44100.0, kSoundSeconds, 0.3);
    EXPECT_TRUE(TempDirEmpty());
}

TEST_F(ConvertCliTest, VariableBitrateGoesAsItIsWithANoteUnlessConverted) {
    const std::string vbr = Sox("vbr.mp3", "-r 44100 -c 2 -C -2");
    const std::string text = testing::ReadWholeFile(vbr);
    const Bytes original(text.begin(), text.end());
    ASSERT_GT(WalkFrames(original).bitrates.size(), 1u) << "sox made a variable bitrate";

    const CliRun asIs = Run("put '" + vbr + "'");
    ASSERT_EQ(asIs.status, 0) << asIs.err;
    EXPECT_NE(asIs.err.find("Variable bitrate, downloaded as it is; the player will time it by its first frame"),
              std::string::npos)
        << asIs.err;
    EXPECT_EQ(Played(0), original);

    const CliRun converted = Run("put --convert '" + vbr + "'");
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(WalkFrames(Played(1)).bitrates, std::vector<int>{128});
    EXPECT_TRUE(TempDirEmpty());

    const std::vector<std::string> ls = LsLines();
    ASSERT_EQ(ls.size(), 2u);
    EXPECT_TRUE(ls[0].ends_with("\tvariable bitrate: the player times it by its first frame")) << ls[0];
    EXPECT_EQ(ls[1].find("variable"), std::string::npos) << ls[1];
}

}  // namespace
}  // namespace zunova
