#pragma once

#include "portio/port_io.h"

#include <memory>
#include <string>

namespace zunova {

struct OpenedPort {
    std::unique_ptr<PortIo> port;  // null when the specification could not be opened
    std::string error;             // why not, as a sentence for the user
    std::string notice;            // one line to show when a default was taken
};

// Opens the backend a port specification names:
//   "emulator:DIR"  the emulated player kept in DIR (created with the default player when new)
//   "ppdev", "direct"  real printer ports
//   ""  the default: the emulated player in $XDG_DATA_HOME/zunova/player
OpenedPort OpenPort(const std::string& spec);

// The specification to use when none is given on the command line: $ZUNOVA_PORT or "".
std::string PortSpecFromEnvironment();

}  // namespace zunova
