// zunova-cli with the player's cable pulled part-way: a put during the download's final
// write-back must not count the song as downloaded, and a listing whose tables read as erased
// flash must say the player is not connected rather than advise initialising it.
#include "device/emulated_player.h"
#include "player/player_device.h"
#include "support/cli_run.h"
#include "support/firmware_play.h"
#include "support/halted_program.h"
#include "support/mp3_synth.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zunova {
namespace {

constexpr std::uint8_t k8MiBChip = 0xE6;
constexpr int kExitNoPlayer = 2;

// The port access (counted from 1) at which the first write-back after the song's data
// begins, read from a trace of the same command on an identical player.
std::uint64_t FinalWriteBackAccess(const std::filesystem::path& trace) {
    std::ifstream lines(trace);
    std::uint64_t accesses = 0;
    bool songData = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("W ") || line.starts_with("R ")) ++accesses;
        else if (line.starts_with("# op program")) songData = true;
        else if (songData && line.starts_with("# op rewrite")) return accesses + 1;
    }
    return 0;
}

TEST(PutUnplugged, ACableCutInTheFinalWriteBackIsNotCountedAsDownloaded) {
    testing::ScratchDir dir;
    const std::filesystem::path traced = dir / "traced";
    const std::filesystem::path cut = dir / "cut";
    {
        auto created = emulator::Player::Create(traced, testing::MakeConfig({k8MiBChip}));
        ASSERT_TRUE(created) << created.Error();
        PlayerDevice device(**created);
        testing::FormatForPlay(device);
    }
    std::filesystem::copy(traced, cut, std::filesystem::copy_options::recursive);
    std::vector<std::uint8_t> bytes = testing::Pattern(3 * 8192 + 100, 7);
    const std::vector<std::uint8_t> header = testing::FrameHeader(testing::Mp3Recipe{});
    std::copy(header.begin(), header.end(), bytes.begin());
    testing::WriteBytes(dir / "SONG.MP3", bytes);

    const testing::CliRun whole =
        testing::RunCli(ZUNOVA_CLI, traced, "--trace " + (dir / "trace.txt") + " put " + (dir / "SONG.MP3"), dir);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::uint64_t writeBack = FinalWriteBackAccess(dir / "trace.txt");
    ASSERT_GT(writeBack, 0u);

    testing::ScratchDir logs;
    testing::SetProcessFault(cut, emulator::ProcessFault::Stop, writeBack + 100);
    testing::HaltedProgram put =
        testing::HaltedProgram::Exec(ZUNOVA_CLI, {"--port", "emulator:" + cut.string(), "put", dir / "SONG.MP3"}, logs.Path());
    const bool halted = put.WaitUntilHalted();
    // The cable goes while the program is held, so that no access of the write-back after
    // the halt can reach the player.
    ASSERT_TRUE(emulator::Player::SetCableOut(cut, true));
    testing::SetProcessFault(cut, emulator::ProcessFault::None, 0);
    ASSERT_TRUE(halted);
    const testing::ChildEnd end = put.Finish();
    const std::string err = testing::ReadWholeFile(logs / "err");
    EXPECT_TRUE(end.exited && end.status == kExitNoPlayer) << err;
    EXPECT_NE(err.find("0 of 1 file(s) downloaded."), std::string::npos) << err;
    EXPECT_NE(err.find("not stored"), std::string::npos) << err;
}

// The port access (counted from 1) at which the read of the tables begins (the first read of
// more than a few sectors: it takes the tables and directories in one), in a trace of the
// same command on an identical player.
std::uint64_t TablesReadAccess(const std::filesystem::path& trace) {
    std::ifstream lines(trace);
    std::uint64_t accesses = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("W ") || line.starts_with("R ")) ++accesses;
        else if (line.starts_with("# op read") && std::stoul(line.substr(line.find("length=") + 7)) > 4096)
            return accesses + 1;
    }
    return 0;
}

TEST(ListUnplugged, TablesReadAsErasedFlashAreNoMemoryToInitialise) {
    testing::ScratchDir dir;
    const std::filesystem::path traced = dir / "traced";
    const std::filesystem::path cut = dir / "cut";
    {
        auto created = emulator::Player::Create(traced, testing::MakeConfig({k8MiBChip}));
        ASSERT_TRUE(created) << created.Error();
        PlayerDevice device(**created);
        testing::FormatForPlay(device);
    }
    std::filesystem::copy(traced, cut, std::filesystem::copy_options::recursive);
    const testing::CliRun whole = testing::RunCli(ZUNOVA_CLI, traced, "--trace " + (dir / "trace.txt") + " ls", dir);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::uint64_t tables = TablesReadAccess(dir / "trace.txt");
    ASSERT_GT(tables, 0u);

    testing::ScratchDir logs;
    testing::SetProcessFault(cut, emulator::ProcessFault::Stop, tables + 10);
    testing::HaltedProgram ls =
        testing::HaltedProgram::Exec(ZUNOVA_CLI, {"--port", "emulator:" + cut.string(), "ls"}, logs.Path());
    const bool halted = ls.WaitUntilHalted();
    ASSERT_TRUE(emulator::Player::SetCableOut(cut, true));
    testing::SetProcessFault(cut, emulator::ProcessFault::None, 0);
    ASSERT_TRUE(halted);
    const testing::ChildEnd end = ls.Finish();
    const std::string err = testing::ReadWholeFile(logs / "err");
    EXPECT_TRUE(end.exited && end.status == kExitNoPlayer) << err;
    EXPECT_NE(err.find("it is not connected"), std::string::npos) << err;
    EXPECT_EQ(err.find("initialise"), std::string::npos) << err;
}

}  // namespace
}  // namespace zunova
