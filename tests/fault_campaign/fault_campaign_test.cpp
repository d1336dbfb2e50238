// The fault campaign: every changing command of the program, cut short by pulling the
// emulated player out after every k-th port access, then detected again as a user would
// (answering Yes to the restore question and to the record-system repair). No song and no
// message that was on the player before a command may be missing or changed afterwards. Each
// operation is also run in a process of its own that is killed at a port access, or halted
// there while a second program tries the player (process_kill.cpp).
#include "campaign.h"
#include "interrupt_campaign.h"
#include "process_kill.h"

#include "device/emulated_player.h"
#include "emulator/firmware_records.h"
#include "messages/defrag.h"
#include "messages/message_delete.h"
#include "songs/song_download.h"
#include "player/player_initialize.h"
#include "support/firmware_play.h"
#include "support/mp3_synth.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

namespace zunova::testing {
namespace {

constexpr std::uint8_t kChip = 0xE6;  // 8 MiB, 8 KiB clusters and erase blocks; the tables span two blocks

std::vector<std::uint8_t> Samples(std::size_t n, int seed) {
    std::vector<std::uint8_t> samples(n);
    for (std::size_t i = 0; i < n; ++i) samples[i] = static_cast<std::uint8_t>(128 + ((i * (3 + seed)) % 64) - 32);
    return samples;
}

// One 8 MiB player as a user leaves it: formatted, three songs (two of them with long
// names sharing a name cluster), and two recorded messages with a gap between them where
// a third was deleted, so that compaction has something to move.
class FaultCampaign : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        player_ = std::make_unique<EmulatedPlayer>(MakeConfig({kChip}));
        ScratchDir state;
        ProgramRun s(Player(), state.Path() / "zunova");
        s.device.Detect();
        ASSERT_EQ(s.device.InitializeVolume(0), 0);
        ASSERT_EQ(s.Detect() & 0x7, 0x7);
        UploadSystemArea(s.device);
        const std::uint32_t cluster = s.device.LoadedVolume().Geometry().clusterBytes;
        Drop(s, {Mp3("ALPHA.MP3", 2 * cluster + 500, 1), Mp3("The second song has a long name.mp3", cluster - 10, 2),
                 Mp3("Third song, also with a long name.mp3", 3 * cluster, 3)});
        RecordMessages(3);
        ASSERT_EQ(s.Detect() & 0x7, 0x7) << "recorded";
        ASSERT_EQ(s.device.LoadedVolume().SongDirectory().SongCount(), 3u);
        image_ = std::vector<std::uint8_t>(Player().Memory(0).begin(), Player().Memory(0).end());
        // For the compaction: the top message deleted, the others left below a gap.
        const int top = 0;
        ASSERT_EQ(DeleteSelectedMessages(s.device.LoadedVolume(), std::span(&top, 1)), 1);
        ASSERT_EQ(s.Detect() & 0x7, 0x7) << "deleted";
        gapImage_ = std::vector<std::uint8_t>(Player().Memory(0).begin(), Player().Memory(0).end());
        // The player records into the free ring below the gap before the program compacts.
        RecordMessages(1, 7);
        ASSERT_EQ(s.Detect() & 0x7, 0x7) << "recorded after the deletion";
        recordedGapImage_ = std::vector<std::uint8_t>(Player().Memory(0).begin(), Player().Memory(0).end());
        std::copy(gapImage_.begin(), gapImage_.end(), Player().Memory(0).begin());
    }
    static void TearDownTestSuite() {
        std::cout << "\nFault campaign (one 8 MiB chip, 8 KiB clusters):\n\n" << FormatTable(results_) << '\n';
        std::cout << "Programs killed and second programs:\n\n" << FormatProcessTable(processResults_) << '\n';
        if (!interruptResults_.empty())
            std::cout << "Interrupted by Ctrl+C:\n\n" << FormatInterruptTable(interruptResults_) << '\n';
        player_.reset();
    }

    static emulator::Player& Player() { return player_->Player(); }

    static std::filesystem::path Mp3(const std::string& name, std::size_t bytes, std::uint8_t seed) {
        std::vector<std::uint8_t> data = Pattern(bytes, seed);
        const std::vector<std::uint8_t> header = FrameHeader(Mp3Recipe{});
        std::copy(header.begin(), header.end(), data.begin());
        const std::filesystem::path path = files_.Path() / name;
        WriteBytes(path.string(), data);
        return path;
    }

    static void Drop(ProgramRun& s, const std::vector<std::filesystem::path>& paths) {
        SongDownload download(s.library, s.user, s.user, s.view);
        download.Run(paths);
    }

    // Messages as the player's firmware records them.
    static void RecordMessages(int count, int firstSeed = 0) {
        emulator::FlashImage flash(Player().Memory(0), Player().Config(), 0);
        std::string problem;
        const auto volume = emulator::ReadSystemArea(flash, &problem);
        ASSERT_TRUE(volume) << problem;
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(emulator::RecordMessage(flash, *volume, Samples(30000, firstSeed + i), &problem), 0) << problem;
    }

    void Campaign(const Operation& op, int dataPoints, int writeBackPoints, std::initializer_list<CutPhase> phases,
                  const std::vector<std::uint8_t>& image = image_, bool processes = true) {
        const CampaignResult result = RunCampaign(Player(), image, op, dataPoints, writeBackPoints);
        results_.push_back(result);
        EXPECT_EQ(result.lostSongs, 0) << ::testing::PrintToString(result.losses);
        EXPECT_EQ(result.lostMessages, 0) << ::testing::PrintToString(result.losses);
        EXPECT_EQ(result.unexpected, 0) << op.name << ": the check found what the operation does not explain";
        for (const CutPhase phase : phases)
            EXPECT_GT(result.phases[static_cast<std::size_t>(phase)], 0) << op.name << ": no cut in " << PhaseName(phase);
        for (const auto& [finding, n] : result.findings) std::cout << op.name << ": " << n << "x " << finding << '\n';
        // The process rows kill the program; what comes between the cut and the next run is
        // the same for every row there.
        if (processes && !op.afterCut && !op.otherRunFirst) ExpectNoLossToProcesses(Player(), image, op, processResults_);
    }

    // A download as the front ends start one: only on a memory whose detection found a valid
    // volume (none while a cut write-back waits for restore) and whose journal can be kept.
    static void DropAsACommand(emulator::Player& player, const std::filesystem::path& folder,
                               const std::filesystem::path& file) {
        ProgramRun next(player, folder);
        if ((next.Detect() & kInternalVolumeValid) == 0 || !next.journal.Ready().empty()) return;
        Drop(next, {file});
    }

    static inline std::unique_ptr<EmulatedPlayer> player_;
    static inline std::vector<std::uint8_t> image_;
    static inline std::vector<std::uint8_t> gapImage_;
    static inline std::vector<std::uint8_t> recordedGapImage_;
    static inline std::vector<CampaignResult> results_;
    static inline std::vector<ProcessResult> processResults_;
    static inline std::vector<InterruptResult> interruptResults_;
    static inline ScratchDir files_;
};

constexpr std::initializer_list<CutPhase> kWriteBackPhases = {CutPhase::Data, CutPhase::Erase, CutPhase::PlayList,
                                                              CutPhase::Tables, CutPhase::Directories};

TEST_F(FaultCampaign, Download) {
    const std::filesystem::path file = Mp3("DELTA.MP3", 3 * 8192 + 77, 4);
    Campaign({"download (3 clusters, short name)", [file](ProgramRun& s) { Drop(s, {file}); }, {}}, 120, 60,
             kWriteBackPhases);
}

TEST_F(FaultCampaign, LongNameStorage) {
    const std::filesystem::path file = Mp3("A fourth song whose name needs a name cluster.mp3", 8192 + 5, 5);
    // The name has a write-back of its own before the song's data: a cut after it and before
    // the closing one leaves a stored name that no entry refers to (its cluster counts it, or
    // a fresh name cluster nothing owns). No song is touched; the space of the name is lost.
    Operation op{"download with a long name (shared name cluster)", [file](ProgramRun& s) { Drop(s, {file}); }, {}};
    op.tolerated = {CheckKind::NameFreeCount, CheckKind::LostCluster};
    Campaign(op, 120, 60, kWriteBackPhases);
}

TEST_F(FaultCampaign, SongDeletion) {
    const std::string name = "The second song has a long name.mp3";
    const auto run = [name](ProgramRun& s) {
        const SongRow row{1, name};
        s.library.DeleteSongRows(std::span(&row, 1), s.view);
    };
    Campaign({"deletion of a song with a long name", run, {name}}, 120, 60, kWriteBackPhases);
}

TEST_F(FaultCampaign, Reorder) {
    Campaign({"reorder (first song to the end)", [](ProgramRun& s) { s.library.MoveSong(0, -1, s.view); }, {}}, 60, 60,
             kWriteBackPhases);
}

TEST_F(FaultCampaign, MessageDeletion) {
    const auto run = [](ProgramRun& s) {
        const int middle = 1;
        DeleteSelectedMessages(s.device.LoadedVolume(), std::span(&middle, 1));
        QuietDefragView view;
        Normalize_fs2(s.device.LoadedVolume(), view, true, true);
    };
    // The deletion writes the directory back with a gap where the message was; the gap is
    // closed by the compaction that follows. A cut in between leaves messages apart by free
    // clusters: a valid record system, whose gap the next detection's compaction closes.
    // The songs and the sound of the other messages are untouched.
    Operation op{"deletion of a message, then its gap closed", run, {}};
    op.messagesRemoved = {2};
    op.compactAfter = true;
    Campaign(op, 120, 60, {CutPhase::Data, CutPhase::Erase, CutPhase::Tables});
}

void Compact(ProgramRun& s) {
    QuietDefragView view;
    normalize_fs(s.device.LoadedVolume(), view, true);
}

// Every cluster that moves is read and journaled before the first write, and the directory
// is written after every message: the next detection completes the step a cut left in
// flight. Between two messages the moved ones lie apart from the ones still to move by free
// clusters, a valid record system whose gap the next detection's compaction closes.
Operation Compaction(const char* name) {
    Operation op{name, Compact, {}};
    op.compactAfter = true;
    return op;
}

TEST_F(FaultCampaign, Compaction) {
    Campaign(Compaction("compaction of the messages"), 200, 40, {CutPhase::Data, CutPhase::Erase, CutPhase::Tables},
             gapImage_);
}

// The player records a message between the cut and the next run: it records only into ring
// clusters the directory on the flash leaves free, never into sound the run has moved.
TEST_F(FaultCampaign, CutCompactionThenThePlayerRecords) {
    Operation op = Compaction("cut compaction, then the player records");
    op.afterCut = [](emulator::Player& player, const std::filesystem::path&) {
        // Unless the cut left the player no record system to record into (a cut write-back).
        emulator::FlashImage flash(player.Memory(0), player.Config(), 0);
        std::string problem;
        if (const auto volume = emulator::ReadSystemArea(flash, &problem))
            emulator::RecordMessage(flash, *volume, Samples(12000, 11), &problem);
    };
    Campaign(op, 100, 20, {CutPhase::Data, CutPhase::Tables}, gapImage_);
}

// A run under another account or on another computer, without this one's journals, finds
// every message where the directory on the flash names it. It comes after the cuts outside
// a write-back: tables cut short in their rewrite are completed by this computer's
// write-back journal alone.
TEST_F(FaultCampaign, CutCompactionNextRunWithAnotherStateFolder) {
    Operation op = Compaction("cut compaction, next run with another state folder");
    op.otherRunFirst = true;
    Campaign(op, 100, 20, {CutPhase::Data, CutPhase::Tables}, gapImage_);
}

// The compaction also moves a message the player recorded after the deletion.
TEST_F(FaultCampaign, RecordingThenCompaction) {
    Campaign(Compaction("recording (by the player), then compaction"), 200, 40,
             {CutPhase::Data, CutPhase::Erase, CutPhase::Tables}, recordedGapImage_);
}

// After the cut, before anything restores it, the user runs another download: it must not
// take the place of the cut write-back's journal nor write over the torn tables.
TEST_F(FaultCampaign, CutThenAnotherChangingCommand) {
    const std::filesystem::path first = Mp3("EPSILON.MP3", 2 * 8192 + 11, 6);
    const std::filesystem::path second = Mp3("ZETA.MP3", 8192 + 3, 7);
    Operation op{"download cut, then another download", [first](ProgramRun& s) { Drop(s, {first}); }, {}};
    op.afterCut = [second](emulator::Player& player, const std::filesystem::path& folder) {
        DropAsACommand(player, folder, second);
    };
    op.tolerated = {CheckKind::NameFreeCount, CheckKind::LostCluster};
    Campaign(op, 40, 30, kWriteBackPhases, image_, false);
}

// After the cut a second player with the same chips (another card of the same type) gets a
// download on this computer; then the first comes back and is detected.
TEST_F(FaultCampaign, CutThenWorkOnASecondPlayerWithTheSameChips) {
    const std::filesystem::path first = Mp3("ETA.MP3", 2 * 8192 + 13, 8);
    const std::filesystem::path second = Mp3("THETA.MP3", 8192 + 5, 9);
    Operation op{"download cut, then a download on another player", [first](ProgramRun& s) { Drop(s, {first}); }, {}};
    op.afterCut = [second](emulator::Player& player, const std::filesystem::path& folder) {
        const std::vector<std::uint8_t> cut(player.Memory(0).begin(), player.Memory(0).end());
        std::copy(recordedGapImage_.begin(), recordedGapImage_.end(), player.Memory(0).begin());
        DropAsACommand(player, folder, second);
        std::copy(cut.begin(), cut.end(), player.Memory(0).begin());
    };
    op.tolerated = {CheckKind::NameFreeCount, CheckKind::LostCluster};
    Campaign(op, 40, 30, kWriteBackPhases, image_, false);
}

// The journal's folder is a file: the download does not start, wherever the cut falls.
TEST_F(FaultCampaign, JournalCannotBeWritten) {
    const std::filesystem::path file = Mp3("IOTA.MP3", 2 * 8192 + 17, 10);
    const auto run = [file](ProgramRun& s) {
        std::filesystem::remove_all(s.journal.Folder());
        std::ofstream(s.journal.Folder()) << "a file where the folder should be";
        DropAsACommand(Player(), s.journal.Folder(), file);
    };
    Campaign({"download whose journal cannot be written", run, {}}, 40, 30, {}, image_, false);
}

// Ctrl+C at every k-th port access of zunova-cli put: the download stops as the window's
// Cancel does (the song being copied rolled back, its clusters erased), or, past its last
// stop point, finishes its write-back first; the program ends with status 130 either way.
TEST_F(FaultCampaign, InterruptedDownload) {
    const std::filesystem::path file = Mp3("DELTA.MP3", 3 * 8192 + 77, 4);
    const InterruptResult result = RunInterruptCampaign(Player(), image_, file, 40, ZUNOVA_CLI);
    interruptResults_.push_back(result);
    EXPECT_GT(result.cancelled, 10);
    EXPECT_GT(result.finishedFirst, 0);
    EXPECT_EQ(result.songsLost, 0);
    EXPECT_EQ(result.messagesLost, 0);
    EXPECT_EQ(result.freeProgrammed, 0);
    EXPECT_TRUE(result.losses.empty()) << ::testing::PrintToString(result.losses);
}

TEST_F(FaultCampaign, Formatting) {
    const auto run = [](ProgramRun& s) { InitializePlayerMemory(s.device, 0); };
    // Every song goes by design; a cut leaves either a memory that reads as not initialised
    // (the user is offered to initialise it) or a sound, empty volume.
    Campaign({"formatting (then the system area)", run, {}, true}, 200, 40, {CutPhase::Data});
}

}  // namespace
}  // namespace zunova::testing
