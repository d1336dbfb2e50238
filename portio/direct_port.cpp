/*
 * Gives raw x86 I/O access to parallel-port registers through a DirectIoSystem, limited to the
 * registers ioperm has granted. Open asks for each base's low registers and its extended control
 * register, and turns a refusal into advice to use ppdev; the destructor gives the rights back.
 * Reads and writes are checked against the granted ranges: a write to any other port is dropped,
 * and a read returns kFloatingBus. HostDirectIoSystem uses sys/io.h where the target has it, and
 * otherwise reports ENOSYS.
 */
#include "portio/direct_port.h"

#include "portio/printer_port.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
// Defined only on x86 builds; other builds get the fallbacks in HostDirectIoSystem.
#define ZUNOVA_HAS_PORT_IO 1
#endif

namespace zunova {

namespace {

// Covers the base through the control register.
constexpr std::uint32_t kLowRegisterCount = kControlOffset + 1;

// error is a positive errno, which Open passes negated from Grant's result.
std::string RefusalText(int error, const std::string& lockdown) {
    if (error == EPERM && (lockdown == "integrity" || lockdown == "confidentiality"))
        return "The kernel refuses raw port access (lockdown mode " + lockdown +
               ", usually because Secure Boot is on), even to root. Use the port through ppdev "
               "instead (--port ppdev).";
    if (error == EPERM || error == EACCES)
        return "Direct port access needs root or the CAP_SYS_RAWIO right. Use the port through ppdev "
               "instead (--port ppdev), which only needs membership of the group lp.";
    return "Direct port access is not possible on this machine: " +
           std::error_code(error, std::generic_category()).message() + ". Use --port ppdev instead.";
}

}  // namespace

bool DirectPort::Granted(std::uint32_t address) const {
    // Compares the offset against count, not address against from + count. Example: from 0x378 and
    // count 3 let 0x37A pass but not 0x37B.
    return std::any_of(granted_.begin(), granted_.end(),
                       [address](const Range& range) { return address >= range.from && address - range.from < range.count; });
}

int DirectPort::Grant() {
    for (std::uint32_t base : bases_) {
        // On the first refusal the grants so far stay listed, and Open calls GiveBack for them.
        if (const int result = system_->Ioperm(base, kLowRegisterCount, true); result < 0) return result;
        granted_.push_back({base, kLowRegisterCount});
        const std::uint32_t ecr = base + kExtendedControlOffset;
        // ioperm reaches ports only up to 0xFFFF.
        if (ecr > 0xFFFF) continue;  // beyond the I/O space: the card has it elsewhere, if at all
        const int result = system_->Ioperm(ecr, 1, true);
        // A refusal of rights is a refusal of direct access as a whole; anything else only
        // means the probe's write of the register goes nowhere.
        if (result == -EPERM || result == -EACCES) return result;
        if (result == 0) granted_.push_back({ecr, 1});
    }
    return 0;
}

// Gives back every register Grant may have asked for; giving back one never granted is harmless.
void DirectPort::GiveBack() {
    for (std::uint32_t base : bases_) {
        system_->Ioperm(base, kLowRegisterCount, false);
        if (base + kExtendedControlOffset <= 0xFFFF) system_->Ioperm(base + kExtendedControlOffset, 1, false);
    }
    granted_.clear();
}

Result<std::unique_ptr<DirectPort>> DirectPort::Open(std::unique_ptr<DirectIoSystem> system,
                                                     std::vector<std::uint32_t> bases) {
    std::unique_ptr<DirectPort> port(new DirectPort(std::move(system), std::move(bases)));
    if (const int result = port->Grant(); result < 0) {
        // The message is built before GiveBack, while system_ can still read the lockdown mode.
        Failure refusal{RefusalText(-result, port->system_->LockdownMode())};
        port->GiveBack();
        // Resetting system_ stops the destructor from giving the rights back a second time.
        port->system_.reset();
        return refusal;
    }
    return port;
}

DirectPort::~DirectPort() {
    if (system_) GiveBack();
}

void DirectPort::DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) {
    if (Granted(port)) system_->Outb(value, static_cast<std::uint16_t>(port));
}

std::uint8_t DirectPort::DlPortReadPortUchar(std::uint32_t port) {
    return Granted(port) ? system_->Inb(static_cast<std::uint16_t>(port)) : kFloatingBus;
}

int HostDirectIoSystem::Ioperm(std::uint32_t from, std::uint32_t count, bool on) {
#ifdef ZUNOVA_HAS_PORT_IO
    // Failures come back as -errno, the sign that Grant and Open test.
    return ::ioperm(from, count, on ? 1 : 0) == 0 ? 0 : -errno;
#else
    (void)from, (void)count, (void)on;
    return -ENOSYS;
#endif
}

std::uint8_t HostDirectIoSystem::Inb(std::uint16_t port) {
#ifdef ZUNOVA_HAS_PORT_IO
    return ::inb(port);
#else
    (void)port;
    return kFloatingBus;
#endif
}

void HostDirectIoSystem::Outb(std::uint8_t value, std::uint16_t port) {
#ifdef ZUNOVA_HAS_PORT_IO
    ::outb(value, port);
#else
    (void)value, (void)port;
#endif
}

std::string HostDirectIoSystem::LockdownMode() {
    // The file lists every mode with the active one in brackets: "none [integrity] confidentiality".
    std::ifstream in("/sys/kernel/security/lockdown");
    std::string line;
    // A missing file or a line without brackets gives an empty mode, and RefusalText then uses its
    // generic texts.
    if (!std::getline(in, line)) return {};
    const auto open = line.find('[');
    const auto close = line.find(']', open);
    if (open == std::string::npos || close == std::string::npos) return {};
    return line.substr(open + 1, close - open - 1);
}

}  // namespace zunova
