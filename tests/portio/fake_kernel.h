#pragma once

// Stand-ins for the kernel below the real printer-port backends. Each records every call
// it gets as one readable line, and can wire a port's lines to a peer (the emulated
// player), so that a whole detection runs through a backend as it would on a real port.

#include "portio/direct_port.h"
#include "portio/port_io.h"
#include "portio/ppdev_port.h"

#include <linux/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace zunova::testing {

inline std::string HexByte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
}

// One /dev/parportN as the fake kernel knows it.
struct FakeParport {
    std::string device;
    std::uint32_t base;
    int openError = 0;   // errno of open, 0: opens
    unsigned modes = PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE | PARPORT_MODE_ECP;
    int claimError = 0;  // errno of PPCLAIM
    std::string group = "lp";
    PortIo* peer = nullptr;  // what hangs on the port's lines; reads float high without one
    // The kernel's view of the control register; a claimed port starts forward with
    // Select-In and Init set, as parport_pc leaves it.
    std::uint8_t control = 0x0C;
    bool claimed = false;
    int fd = -1;
};

// What the fake kernel saw, kept apart from the fake itself: the backend owns the fake.
struct FakePpdevState {
    std::vector<FakeParport> ports;
    std::vector<std::string> calls;  // "parport0 PPWDATA ff", "parport0 open", ...
    int openFiles = 0;
    bool listPorts = true;  // false: the kernel lists no port at all
};

class FakePpdev : public PpdevSystem {
public:
    explicit FakePpdev(FakePpdevState& state) : state_(state) {}

    std::vector<ParportEntry> ListPorts() override {
        std::vector<ParportEntry> entries;
        if (state_.listPorts)
            for (const FakeParport& port : state_.ports) entries.push_back({port.device, port.base});
        return entries;
    }

    int Open(const std::string& device) override {
        FakeParport* port = ByDevice(device);
        Record(device, "open");
        if (port == nullptr) return -ENOENT;
        if (port->openError != 0) return -port->openError;
        port->fd = nextFd_++;
        ++state_.openFiles;
        return port->fd;
    }

    void Close(int fd) override {
        FakeParport& port = ByFd(fd);
        Record(port.device, "close");
        port.fd = -1;
        --state_.openFiles;
    }

    std::string OwnerGroup(const std::string& device) override {
        const FakeParport* port = ByDevice(device);
        return port != nullptr ? port->group : std::string();
    }

    int Ioctl(int fd, unsigned long request, void* arg) override {
        FakeParport& port = ByFd(fd);
        const auto byte = static_cast<unsigned char*>(arg);
        switch (request) {
            case PPGETMODES: *static_cast<unsigned*>(arg) = port.modes; return Recorded(port, "PPGETMODES");
            case PPEXCL: return Recorded(port, "PPEXCL");
            case PPCLAIM: return Claim(port);
            case PPRELEASE: port.claimed = false; return Recorded(port, "PPRELEASE");
            case PPRCONTROL: *byte = port.control & 0x0F; return Recorded(port, "PPRCONTROL");
            case PPWCONTROL:
                port.control = static_cast<std::uint8_t>((port.control & ~0x0F) | (*byte & 0x0F));
                return Drive(port, 2, port.control, "PPWCONTROL " + HexByte(*byte));
            case PPDATADIR: {
                const int reverse = *static_cast<int*>(arg);
                port.control = static_cast<std::uint8_t>(reverse ? port.control | 0x20 : port.control & ~0x20);
                return Drive(port, 2, port.control, "PPDATADIR " + std::to_string(reverse));
            }
            case PPWDATA: return Drive(port, 0, *byte, "PPWDATA " + HexByte(*byte));
            case PPRDATA: *byte = Sense(port, 0); return Recorded(port, "PPRDATA");
            case PPRSTATUS: *byte = Sense(port, 1); return Recorded(port, "PPRSTATUS");
            default: return Recorded(port, "unexpected request", -EINVAL);
        }
    }

private:
    FakeParport* ByDevice(const std::string& device) {
        for (FakeParport& port : state_.ports)
            if (port.device == device) return &port;
        return nullptr;
    }
    FakeParport& ByFd(int fd) {
        for (FakeParport& port : state_.ports)
            if (port.fd == fd) return port;
        throw std::logic_error("call on a file that is not open");
    }
    void Record(const std::string& device, const std::string& call) {
        state_.calls.push_back(device.substr(device.rfind('/') + 1) + " " + call);
    }
    int Recorded(const FakeParport& port, const std::string& call, int result = 0) {
        Record(port.device, call);
        return result;
    }
    int Claim(FakeParport& port) {
        Record(port.device, "PPCLAIM");
        if (port.claimError != 0) return -port.claimError;
        port.claimed = true;
        // The kernel puts an ECP port into byte mode when it is claimed.
        if (port.peer != nullptr && (port.modes & PARPORT_MODE_ECP))
            port.peer->DlPortWritePortUchar(port.base + 0x402, 0x35);
        return 0;
    }
    int Drive(FakeParport& port, std::uint32_t offset, std::uint8_t value, const std::string& call) {
        if (!port.claimed) return Recorded(port, call + " unclaimed", -EINVAL);
        if (port.peer != nullptr) port.peer->DlPortWritePortUchar(port.base + offset, value);
        return Recorded(port, call);
    }
    std::uint8_t Sense(FakeParport& port, std::uint32_t offset) {
        return port.peer != nullptr ? port.peer->DlPortReadPortUchar(port.base + offset) : 0xFF;
    }

    FakePpdevState& state_;
    int nextFd_ = 3;
};

// What the fake port instructions saw.
struct FakeDirectState {
    std::vector<std::string> calls;  // "ioperm 378 3 on", "outb 378 ff", "inb 378"
    std::map<std::uint32_t, int> refuse;  // ioperm of this first port fails with this errno
    std::string lockdown = "none";
    PortIo* peer = nullptr;
};

class FakeDirectIo : public DirectIoSystem {
public:
    explicit FakeDirectIo(FakeDirectState& state) : state_(state) {}

    int Ioperm(std::uint32_t from, std::uint32_t count, bool on) override {
        char text[48];
        std::snprintf(text, sizeof text, "ioperm %x %u %s", from, count, on ? "on" : "off");
        state_.calls.push_back(text);
        const auto refused = state_.refuse.find(from);
        return on && refused != state_.refuse.end() ? -refused->second : 0;
    }
    std::uint8_t Inb(std::uint16_t port) override {
        char text[16];
        std::snprintf(text, sizeof text, "inb %x", port);
        state_.calls.push_back(text);
        return state_.peer != nullptr ? state_.peer->DlPortReadPortUchar(port) : 0xFF;
    }
    void Outb(std::uint8_t value, std::uint16_t port) override {
        char text[24];
        std::snprintf(text, sizeof text, "outb %x %02x", port, value);
        state_.calls.push_back(text);
        if (state_.peer != nullptr) state_.peer->DlPortWritePortUchar(port, value);
    }
    std::string LockdownMode() override { return state_.lockdown; }

private:
    FakeDirectState& state_;
};

}  // namespace zunova::testing
