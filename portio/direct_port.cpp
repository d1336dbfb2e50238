#include "portio/direct_port.h"

#include "portio/printer_port.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define ZUNOVA_HAS_PORT_IO 1
#endif

namespace zunova {

namespace {

constexpr std::uint32_t kLowRegisterCount = kControlOffset + 1;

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

bool IsGrantedPrinterRegister(std::uint32_t address) {
    for (std::uint32_t base : kPrinterPortBases) {
        if (address >= base && address - base < kLowRegisterCount) return true;
        if (address == base + kExtendedControlOffset) return true;
    }
    return false;
}

int DirectPort::Grant(bool on) {
    for (std::uint32_t base : kPrinterPortBases) {
        if (const int result = system_->Ioperm(base, kLowRegisterCount, on); result < 0) return result;
        if (const int result = system_->Ioperm(base + kExtendedControlOffset, 1, on); result < 0) return result;
    }
    return 0;
}

DirectPort::Opened DirectPort::Open(std::unique_ptr<DirectIoSystem> system) {
    std::unique_ptr<DirectPort> port(new DirectPort(std::move(system)));
    if (const int result = port->Grant(true); result < 0) {
        const std::string error = RefusalText(-result, port->system_->LockdownMode());
        port->Grant(false);
        port->system_.reset();
        return {nullptr, error};
    }
    return {std::move(port), {}};
}

DirectPort::~DirectPort() {
    if (system_) Grant(false);
}

void DirectPort::DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) {
    if (IsGrantedPrinterRegister(port)) system_->Outb(value, static_cast<std::uint16_t>(port));
}

std::uint8_t DirectPort::DlPortReadPortUchar(std::uint32_t port) {
    return IsGrantedPrinterRegister(port) ? system_->Inb(static_cast<std::uint16_t>(port)) : kFloatingBus;
}

int HostDirectIoSystem::Ioperm(std::uint32_t from, std::uint32_t count, bool on) {
#ifdef ZUNOVA_HAS_PORT_IO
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
    if (!std::getline(in, line)) return {};
    const auto open = line.find('[');
    const auto close = line.find(']', open);
    if (open == std::string::npos || close == std::string::npos) return {};
    return line.substr(open + 1, close - open - 1);
}

}  // namespace zunova
