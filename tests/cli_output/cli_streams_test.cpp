// zunova-cli's output for scripts: -o - puts the bytes of get, export and read on stdout, a
// failed write leaves nothing behind, and the exit statuses keep their documented meanings.
#include "device/emulated_player.h"
#include "emulator/player.h"
#include "support/cli_run.h"
#include "support/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zunova {
namespace {

using ::testing::HasSubstr;

constexpr std::uint8_t k16MiBChip = 0x73;

class CliStreamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(emulator::Player::Create(dir / "player", testing::MakeConfig({k16MiBChip})).Error(), "");
        ASSERT_EQ(Run("--yes format").status, 0);
        // More than two clusters, the last one partly filled, in a telling pattern.
        std::string song(2 * 16384 + 5000, '\0');
        for (std::size_t i = 0; i < song.size(); ++i) song[i] = static_cast<char>(0xCC ^ (i * 7));
        std::ofstream(dir / "song.bin", std::ios::binary) << song;
        ASSERT_EQ(Run("put --force " + (dir / "song.bin")).status, 0);
    }

    testing::CliRun Run(const std::string& arguments) {
        return testing::RunCli(ZUNOVA_CLI, dir / "player", arguments, dir);
    }

    testing::ScratchDir dir;
};

TEST_F(CliStreamsTest, DashWritesTheSameBytesToStdoutAsToAFile) {
    for (const char* command : {"get 0", "read 0x4000 70000", "read --cluster 4"}) {
        SCOPED_TRACE(command);
        const testing::CliRun toFile = Run(std::string(command) + " -o " + (dir / "copy"));
        ASSERT_EQ(toFile.status, 0) << toFile.err;
        const testing::CliRun toStdout = Run(std::string(command) + " -o -");
        ASSERT_EQ(toStdout.status, 0) << toStdout.err;
        EXPECT_EQ(toStdout.out, testing::ReadWholeFile(dir / "copy"));
        EXPECT_FALSE(std::filesystem::exists(dir / "-"));
        EXPECT_FALSE(toStdout.out.empty());
    }
    EXPECT_EQ(Run("get 0 -o -").out, testing::ReadWholeFile(dir / "song.bin"));
}

TEST_F(CliStreamsTest, AWriteThatFailsHalfwayIsAnErrorAndKeepsNoFile) {
    // /dev/full takes the file's opening and refuses its bytes; it is no file of ours to remove.
    for (const char* command : {"get 0", "read 0 0x20000"}) {
        SCOPED_TRACE(command);
        const testing::CliRun run = Run(std::string(command) + " -o /dev/full");
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.err, HasSubstr("Cannot write /dev/full."));
        EXPECT_TRUE(std::filesystem::exists("/dev/full"));
    }
    const testing::CliRun missing = Run("get 0 -o " + (dir / "no-folder") + "/x");
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "no-folder"));
}

TEST_F(CliStreamsTest, ExitStatusesKeepTheirMeanings) {
    const struct {
        const char* arguments;
        int status;
        const char* said;  // on stderr, or on stdout for --version
    } cases[] = {
        {"frobnicate", 64, "Unknown command: frobnicate"},
        {"ls --no-such-option", 64, "--no-such-option"},
        {"get", 64, "INDEX"},
        {"--memory drum ls", 64, "drum"},
        {"read", 64, "ADDR and LENGTH"},
        {"--memory card ls", 1, "Card memory"},
        {"check", 0, ""},
        // A flag takes no value: the option after it keeps its own.
        {"--stats --trace /dev/null ls", 0, "Port accesses: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const testing::CliRun run = Run(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.said));
    }
    const testing::CliRun version = testing::RunProgram(ZUNOVA_CLI, "--version", dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_THAT(version.out, ::testing::MatchesRegex("zunova-cli [0-9]+\\.[0-9]+\\.[0-9]+\n"));
    const testing::CliRun help = testing::RunProgram(ZUNOVA_CLI, "--help", dir);
    EXPECT_THAT(help.out, HasSubstr("64 the command line is wrong"));
    EXPECT_EQ(testing::RunProgram(ZUNOVA_CLI, "--port bogus detect", dir).status, 2);
}

}  // namespace
}  // namespace zunova
