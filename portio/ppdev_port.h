#pragma once

#include "portio/port_io.h"
#include "portio/result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zunova {

// A printer port as the kernel lists it.
struct ParportEntry {
    std::string device;  // e.g. "/dev/parport0"
    std::uint32_t base;  // I/O base address the kernel reports; 0 when it could not be read
};

// The few system calls the ppdev backend makes, so that tests can stand in for the kernel.
class PpdevSystem {
public:
    virtual ~PpdevSystem() = default;

    // The ports the kernel lists, in the order of their numbers; empty when it lists none.
    virtual std::vector<ParportEntry> ListPorts() = 0;
    // A file descriptor, or -errno.
    virtual int Open(const std::string& device) = 0;
    // 0, or -errno. arg points at the request's argument, nullptr for requests without one.
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void Close(int fd) = 0;
    // Name of the group that owns device; empty when it cannot be told.
    virtual std::string OwnerGroup(const std::string& device) = 0;
};

// The kernel itself: /dev/parportN and /proc/sys/dev/parport/parportN/base-addr, below
// roots that tests may move into a scratch folder.
class LinuxPpdevSystem : public PpdevSystem {
public:
    explicit LinuxPpdevSystem(std::string devRoot = "/dev", std::string procRoot = "/proc/sys/dev/parport")
        : devRoot_(std::move(devRoot)), procRoot_(std::move(procRoot)) {}

    std::vector<ParportEntry> ListPorts() override;
    int Open(const std::string& device) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    void Close(int fd) override;
    std::string OwnerGroup(const std::string& device) override;

private:
    std::string devRoot_;
    std::string procRoot_;
};

// Real printer ports through the kernel's ppdev driver, without root rights. Every port
// the kernel lists, at whatever address (a PCI card's 0xD010 as well as 0x378), is opened,
// made exclusive and claimed for the object's life; accesses to its data, status and
// control registers become the matching ioctl. Addresses outside those ports read 0xFF
// and ignore writes.
class PpdevPort : public PortIo {
public:
    // Opens every listed port with a known address; fails only when none of them can be
    // used, with a sentence naming the fix. The probe tries 0x378, 0x278 and 0x3BC first,
    // then the others in the kernel's order.
    static Result<std::unique_ptr<PpdevPort>> Open(std::unique_ptr<PpdevSystem> system);
    // Opens the one port device ("/dev/parport1"), whatever its address.
    static Result<std::unique_ptr<PpdevPort>> OpenDevice(std::unique_ptr<PpdevSystem> system,
                                                         const std::string& device);
    ~PpdevPort() override;
    PpdevPort(const PpdevPort&) = delete;
    PpdevPort& operator=(const PpdevPort&) = delete;

    void DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) override;
    std::uint8_t DlPortReadPortUchar(std::uint32_t port) override;
    // The device last accessed, e.g. "/dev/parport0"; all of them before the first access.
    std::string Name() const override;
    // The addresses of the claimed ports, in the order they were opened.
    std::vector<std::uint32_t> ProbeBases() const override;
    // The listed ports that were left out although others opened, as sentences naming
    // why; empty when every one opened.
    const std::string& LeftOut() const { return leftOut_; }

private:
    struct Claimed {
        std::string device;
        std::uint32_t base;
        int fd;
        // The control register as last written: PPRCONTROL reports bits 0 to 3 only.
        std::uint8_t control;
    };

    explicit PpdevPort(std::unique_ptr<PpdevSystem> system) : system_(std::move(system)) {}
    static Result<std::unique_ptr<PpdevPort>> Claim(std::unique_ptr<PpdevSystem> system,
                                                    const std::vector<ParportEntry>& entries);
    // The claimed port whose registers hold address, or null; offset is set to the register.
    Claimed* Find(std::uint32_t address, std::uint32_t& offset);
    bool Holds(std::uint32_t base) const;
    void WriteControl(Claimed& port, std::uint8_t value);
    std::uint8_t ReadByte(const Claimed& port, unsigned long request);
    void WriteByte(const Claimed& port, unsigned long request, std::uint8_t value);

    std::unique_ptr<PpdevSystem> system_;
    std::vector<Claimed> ports_;
    const Claimed* last_ = nullptr;
    std::string leftOut_;
};

}  // namespace zunova
