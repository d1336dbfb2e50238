/*
 * Claims printer ports through the Linux ppdev driver and serves the two PortIo byte calls with
 * ioctls on them. Open lists the kernel's ports, drops those without a known address, puts them in
 * probe order and hands them to Claim. Claim opens and claims each one through ClaimPort, keeping
 * the ports that work and the sentences of those that do not. Reads and writes then find the
 * claimed port whose register an address names. The control register is kept as a copy: its
 * direction bit goes through PPDATADIR and its line bits through PPWCONTROL. The destructor turns
 * each port's data lines forward, then releases and closes it.
 */
#include "portio/ppdev_port.h"

#include "portio/hex_text.h"
#include "portio/printer_port.h"

#include <linux/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>

namespace zunova {

namespace {

// PPWCONTROL carries these bits only; the direction bit goes through PPDATADIR.
constexpr std::uint8_t kControlLines = 0x0F;

// Turns a positive errno value into the library's text for it, e.g. ENOENT into "No such file or
// directory".
std::string ErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string HeldByDriverText(const std::string& device) {
    return device + " is held by another driver, usually the printer driver lp. Unload it "
                    "(sudo modprobe -r lp) or end the program that uses the port, then try again.";
}

std::string OpenFailureText(PpdevSystem& system, const std::string& device, int error) {
    // A permission failure names the group that owns the device; when that group cannot be looked
    // up, the sentence falls back to lp.
    if (error == EACCES || error == EPERM) {
        const std::string group = system.OwnerGroup(device);
        const std::string named = group.empty() ? "the group that owns it (usually lp)" : "the group " + group;
        return "Cannot open " + device + ": permission denied. Add your user to " + named +
               " (sudo adduser $USER " + (group.empty() ? "lp" : group) + ") and log in again.";
    }
    if (error == ENOENT || error == ENODEV || error == ENXIO)
        return "Cannot open " + device + ": " + ErrorText(error) +
               ". Load the modules parport_pc and ppdev (sudo modprobe -a parport_pc ppdev).";
    if (error == EBUSY) return HeldByDriverText(device);
    return "Cannot open " + device + ": " + ErrorText(error) + ".";
}

std::string NoTristateText(const ParportEntry& entry) {
    return entry.device + " at " + Hex(entry.base) +
           " cannot turn its data lines around, which the player needs: set the printer port to "
           "PS/2 or ECP mode (bidirectional) in the firmware setup.";
}

std::string CallFailureText(const std::string& device, const char* call, int error) {
    return "Cannot use " + device + " (" + call + "): " + ErrorText(error) + ".";
}

// The order the probe tries ports in: the PC's own addresses first, in their usual order,
// then the others (PCI cards) in the kernel's order.
std::vector<ParportEntry> ProbeOrder(std::vector<ParportEntry> entries) {
    // A port's rank is its address's index in kPrinterPortBases, or that list's length when the
    // address is not in it. Since the sort is stable, ports of equal rank keep the kernel's order:
    // a card at 0xD000 listed before a port at 0x378 still comes after it.
    std::stable_sort(entries.begin(), entries.end(), [](const ParportEntry& a, const ParportEntry& b) {
        const auto rank = [](const ParportEntry& e) {
            return std::find(kPrinterPortBases.begin(), kPrinterPortBases.end(), e.base) - kPrinterPortBases.begin();
        };
        return rank(a) < rank(b);
    });
    return entries;
}

std::string ListedPortsText(const std::vector<ParportEntry>& entries) {
    std::string text;
    for (const ParportEntry& entry : entries)
        text += (text.empty() ? "" : ", ") + entry.device + " at " + Hex(entry.base);
    return text;
}

// With no entries the kernel lists no port at all; otherwise it lists ports, but none has an
// address Open could use.
std::string NoUsablePortText(const std::vector<ParportEntry>& entries) {
    if (entries.empty())
        return "No printer port found: the kernel lists none. Load the modules parport_pc and ppdev "
               "(sudo modprobe -a parport_pc ppdev); a PC without a printer port has nothing to open.";
    return "The printer ports the kernel lists (" + ListedPortsText(entries) +
           ") have no readable I/O address in /proc/sys/dev/parport; name one as ppdev:/dev/parportN.";
}

// Opens, checks and claims one port; the error sentence when it cannot be used.
std::string ClaimPort(PpdevSystem& system, const ParportEntry& entry, int& fd, std::uint8_t& control) {
    fd = system.Open(entry.device);
    // Open returns -errno, so -fd is the positive code the sentence explains.
    if (fd < 0) return OpenFailureText(system, entry.device, -fd);
    unsigned int modes = 0;
    std::string error;
    // Each step runs only when the ones before it succeeded, so a port that cannot turn its data
    // lines around is turned away before it is made exclusive or claimed.
    if (const int result = system.Ioctl(fd, PPGETMODES, &modes); result < 0)
        error = CallFailureText(entry.device, "PPGETMODES", -result);
    else if ((modes & PARPORT_MODE_TRISTATE) == 0)
        error = NoTristateText(entry);
    else if (const int excl = system.Ioctl(fd, PPEXCL, nullptr); excl < 0)
        error = CallFailureText(entry.device, "PPEXCL", -excl);
    else if (const int claim = system.Ioctl(fd, PPCLAIM, nullptr); claim < 0)
        error = (claim == -ENXIO || claim == -EBUSY) ? HeldByDriverText(entry.device)
                                                     : CallFailureText(entry.device, "PPCLAIM", -claim);
    // Nothing has been claimed when one of these steps fails, so closing the file is all it takes.
    if (!error.empty()) {
        system.Close(fd);
        return error;
    }
    // A freshly claimed port drives its data lines forward, so bit 5 of the copy starts clear.
    unsigned char lines = 0;
    // From here on the port is claimed, so a failure must release it before closing.
    if (const int result = system.Ioctl(fd, PPRCONTROL, &lines); result < 0) {
        system.Ioctl(fd, PPRELEASE, nullptr);
        system.Close(fd);
        return CallFailureText(entry.device, "PPRCONTROL", -result);
    }
    // Only the four line bits are kept, so the copy's direction bit starts clear, which matches
    // the forward lines.
    control = static_cast<std::uint8_t>(lines & kControlLines);
    return {};
}

}  // namespace

Result<std::unique_ptr<PpdevPort>> PpdevPort::Open(std::unique_ptr<PpdevSystem> system) {
    const std::vector<ParportEntry> listed = system->ListPorts();
    // A port whose address cannot be read cannot be told apart from the others by address.
    std::vector<ParportEntry> entries;
    std::copy_if(listed.begin(), listed.end(), std::back_inserter(entries),
                 [](const ParportEntry& entry) { return entry.base != 0; });
    // Claim itself never sees a port at address 0. When every listed port has that address, the
    // sentence still lists them all, taken from the unfiltered list.
    if (entries.empty()) return Failure{NoUsablePortText(listed)};
    return Claim(std::move(system), ProbeOrder(std::move(entries)));
}

Result<std::unique_ptr<PpdevPort>> PpdevPort::OpenDevice(std::unique_ptr<PpdevSystem> system,
                                                         const std::string& device) {
    ParportEntry only{device, 0};
    // The loop does not stop at a match, so when one device is listed twice, the later entry's
    // address wins.
    for (const ParportEntry& entry : system->ListPorts())
        if (entry.device == device) only.base = entry.base;
    // ppdev reaches the port by its device, not its address: a port whose address the
    // kernel does not tell is spoken to at the usual first address.
    if (only.base == 0) only.base = kPrinterPortBases.front();
    return Claim(std::move(system), {only});
}

Result<std::unique_ptr<PpdevPort>> PpdevPort::Claim(std::unique_ptr<PpdevSystem> system,
                                                    const std::vector<ParportEntry>& entries) {
    std::unique_ptr<PpdevPort> port(new PpdevPort(std::move(system)));
    std::vector<std::string> failures;
    for (const ParportEntry& entry : entries) {
        // A second entry at an address already claimed is skipped: Find would only ever reach the
        // first port at that address anyway.
        if (port->Holds(entry.base)) continue;
        int fd = -1;
        std::uint8_t control = 0;
        if (std::string error = ClaimPort(*port->system_, entry, fd, control); !error.empty())
            failures.push_back(std::move(error));
        else
            port->ports_.push_back({entry.device, entry.base, fd, control});
    }
    // When no port could be claimed, only the first failure's sentence is returned. When some were
    // claimed, all the failures are kept in leftOut_, joined by spaces.
    if (port->ports_.empty()) return Failure{failures.empty() ? NoUsablePortText(entries) : failures.front()};
    for (const std::string& failure : failures) port->leftOut_ += (port->leftOut_.empty() ? "" : " ") + failure;
    return port;
}

std::vector<std::uint32_t> PpdevPort::ProbeBases() const {
    std::vector<std::uint32_t> bases;
    for (const Claimed& port : ports_) bases.push_back(port.base);
    return bases;
}

PpdevPort::~PpdevPort() {
    for (const Claimed& port : ports_) {
        // A port left with its data lines reversed by the last control write is turned forward
        // before it is released.
        if (port.control & kControlReverseBit) {
            int forward = 0;
            system_->Ioctl(port.fd, PPDATADIR, &forward);
        }
        system_->Ioctl(port.fd, PPRELEASE, nullptr);
        system_->Close(port.fd);
    }
}

bool PpdevPort::Holds(std::uint32_t base) const {
    return std::any_of(ports_.begin(), ports_.end(), [base](const Claimed& port) { return port.base == base; });
}

// Ports are searched in the order they were claimed, and an address below a port's base is
// skipped. An address above a base whose offset is neither a basic register nor the extended
// control register goes on to the next port: 0x77A against base 0x378 gives offset 0x402, which
// matches only if it equals kExtendedControlOffset.
PpdevPort::Claimed* PpdevPort::Find(std::uint32_t address, std::uint32_t& offset) {
    for (Claimed& port : ports_) {
        if (address < port.base) continue;
        offset = address - port.base;
        if (offset <= kControlOffset || offset == kExtendedControlOffset) return &port;
    }
    return nullptr;
}

std::uint8_t PpdevPort::ReadByte(const Claimed& port, unsigned long request) {
    // A failed ioctl reads as kFloatingBus, the same value an address that no claimed port answers
    // returns.
    unsigned char value = kFloatingBus;
    if (system_->Ioctl(port.fd, request, &value) < 0) return kFloatingBus;
    return value;
}

void PpdevPort::WriteByte(const Claimed& port, unsigned long request, std::uint8_t value) {
    unsigned char byte = value;
    system_->Ioctl(port.fd, request, &byte);
}

void PpdevPort::WriteControl(Claimed& port, std::uint8_t value) {
    // The XOR shows which bits differ from the copy. When only the direction bit differs,
    // PPDATADIR alone is called and no PPWCONTROL is sent. When nothing differs, PPWCONTROL is
    // still sent.
    const std::uint8_t changed = port.control ^ value;
    if (changed & kControlReverseBit) {
        int reverse = (value & kControlReverseBit) ? 1 : 0;
        system_->Ioctl(port.fd, PPDATADIR, &reverse);
    }
    // A write that repeats the lines is still made: the protocol uses it as a clock pulse's hold.
    if ((changed & kControlLines) != 0 || (changed & kControlReverseBit) == 0)
        WriteByte(port, PPWCONTROL, value & kControlLines);
    // The copy keeps the whole byte written, direction bit included, so a later read of the
    // control register returns exactly this value.
    port.control = value;
}

void PpdevPort::DlPortWritePortUchar(std::uint32_t address, std::uint8_t value) {
    std::uint32_t offset = 0;
    Claimed* port = Find(address, offset);
    if (port == nullptr) return;
    // Remembers the port most recently used, so that Name reports the device actually in use.
    last_ = port;
    // The status register is read-only, and ppdev has no call for the extended control
    // register: the kernel already put an ECP port into byte mode when it was claimed.
    if (offset == kDataOffset) WriteByte(*port, PPWDATA, value);
    else if (offset == kControlOffset) WriteControl(*port, value);
}

std::uint8_t PpdevPort::DlPortReadPortUchar(std::uint32_t address) {
    std::uint32_t offset = 0;
    Claimed* port = Find(address, offset);
    if (port == nullptr) return kFloatingBus;
    last_ = port;
    if (offset == kDataOffset) return ReadByte(*port, PPRDATA);
    if (offset == kStatusOffset) return ReadByte(*port, PPRSTATUS);
    // Control reads come from the copy, not from the port, so they carry the direction bit that
    // PPWCONTROL never sends.
    if (offset == kControlOffset) return port->control;
    return kFloatingBus;
}

std::string PpdevPort::Name() const {
    // Before any access has been made, every claimed device is named, joined by commas.
    if (last_ != nullptr) return last_->device;
    std::string names;
    for (const Claimed& port : ports_) names += (names.empty() ? "" : ", ") + port.device;
    return names;
}

}  // namespace zunova
