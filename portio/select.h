#pragma once

#include "portio/direct_port.h"
#include "portio/port_io.h"
#include "portio/ppdev_port.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zunova {

struct OpenedPort {
    std::unique_ptr<PortIo> port;  // null when the setting could not be opened
    std::string error;             // why not, as a sentence for the user
    std::string notice;            // one line to show when a default was taken
};

// What the real backends stand on: the kernel's ppdev driver and the port instructions.
struct PortSystems {
    std::unique_ptr<PpdevSystem> ppdev;
    std::unique_ptr<DirectIoSystem> direct;
};

// The systems of this machine: /dev, /proc and the processor's port instructions.
PortSystems HostPortSystems();

// Opens the backend a port setting names:
//   "emulator:DIR"  the emulated player kept in DIR (created with the default player when new)
//   "ppdev"  real printer ports through /dev/parportN
//   "direct"  real printer ports by direct port I/O
//   ""  the default: ppdev when a printer port can be opened, else the emulated player
//       in $XDG_DATA_HOME/zunova/player
OpenedPort OpenPort(const std::string& spec, PortSystems systems);
// The same on this machine's systems.
OpenedPort OpenPort(const std::string& spec);

// The lock files (see player_lock.h) of every player the setting may reach, to be taken
// before the port is opened: the emulated player's folder, the printer ports at the probe
// bases, or for the default both the ports and the default player folder. Empty for a
// setting OpenPort refuses.
std::vector<std::filesystem::path> PlayerLockFiles(const std::string& spec);

// The setting to use when none is given on the command line: $ZUNOVA_PORT or "".
std::string PortSpecFromEnvironment();

}  // namespace zunova
