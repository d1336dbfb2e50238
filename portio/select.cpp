#include "portio/select.h"

#include "emulator/player.h"
#include "portio/player_lock.h"

#include <cstdlib>
#include <filesystem>

namespace zunova {

namespace {

constexpr const char* kEmulatorPrefix = "emulator:";

// The player in dir, made as the default player when dir does not hold one yet.
OpenedPort OpenEmulatedPlayer(const std::string& dir) {
    OpenedPort opened;
    std::string error;
    const bool exists = std::filesystem::exists(std::filesystem::path(dir) / "player.conf");
    std::unique_ptr<emulator::Player> player =
        exists ? emulator::Player::Open(dir, &error)
               : emulator::Player::Create(dir, emulator::PlayerConfig::Default(), &error);
    if (!player) {
        opened.error = error;
        return opened;
    }
    opened.port = std::move(player);
    return opened;
}

// $XDG_DATA_HOME/zunova/player, or ~/.local/share/zunova/player; empty when neither is known.
std::string DefaultPlayerDir() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && std::filesystem::path(data).is_absolute())
        return (std::filesystem::path(data) / "zunova" / "player").string();
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return {};
    return (std::filesystem::path(home) / ".local" / "share" / "zunova" / "player").string();
}

OpenedPort OpenPpdev(std::unique_ptr<PpdevSystem> system) {
    PpdevPort::Opened opened = PpdevPort::Open(std::move(system));
    return {std::move(opened.port), std::move(opened.error), std::move(opened.notice)};
}

OpenedPort OpenDirect(std::unique_ptr<DirectIoSystem> system) {
    DirectPort::Opened opened = DirectPort::Open(std::move(system));
    return {std::move(opened.port), std::move(opened.error), {}};
}

// A printer port when one can be opened, else the emulated player in the data folder.
OpenedPort OpenDefault(std::unique_ptr<PpdevSystem> ppdev) {
    PpdevPort::Opened real = PpdevPort::Open(std::move(ppdev));
    if (real.port) {
        const std::string name = real.port->Name();
        const std::string notice = real.notice.empty() ? "" : " " + real.notice;
        return {std::move(real.port), {}, "Using the printer port " + name + "." + notice};
    }
    const std::string dir = DefaultPlayerDir();
    if (dir.empty())
        return {nullptr, "Cannot find the default player folder: neither XDG_DATA_HOME nor HOME is set.", {}};
    OpenedPort opened = OpenEmulatedPlayer(dir);
    if (!opened.port) return opened;
    opened.notice = "Using the " + opened.port->Name() + ".";
    // A port that exists but failed is worth a word: it is why the real player is not used.
    if (real.listed) opened.notice += " The printer port was not used: " + real.error;
    return opened;
}

}  // namespace

PortSystems HostPortSystems() {
    return {std::make_unique<LinuxPpdevSystem>(), std::make_unique<HostDirectIoSystem>()};
}

OpenedPort OpenPort(const std::string& spec) { return OpenPort(spec, HostPortSystems()); }

OpenedPort OpenPort(const std::string& spec, PortSystems systems) {
    if (spec.starts_with(kEmulatorPrefix)) {
        const std::string dir = spec.substr(std::char_traits<char>::length(kEmulatorPrefix));
        if (!dir.empty()) return OpenEmulatedPlayer(dir);
        return {nullptr, "The port \"emulator:\" needs a folder, as in emulator:/path/to/player.", {}};
    }
    if (spec == "ppdev") return OpenPpdev(std::move(systems.ppdev));
    if (spec == "direct") return OpenDirect(std::move(systems.direct));
    if (!spec.empty())
        return {nullptr,
                "Unknown port \"" + spec +
                    "\": use emulator:DIR, ppdev or direct, or leave it empty for a printer port "
                    "or else the emulated player in $XDG_DATA_HOME/zunova/player.",
                {}};
    return OpenDefault(std::move(systems.ppdev));
}

std::vector<std::filesystem::path> PlayerLockFiles(const std::string& spec) {
    if (spec.starts_with(kEmulatorPrefix)) {
        const std::string dir = spec.substr(std::char_traits<char>::length(kEmulatorPrefix));
        if (dir.empty()) return {};
        return {EmulatedPlayerLockFile(dir)};
    }
    if (spec == "ppdev" || spec == "direct") return ProbedPrinterPortLockFiles();
    if (!spec.empty()) return {};
    std::vector<std::filesystem::path> files = ProbedPrinterPortLockFiles();
    if (const std::string dir = DefaultPlayerDir(); !dir.empty()) files.push_back(EmulatedPlayerLockFile(dir));
    return files;
}

std::string PortSpecFromEnvironment() {
    const char* spec = std::getenv("ZUNOVA_PORT");
    return spec != nullptr ? spec : "";
}

}  // namespace zunova
