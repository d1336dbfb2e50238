// What a recording holds comes back whole: the player records a WAV file (zunova-emu record
// --wav) and zunova-cli export saves it again, sample for sample, also where the sound itself
// ends on samples of 0xFF, the value of erased flash.
#include "messages/wav_export.h"
#include "support/cli_run.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace zunova {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::CliRun;

// A sine at 9000 Hz samples, never 0xFF, followed by `loud` samples of 0xFF.
Bytes SineThenFull(std::size_t sine, std::size_t loud) {
    Bytes samples(sine + loud, 0xFF);
    for (std::size_t i = 0; i < sine; ++i)
        samples[i] = static_cast<std::uint8_t>(128 + std::lround(100 * std::sin(2 * std::numbers::pi * 440.0 * i / 9000)));
    return samples;
}

std::string WavBytes(const Bytes& samples) {
    const WavHeader header = BuildWavHeader(static_cast<std::uint32_t>(samples.size()));
    std::string file(header.begin(), header.end());
    file.append(samples.begin(), samples.end());
    return file;
}

struct RecordingCase {
    const char* name;
    const char* chip;     // of the internal memory
    std::size_t sine;     // samples of sound, then
    std::size_t loud;     // samples of 0xFF
    std::size_t exported; // samples the export gives: the recording padded to whole units
};

class RecordedSoundCliTest : public ::testing::TestWithParam<RecordingCase> {
protected:
    CliRun Emu(const std::string& arguments) { return testing::RunProgram(ZUNOVA_EMU, arguments, dir_); }
    CliRun Cli(const std::string& arguments) { return testing::RunCli(ZUNOVA_CLI, player_, arguments, dir_); }

    testing::ScratchDir dir_;
    std::string player_ = dir_ / "player";
};

TEST_P(RecordedSoundCliTest, ExportGivesBackEverySampleTheEntryCounts) {
    const RecordingCase& c = GetParam();
    ASSERT_EQ(Emu(std::string("create ") + player_ + " --internal " + c.chip + " --card none").status, 0);
    const CliRun format = Cli("--yes format --quality high");
    ASSERT_EQ(format.status, 0) << format.err;
    const Bytes recorded = SineThenFull(c.sine, c.loud);
    const std::string wav = dir_ / "recorded.wav";
    std::ofstream(wav, std::ios::binary) << WavBytes(recorded);
    const CliRun record = Emu("record " + player_ + " --wav " + wav);
    ASSERT_EQ(record.status, 0) << record.err;

    const std::string exported = dir_ / "exported.wav";
    const CliRun run = Cli("export 1 -o " + exported);
    ASSERT_EQ(run.status, 0) << run.err;
    // The player fills the last unit with the last sample: 0xFF here too.
    Bytes expected = recorded;
    expected.resize(c.exported, recorded.back());
    const std::string file = testing::ReadWholeFile(exported);
    EXPECT_EQ(file.size(), WavBytes(expected).size()) << "samples lost or added";
    EXPECT_TRUE(file == WavBytes(expected)) << "the exported sound differs from the recording";
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, RecordedSoundCliTest,
    ::testing::Values(
        // 4 KiB clusters of one unit: the whole last cluster is 0xFF sound.
        RecordingCase{"LastClusterAllFullScale", "0x6E", 8192, 4096, 12288},
        // 16 KiB clusters of four units: three hold sound, the last of them all 0xFF; the
        // fourth is erased flash and is left out.
        RecordingCase{"LastUnitAllFullScaleThenErased", "0x73", 8192, 4096, 12288},
        // The last unit half 0xFF sound and half padding: the padding is the player's own.
        RecordingCase{"LastUnitPartlyFullScale", "0x73", 8192, 2000, 12288},
        // Sound that ends on other samples: the erased rest of the cluster is left out.
        RecordingCase{"EndsOnSoundBeforeErasedUnits", "0x73", 9000, 0, 12288}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zunova
