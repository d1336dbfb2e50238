#include "cli/cli_context.h"
#include "cli/interrupt.h"

#include "portio/trace_port.h"

#include <charconv>
#include <iostream>

namespace zunova::cli {

bool TerminalInteraction::AskYesNo(Question, const std::string& text) {
    std::cerr << text << " [y/N] ";
    // A user who pressed Ctrl+C wants the command to stop, not to go on with a change.
    if (Interrupted()) {
        std::cerr << "n\n";
        return false;
    }
    if (assumeYes_) {
        std::cerr << "y\n";
        return true;
    }
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

void TerminalInteraction::ShowMessage(const std::string& text) { std::cerr << text << '\n'; }

void TerminalInteraction::ShowMessage(const std::string& caption, const std::string& text) {
    std::cerr << caption << ": " << text << '\n';
}

PlayerDevice* CliContext::OpenDevice() {
    if (device_) return device_.get();
    const std::string setting = options.portSetting.empty() ? PortSettingFromEnvironment() : options.portSetting;
    if (const std::string error = PortSettingError(setting); !error.empty()) {
        std::cerr << error << '\n';
        badPortSetting_ = true;
        return nullptr;
    }
    if (const std::vector<std::filesystem::path> files = PlayerLockFiles(setting); !files.empty()) {
        MakePlayerLockFolders(setting, files);
        lock_ = std::make_unique<PlayerLock>(files, "zunova-cli");
        if (const Result<void> taken = lock_->Take(); !taken) {
            // A setting that names no usable player (a file given as the folder) is better
            // told as such than as a lock file that cannot be made.
            std::string refusal = taken.Error();
            if (!lock_->HeldByOther())
                if (const Result<OpenedPort> opened = OpenPort(setting); !opened) refusal = opened.Error();
            std::cerr << refusal << '\n';
            playerBusy_ = lock_->HeldByOther();
            return nullptr;
        }
    }
    Result<OpenedPort> opened =
        OpenTracedPort(setting, options.traceFile.empty() ? TraceFileFromEnvironment() : options.traceFile);
    if (!opened) {
        std::cerr << opened.Error() << '\n';
        return nullptr;
    }
    if (!opened->notice.empty()) std::cerr << opened->notice << '\n';
    port_ = std::move(opened->port);
    watch_ = std::make_unique<OperationWatch>(*port_);
    counter_ = std::make_unique<RecordingPort>(*watch_, false);
    device_ = std::make_unique<PlayerDevice>(*counter_);
    // Only a command that changed the flash makes an idle window read the player again.
    if (lock_) lock_->SetChangeCounter([this] { return device_->Port().ChangeCommands(); });
    // Always a journal, even without a folder for it: a changing command then refuses
    // instead of writing unjournaled.
    journal_ = std::make_unique<WriteBackJournal>(WriteBackJournal::DefaultFolder());
    device_->LoadedVolume().SetJournal(journal_.get());
    device_->SelectMemory(Memory());
    return device_.get();
}

CliContext::~CliContext() {
    // Given back while the device still counts its changes.
    if (lock_) lock_->Release();
}

MemorySelect CliContext::Memory() const {
    return options.memory == "card" ? kCardMemory : kInternalMemory;
}

const char* CliContext::MemoryName() const {
    return zunova::MemoryName(Memory());
}

void CliContext::ReportStats() const {
    if (!options.stats || !counter_) return;
    std::cerr << "Port accesses: " << counter_->Writes() << " writes, " << counter_->Reads()
              << " reads.\n";
}

std::vector<std::uint32_t> CliContext::ProbeBases() const {
    return counter_ ? counter_->ProbeBases() : std::vector<std::uint32_t>(kPrinterPortBases.begin(), kPrinterPortBases.end());
}

int CliContext::ExitStatus() {
    if (badPortSetting_) return kExitBadPortSetting;
    if (playerBusy_) return kExitPlayerBusy;
    // A trace that did not reach its file is a failure the user asked to hear about.
    if (auto* trace = dynamic_cast<TracePort*>(port_.get()); trace != nullptr) {
        if (const std::string error = trace->Close(); !error.empty()) {
            std::cerr << error << '\n';
            return exitCode == kExitOk ? kExitFailed : exitCode;
        }
    }
    return exitCode;
}

bool ParseNumber(const std::string& text, std::uint32_t& value) {
    int base = 10;
    std::string_view digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
    return !digits.empty() && error == std::errc{} && stop == end;
}

}  // namespace zunova::cli
