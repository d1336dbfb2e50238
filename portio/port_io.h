#pragma once

#include "portio/printer_port.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zunova {

// The port I/O library: one call writes a byte to an I/O port, one reads it.
// Every access the program makes to a printer port goes through these two calls,
// so the backend behind them (a real port or the emulated player) is a choice
// made once at start-up.
class PortIo {
public:
    virtual ~PortIo() = default;

    virtual void DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) = 0;
    virtual std::uint8_t DlPortReadPortUchar(std::uint32_t port) = 0;

    // What the user is told the port is, e.g. "/dev/parport0" or
    // "emulated player in /home/u/.local/share/zunova/player".
    virtual std::string Name() const = 0;

    // The printer-port base addresses a probe tries on this backend, in order: the three
    // addresses of the PC's own ports, unless the backend knows where its ports are.
    virtual std::vector<std::uint32_t> ProbeBases() const {
        return {kPrinterPortBases.begin(), kPrinterPortBases.end()};
    }

    // Called before each high-level operation ("detect internal", "read card 0x4000 512"),
    // so that a trace of the port accesses can say what they were for. Nothing by default.
    virtual void NoteOperation(const std::string& what) { (void)what; }
};

}  // namespace zunova
