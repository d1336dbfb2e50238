#pragma once

#include "portio/direct_port.h"
#include "portio/port_io.h"
#include "portio/ppdev_port.h"
#include "portio/result.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zunova {

// The port a setting opened. Why a setting could not be opened is the Result's error, a
// sentence for the user.
struct OpenedPort {
    std::unique_ptr<PortIo> port;
    std::string notice;  // one line to show when a default was taken
};

// Stands where no port could be opened, so that a window can still open and say why: reads
// float high, as on a port with nothing attached, and writes go nowhere.
class NoPort : public PortIo {
public:
    void DlPortWritePortUchar(std::uint32_t, std::uint8_t) override {}
    std::uint8_t DlPortReadPortUchar(std::uint32_t) override { return 0xFF; }
    std::string Name() const override { return "no port"; }
};

// What the real backends stand on: the kernel's ppdev driver and the port instructions.
struct PortSystems {
    std::unique_ptr<PpdevSystem> ppdev;
    std::unique_ptr<DirectIoSystem> direct;
};

// The systems of this machine: /dev, /proc and the processor's port instructions.
PortSystems HostPortSystems();

// Opens the backend a port setting names: "emulator:DIR", "ppdev", "ppdev:/dev/parportN",
// "direct", "direct:0xBASE", or "" for the default (port_backends.cpp says what each opens).
Result<OpenedPort> OpenPort(const std::string& setting, PortSystems systems);
// Why setting is not a port setting at all, as one sentence; empty when its form is right.
// OpenPort refuses such a setting with this sentence before touching anything.
std::string PortSettingError(const std::string& setting);
// The forms a setting may take, for help texts: "emulator:DIR, ppdev, ..., direct or direct:0xBASE".
std::string PortSettingForms();

// The same on this machine's systems, traced to $ZUNOVA_TRACE when that is set.
Result<OpenedPort> OpenPort(const std::string& setting);
// The same, traced to traceFile unless it is empty: every port access as a line, with a
// line "# op WHAT" before each high-level operation. A trace file that cannot be written
// is an error: the user asked for it.
Result<OpenedPort> OpenTracedPort(const std::string& setting, const std::string& traceFile);

// The trace file to write when none is given on the command line: $ZUNOVA_TRACE or "".
std::string TraceFileFromEnvironment();

// The lock files (see player_lock.h) of the player the setting opens, to be taken before
// the port is opened: the emulated player's folder, or the printer ports the setting
// opens (for ppdev and the default the ports the kernel lists; the default's emulated
// player's folder where it lists none). Empty for a setting OpenPort refuses.
std::vector<std::filesystem::path> PlayerLockFiles(const std::string& setting);
// The same with kernel listing the printer ports.
std::vector<std::filesystem::path> PlayerLockFiles(const std::string& setting, PpdevSystem& kernel);
// Makes the folders files (PlayerLockFiles(setting)) go in, except a named emulated player's,
// which must exist already: making it would turn a mistyped setting into a new player.
void MakePlayerLockFolders(const std::string& setting, const std::vector<std::filesystem::path>& files);

// The setting to use when none is given on the command line: $ZUNOVA_PORT or "".
std::string PortSettingFromEnvironment();

}  // namespace zunova
