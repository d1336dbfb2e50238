#include "ports/port_backends.h"

#include "emulator/player.h"
#include "portio/player_lock.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <fstream>

namespace zunova {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The player kept in dir, or a new default player in an empty (or, with kCreate, missing) folder.
Result<OpenedPort> OpenEmulatedPlayer(const std::string& dir, emulator::Player::MissingFolder missing) {
    Result<std::unique_ptr<emulator::Player>> player = emulator::Player::OpenFolder(dir, missing);
    if (!player) return Failure{player.Error()};
    return OpenedPort{*std::move(player), {}};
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

// emulator:DIR: the emulated player kept in DIR; an empty folder gets a new default
// player, a missing folder or one holding anything else is refused.

std::string CheckEmulator(const std::string&, const std::string& dir) {
    if (!dir.empty()) return {};
    return "The port \"emulator:\" needs a folder, as in emulator:/path/to/player.";
}

Result<OpenedPort> OpenEmulator(const std::string& dir, PortSystems&) {
    return OpenEmulatedPlayer(dir, emulator::Player::MissingFolder::kRefuse);
}

std::vector<std::filesystem::path> EmulatorLockFiles(const std::string& dir, PpdevSystem&) {
    return {EmulatedPlayerLockFile(dir)};
}

// ppdev: every printer port the kernel lists, through /dev/parportN;
// ppdev:/dev/parportN: that printer port alone, whatever its address.

// "/dev/parport1" and the like: an absolute path to a file named parportN.
bool IsParportDevice(const std::string& path) {
    const std::filesystem::path device(path);
    const std::string name = device.filename().string();
    return device.is_absolute() && name.size() > 7 && name.starts_with("parport") &&
           std::all_of(name.begin() + 7, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string CheckPpdev(const std::string& setting, const std::string& device) {
    if (IsParportDevice(device)) return {};
    return "The port " + Quoted(setting) + " names no printer port device: use ppdev:/dev/parportN "
           "(ls /dev/parport* lists them).";
}

// A ppdev port as a port; its notice names the listed ports that were left out.
Result<OpenedPort> AsOpenedPort(Result<std::unique_ptr<PpdevPort>> opened) {
    if (!opened) return Failure{opened.Error()};
    std::string notice = (*opened)->LeftOut();
    return OpenedPort{*std::move(opened), std::move(notice)};
}

Result<OpenedPort> OpenPpdev(const std::string& device, PortSystems& systems) {
    if (device.empty()) return AsOpenedPort(PpdevPort::Open(std::move(systems.ppdev)));
    return AsOpenedPort(PpdevPort::OpenDevice(std::move(systems.ppdev), device));
}

// The lock of /dev/parportN: keyed on the base the kernel lists for it, so that ppdev and
// direct I/O on one port shut each other out; on the device's name when no base is listed.
std::filesystem::path NamedPortLockFile(const std::string& device) {
    return PortLockFolder() / ("zunova-" + std::filesystem::path(device).filename().string() + ".lock");
}

std::vector<std::filesystem::path> ListedPortLockFiles(PpdevSystem& kernel) {
    std::vector<std::filesystem::path> files;
    for (const ParportEntry& port : kernel.ListPorts())
        files.push_back(port.base != 0 ? PrinterPortLockFile(port.base) : NamedPortLockFile(port.device));
    return files;
}

std::vector<std::filesystem::path> PpdevLockFiles(const std::string& device, PpdevSystem& kernel) {
    // ppdev claims every port the kernel lists.
    if (device.empty()) return ListedPortLockFiles(kernel);
    const std::string name = std::filesystem::path(device).filename().string();
    std::ifstream listed("/proc/sys/dev/parport/" + name + "/base-addr");
    std::uint32_t base = 0;
    if (listed >> base && base != 0) return {PrinterPortLockFile(base)};
    return {NamedPortLockFile(device)};
}

// direct: the printer ports at 0x378, 0x278 and 0x3BC by direct port I/O;
// direct:0xBASE: the printer port at BASE alone.

// The base of "0xD010": 0x and one to four hexadecimal digits, within the I/O space.
std::optional<std::uint32_t> ParsePortBase(std::string_view text) {
    if (!text.starts_with("0x") && !text.starts_with("0X")) return std::nullopt;
    text.remove_prefix(2);
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 16);
    if (text.empty() || error != std::errc{} || stop != end || value == 0 || value > kHighestPortBase)
        return std::nullopt;
    return value;
}

std::string CheckDirect(const std::string& setting, const std::string& base) {
    if (ParsePortBase(base)) return {};
    return "The port " + Quoted(setting) + " names no I/O address: use direct:0xBASE with the port's base "
           "address in hexadecimal, from 0x1 to 0xFFFD, as in direct:0xD010.";
}

Result<OpenedPort> OpenDirect(const std::string& base, PortSystems& systems) {
    Result<std::unique_ptr<DirectPort>> port = base.empty()
                                                   ? DirectPort::Open(std::move(systems.direct))
                                                   : DirectPort::Open(std::move(systems.direct), {*ParsePortBase(base)});
    if (!port) return Failure{port.Error()};
    return OpenedPort{*std::move(port), {}};
}

std::vector<std::filesystem::path> DirectLockFiles(const std::string& base, PpdevSystem&) {
    if (base.empty()) return ProbedPrinterPortLockFiles();
    return {PrinterPortLockFile(*ParsePortBase(base))};
}

// The empty setting: ppdev when the kernel lists a printer port (failing with the
// reason when none of them can be used), else the emulated player in
// $XDG_DATA_HOME/zunova/player, made there on first use.

std::string CheckDefault(const std::string&, const std::string&) { return {}; }

// Whether the kernel lists a port decides, not whether one opens: a listed port that cannot
// be used is an error, never a reason to take the stand-in, or the user would work on an
// emulated player believing it the real one.
Result<OpenedPort> OpenDefault(const std::string&, PortSystems& systems) {
    if (!systems.ppdev->ListPorts().empty()) {
        Result<OpenedPort> real = OpenPpdev({}, systems);
        if (!real)
            return Failure{"The printer port cannot be used, and the emulated player is not taken in its place: " +
                           real.Error() + " To use the emulated player anyway, set ZUNOVA_PORT=emulator:DIR."};
        const std::string notice = real->notice.empty() ? "" : " " + real->notice;
        real->notice = "Using the printer port " + real->port->Name() + "." + notice;
        return real;
    }
    const std::string dir = DefaultPlayerDir();
    if (dir.empty()) return Failure{"Cannot find the default player folder: neither XDG_DATA_HOME nor HOME is set."};
    Result<OpenedPort> opened = OpenEmulatedPlayer(dir, emulator::Player::MissingFolder::kCreate);
    if (!opened) return opened;
    opened->notice = "Using the " + opened->port->Name() + ".";
    return opened;
}

// The default uses the listed ports whenever there are any; only where none is listed does
// it reach the emulated player, and then that player's folder alone is locked.
std::vector<std::filesystem::path> DefaultLockFiles(const std::string&, PpdevSystem& kernel) {
    std::vector<std::filesystem::path> files = ListedPortLockFiles(kernel);
    if (files.empty())
        if (const std::string dir = DefaultPlayerDir(); !dir.empty()) files.push_back(EmulatedPlayerLockFile(dir));
    return files;
}

// A named emulated player's folder is never made for its lock: that would turn a mistyped
// setting into a new player. The default's folder is made on first use.
constexpr std::array kBackends = {
    PortBackend{"emulator", false, "emulator:DIR", CheckEmulator, OpenEmulator, EmulatorLockFiles, false},
    PortBackend{"ppdev", true, "ppdev, ppdev:/dev/parportN", CheckPpdev, OpenPpdev, PpdevLockFiles, true},
    PortBackend{"direct", true, "direct, direct:0xBASE", CheckDirect, OpenDirect, DirectLockFiles, true},
    PortBackend{"", true, "", CheckDefault, OpenDefault, DefaultLockFiles, true},
};

}  // namespace

std::span<const PortBackend> PortBackends() { return kBackends; }

std::optional<NamedBackend> FindPortBackend(const std::string& setting) {
    for (const PortBackend& backend : kBackends) {
        if (backend.bare && setting == backend.name) return NamedBackend{backend, {}, true};
        const std::string prefix = std::string(backend.name) + ":";
        if (!backend.name.empty() && setting.starts_with(prefix))
            return NamedBackend{backend, setting.substr(prefix.size()), false};
    }
    return std::nullopt;
}

}  // namespace zunova
