/*
 * Measures what a Ctrl+C during "zunova-cli put" does to the emulated player. CountAccesses runs
 * the command once with --stats to learn its total port accesses. RunInterruptCampaign then
 * spreads halt points evenly over that total: for each, it resets the player, arms a Stop process
 * fault at that access, starts the CLI, sends SIGINT once it halts and classifies how it exited.
 * Each run is then detected again with the journal and judged for lost songs, lost or garbled
 * messages and programmed free clusters, and the counts gather in one InterruptResult that
 * FormatInterruptTable turns into a Markdown row.
 */
#include "interrupt_campaign.h"

#include "support/cli_run.h"
#include "support/halted_program.h"

#include <signal.h>

#include <algorithm>
#include <sstream>

namespace zunova::testing {

namespace {

// 128 plus SIGINT's number 2, the shell convention; any other exit, or death by a signal, is
// recorded as a loss below.
constexpr int kExitInterrupted = 130;

// The port accesses of one uncut run, as --stats tells them.
std::uint64_t CountAccesses(emulator::Player& player, const std::string& cli, const std::string& arguments) {
    const ScratchDir scratch;
    const CliRun run = RunCli(cli, player.Dir(), "--stats " + arguments, scratch);
    const std::string key = "Port accesses: ";
    const std::size_t at = run.err.find(key);
    // A failed run or a missing stats line gives 0 accesses, and then the campaign loop makes no
    // run at all: step is 1, halt starts at 1, and 1 < 0 is false.
    if (run.status != 0 || at == std::string::npos) return 0;
    std::istringstream line(run.err.substr(at + key.size()));
    std::uint64_t writes = 0;
    std::uint64_t reads = 0;
    std::string word;
    // Reads a number, skips one word, then reads a second number, and sums the two; a failed
    // extraction leaves its count at 0.
    line >> writes >> word >> reads;
    return writes + reads;
}

// Free clusters of the song area (free in the first table) that are not erased.
int ProgrammedFreeClusters(PlayerDevice& device, emulator::Player& player) {
    int programmed = 0;
    const VolumeGeometry& g = device.LoadedVolume().Geometry();
    // Walks from cluster 4 up to the song area's top, stopping early at the end of the forward
    // table if that comes first.
    for (ClusterNo c = 4; c <= device.LoadedVolume().SongAreaTop() && c < device.LoadedVolume().ForwardFat().EntryCount(); ++c) {
        if (device.LoadedVolume().ForwardFat().Get(c) != 0) continue;
        const auto bytes = player.Memory(0).subspan(g.ClusterAddress(c), g.clusterBytes);
        // A cluster counts as programmed when any of its bytes differs from the erased value 0xFF.
        if (!std::ranges::all_of(bytes, [](std::uint8_t b) { return b == 0xFF; })) ++programmed;
    }
    return programmed;
}

}  // namespace

InterruptResult RunInterruptCampaign(emulator::Player& player, const std::vector<std::uint8_t>& image,
                                     const std::filesystem::path& file, int points, const std::string& cli) {
    InterruptResult result;
    result.command = "put (3 clusters)";
    const ScratchDir logs;
    const std::filesystem::path folder = logs.Path() / "state" / "zunova";
    const PlayerContent content = ContentOf(player, image, folder);
    const std::vector<PlayedSong>& before = content.songs;
    const MessageExports& messages = content.messages;
    result.accesses = CountAccesses(player, cli, "put " + file.string());
    // For example, 1000 accesses and 10 points give a step of 100 and halts at 51, 151, …, 951,
    // which is ten runs; with more points than accesses the step clamps to 1.
    const std::uint64_t step = std::max<std::uint64_t>(1, result.accesses / static_cast<std::uint64_t>(points));
    const Operation op{"put", {}, {}};
    for (std::uint64_t halt = step / 2 + 1; halt < result.accesses; halt += step) {
        const std::string where = "SIGINT at " + std::to_string(halt);
        // Each run starts from the same image and state folder, so no run sees what an earlier one
        // left.
        Reset(player, image, folder);
        SetProcessFault(player.Dir(), emulator::ProcessFault::Stop, halt);
        HaltedProgram program = HaltedProgram::Exec(cli, {"--port", "emulator:" + player.Dir(), "put", file.string()}, logs.Path());
        const bool halted = program.WaitUntilHalted();
        // Cleared right after the wait so that the detection below does not meet the fault.
        SetProcessFault(player.Dir(), emulator::ProcessFault::None, 0);
        if (!halted) continue;  // past the command's last access
        ::kill(program.Pid(), SIGINT);
        const ChildEnd end = program.Finish();
        ++result.signals;
        const std::string err = ReadWholeFile(logs / "err");
        // Any status other than 130 is a loss, reported as the negated signal number when a signal
        // ended the run. A 130 that printed the cancel message counts as cancelled, and any other
        // 130 counts as finished first.
        if (!end.exited || end.status != kExitInterrupted)
            result.losses.push_back(where + ": ended with " + std::to_string(end.exited ? end.status : -end.signal) + ": " + err);
        else if (err.find("downloaded; cancelled.") != std::string::npos) ++result.cancelled;
        else ++result.finishedFirst;

        // A fresh ProgramRun detects the player as the next program would, letting the journal
        // complete an interrupted write-back.
        ProgramRun after(player, folder);
        CampaignResult judged;
        const DetectFlags flags = DetectWithJournal(after, judged);
        const std::vector<PlayedSong> now = PlaySongs(player);
        if (!LostSongs(before, now, op).empty()) {
            ++result.songsLost;
            result.losses.push_back(where + ": " + LostSongs(before, now, op).front());
        }
        JudgeMessages(after.device, flags, messages, op, judged, where);
        result.messagesLost += judged.lostMessages;
        result.losses.insert(result.losses.end(), judged.losses.begin(), judged.losses.end());
        // Free clusters are checked only when the detection reported the volume valid.
        if ((flags & kInternalVolumeValid) != 0 && ProgrammedFreeClusters(after.device, player) != 0) {
            ++result.freeProgrammed;
            result.losses.push_back(where + ": free clusters left programmed");
        }
    }
    return result;
}

std::string FormatInterruptTable(const std::vector<InterruptResult>& results) {
    std::ostringstream out;
    out << "| Command | Port accesses | Signals | Cancelled | Finished first | Songs lost | Messages lost or garbled "
           "| Free clusters left programmed |\n"
        << "|---|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const InterruptResult& r : results)
        out << "| " << r.command << " | " << r.accesses << " | " << r.signals << " | " << r.cancelled << " | "
            << r.finishedFirst << " | " << r.songsLost << " | " << r.messagesLost << " | " << r.freeProgrammed << " |\n";
    return out.str();
}

}  // namespace zunova::testing
