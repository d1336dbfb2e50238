#pragma once

#include "portio/port_io.h"
#include "portio/result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
// of the probe bases (base to base + 2, and base + 0x402 where the kernel grants it) are
// granted for the object's life; other addresses read 0xFF and ignore writes.
class DirectPort : public PortIo {
public:
    // Grants the registers of bases, which are the bases the probe then tries. The
    // extended control register is optional: a PCI card may keep it elsewhere or have
    // none, and a port that is bidirectional already does without it. Refused, with a
    // sentence naming the fix, when the kernel refuses the ports.
    static Result<std::unique_ptr<DirectPort>> Open(std::unique_ptr<DirectIoSystem> system,
                       std::vector<std::uint32_t> bases = {kPrinterPortBases.begin(), kPrinterPortBases.end()});
    ~DirectPort() override;
    DirectPort(const DirectPort&) = delete;
    DirectPort& operator=(const DirectPort&) = delete;

    void DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) override;
    std::uint8_t DlPortReadPortUchar(std::uint32_t port) override;
    std::string Name() const override { return "printer port by direct I/O"; }
    std::vector<std::uint32_t> ProbeBases() const override { return bases_; }

    // True when address is one of the registers this port was granted.
    bool Granted(std::uint32_t address) const;

private:
    struct Range {
        std::uint32_t from;
        std::uint32_t count;
    };

    DirectPort(std::unique_ptr<DirectIoSystem> system, std::vector<std::uint32_t> bases)
        : system_(std::move(system)), bases_(std::move(bases)) {}
    // Grants the registers of every base; 0 or -errno when the kernel refused a needed one.
    int Grant();
    void GiveBack();

    std::unique_ptr<DirectIoSystem> system_;
    std::vector<std::uint32_t> bases_;
    std::vector<Range> granted_;
};

// The highest base address whose three registers fit the 16-bit I/O space.
inline constexpr std::uint32_t kHighestPortBase = 0xFFFF - kControlOffset;

}  // namespace zunova
