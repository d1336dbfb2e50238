/*
 * Holds the checks and refusals that commands run around their work on a memory; each gives an
 * exit status and tells its reason on stderr. A probe or detection result goes first through
 * CheckChosenMemory. Loads and detections then pass CheckLoaded, which refuses a pending
 * write-back journal unless the command accepts it, and a player that no longer answers.
 * DetectAndRecover's outcomes map onto the same refusals. Changing commands also check that their
 * journal is ready, and ask through AskOrRefuse, which refuses outright when nobody can answer.
 */
#include "cli/command_support.h"

#include "cli/output_sink.h"
#include "portio/hex_text.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <vector>

namespace zunova::cli {

std::string NoPlayerText(const CliContext& context) {
    const std::vector<std::uint32_t> bases = context.ProbeBases();
    std::string tried;
    // The separator before each base is "" for the first, " and " for the last and ", " otherwise.
    // Three bases A, B, C give "A, B and C", two give "A and B", and one base stands alone.
    for (std::size_t i = 0; i < bases.size(); ++i)
        tried += (i == 0 ? "" : i + 1 == bases.size() ? " and " : ", ") + Hex(bases[i]);
    return "No player answered on the printer port (tried " + tried + ").";
}

int CheckChosenMemory(const CliContext& context, int found) {
    // Negative is tested first; only a non-negative result is read as presence bits of the
    // memories.
    if (found < 0) {
        std::cerr << NoPlayerText(context) << '\n';
        return kExitNoPlayer;
    }
    if ((found & PresenceBit(context.Memory())) == 0) {
        std::cerr << "The player has no " << context.MemoryName() << " with a known flash chip.\n";
        return kExitFailed;
    }
    return kExitOk;
}

int ReachMemory(CliContext& context, PlayerDevice& device) {
    return CheckChosenMemory(context, device.Port().ProbeAndIdentify());
}

std::string PendingJournalText(const CliContext& context) {
    return std::string("A write-back of the ") + context.MemoryName() +
           " was cut short; its song list is saved on this computer. Run \"zunova-cli restore\" to complete "
           "it. Nothing was changed.";
}

namespace {

int RefusePendingJournal(const CliContext& context) {
    std::cerr << PendingJournalText(context) << '\n';
    return kExitFailed;
}

int RefuseNotConnected() {
    std::cerr << "The player does not answer: it is not connected. Nothing was changed.\n";
    return kExitNoPlayer;
}

// The refusal of a memory loaded with loadResult (bits of a load, the memory's own).
int CheckLoaded(const CliContext& context, PlayerDevice& device, int loadResult, PendingJournal pending) {
    // Only a restore, passing kAccept, goes past a pending journal. This check comes before the
    // connection check, so a memory with both is refused with the restore advice.
    if ((loadResult & kLoadJournalPending) != 0 && pending == PendingJournal::kRefuse)
        return RefusePendingJournal(context);
    // A player pulled out reads as erased flash: that is no memory to initialise, nor a list
    // of songs to show or change (tables cut off mid-read show 128 erased entries).
    if (!device.IsConnected()) return RefuseNotConnected();
    return kExitOk;
}

}  // namespace

int RecoveryStatus(const CliContext& context, const Recovery& recovery) {
    switch (recovery.outcome) {
    case RecoveryOutcome::kNoPlayer:
    case RecoveryOutcome::kNoMemory:
    case RecoveryOutcome::kPassLimit:  // the chosen memory alone was asked for, and it is missing
        return CheckChosenMemory(context, recovery.detection.flags);
    case RecoveryOutcome::kNotConnected: return RefuseNotConnected();
    case RecoveryOutcome::kJournalPending: return RefusePendingJournal(context);
    default: return kExitOk;
    }
}

int DetectChosenMemory(CliContext& context, PlayerDevice& device, MemoryFound& found, PlayerDevice::VolumeRead read,
                       PendingJournal pending) {
    // The other memory stays unread: a command works on the chosen memory alone.
    const Detection detection =
        DetectPlayer(device, context.Memory(), 0, read, PlayerDevice::DetectScope::SelectedMemory);
    found = detection.Found(context.Memory());
    if (const int status = CheckChosenMemory(context, detection.flags); status != kExitOk) return status;
    // The detection's findings are rebuilt into load bits so that the same CheckLoaded rules apply
    // as to a memory loaded with Read. A valid volume with a waiting journal gives
    // kLoadVolumeValid | kLoadJournalPending.
    const int loaded = (found.volumeValid ? kLoadVolumeValid : 0) | (found.journalPending ? kLoadJournalPending : 0);
    return CheckLoaded(context, device, loaded, pending);
}

int CheckLoadedMemory(const CliContext& context, PlayerDevice& device, int loadResult) {
    return CheckLoaded(context, device, loadResult, PendingJournal::kRefuse);
}

int CheckJournalReady(const PlayerDevice& device) {
    const WriteBackJournal* journal = device.LoadedVolume().Journal();
    const std::string refusal = journal != nullptr ? journal->Ready() : "";
    if (refusal.empty()) return kExitOk;
    std::cerr << refusal << " Nothing was changed.\n";
    return kExitFailed;
}

bool AskOrRefuse(CliContext& context, Question question, const std::string& text, const std::string& nobodyHere) {
    // Without --yes, stdin must be a terminal. Piped or redirected input is refused with
    // nobodyHere before anything is asked, so no answer is ever read from it.
    if (!context.options.assumeYes && isatty(STDIN_FILENO) != 1) {
        std::cerr << nobodyHere << '\n';
        return false;
    }
    if (context.interaction.AskYesNo(question, text)) return true;
    std::cerr << "Nothing was changed.\n";
    return false;
}

bool CommandQuestions::AskYesNo(Question question, const std::string& text) {
    // The refusal repeats the question and names what_. With what_ "restore" it ends "run again
    // with --yes to restore. Nothing was changed."
    return AskOrRefuse(context_, question, text,
                       text + "\nNobody can answer here; run again with --yes to " + what_ + ". Nothing was changed.");
}

bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    OutputSink output(path);
    // The steps short-circuit: a failed Open skips the write, a failed Write skips Close, and
    // either gives false.
    return output.Open() && output.Write(bytes) && output.Close();
}

std::string BcdTimeText(std::uint32_t bcd) {
    char text[16];
    // Each byte of the BCD value prints as two hex digits, which are its decimal digits:
    // 0x00123045 becomes "12:30:45".
    std::snprintf(text, sizeof text, "%02X:%02X:%02X", (bcd >> 16) & 0xFF, (bcd >> 8) & 0xFF, bcd & 0xFF);
    return text;
}

}  // namespace zunova::cli
