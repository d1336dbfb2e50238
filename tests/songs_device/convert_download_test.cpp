// The conversion offer of a drop: the bitrate chosen once a run, the questions, Cancel during
// the conversion, and the temporary file that never stays behind.
#include "song_fixture.h"

#include "songs/mp3_check.h"
#include "songs/sound_convert.h"
#include "support/mp3_frames.h"

#include <gmock/gmock.h>
#include <sndfile.h>

#include <cstdlib>

namespace zunova::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Offers the bitrates of a script, one per call, and counts the calls.
class BitrateView : public RecordingView {
public:
    // Records each suggested bitrate and answers with the next scripted value, taking it off the
    // front; once the script is used up, it returns the suggestion itself.
    int ChooseConvertKbps(int suggested) override {
        suggestions.push_back(suggested);
        const int kbps = answers.empty() ? suggested : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return kbps;
    }
    // Scripted answers, used in order; the tests use 0 for a cancelled choice.
    std::vector<int> answers;
    std::vector<int> suggestions;
};

class ConvertDownloadTest : public SongDeviceTest {
protected:
    void SetUp() override {
        Open(kChip8MiB);
        // The converter's temporary file goes where the test can see it.
        std::filesystem::create_directories(files_ / "tmp");
        // The previous TMPDIR is saved so TearDown can restore it, or unset it when there was
        // none; otherwise later tests would still put their temporary files in this test's
        // directory.
        const char* previous = std::getenv("TMPDIR");
        if (previous != nullptr) previousTmp_ = previous;
        setenv("TMPDIR", (files_ / "tmp").c_str(), 1);
    }
    void TearDown() override {
        if (previousTmp_.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", previousTmp_.c_str(), 1);
    }

    // A mono WAV file of a tone; its path.
    std::string Wave(const std::string& name, double seconds, int rate = 22050) {
        const std::string path = files_ / name;
        WriteTones(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, seconds, {0.5});
        return path;
    }

    // Runs a SongDownload that asks bitrates_ for the conversion bitrate, so each test's script
    // decides it; progress and Cancel go through progress_ and pump_.
    DropOutcome DropWithView(const std::vector<std::string>& paths) {
        std::vector<std::filesystem::path> list(paths.begin(), paths.end());
        SongDownload download(Library(), progress_, pump_, bitrates_);
        return download.Run(list);
    }
    // True only when the converter left no temporary file behind.
    bool TempEmpty() const { return std::filesystem::is_empty(files_ / "tmp"); }

    // The bitrate of song index as the MP3 check reads the bytes the firmware plays.
    int PlayedKbps(std::uint32_t index) {
        // The played bytes are written to a file because CheckMp3File reads from a path.
        WriteBytes(files_ / "played.mp3", PlayBack(index));
        SongState state;
        EXPECT_GE(CheckMp3File(files_ / "played.mp3", state), 0);
        return state.m_nBitrateKbps;
    }

    BitrateView bitrates_;

private:
    std::string previousTmp_;
};

TEST_F(ConvertDownloadTest, TheBitrateIsChosenOnceARunAndNamedInEachOffer) {
    bitrates_.answers = {0, 160};  // the first choice is cancelled
    const std::string first = Wave("first.wav", 1.0);
    // With the bitrate choice cancelled, the file is neither asked about nor converted, and no
    // bitrate is kept.
    const DropOutcome declined = DropWithView({first});
    EXPECT_EQ(declined.added, 0);
    EXPECT_TRUE(interaction_.questions.empty()) << "no question after the bitrate was refused";
    EXPECT_EQ(Library().State().m_nConvertKbps, 0);

    // The second run asks once, gets 160 and converts both files with it, so suggestions holds
    // exactly one 128 for each run.
    const DropOutcome outcome = DropWithView({first, Wave("A second wave.wav", 1.0)});
    EXPECT_EQ(outcome.added, 2);
    EXPECT_THAT(bitrates_.suggestions, ElementsAre(128, 128)) << "asked again after a cancel, then not";
    ASSERT_EQ(interaction_.asked.size(), 2u);
    EXPECT_EQ(interaction_.asked[0], Question::kConvertSoundFile);
    EXPECT_EQ(interaction_.questions[0], first + " is a sound file, not a MP3 file.\nConvert to MP3 at 160 kbit/s?");
    EXPECT_THAT(interaction_.questions[1], HasSubstr("at 160 kbit/s?"));
    const std::vector<SongEntry> songs = FlashSongs();
    ASSERT_EQ(songs.size(), 2u);
    // A converted song takes its source's stem with the .mp3 extension.
    EXPECT_EQ(Library().DisplayName(songs[0]), "first.mp3");
    EXPECT_EQ(Library().DisplayName(songs[1]), "A second wave.mp3");
    EXPECT_EQ(PlayedKbps(0), 160);
    EXPECT_EQ(PlayedKbps(1), 160);
    EXPECT_THAT(progress_.prefixes, ::testing::Contains("Converting " + first));
    EXPECT_TRUE(TempEmpty());
}

TEST_F(ConvertDownloadTest, ADeclinedOfferSkipsTheFileAndWritesNothing) {
    const std::uint32_t freeBefore = Device().LoadedVolume().FreeSongBytes();
    interaction_.answer = [](const std::string&) { return false; };
    const DropOutcome outcome = DropWithView({Wave("no.wav", 0.5)});
    EXPECT_EQ(outcome.added, 0);
    EXPECT_EQ(outcome.skipped, 1);
    EXPECT_TRUE(FlashSongs().empty());
    EXPECT_EQ(Device().LoadedVolume().FreeSongBytes(), freeBefore);
    EXPECT_TRUE(TempEmpty());
}

TEST_F(ConvertDownloadTest, CancelDuringTheConversionStopsTheDropWithNothingLeft) {
    const std::uint32_t freeBefore = Device().LoadedVolume().FreeSongBytes();
    const std::string wave = Wave("long.wav", 4.0);
    // Cancel is raised at the second pump; the drop ends Cancelled, so the question that follows
    // is confirmed.
    pump_.onPump = [](ScriptedPump& pump) { pump.cancel = pump.pumps == 2; };
    const DropOutcome outcome = DropWithView({wave, Mp3File("never.mp3", 3000)});
    EXPECT_EQ(outcome.end, DropEnd::Cancelled);
    EXPECT_THAT(interaction_.asked, ElementsAre(Question::kConvertSoundFile, Question::kCancelDownload));
    // Only two pumps happened, so the conversion stopped at the confirmed Cancel and never.mp3 was
    // never reached.
    EXPECT_EQ(pump_.pumps, 2) << "the conversion stopped at the confirmed Cancel";
    EXPECT_TRUE(FlashSongs().empty());
    EXPECT_EQ(Device().LoadedVolume().FreeSongBytes(), freeBefore);
    EXPECT_TRUE(TempEmpty());
}

TEST_F(ConvertDownloadTest, CancelDeclinedGoesOnConverting) {
    pump_.onPump = [](ScriptedPump& pump) { pump.cancel = pump.pumps == 2; };
    // Only the Cancel question is declined; the conversion offer is still accepted.
    interaction_.answer = [](const std::string& text) { return text != kCancelQuestionText; };
    const DropOutcome outcome = DropWithView({Wave("goes on.wav", 2.0)});
    EXPECT_EQ(outcome.added, 1);
    // No answers are scripted, so BitrateView returns the suggested 128.
    EXPECT_EQ(PlayedKbps(0), 128);
    EXPECT_TRUE(TempEmpty());
}

// Every offered bitrate is the one the stored frames carry, each of them: the encoder's
// setting is a level that the converter rounds towards the bitrate.
class ConvertBitrateTest : public ConvertDownloadTest, public ::testing::WithParamInterface<int> {};

TEST_P(ConvertBitrateTest, EveryStoredFrameCarriesTheChosenBitrate) {
    const int kbps = GetParam();
    // The single scripted answer is the parameter, one of the offered bitrates.
    bitrates_.answers = {kbps};
    const std::string source = files_ / "tone.wav";
    // A 48000 Hz stereo source must come out as MPEG-1 Layer III at 44100 Hz, which the frame walk
    // checks.
    WriteTones(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1.0, {0.5, 0.25});  // stereo, resampled
    ASSERT_EQ(DropWithView({source}).added, 1);
    const std::vector<std::uint8_t> stored = PlayBack(0);
    const StreamFrames frames = WalkFrames(stored);
    EXPECT_TRUE(frames.allMpeg1Layer3At44100);
    // Every frame carries the chosen bitrate, with no frame at another one.
    EXPECT_EQ(frames.bitrates, std::vector<int>{kbps});
    EXPECT_EQ(frames.end, stored.size()) << "nothing but frames";
    // At 1152 samples a frame, one second at 44100 Hz is 44100 / 1152, about 38.3 frames, hence at
    // least 38.
    EXPECT_GE(frames.count, 38) << "a second of sound";
}

INSTANTIATE_TEST_SUITE_P(Offered, ConvertBitrateTest, ::testing::ValuesIn(ConvertBitrates()),
                         [](const auto& info) { return "Kbps" + std::to_string(info.param); });

}  // namespace
}  // namespace zunova::testing
