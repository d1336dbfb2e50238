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
#include <functional>
#include <string>
#include <vector>

namespace zunova {
namespace {

constexpr std::uint8_t k8MiBChip = 0xE6;
constexpr int kExitNoPlayer = 2;

// The port access (counted from 1) at which the first operation note that at(line) accepts
// begins, in a trace of a command; 0 when none does. at sees every "# op" line in turn.
std::uint64_t AccessOfOperation(const std::filesystem::path& trace, const std::function<bool(const std::string&)>& at) {
    std::ifstream lines(trace);
    std::uint64_t accesses = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("W ") || line.starts_with("R ")) ++accesses;
        else if (line.starts_with("# op ") && at(line)) return accesses + 1;
    }
    return 0;
}

// Two identical formatted players: one runs a command traced to find the access to cut at,
// the other runs it again with its cable pulled there.
class CableCut : public ::testing::Test {
protected:
    void SetUp() override {
        auto created = emulator::Player::Create(traced_, testing::MakeConfig({k8MiBChip}));
        ASSERT_TRUE(created) << created.Error();
        {
            PlayerDevice device(**created);
            testing::FormatForPlay(device);
        }
        std::filesystem::copy(traced_, cut_, std::filesystem::copy_options::recursive);
    }

    // Runs arguments on the traced player; the path of its trace.
    std::filesystem::path Traced(const std::string& arguments) {
        const std::filesystem::path trace = dir_ / "trace.txt";
        const testing::CliRun whole = testing::RunCli(ZUNOVA_CLI, traced_, "--trace " + trace.string() + " " + arguments, dir_);
        EXPECT_EQ(whole.status, 0) << whole.err;
        return trace;
    }

    struct Cut {
        testing::ChildEnd end;
        std::string err;
    };
    // Runs arguments on the other player, held at port access access while its cable is
    // pulled, so that no access after the hold reaches the player.
    Cut RunCut(const std::vector<std::string>& arguments, std::uint64_t access) {
        testing::ScratchDir logs;
        testing::SetProcessFault(cut_, emulator::ProcessFault::Stop, access);
        std::vector<std::string> all{"--port", "emulator:" + cut_.string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        testing::HaltedProgram program = testing::HaltedProgram::Exec(ZUNOVA_CLI, all, logs.Path());
        const bool halted = program.WaitUntilHalted();
        EXPECT_TRUE(emulator::Player::SetCableOut(cut_, true));
        testing::SetProcessFault(cut_, emulator::ProcessFault::None, 0);
        EXPECT_TRUE(halted);
        const testing::ChildEnd end = program.Finish();
        return {end, testing::ReadWholeFile(logs / "err")};
    }

    testing::ScratchDir dir_;
    const std::filesystem::path traced_ = dir_ / "traced";
    const std::filesystem::path cut_ = dir_ / "cut";
};

TEST_F(CableCut, ACableCutInTheFinalWriteBackIsNotCountedAsDownloaded) {
    std::vector<std::uint8_t> bytes = testing::Pattern(3 * 8192 + 100, 7);
    const std::vector<std::uint8_t> header = testing::FrameHeader(testing::Mp3Recipe{});
    std::copy(header.begin(), header.end(), bytes.begin());
    testing::WriteBytes(dir_ / "SONG.MP3", bytes);

    // The first write-back after the song's data.
    bool songData = false;
    const std::uint64_t writeBack = AccessOfOperation(Traced("put " + (dir_ / "SONG.MP3")), [&](const std::string& op) {
        songData = songData || op.starts_with("# op program");
        return songData && op.starts_with("# op rewrite");
    });
    ASSERT_GT(writeBack, 0u);

    const Cut put = RunCut({"put", dir_ / "SONG.MP3"}, writeBack + 100);
    EXPECT_TRUE(put.end.exited && put.end.status == kExitNoPlayer) << put.err;
    EXPECT_NE(put.err.find("0 of 1 file(s) downloaded."), std::string::npos) << put.err;
    EXPECT_NE(put.err.find("not stored"), std::string::npos) << put.err;
}

TEST_F(CableCut, TablesReadAsErasedFlashAreNoMemoryToInitialise) {
    // The first read of more than a few sectors: it takes the tables and directories in one.
    const std::uint64_t tables = AccessOfOperation(Traced("ls"), [](const std::string& op) {
        return op.starts_with("# op read") && std::stoul(op.substr(op.find("length=") + 7)) > 4096;
    });
    ASSERT_GT(tables, 0u);

    const Cut ls = RunCut({"ls"}, tables + 10);
    EXPECT_TRUE(ls.end.exited && ls.end.status == kExitNoPlayer) << ls.err;
    EXPECT_NE(ls.err.find("it is not connected"), std::string::npos) << ls.err;
    EXPECT_EQ(ls.err.find("initialise"), std::string::npos) << ls.err;
}

}  // namespace
}  // namespace zunova
