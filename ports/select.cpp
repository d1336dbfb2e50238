/*
 * Turns a port setting into an opened port or a list of lock files by finding the backend row
 * whose form the setting has and calling that row's functions. PortSettingError is the gate:
 * OpenPort, PlayerLockFiles and MakePlayerLockFolders all refuse a setting it rejects before
 * opening, listing or making anything. A trace is added only after the backend has opened, and it
 * replaces the port while keeping the notice.
 */
#include "ports/select.h"

#include "portio/player_lock.h"
#include "portio/trace_port.h"
#include "ports/port_backends.h"

#include <cstdlib>

namespace zunova {

namespace {

// The backend of a setting whose form is right; nullopt for one PortSettingError refuses,
// which is never locked, made or opened.
std::optional<NamedBackend> AcceptedBackend(const std::string& setting) {
    // Checking the form first keeps lock files in step with OpenPort, which refuses the same
    // settings.
    if (!PortSettingError(setting).empty()) return std::nullopt;
    return FindPortBackend(setting);
}

}  // namespace

PortSystems HostPortSystems() {
    return {std::make_unique<LinuxPpdevSystem>(), std::make_unique<HostDirectIoSystem>()};
}

Result<OpenedPort> OpenPort(const std::string& setting) {
    return OpenTracedPort(setting, TraceFileFromEnvironment());
}

Result<OpenedPort> OpenTracedPort(const std::string& setting, const std::string& traceFile) {
    Result<OpenedPort> opened = OpenPort(setting, HostPortSystems());
    if (!opened || traceFile.empty()) return opened;
    Result<std::unique_ptr<TracePort>> traced = TracePort::Open(std::move(opened->port), traceFile);
    // A trace file that cannot be opened fails the whole open instead of running untraced.
    if (!traced) return Failure{traced.Error()};
    opened->port = *std::move(traced);
    return opened;
}

std::string TraceFileFromEnvironment() {
    const char* file = std::getenv("ZUNOVA_TRACE");
    return file != nullptr ? file : "";
}

// Rows with empty help are skipped, and the last ", " becomes " or ". For example, helps "a", "b"
// and "c" give "a, b or c". A single form has no separator, so it is left as it is.
std::string PortSettingForms() {
    std::string forms;
    for (const PortBackend& backend : PortBackends())
        if (!backend.help.empty()) forms += (forms.empty() ? "" : ", ") + std::string(backend.help);
    // The last of a list is joined with "or".
    if (const std::size_t last = forms.rfind(", "); last != std::string::npos) forms.replace(last, 2, " or ");
    return forms;
}

std::string PortSettingError(const std::string& setting) {
    const std::optional<NamedBackend> named = FindPortBackend(setting);
    // A bare name has no argument to check. Otherwise the row's check gives the sentence, which is
    // empty when the argument fits.
    if (named) return named->bare ? std::string() : named->backend.check(setting, named->argument);
    return "Unknown port \"" + setting + "\": use " + PortSettingForms() +
           ", or leave it empty for the printer ports the kernel lists or, where it lists none, the emulated "
           "player in $XDG_DATA_HOME/zunova/player.";
}

Result<OpenedPort> OpenPort(const std::string& setting, PortSystems systems) {
    if (std::string error = PortSettingError(setting); !error.empty()) return Failure{std::move(error)};
    // This cannot be nullopt: an empty error comes only from a setting FindPortBackend found.
    const NamedBackend named = *FindPortBackend(setting);
    return named.backend.open(named.argument, systems);
}

std::vector<std::filesystem::path> PlayerLockFiles(const std::string& setting) {
    // The kernel's printer ports are listed again on each call.
    LinuxPpdevSystem kernel;
    return PlayerLockFiles(setting, kernel);
}

std::vector<std::filesystem::path> PlayerLockFiles(const std::string& setting, PpdevSystem& kernel) {
    const std::optional<NamedBackend> named = AcceptedBackend(setting);
    if (!named) return {};
    return named->backend.lockFiles(named->argument, kernel);
}

void MakePlayerLockFolders(const std::string& setting, const std::vector<std::filesystem::path>& files) {
    const std::optional<NamedBackend> named = AcceptedBackend(setting);
    // Folders are made only for rows that allow it, and never for a refused setting.
    if (named && named->backend.makesLockFolders) MakeLockFileFolders(files);
}

std::string PortSettingFromEnvironment() {
    const char* setting = std::getenv("ZUNOVA_PORT");
    return setting != nullptr ? setting : "";
}

}  // namespace zunova
