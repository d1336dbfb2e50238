// One program at a time per player: zunova-cli, zunova-emu and the lock itself, run as real
// processes against an emulated player on disk. The first program is halted inside its
// command by the player's process fault, so the second always meets it mid-way.
#include "device/emulated_player.h"
#include "player/player_device.h"
#include "portio/player_lock.h"
#include "portio/ppdev_port.h"
#include "support/cli_run.h"
#include "support/firmware_play.h"
#include "support/halted_program.h"
#include "support/mp3_synth.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace zunova {
namespace {

using testing::CliRun;
using testing::HaltedProgram;

// Chip the on-disk players are created with.
constexpr std::uint8_t k8MiBChip = 0xE6;
// Exit status the tests expect from a program turned away because another one holds the player.
constexpr int kExitPlayerBusy = 3;
// Well inside a download of a few clusters (a detection alone takes a few thousand).
constexpr std::uint64_t kHaltAccess = 20000;

// Each test gets a scratch directory holding an on-disk emulated player with FIRST.MP3 already
// downloaded, so the flash has content that a refused program could change.
class PlayerLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::CreatePlayerForPlay(PlayerDir(), k8MiBChip);
        // CreatePlayerForPlay reports failures through gtest assertions; returning here keeps the
        // put from running against a player that was never made.
        if (HasFatalFailure()) return;
        song_ = Mp3("FIRST.MP3", 3 * 8192 + 100, 1);
        ASSERT_EQ(Run("put " + song_).status, 0);
    }

    std::string PlayerDir() const { return dir_ / "player"; }
    // Runs zunova-cli on this player, with the scratch directory as its working place, and returns
    // its status and output.
    CliRun Run(const std::string& arguments) { return testing::RunCli(ZUNOVA_CLI, PlayerDir(), arguments, dir_); }

    // Runs zunova-emu through the shell with its output sent to files in the scratch directory and
    // no input; a program ended by a signal gets status -1.
    CliRun RunEmu(const std::string& arguments) {
        const std::string command = std::string(ZUNOVA_EMU) + " " + arguments + " >" + (dir_ / "emu-out") + " 2>" +
                                    (dir_ / "emu-err") + " </dev/null";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, testing::ReadWholeFile(dir_ / "emu-out"),
                testing::ReadWholeFile(dir_ / "emu-err")};
    }

    // Writes a patterned file whose first bytes are replaced by an MP3 frame header, with the seed
    // making each song differ, and returns its path; size must cover the header.
    std::string Mp3(const std::string& name, std::size_t size, std::uint8_t seed) {
        std::vector<std::uint8_t> bytes = testing::Pattern(size, seed);
        const std::vector<std::uint8_t> header = testing::FrameHeader(testing::Mp3Recipe{});
        std::copy(header.begin(), header.end(), bytes.begin());
        testing::WriteBytes(dir_ / name, bytes);
        return dir_ / name;
    }

    // Both flash images joined into one string, compared before and after a refused program to
    // spot any write.
    std::string Images() const {
        const std::filesystem::path player = dir_.Path() / "player";
        return testing::ReadWholeFile(player / "internal.img") + testing::ReadWholeFile(player / "card.img");
    }

    // zunova-cli inside "put SECOND.MP3", halted there when halted is set, holding the player.
    HaltedProgram HaltedPut(bool& halted) {
        // The fault must be in place before the program starts, so that it halts at access 20000.
        testing::SetProcessFault(PlayerDir(), emulator::ProcessFault::Stop, kHaltAccess);
        HaltedProgram first = HaltedProgram::Exec(
            ZUNOVA_CLI, {"--port", "emulator:" + PlayerDir(), "put", Mp3("SECOND.MP3", 4 * 8192, 2)}, firstLog_.Path());
        halted = first.WaitUntilHalted();  // the program has read the fault by then
        // Cleared at once so that the second programs below are not halted themselves.
        testing::SetProcessFault(PlayerDir(), emulator::ProcessFault::None, 0);
        return first;
    }

    testing::ScratchDir dir_;
    // The halted program's output goes here, apart from the test's own runs.
    testing::ScratchDir firstLog_;
    std::string song_;
};

// A program to try while the first one holds the player, with its arguments.
struct SecondProgram {
    const char* what;
    bool emu;  // zunova-emu, else zunova-cli
    std::string arguments;
};

TEST_F(PlayerLockTest, SecondProgramIsRefusedAndNamesTheHolderWhileTheFirstIsInsideItsCommand) {
    bool halted = false;
    HaltedProgram first = HaltedPut(halted);
    ASSERT_TRUE(halted) << "the download never reached the halt";
    // The refusal must name the holder by program and process id.
    const std::string holder = "zunova-cli (process " + std::to_string(first.Pid()) + ")";
    const std::string before = Images();
    // Read-only commands are refused just like writing ones, and so are zunova-emu's recording and
    // playing.
    const std::vector<SecondProgram> seconds = {
        {"a download", false, "put " + Mp3("THIRD.MP3", 8192, 3)},
        {"a deletion", false, "rm 0"},
        {"a reorder", false, "mv 0 1"},
        {"formatting", false, "--yes format"},
        {"a listing", false, "ls"},
        {"a detection", false, "detect"},
        {"a raw read", false, "read 0 512"},
        {"the player's firmware recording", true, "record " + PlayerDir() + " --seconds 1"},
        {"the player's firmware playing", true, "play " + PlayerDir()},
    };
    for (const SecondProgram& second : seconds) {
        SCOPED_TRACE(second.what);
        // Each refused program must exit with the busy status, print nothing on stdout and leave
        // both images as they were.
        const CliRun run = second.emu ? RunEmu(second.arguments) : Run(second.arguments);
        EXPECT_EQ(run.status, kExitPlayerBusy) << run.err;
        EXPECT_NE(run.err.find(holder), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_TRUE(Images() == before) << "the refused program changed the flash";
    }
    // Resumed, the first program must finish its put with status 0, after which both songs are
    // listed and check passes.
    const testing::ChildEnd end = first.Finish();
    EXPECT_TRUE(end.exited && end.status == 0) << testing::ReadWholeFile(firstLog_ / "err");
    const CliRun list = Run("ls");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("FIRST.MP3"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("SECOND.MP3"), std::string::npos) << list.out;
    EXPECT_EQ(Run("check").status, 0);
}

TEST_F(PlayerLockTest, AKilledHolderLeavesThePlayerToTheNextProgram) {
    // This time the fault kills the first program with SIGKILL at the same access, so it never
    // releases the lock itself.
    testing::SetProcessFault(PlayerDir(), emulator::ProcessFault::Kill, kHaltAccess);
    HaltedProgram first = HaltedProgram::Exec(
        ZUNOVA_CLI, {"--port", "emulator:" + PlayerDir(), "put", Mp3("SECOND.MP3", 4 * 8192, 2)}, firstLog_.Path());
    const testing::ChildEnd end = first.Finish();
    // Cleared before the ls so that program is not killed as well.
    testing::SetProcessFault(PlayerDir(), emulator::ProcessFault::None, 0);
    ASSERT_TRUE(end.killed && end.signal == SIGKILL);
    // The lock file still names the dead program; the lock itself went with it.
    const CliRun list = Run("ls");
    // ls succeeds, and the earlier song is still listed after the interrupted download.
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("FIRST.MP3"), std::string::npos) << list.out;
}

// UsedByOthersMeanwhile tells the window whether another holder may have changed the flash since
// its own last hold: a read-only hold does not count, a change shown by the other's change counter
// does, a change the window notes itself does not, and a holder that ends without Release does.
TEST(PlayerLock, TellsAProgramWhetherAnotherChangedThePlayerSinceItsLastTake) {
    testing::ScratchDir dir;
    const std::vector<std::filesystem::path> files{EmulatedPlayerLockFile(dir.Path())};
    PlayerLock window(files, "zunova");
    PlayerLock other(files, "zunova-cli");

    ASSERT_TRUE(window.Take());
    ASSERT_FALSE(other.Take());
    ASSERT_TRUE(other.HeldByOther());
    // The refused lock reads the holder's program name and process id; both locks live in this
    // process, so the pid is this test's own.
    ASSERT_TRUE(other.Holder());
    EXPECT_EQ(other.Holder()->program, "zunova");
    EXPECT_EQ(other.Holder()->pid, static_cast<long>(::getpid()));
    EXPECT_NE(other.RefusalText().find("zunova (process " + std::to_string(::getpid()) + ")"), std::string::npos);
    window.Release();

    ASSERT_TRUE(window.Take());
    EXPECT_FALSE(window.UsedByOthersMeanwhile()) << "nobody else took it";
    window.Release();
    ASSERT_TRUE(other.Take());
    other.Release();
    ASSERT_TRUE(window.Take());
    EXPECT_FALSE(window.UsedByOthersMeanwhile()) << "the other program only read the player";
    window.Release();

    std::uint64_t flashChanges = 0;
    // The counter goes up between the other's Take and Release, which the window must then report
    // as a change by someone else.
    other.SetChangeCounter([&] { return flashChanges; });
    ASSERT_TRUE(other.Take());
    ++flashChanges;
    other.Release();
    ASSERT_TRUE(window.Take());
    EXPECT_TRUE(window.UsedByOthersMeanwhile()) << "the other program changed the flash";
    // NoteChange marks the change as the window's own, so the next take must not report it.
    window.NoteChange();
    window.Release();
    ASSERT_TRUE(window.Take());
    EXPECT_FALSE(window.UsedByOthersMeanwhile()) << "its own change is no news to the window";
    window.Release();

    // A holder that ends without giving the player back in order may have changed it halfway.
    const pid_t child = ::fork();
    if (child == 0) {
        // _exit skips destructors, so the child's lock ends with the process and is never released
        // in order.
        PlayerLock killed(files, "zunova-cli");
        ::_exit(killed.Take() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(window.Take());
    EXPECT_TRUE(window.UsedByOthersMeanwhile());
}

// Two users with separate XDG data and state directories and no ZUNOVA_PORT each get their own
// default player, so one user holding a player must not make the other's detect busy.
TEST(PlayerLock, TwoUsersOnTheirOwnDefaultPlayersDoNotShutEachOtherOut) {
    LinuxPpdevSystem kernel;
    // When a real printer port is listed, the default is that port, shared by both users, so the
    // test is skipped.
    if (!kernel.ListPorts().empty()) GTEST_SKIP() << "this machine lists a printer port: the default uses it";
    testing::ScratchDir first;
    testing::ScratchDir second;
    const std::filesystem::path firstPlayer = first.Path() / "zunova" / "player";
    auto created = emulator::Player::Create(firstPlayer, testing::MakeConfig({k8MiBChip}));
    ASSERT_TRUE(created) << created.Error();
    // The test's own handle on the first user's player is released before the program opens it.
    created->reset();
    // The holder halts after 2000 accesses, inside its detect, while still holding its player.
    testing::SetProcessFault(firstPlayer, emulator::ProcessFault::Stop, 2000);
    HaltedProgram holder = HaltedProgram::Fork([&] {
        ::setenv("XDG_DATA_HOME", first.Path().c_str(), 1);
        ::setenv("XDG_STATE_HOME", (first / "state").c_str(), 1);
        ::unsetenv("ZUNOVA_PORT");
        ::execl(ZUNOVA_CLI, "zunova-cli", "detect", static_cast<char*>(nullptr));
        // Reached only when execl fails.
        return 127;
    });
    const bool halted = holder.WaitUntilHalted();
    testing::SetProcessFault(firstPlayer, emulator::ProcessFault::None, 0);
    ASSERT_TRUE(halted);

    const CliRun other = testing::RunProgram("env -u ZUNOVA_PORT XDG_DATA_HOME=" + second.Path().string() +
                                                 " XDG_STATE_HOME=" + (second / "state") + " " + ZUNOVA_CLI,
                                             "detect", second);
    EXPECT_NE(other.status, kExitPlayerBusy) << other.err;
    EXPECT_EQ(other.err.find("in use"), std::string::npos) << other.err;
    // The second user's detect must have created a default player of its own under its own data
    // directory.
    EXPECT_TRUE(std::filesystem::exists(second.Path() / "zunova" / "player" / "player.conf")) << other.err;
    holder.Finish();
}

// Taking a set of lock files succeeds only for all of them: with b held elsewhere, taking a and b
// together fails and must not keep a, which onlyA then takes.
TEST(PlayerLock, TakesAllFilesOrNone) {
    testing::ScratchDir dir;
    const std::filesystem::path a = dir / "a.lock";
    const std::filesystem::path b = dir / "b.lock";
    PlayerLock holdsB({b}, "zunova-cli");
    ASSERT_TRUE(holdsB.Take());
    PlayerLock both({a, b}, "zunova");
    EXPECT_FALSE(both.Take());
    EXPECT_TRUE(both.HeldByOther());
    EXPECT_FALSE(both.Held());
    PlayerLock onlyA({a}, "zunova-emu");
    EXPECT_TRUE(onlyA.Take()) << "a refused take kept a file";
}

}  // namespace
}  // namespace zunova
