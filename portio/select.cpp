#include "portio/select.h"

#include "emulator/player.h"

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

}  // namespace

OpenedPort OpenPort(const std::string& spec) {
    if (spec.starts_with(kEmulatorPrefix)) {
        const std::string dir = spec.substr(std::char_traits<char>::length(kEmulatorPrefix));
        if (!dir.empty()) return OpenEmulatedPlayer(dir);
        return {nullptr, "The port \"emulator:\" needs a folder, as in emulator:/path/to/player.", {}};
    }
    if (spec == "ppdev" || spec == "direct")
        return {nullptr,
                "Real printer ports (\"" + spec +
                    "\") are not supported by this build yet; use emulator:DIR for an emulated player.",
                {}};
    if (!spec.empty())
        return {nullptr,
                "Unknown port \"" + spec +
                    "\": use emulator:DIR, ppdev or direct, or leave it empty for the emulated player "
                    "in $XDG_DATA_HOME/zunova/player.",
                {}};
    const std::string dir = DefaultPlayerDir();
    if (dir.empty())
        return {nullptr, "Cannot find the default player folder: neither XDG_DATA_HOME nor HOME is set.", {}};
    OpenedPort opened = OpenEmulatedPlayer(dir);
    if (opened.port) opened.notice = "Using the " + opened.port->Name() + ".";
    return opened;
}

std::string PortSpecFromEnvironment() {
    const char* spec = std::getenv("ZUNOVA_PORT");
    return spec != nullptr ? spec : "";
}

}  // namespace zunova
