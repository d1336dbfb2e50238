/*
 * Hurts one operation, run in forked child programs, in two ways: the child is killed with SIGKILL
 * at chosen port accesses, or it is halted while a second zunova-cli tries to change the same
 * player. Measure first runs the operation uncut in this process to learn the detection's
 * accesses, the total accesses and the journal's write-back windows; these offsets place the Kill
 * and Stop process faults. After each run, DetectAgain detects with the journal and judges the
 * volume, messages and songs. All runs share one CampaignResult, whose cumulative counters are
 * snapshotted before each run and compared after it to charge changes to that run.
 */
#include "process_kill.h"

#include "device/emulated_player.h"
#include "portio/player_lock.h"
#include "support/cli_run.h"
#include "support/halted_program.h"
#include "support/mp3_synth.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <sstream>

namespace zunova::testing {

namespace {

// The exit status a second program must give when the player is held.
constexpr int kExitPlayerBusy = 3;

// The second programs, taken in turn: each would change the player if it were let in.
const char* const kSecondCommands[] = {"rm 0", "mv 0 2", "--yes format", "put "};

struct DryRun {
    std::uint64_t detection = 0;  // accesses of the detection before the operation
    std::uint64_t total = 0;      // accesses of detection and operation
    std::vector<std::pair<std::uint64_t, std::uint64_t>> windows;  // write-backs, from the operation's start
};

// The operation run once uncut on a player opened afresh, as the child will open it.
DryRun Measure(const std::string& dir, const std::filesystem::path& folder, const Operation& op) {
    DryRun dry;
    auto opened = emulator::Player::Open(dir);
    // If the player cannot be opened, all counts stay 0.
    if (!opened) return dry;
    std::unique_ptr<emulator::Player> fresh = *std::move(opened);
    ProgramRun run(*fresh, folder);
    run.Detect();
    // The access count after detection marks where the operation begins.
    dry.detection = fresh->AccessCount();
    // Cleared so that only the operation's write-backs are recorded.
    run.journal.windows.clear();
    op.run(run);
    dry.total = fresh->AccessCount();
    // Windows are made relative to the operation's start: with 400 detection accesses, a window
    // 950..1010 becomes 550..610.
    for (const auto& [b, e] : run.journal.windows) dry.windows.emplace_back(b - dry.detection, e - dry.detection);
    return dry;
}

// The program on the PC side: it takes the player, opens it from its folder (meeting the
// process fault set there), detects and runs the operation. The emulated player keeps its
// wire state in the program that opened it, so after a kill the next program meets it as
// after its wake-up sequence; the flash is shared through the image files.
HaltedProgram StartProgram(const std::string& dir, const std::filesystem::path& folder, const Operation& op) {
    // The child's status tells what happened: 10 when the lock was not taken, 11 when the player
    // did not open, 0 when the operation finished.
    return HaltedProgram::Fork([&dir, &folder, &op] {
        PlayerLock lock({EmulatedPlayerLockFile(dir)}, "zunova");
        // The lock is taken before opening, so a second program started during a halt finds it
        // held.
        if (!lock.Take()) return 10;
        auto opened = emulator::Player::Open(dir);
        if (!opened) return 11;
        std::unique_ptr<emulator::Player> player = *std::move(opened);
        ProgramRun run(*player, folder);
        run.Detect();
        op.run(run);
        return 0;
    });
}

// The player as the next program finds it: detected, a journaled write-back completed, the
// volume and the messages judged (the losses of messages counted in judged); the songs lost,
// by name.
std::vector<std::string> DetectAgain(emulator::Player& player, const std::filesystem::path& folder,
                                     const Operation& op, const std::vector<PlayedSong>& before,
                                     const MessageExports& messages, const std::string& where, CampaignResult& judged) {
    ProgramRun after(player, folder);
    const DetectFlags flags = DetectWithJournal(after, judged);
    JudgeVolume(after, flags, op, judged);
    // For operations that format, messages and songs are not judged and no songs are reported
    // lost.
    if (op.formats) return {};
    JudgeMessages(after.device, flags, messages, op, judged, where, op.compactAfter);
    return LostSongs(before, PlaySongs(player), op);
}

// Joins both memories so that a write to either one shows in a comparison.
std::vector<std::uint8_t> Flash(emulator::Player& player) {
    std::vector<std::uint8_t> bytes(player.Memory(0).begin(), player.Memory(0).end());
    bytes.insert(bytes.end(), player.Memory(1).begin(), player.Memory(1).end());
    return bytes;
}

// A second zunova-cli on the player while the first is halted: true when it was refused as
// it must be (busy status, the holder named, nothing written).
bool SecondProgramRefused(emulator::Player& player, const std::string& cli, const std::string& command,
                          pid_t holder, std::string& seen) {
    const std::vector<std::uint8_t> before = Flash(player);
    const ScratchDir scratch;
    std::string arguments = command;
    // put needs a file: writes SECOND.MP3 from Pattern(3000, 9) and adds --force.
    if (arguments == "put ") {
        WriteBytes(scratch / "SECOND.MP3", Pattern(3000, 9));
        arguments += "--force " + (scratch / "SECOND.MP3");
    }
    const CliRun run = RunCli(cli, player.Dir(), arguments, scratch);
    const bool named = run.err.find("zunova (process " + std::to_string(holder) + ")") != std::string::npos;
    const bool untouched = Flash(player) == before;
    seen = "status " + std::to_string(run.status) + (untouched ? "" : ", flash changed") + ": " + run.err;
    // Refusal needs all three: the busy status, the holder's pid named in stderr and the flash
    // unchanged byte for byte.
    return run.status == kExitPlayerBusy && named && untouched;
}

}  // namespace

ProcessResult RunProcessCampaign(emulator::Player& player, const std::vector<std::uint8_t>& image,
                                 const Operation& op, int killPoints, int writeBackPoints, int secondPoints,
                                 const std::string& cli) {
    ProcessResult result;
    result.operation = op.name;
    const StateFolder state;
    const std::filesystem::path folder = state.Folder();
    const std::string dir = player.Dir();
    const PlayerContent content = ContentOf(player, image, folder);
    const std::vector<PlayedSong>& before = content.songs;
    const MessageExports& messages = content.messages;
    const DryRun dry = Measure(dir, folder, op);
    // Accesses of the operation alone, without the detection.
    const std::uint64_t accesses = dry.total - dry.detection;
    CampaignResult judged;

    for (const std::uint64_t cut : CutPoints(accesses, dry.windows, killPoints, writeBackPoints)) {
        Reset(player, image, folder);
        // The child counts accesses from its own open, detection included, so the cut is shifted
        // by the detection's accesses.
        SetProcessFault(dir, emulator::ProcessFault::Kill, dry.detection + cut);
        HaltedProgram program = StartProgram(dir, folder, op);
        const ChildEnd end = program.Finish();
        SetProcessFault(dir, emulator::ProcessFault::None, 0);
        // A child that ended any other way is recorded as a loss and not counted as a kill.
        if (!end.killed || end.signal != SIGKILL) {
            result.losses.push_back("kill at " + std::to_string(cut) + " did not kill the program");
            continue;
        }
        ++result.kills;
        // Snapshots of the shared counters; comparing them after DetectAgain shows what this one
        // run added.
        const int unexpected = judged.unexpected;
        const int restored = judged.restored;
        const int messagesLost = judged.lostMessages;
        const std::vector<std::string> lost =
            DetectAgain(player, folder, op, before, messages, "killed at " + std::to_string(cut), judged);
        if (judged.unexpected != unexpected) ++result.killsUnexpected;
        if (judged.restored != restored) ++result.killsRestored;
        if (judged.lostMessages != messagesLost) ++result.killsLosingMessages;
        if (lost.empty()) continue;
        ++result.killsLosing;
        result.losses.push_back("killed at " + std::to_string(cut) + ": " + lost.front());
    }

    // Spaced as in the interrupt campaign: 600 accesses and 12 points give halts at 26, 76, …,
    // 576.
    const std::uint64_t step = std::max<std::uint64_t>(1, accesses / static_cast<std::uint64_t>(secondPoints));
    std::size_t turn = 0;
    for (std::uint64_t halt = step / 2 + 1; halt < accesses; halt += step) {
        Reset(player, image, folder);
        SetProcessFault(dir, emulator::ProcessFault::Stop, dry.detection + halt);
        HaltedProgram program = StartProgram(dir, folder, op);
        const bool halted = program.WaitUntilHalted();
        SetProcessFault(dir, emulator::ProcessFault::None, 0);
        if (!halted) {
            result.losses.push_back("halt at " + std::to_string(halt) + " was never reached");
            continue;
        }
        ++result.seconds;
        // The commands rotate: rm, mv, format, put, then rm again on the fifth halt.
        const char* command = kSecondCommands[turn++ % std::size(kSecondCommands)];
        std::string seen;
        if (SecondProgramRefused(player, cli, command, program.Pid(), seen)) ++result.refused;
        else result.losses.push_back(std::string("second program \"") + command + "\" admitted at " + std::to_string(halt) + ": " + seen);
        // The first program is let go only after the second has tried; it must then finish with
        // status 0.
        const ChildEnd end = program.Finish();
        if (!end.exited || end.status != 0)
            result.losses.push_back("the first program ended with " + std::to_string(end.status) + " after the halt at " + std::to_string(halt));
        const int unexpected = judged.unexpected;
        const int messagesLost = judged.lostMessages;
        const std::vector<std::string> lost =
            DetectAgain(player, folder, op, before, messages, "second program at " + std::to_string(halt), judged);
        if (judged.lostMessages != messagesLost) ++result.secondsLosingMessages;
        // Unexplained findings are reported in full but add to no counter.
        if (judged.unexpected != unexpected)
            result.losses.push_back("after the second program at " + std::to_string(halt) + " the check found: " +
                                    ::testing::PrintToString(judged.findings));
        if (lost.empty()) continue;
        ++result.secondsLosing;
        result.losses.push_back("second program at " + std::to_string(halt) + ": " + lost.front());
    }
    // The shared losses are appended once, after both loops.
    result.losses.insert(result.losses.end(), judged.losses.begin(), judged.losses.end());
    return result;
}

void ExpectNoLossToProcesses(emulator::Player& player, const std::vector<std::uint8_t>& image, const Operation& op,
                             std::vector<ProcessResult>& results) {
    const auto start = std::chrono::steady_clock::now();
    // 60 kill points, an eighth of each write-back and 12 second programs.
    const ProcessResult result = RunProcessCampaign(player, image, op, 60, 8, 12, ZUNOVA_CLI);
    results.push_back(result);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::cout << op.name << ": programs killed and second programs took " << took.count() << " s\n";
    EXPECT_GT(result.kills, 0) << op.name;
    EXPECT_GT(result.seconds, 0) << op.name;
    EXPECT_EQ(result.killsLosing, 0) << ::testing::PrintToString(result.losses);
    EXPECT_EQ(result.killsUnexpected, 0) << op.name << ": after a kill the check found what the operation does not explain";
    // Every second program started must have been refused.
    EXPECT_EQ(result.refused, result.seconds) << ::testing::PrintToString(result.losses);
    EXPECT_EQ(result.secondsLosing, 0) << ::testing::PrintToString(result.losses);
    EXPECT_EQ(result.killsLosingMessages, 0) << ::testing::PrintToString(result.losses);
    EXPECT_EQ(result.secondsLosingMessages, 0) << ::testing::PrintToString(result.losses);
    EXPECT_TRUE(result.losses.empty()) << ::testing::PrintToString(result.losses);
}

std::string FormatProcessTable(const std::vector<ProcessResult>& results) {
    std::ostringstream out;
    out << "| Operation | Programs killed | Restored from journal | Songs lost after a kill "
           "| Messages lost or garbled after a kill | Second programs | Refused | Songs lost with a second program "
           "| Messages lost or garbled with a second program |\n"
        << "|---|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    // One Markdown row per result, in the header's column order.
    for (const ProcessResult& r : results)
        out << "| " << r.operation << " | " << r.kills << " | " << r.killsRestored << " | " << r.killsLosing << " | "
            << r.killsLosingMessages << " | " << r.seconds << " | " << r.refused << " | " << r.secondsLosing << " | "
            << r.secondsLosingMessages << " |\n";
    return out.str();
}

}  // namespace zunova::testing
