// zunova-cli on emulated players whose program was killed inside a write-back: the journal
// is recovered before any other change, belongs to its own player, and a change that cannot
// be journaled never starts. The files a run writes besides (--trace) fail as loudly.
#include "device/emulated_player.h"
#include "player/player_device.h"
#include "support/cli_run.h"
#include "support/firmware_play.h"
#include "support/halted_program.h"
#include "support/mp3_synth.h"
#include "support/scratch_dir.h"
#include "volume/journal_files.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zunova::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The chip's device code; it also appears as "e6" in the pending journal's file name.
constexpr std::uint8_t k8MiBChip = 0xE6;
using Songs = std::vector<std::vector<std::uint8_t>>;

// Players with one 8 MiB chip each, formatted with their system area, in one scratch folder
// whose "state" folder is every run's journal folder.
class JournalCliTest : public ::testing::Test {
protected:
    void SetUp() override { MakePlayer("a"); }

    // Creates a player on disk, formats it and uploads its system area. The second Detect reads
    // the volume that InitializeVolume has just written.
    void MakePlayer(const std::string& name) {
        auto created = emulator::Player::Create(dir_ / name, MakeConfig({k8MiBChip}));
        ASSERT_TRUE(created) << created.Error();
        std::unique_ptr<emulator::Player> player = *std::move(created);
        PlayerDevice device(*player);
        device.Detect();
        ASSERT_EQ(device.InitializeVolume(0), 0);
        device.Detect();
        UploadSystemArea(device);
    }

    // Runs the CLI with dir_ as its working folder, so each run uses the "state" folder there for
    // its journals.
    CliRun Run(const std::string& player, const std::string& arguments) {
        return RunCli(ZUNOVA_CLI, dir_ / player, arguments, dir_);
    }
    // The raw image file of the internal flash, compared byte for byte to show whether a run wrote
    // anything.
    std::string Image(const std::string& player) { return ReadWholeFile(dir_ / (player + "/internal.img")); }
    std::filesystem::path JournalFolder() const { return std::filesystem::path(dir_ / "state") / "zunova"; }
    std::vector<std::filesystem::path> PendingJournals() const {
        // Only pending journals of an internal chip with code E6 are listed.
        return FilesNamed(JournalFolder(), "internal-e6-", ".pending");
    }

    // Overwrites the start of a byte pattern with an MP3 frame header, so size must be at least
    // the header's length.
    std::string Mp3(const std::string& name, std::size_t size, std::uint8_t seed) {
        std::vector<std::uint8_t> bytes = Pattern(size, seed);
        const std::vector<std::uint8_t> header = FrameHeader(Mp3Recipe{});
        std::copy(header.begin(), header.end(), bytes.begin());
        WriteBytes(dir_ / name, bytes);
        return dir_ / name;
    }

    // The songs the player's firmware plays, by their bytes.
    std::vector<std::vector<std::uint8_t>> Played(const std::string& player) {
        // Reopens the player from disk, so only what the runs saved is played.
        auto opened = emulator::Player::Open(dir_ / player);
        EXPECT_TRUE(opened) << opened.Error();
        std::vector<std::vector<std::uint8_t>> songs;
        if (!opened) return songs;
        for (FirmwarePlayback& song : PlayAllOnFirmware(**opened, kInternalMemory)) songs.push_back(song.bytes);
        return songs;
    }
    std::vector<std::uint8_t> FileBytes(const std::string& name) {
        const std::string text = ReadWholeFile(dir_ / name);
        return {text.begin(), text.end()};
    }

    // Free clusters of the song area that are not erased, as the tables on the flash tell.
    int UnerasedFreeClusters(const std::string& player) {
        auto opened = emulator::Player::Open(dir_ / player);
        EXPECT_TRUE(opened) << opened.Error();
        if (!opened) return -1;
        PlayerDevice device(**opened);
        // A read-only detection, so that counting clusters cannot change the flash or act on a
        // journal.
        device.Detect(PlayerDevice::VolumeRead::ReadOnly);
        const auto flash = (*opened)->Memory(kInternalMemory);
        int unerased = 0;
        // A cluster is free when its forward table entry is 0; it counts as unerased when any of
        // its bytes is not 0xFF.
        for (ClusterNo c = kFirstSongCluster; c <= device.LoadedVolume().SongAreaTop(); ++c) {
            if (device.LoadedVolume().ForwardFat().Get(c) != 0) continue;
            const auto cluster = flash.subspan(device.LoadedVolume().ClusterAddress(c), device.LoadedVolume().Geometry().clusterBytes);
            unerased += std::all_of(cluster.begin(), cluster.end(), [](std::uint8_t b) { return b == 0xFF; }) ? 0 : 1;
        }
        return unerased;
    }

    // Runs arguments on player killed at a port access (each of fromEnd counted back from the
    // end of an uncut run, in turn) from the player and journals as they are now, until ls
    // names restore and also holds; false when no cut does.
    bool KillUntilRestoreIsNamed(const std::string& player, const std::string& arguments,
                                 const std::vector<std::uint64_t>& fromEnd,
                                 const std::function<bool()>& also = [] { return true; }) {
        // Snapshots the player and the journal folder, so every cut starts from the same state.
        const std::filesystem::path saved = dir_ / "saved";
        std::filesystem::create_directories(saved);
        std::filesystem::copy(dir_ / player, saved / player, std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(JournalFolder());
        std::filesystem::copy(JournalFolder(), saved / "journals", std::filesystem::copy_options::recursive);
        // A dry run with --stats gives the total number of port accesses of an uncut run.
        const CliRun dry = Run(player, "--stats " + arguments);
        const std::uint64_t total = AccessesOf(dry.err);
        for (const std::uint64_t back : fromEnd) {
            using Copy = std::pair<std::filesystem::path, std::filesystem::path>;
            // Both copies are put back before each try and again before the loop stops, so a
            // failed search leaves things as they were.
            for (const auto& [from, to] : {Copy{saved / player, dir_ / player}, Copy{saved / "journals", JournalFolder()}}) {
                std::filesystem::remove_all(to);
                std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
            }
            // A cut at or before the first access is impossible, and fromEnd only grows in the
            // callers here, so the search ends.
            if (back >= total) break;
            // Kills the process at access total − back, which is back accesses before an uncut run
            // would end.
            SetProcessFault(dir_ / player, emulator::ProcessFault::Kill, total - back);
            Run(player, arguments);
            SetProcessFault(dir_ / player, emulator::ProcessFault::None, 0);
            // An ls that suggests restore shows that a pending journal was left; also() can
            // require more from that state.
            if (Run(player, "ls").err.find("zunova-cli restore") != std::string::npos && also()) {
                std::filesystem::remove_all(saved);
                return true;
            }
        }
        std::filesystem::remove_all(saved);
        return false;
    }

    static std::uint64_t AccessesOf(const std::string& stats) {
        std::uint64_t writes = 0;
        std::uint64_t reads = 0;
        const std::size_t at = stats.find("Port accesses: ");
        if (at == std::string::npos) return 0;
        // Parses "Port accesses: W writes, R reads" and returns W + R. A missing line gives 0, and
        // then every cut is refused.
        std::sscanf(stats.c_str() + at, "Port accesses: %lu writes, %lu reads", &writes, &reads);
        return writes + reads;
    }

    // Player "a" holds A.MP3; a put of B.MP3 is killed inside its closing write-back.
    void CutAPut() {
        ASSERT_EQ(Run("a", "put " + Mp3("A.MP3", 20000, 1)).status, 0);
        std::vector<std::uint64_t> cuts;
        // Cuts 20000, 23000, …, 119000 accesses before the end: 34 tries.
        for (std::uint64_t back = 20000; back < 120000; back += 3000) cuts.push_back(back);
        ASSERT_TRUE(KillUntilRestoreIsNamed("a", "put " + Mp3("B.MP3", 30000, 2), cuts));
        // Exactly one pending journal must be left for player a.
        ASSERT_EQ(PendingJournals().size(), 1u);
    }

    ScratchDir dir_;
};

// Every command, even a read-only one, is refused while a journal is pending. The image and the
// journal stay unchanged until restore brings back both songs.
TEST_F(JournalCliTest, ACutWriteBackIsRestoredBeforeAnyCommandChangesOrAdvisesInitialising) {
    CutAPut();
    const std::string cut = Image("a");
    const std::string journal = ReadWholeFile(PendingJournals().front());
    for (const std::string& command : std::vector<std::string>{"ls", "info", "check", "messages", "put " + Mp3("C.MP3", 9000, 3), "rm 0",
                                      "mv 0 1", "rm-message 1", "defrag", "repair-messages", "--yes format"}) {
        const CliRun run = Run("a", command);
        EXPECT_NE(run.status, 0) << command;
        EXPECT_THAT(run.err, HasSubstr("zunova-cli restore")) << command;
        // "initialis" matches any advice to initialise the player.
        EXPECT_THAT(run.err, Not(HasSubstr("initialis"))) << command;
        EXPECT_EQ(Image("a"), cut) << command << " wrote to the flash";
        ASSERT_EQ(PendingJournals().size(), 1u) << command;
        EXPECT_EQ(ReadWholeFile(PendingJournals().front()), journal) << command;
    }
    const CliRun restore = Run("a", "--yes restore");
    EXPECT_EQ(restore.status, 0) << restore.err;
    EXPECT_EQ(Played("a"), (Songs{FileBytes("A.MP3"), FileBytes("B.MP3")}));
    EXPECT_EQ(Run("a", "check").status, 0);
}

// Player b has the same chip code as a, yet its put must not touch a's journal. Restoring on b
// must say there is nothing to restore.
TEST_F(JournalCliTest, PlayersWithTheSameChipsKeepTheirJournalsApart) {
    CutAPut();
    const std::string journal = ReadWholeFile(PendingJournals().front());
    MakePlayer("b");
    const CliRun put = Run("b", "put " + Mp3("D.MP3", 12000, 4));
    EXPECT_EQ(put.status, 0) << put.err;
    ASSERT_EQ(PendingJournals().size(), 1u) << "work on another player removed or replaced the journal";
    EXPECT_EQ(ReadWholeFile(PendingJournals().front()), journal);
    const std::string b = Image("b");
    const CliRun elsewhere = Run("b", "--yes restore");
    EXPECT_EQ(elsewhere.status, 1);
    EXPECT_THAT(elsewhere.err, HasSubstr("Nothing to restore"));
    EXPECT_EQ(Image("b"), b) << "another player's journal was written to this one";
    EXPECT_EQ(Played("b"), Songs{FileBytes("D.MP3")});

    EXPECT_EQ(Run("a", "--yes restore").status, 0);
    EXPECT_EQ(Played("a"), (Songs{FileBytes("A.MP3"), FileBytes("B.MP3")}));
}

TEST_F(JournalCliTest, ADeletionCutAmongItsErasesIsCompletedByRestore) {
    ASSERT_EQ(Run("a", "put " + Mp3("A.MP3", 60000, 1) + " " + Mp3("B.MP3", 9000, 2)).status, 0);
    std::vector<std::uint64_t> cuts;
    // Cuts 1, 8, …, 393 accesses before the end, 57 tries, all within the deletion's closing
    // steps.
    for (std::uint64_t back = 1; back < 400; back += 7) cuts.push_back(back);
    // A cut among the erases: the tables free the song's clusters, some still hold its sound.
    ASSERT_TRUE(KillUntilRestoreIsNamed("a", "rm 0", cuts, [this] { return UnerasedFreeClusters("a") > 0; }));
    // Restore must finish erasing the freed clusters and leave only B.MP3 to play.
    const CliRun restore = Run("a", "--yes restore");
    EXPECT_EQ(restore.status, 0) << restore.err;
    EXPECT_EQ(UnerasedFreeClusters("a"), 0);
    EXPECT_EQ(Played("a"), Songs{FileBytes("B.MP3")});
}

// Each way the journal's folder fails, for each command that changes the flash.
TEST_F(JournalCliTest, AChangeThatCannotBeJournaledStopsBeforeTheFlashChangesAndSaysWhy) {
    ASSERT_EQ(Run("a", "put " + Mp3("A.MP3", 20000, 1)).status, 0);
    const std::string before = Image("a");
    const std::string blocked = dir_ / "blocked";
    // A plain file at the path where the journal folder should be created.
    WriteBytes(blocked, {1, 2, 3});  // a file where the folder should be
    const std::string open = dir_ / "open";
    std::filesystem::create_directories(std::filesystem::path(open) / "zunova");
    ::chmod((std::filesystem::path(open) / "zunova").c_str(), 0777);
    struct Way {
        std::string environment;
        std::string said;
    };
    const std::vector<Way> ways{
        {"env -u HOME -u XDG_STATE_HOME", "neither XDG_STATE_HOME nor HOME"},
        {"env XDG_STATE_HOME=" + blocked, blocked},
        {"env XDG_STATE_HOME=" + open, "writable by other users"},
        // A full disk: the reservation of the journal's room fails.
        {"sh -c 'trap \"\" XFSZ; ulimit -f 16; exec \"$0\" \"$@\"' env XDG_STATE_HOME=" + (dir_ / "full"),
         "File too large"},
    };
    for (const Way& way : ways) {
        for (const std::string& command : std::vector<std::string>{"put " + Mp3("B.MP3", 9000, 2), "rm 0", "mv 0 0", "rm-message 1", "defrag",
                                          "repair-messages", "--yes format", "selftest --write"}) {
            // RunProgram lets the environment prefix wrap the CLI, so the port is passed
            // explicitly.
            const CliRun run = RunProgram(way.environment + " " + ZUNOVA_CLI,
                                          "--port emulator:" + (dir_ / "a") + " " + command, dir_);
            EXPECT_EQ(run.status, 1) << way.environment << " " << command << ": " << run.err;
            EXPECT_THAT(run.err, HasSubstr(way.said)) << command;
            // Each refusal must say why and state that nothing was changed, and the image must
            // match the one taken before.
            EXPECT_THAT(run.err, HasSubstr("Nothing was changed")) << command;
            EXPECT_EQ(Image("a"), before) << way.environment << " " << command << " changed the flash";
        }
    }
    EXPECT_EQ(Played("a"), Songs{FileBytes("A.MP3")});
}

TEST_F(JournalCliTest, ATraceThatCannotBeWrittenFailsTheRunAndAFifoIsRefusedWithoutWaiting) {
    const std::string fifo = dir_ / "trace.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing would block with no reader, so the CLI must refuse it by its
    // type.
    const CliRun toFifo = Run("a", "--trace " + fifo + " ls");  // a blocking open would hang here
    EXPECT_EQ(toFifo.status, 1);
    EXPECT_THAT(toFifo.err, HasSubstr("FIFO"));
    // Writes to /dev/full fail, and that must fail the whole run, not only the trace.
    const CliRun full = Run("a", "--trace /dev/full ls");
    EXPECT_EQ(full.status, 1) << full.out;
    EXPECT_THAT(full.err, HasSubstr("Cannot write the trace file /dev/full"));
    EXPECT_EQ(Run("a", "--trace " + (dir_ / "trace.txt") + " ls").status, 0);
    // A trace to a plain file succeeds and records the detection step.
    EXPECT_THAT(ReadWholeFile(dir_ / "trace.txt"), HasSubstr("# op detect"));
}

}  // namespace
}  // namespace zunova::testing
