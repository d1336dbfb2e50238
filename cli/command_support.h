#pragma once

#include "cli/cli_context.h"
#include "messages/detect_recover.h"
#include "player/player_detection.h"

#include <cstdint>
#include <span>
#include <string>

namespace zunova::cli {

// "No player answered on the printer port (tried 0x378, 0x278 and 0x3BC).", naming the
// addresses the opened port was probed at.
std::string NoPlayerText(const CliContext& context);

// The exit status for what a probe or a detection found (negative: no player): kExitNoPlayer,
// kExitFailed when the chosen memory has no known flash chip, else kExitOk; a refusal is
// told on stderr.
int CheckChosenMemory(const CliContext& context, int found);

// Finds the player and identifies the chosen memory without reading or writing its volume;
// an exit status as CheckChosenMemory gives it.
int ReachMemory(CliContext& context, PlayerDevice& device);

// "A write-back of the Internal memory was cut short; ... run \"zunova-cli restore\" ...":
// what a command says instead of working on a memory whose journal waits.
std::string PendingJournalText(const CliContext& context);

// Whether a detection that finds a cut write-back pending refuses (every command but restore).
enum class PendingJournal { kRefuse, kAccept };

// Detects the player with the chosen memory as the window does, but never falls back to the
// other memory, and reads only the chosen one: a missing chosen memory is refused as CheckChosenMemory refuses it, a memory
// whose write-back journal waits with PendingJournalText, and a player that stopped
// answering as not connected. The exit status; what the detection found on the chosen
// memory in found.
int DetectChosenMemory(CliContext& context, PlayerDevice& device, MemoryFound& found,
                       PlayerDevice::VolumeRead read = PlayerDevice::VolumeRead::Load,
                       PendingJournal pending = PendingJournal::kRefuse);

// The exit status for where DetectAndRecover stopped before the memory could be worked on:
// no player, no chosen memory, a player that stopped answering or a pending journal, each
// told as DetectChosenMemory tells it; kExitOk for the other outcomes.
int RecoveryStatus(const CliContext& context, const Recovery& recovery);

// The exit status for a memory read with loadResult (the bits of a load): refused as
// DetectChosenMemory refuses, pending journals included.
int CheckLoadedMemory(const CliContext& context, PlayerDevice& device, int loadResult);

// kExitOk when a changing command may go on: its journals can be written and synced on this
// computer. Else says why and where, and that nothing was changed, and gives kExitFailed.
int CheckJournalReady(const PlayerDevice& device);

// Asks text on the terminal (--yes answers Yes) and tells a No as "Nothing was changed.". A
// change asked for without --yes and with nobody at the terminal is refused: nobodyHere is
// told instead of asking. True for Yes.
bool AskOrRefuse(CliContext& context, Question question, const std::string& text, const std::string& nobodyHere);

// The questions of a core operation, each asked through AskOrRefuse; without a terminal the
// user is told to run again with --yes to do what (e.g. "restore"). Messages go to the terminal.
class CommandQuestions : public Interaction {
public:
    CommandQuestions(CliContext& context, std::string what) : context_(context), what_(std::move(what)) {}
    bool AskYesNo(Question question, const std::string& text) override;
    void ShowMessage(const std::string& text) override { context_.interaction.ShowMessage(text); }
    void ShowMessage(const std::string& caption, const std::string& text) override {
        context_.interaction.ShowMessage(caption, text);
    }

private:
    CliContext& context_;
    std::string what_;
};

// Writes bytes to path, replacing the file ("-": standard output); false when it could not be written completely.
bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes);

// "HH:MM:SS" from a binary-coded time 0x00HHMMSS.
std::string BcdTimeText(std::uint32_t bcd);

}  // namespace zunova::cli
