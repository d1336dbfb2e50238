/*
 * Turns a port setting into an opened backend, and into the lock files that must be taken before
 * it is opened. PortSettingError checks the setting's shape. OpenPort then dispatches on the same
 * names and prefixes to the emulated player, the ppdev ports, direct I/O or the default.
 * OpenTracedPort may wrap the result in a TracePort that writes to $ZUNOVA_TRACE. PlayerLockFiles
 * follows the same dispatch without opening anything.
 */
#include "portio/select.h"

#include "emulator/player.h"
#include "portio/player_lock.h"
#include "portio/trace_port.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

namespace zunova {

namespace {

// Each prefix ends in its colon, so a bare "ppdev" or "direct" never matches one and is handled as
// a setting of its own.
constexpr std::string_view kEmulatorPrefix = "emulator:";
constexpr std::string_view kPpdevPrefix = "ppdev:";
constexpr std::string_view kDirectPrefix = "direct:";

// "/dev/parport1" and the like: an absolute path to a file named parportN.
bool IsParportDevice(const std::string& path) {
    // "parport" has seven letters, so the size test demands at least one digit after it.
    // "/dev/parport1" passes; "/dev/parport", "/dev/parportA" and the relative "parport1" do not.
    const std::filesystem::path device(path);
    const std::string name = device.filename().string();
    return device.is_absolute() && name.size() > 7 && name.starts_with("parport") &&
           std::all_of(name.begin() + 7, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The base of "0xD010": 0x and one to four hexadecimal digits, within the I/O space.
std::optional<std::uint32_t> ParsePortBase(std::string_view text) {
    // The prefix is required, so "D010" is refused. "0x" leaves an empty text and is refused.
    // "0x12G" stops before its end and is refused. "0xD010" gives 0xD010.
    if (!text.starts_with("0x") && !text.starts_with("0X")) return std::nullopt;
    text.remove_prefix(2);
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 16);
    if (text.empty() || error != std::errc{} || stop != end || value == 0 || value > kHighestPortBase)
        return std::nullopt;
    return value;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The lock of /dev/parportN: keyed on the base the kernel lists for it, so that ppdev and
// direct I/O on one port shut each other out; on the device's name when no base is listed.
std::filesystem::path NamedPortLockFile(const std::string& device) {
    // /dev/parport1, for one, gives "zunova-parport1.lock" in the port lock folder.
    return PortLockFolder() / ("zunova-" + std::filesystem::path(device).filename().string() + ".lock");
}

std::filesystem::path PpdevLockFile(const std::string& device) {
    const std::string name = std::filesystem::path(device).filename().string();
    // Reads the first number of the host's /proc listing for the device. A missing file, an
    // unreadable number or 0 all fall back to the lock keyed on the name.
    std::ifstream listed("/proc/sys/dev/parport/" + name + "/base-addr");
    std::uint32_t base = 0;
    if (listed >> base && base != 0) return PrinterPortLockFile(base);
    return NamedPortLockFile(device);
}

// The player kept in dir, or a new default player in an empty (or, with kCreate, missing) folder.
Result<OpenedPort> OpenEmulatedPlayer(const std::string& dir, emulator::Player::MissingFolder missing) {
    Result<std::unique_ptr<emulator::Player>> player = emulator::Player::OpenFolder(dir, missing);
    if (!player) return Failure{player.Error()};
    return OpenedPort{*std::move(player), {}};
}

// $XDG_DATA_HOME/zunova/player, or ~/.local/share/zunova/player; empty when neither is known.
std::string DefaultPlayerDir() {
    // A relative XDG_DATA_HOME is passed over for HOME, and an empty HOME counts as unset.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && std::filesystem::path(data).is_absolute())
        return (std::filesystem::path(data) / "zunova" / "player").string();
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return {};
    return (std::filesystem::path(home) / ".local" / "share" / "zunova" / "player").string();
}

Result<OpenedPort> OpenPpdev(std::unique_ptr<PpdevSystem> system, const std::string& device) {
    // An empty device, as the bare setting "ppdev" gives, opens every listed port; otherwise only
    // the named device is opened.
    PpdevPort::Opened opened =
        device.empty() ? PpdevPort::Open(std::move(system)) : PpdevPort::OpenDevice(std::move(system), device);
    if (!opened.port) return Failure{std::move(opened.error)};
    return OpenedPort{std::move(opened.port), std::move(opened.notice)};
}

Result<OpenedPort> OpenDirect(std::unique_ptr<DirectIoSystem> system, std::optional<std::uint32_t> base) {
    // A given base becomes a one-element list, so only that address is tried. Without one,
    // DirectPort::Open chooses the addresses itself.
    Result<std::unique_ptr<DirectPort>> port =
        base ? DirectPort::Open(std::move(system), {*base}) : DirectPort::Open(std::move(system));
    if (!port) return Failure{port.Error()};
    return OpenedPort{*std::move(port), {}};
}

// The printer ports when the kernel lists any, else the emulated player in the data folder.
// A listed port that cannot be used is an error, never a reason to take the stand-in: the
// user would work on an emulated player believing it the real one.
Result<OpenedPort> OpenDefault(std::unique_ptr<PpdevSystem> ppdev) {
    PpdevPort::Opened real = PpdevPort::Open(std::move(ppdev));
    if (real.port) {
        const std::string name = real.port->Name();
        // A notice from the opening follows after a space, as "Using the printer port
        // /dev/parport0. " and then the notice. With none, the sentence ends at its full stop.
        const std::string notice = real.notice.empty() ? "" : " " + real.notice;
        return OpenedPort{std::move(real.port), "Using the printer port " + name + "." + notice};
    }
    if (real.listed)
        return Failure{"The printer port cannot be used, and the emulated player is not taken in its place: " +
                       real.error + " To use the emulated player anyway, set ZUNOVA_PORT=emulator:DIR."};
    const std::string dir = DefaultPlayerDir();
    if (dir.empty()) return Failure{"Cannot find the default player folder: neither XDG_DATA_HOME nor HOME is set."};
    // Unlike a named emulator:DIR, the default folder is made when it is missing, so a first run
    // gets a new default player.
    Result<OpenedPort> opened = OpenEmulatedPlayer(dir, emulator::Player::MissingFolder::kCreate);
    if (!opened) return opened;
    opened->notice = "Using the " + opened->port->Name() + ".";
    return opened;
}

}  // namespace

PortSystems HostPortSystems() {
    return {std::make_unique<LinuxPpdevSystem>(), std::make_unique<HostDirectIoSystem>()};
}

Result<OpenedPort> OpenPort(const std::string& spec) { return OpenTracedPort(spec, TraceFileFromEnvironment()); }

Result<OpenedPort> OpenTracedPort(const std::string& spec, const std::string& traceFile) {
    // Without a trace file, or when opening failed, the result is handed back untouched.
    Result<OpenedPort> opened = OpenPort(spec, HostPortSystems());
    if (!opened || traceFile.empty()) return opened;
    // The port moves into the trace. If the trace file is refused, the port is released with the
    // failed Open, and the refusal replaces it.
    Result<std::unique_ptr<TracePort>> traced = TracePort::Open(std::move(opened->port), traceFile);
    if (!traced) return Failure{traced.Error()};
    opened->port = *std::move(traced);
    return opened;
}

std::string TraceFileFromEnvironment() {
    const char* file = std::getenv("ZUNOVA_TRACE");
    return file != nullptr ? file : "";
}

std::string PortSettingError(const std::string& spec) {
    // An empty string means the setting is accepted. "emulator:" is refused; "ppdev:/dev/parport0"
    // and "direct:0xD010" pass.
    if (spec.empty() || spec == "ppdev" || spec == "direct") return {};
    if (spec.starts_with(kEmulatorPrefix)) {
        if (spec.size() > kEmulatorPrefix.size()) return {};
        return "The port \"emulator:\" needs a folder, as in emulator:/path/to/player.";
    }
    if (spec.starts_with(kPpdevPrefix)) {
        if (IsParportDevice(spec.substr(kPpdevPrefix.size()))) return {};
        return "The port " + Quoted(spec) + " names no printer port device: use ppdev:/dev/parportN "
               "(ls /dev/parport* lists them).";
    }
    if (spec.starts_with(kDirectPrefix)) {
        if (ParsePortBase(std::string_view(spec).substr(kDirectPrefix.size()))) return {};
        return "The port " + Quoted(spec) + " names no I/O address: use direct:0xBASE with the port's base "
               "address in hexadecimal, from 0x1 to 0xFFFD, as in direct:0xD010.";
    }
    return "Unknown port " + Quoted(spec) +
           ": use emulator:DIR, ppdev, ppdev:/dev/parportN, direct or direct:0xBASE, or leave it empty for "
           "the printer ports the kernel lists or, where it lists none, the emulated player in "
           "$XDG_DATA_HOME/zunova/player.";
}

Result<OpenedPort> OpenPort(const std::string& spec, PortSystems systems) {
    // Checked first, so every branch below sees a well-formed setting. The direct:0xBASE branch
    // always parses to a base, and only the empty setting falls through to OpenDefault.
    if (std::string error = PortSettingError(spec); !error.empty()) return Failure{std::move(error)};
    if (spec.starts_with(kEmulatorPrefix))
        return OpenEmulatedPlayer(spec.substr(kEmulatorPrefix.size()), emulator::Player::MissingFolder::kRefuse);
    if (spec == "ppdev") return OpenPpdev(std::move(systems.ppdev), {});
    if (spec.starts_with(kPpdevPrefix)) return OpenPpdev(std::move(systems.ppdev), spec.substr(kPpdevPrefix.size()));
    if (spec == "direct") return OpenDirect(std::move(systems.direct), std::nullopt);
    if (spec.starts_with(kDirectPrefix))
        return OpenDirect(std::move(systems.direct), ParsePortBase(std::string_view(spec).substr(kDirectPrefix.size())));
    return OpenDefault(std::move(systems.ppdev));
}

std::vector<std::filesystem::path> PlayerLockFiles(const std::string& spec) {
    // The kernel with its default roots: the real /dev and /proc listing.
    LinuxPpdevSystem kernel;
    return PlayerLockFiles(spec, kernel);
}

std::vector<std::filesystem::path> PlayerLockFiles(const std::string& spec, PpdevSystem& kernel) {
    if (spec.starts_with(kEmulatorPrefix)) {
        const std::string dir = spec.substr(kEmulatorPrefix.size());
        // OpenPort refuses "emulator:" without a folder, so it locks nothing.
        if (dir.empty()) return {};
        return {EmulatedPlayerLockFile(dir)};
    }
    if (spec == "direct") return ProbedPrinterPortLockFiles();
    if (spec.starts_with(kDirectPrefix)) {
        const auto base = ParsePortBase(std::string_view(spec).substr(kDirectPrefix.size()));
        return base ? std::vector{PrinterPortLockFile(*base)} : std::vector<std::filesystem::path>{};
    }
    if (spec.starts_with(kPpdevPrefix)) return {PpdevLockFile(spec.substr(kPpdevPrefix.size()))};
    if (spec != "ppdev" && !spec.empty()) return {};
    // ppdev claims every port the kernel lists, and the default uses them whenever there
    // are any; only where none is listed does the default reach the emulated player, and
    // then that player's folder alone is locked.
    std::vector<std::filesystem::path> files;
    for (const ParportEntry& port : kernel.ListPorts())
        files.push_back(port.base != 0 ? PrinterPortLockFile(port.base) : NamedPortLockFile(port.device));
    // With neither HOME nor an absolute XDG_DATA_HOME, no folder is known, and the default may
    // lock nothing.
    if (spec.empty() && files.empty())
        if (const std::string dir = DefaultPlayerDir(); !dir.empty()) files.push_back(EmulatedPlayerLockFile(dir));
    return files;
}

void MakePlayerLockFolders(const std::string& spec, const std::vector<std::filesystem::path>& files) {
    // Folders are made for port locks and the default's, but not for emulator:DIR. Making that
    // folder would turn a mistyped setting into a new player.
    if (!spec.starts_with(kEmulatorPrefix)) MakeLockFileFolders(files);
}

std::string PortSpecFromEnvironment() {
    const char* spec = std::getenv("ZUNOVA_PORT");
    return spec != nullptr ? spec : "";
}

}  // namespace zunova
