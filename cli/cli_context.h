#pragma once

#include "cli/progress_line.h"
#include "player/interaction.h"
#include "player/player_device.h"
#include "portio/player_lock.h"
#include "portio/recording_port.h"
#include "ports/select.h"
#include "volume/write_back_journal.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace zunova::cli {

// Exit statuses shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitNoPlayer = 2;
inline constexpr int kExitBadPortSetting = 2;  // --port or ZUNOVA_PORT is not a port setting at all
inline constexpr int kExitPlayerBusy = 3;  // another program holds the player; nothing was done
inline constexpr int kExitDamageFound = 4;  // check found inconsistencies (fsck's "errors left uncorrected")
inline constexpr int kExitUsage = 64;  // the command line itself is wrong (sysexits' EX_USAGE)

struct CliOptions {
    std::string portSetting;  // --port; empty: ZUNOVA_PORT or the default player
    std::string traceFile;  // --trace; empty: ZUNOVA_TRACE, else no trace
    std::string memory = "internal";
    bool stats = false;
    bool assumeYes = false;
    bool json = false;  // --json of the commands that report
};

// Questions on the terminal: the question on stderr, the answer from stdin; --yes answers Yes.
class TerminalInteraction : public Interaction {
public:
    explicit TerminalInteraction(const bool& assumeYes) : assumeYes_(assumeYes) {}
    bool AskYesNo(Question question, const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    void ShowMessage(const std::string& caption, const std::string& text) override;

private:
    const bool& assumeYes_;
};

// What every command works with. The port is opened on first use, so that --help and
// usage errors never touch it.
struct CliContext {
    CliOptions options;
    TerminalInteraction interaction{options.assumeYes};
    int exitCode = kExitOk;

    CliContext() = default;
    ~CliContext();
    CliContext(const CliContext&) = delete;
    CliContext& operator=(const CliContext&) = delete;

    // The player handle on the chosen port with the chosen memory selected, journaling its
    // write-backs in the user's state folder; null (and the reason told on stderr) when the
    // port cannot be opened or another program holds the player. The player stays this
    // program's until it ends.
    PlayerDevice* OpenDevice();
    MemorySelect Memory() const;
    // "Internal memory" or "Card memory".
    const char* MemoryName() const;
    // The --stats line, when asked for and a port was opened.
    void ReportStats() const;
    // The status the program ends with: kExitBadPortSetting, kExitPlayerBusy when another
    // program held the player, kExitFailed when the trace asked for could not be written
    // (told on stderr), else the command's. Closes the trace.
    int ExitStatus();
    // The addresses the opened port is probed at.
    std::vector<std::uint32_t> ProbeBases() const;
    // The port the device works on, counting its accesses; null before OpenDevice.
    const RecordingPort* Counter() const { return counter_.get(); }
    // Tells listener every operation the flash layer notes from now on; none after OpenDevice failed.
    void WatchOperations(std::function<void(const std::string& operation)> listener) {
        if (watch_) watch_->listener = std::move(listener);
    }

private:
    bool badPortSetting_ = false;
    std::unique_ptr<PlayerLock> lock_;
    bool playerBusy_ = false;
    std::unique_ptr<PortIo> port_;
    std::unique_ptr<OperationWatch> watch_;
    std::unique_ptr<RecordingPort> counter_;
    std::unique_ptr<WriteBackJournal> journal_;
    std::unique_ptr<PlayerDevice> device_;
};

// Each group of commands registers its subcommands here; main calls them in turn.
void RegisterDeviceCommands(CLI::App& app, CliContext& context);
void RegisterVolumeCommands(CLI::App& app, CliContext& context);
void RegisterSongCommands(CLI::App& app, CliContext& context);
void RegisterMessageCommands(CLI::App& app, CliContext& context);
void RegisterRestoreCommands(CLI::App& app, CliContext& context);
void RegisterSelftestCommand(CLI::App& app, CliContext& context);

// Parses a byte address or length: decimal, or hexadecimal after 0x. False when it is
// not a number or does not fit 32 bits.
bool ParseNumber(const std::string& text, std::uint32_t& value);

}  // namespace zunova::cli
