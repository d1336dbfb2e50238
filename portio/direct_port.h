#pragma once

#include "portio/port_io.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zunova {

// The processor's port instructions and the kernel's grant of them, so that tests can
// stand in for both.
class DirectIoSystem {
public:
    virtual ~DirectIoSystem() = default;

    // ioperm(from, count, on): 0, or -errno.
    virtual int Ioperm(std::uint32_t from, std::uint32_t count, bool on) = 0;
    virtual std::uint8_t Inb(std::uint16_t port) = 0;
    virtual void Outb(std::uint8_t value, std::uint16_t port) = 0;
    // The kernel's lockdown mode ("none", "integrity", "confidentiality"); empty when unknown.
    virtual std::string LockdownMode() = 0;
};

// The real instructions; on processors without port I/O every Ioperm fails with ENOSYS.
class HostDirectIoSystem : public DirectIoSystem {
public:
    int Ioperm(std::uint32_t from, std::uint32_t count, bool on) override;
    std::uint8_t Inb(std::uint16_t port) override;
    void Outb(std::uint8_t value, std::uint16_t port) override;
    std::string LockdownMode() override;
};

// Real printer ports by direct port I/O (root, or the CAP_SYS_RAWIO right). The registers
// of the three probe addresses (base to base + 2, base + 0x402) are granted for the
// object's life; other addresses read 0xFF and ignore writes.
class DirectPort : public PortIo {
public:
    struct Opened {
        std::unique_ptr<DirectPort> port;  // null when the kernel refused the ports
        std::string error;                 // why, as a sentence naming the fix
    };

    static Opened Open(std::unique_ptr<DirectIoSystem> system);
    ~DirectPort() override;
    DirectPort(const DirectPort&) = delete;
    DirectPort& operator=(const DirectPort&) = delete;

    void DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) override;
    std::uint8_t DlPortReadPortUchar(std::uint32_t port) override;
    std::string Name() const override { return "printer port by direct I/O"; }

private:
    explicit DirectPort(std::unique_ptr<DirectIoSystem> system) : system_(std::move(system)) {}
    // Grants (or gives back) every register of the probe addresses; 0 or -errno.
    int Grant(bool on);

    std::unique_ptr<DirectIoSystem> system_;
};

// True when address is one of the registers DirectPort is granted.
bool IsGrantedPrinterRegister(std::uint32_t address);

}  // namespace zunova
