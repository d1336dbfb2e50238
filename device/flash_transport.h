#pragma once

#include "portio/port_io.h"
#include "portio/printer_port.h"

#include <array>
#include <cstdint>

namespace zunova {

// Player registers the program uses.
inline constexpr std::uint8_t kModeRegister = 0x00;
inline constexpr std::uint8_t kClockRegister = 0x02;
inline constexpr std::uint8_t kVersionRegister = 0x09;
inline constexpr std::uint8_t kScratchRegister = 0x0A;
inline constexpr std::uint8_t kChipSelectRegister = 0x0B;
inline constexpr std::uint8_t kStatusRegister = 0x34;

// DeviceVersion after a presence test the player failed.
inline constexpr std::uint8_t kNoDeviceVersion = 0xFF;

// Every data-bearing transaction streams exactly this many bytes after its opcode.
inline constexpr std::uint32_t kStreamBytes = 512;

// Ready polls before WaitReady gives up. A block erase, the slowest flash operation,
// takes a few milliseconds, i.e. a few hundred polls on a real port; the bound only
// matters when the player has gone away while the data lines read as busy.
inline constexpr std::uint32_t kReadyPollLimit = 65536;

// The byte framing of the wire protocol: every transaction the player understands,
// built from single accesses to the port's data and control registers.
// Transactions must not interleave; one FlashTransport owns its port.
class FlashTransport {
public:
    explicit FlashTransport(PortIo& io) : io_(io) {}

    // 0 when the player answered at one of the port's probe bases (the port then stays
    // there), -1 when none answered (the port is left at the last candidate).
    int Probe();
    // True when the player answered on the current base; sets DeviceVersion (0xFF on failure).
    bool PresenceTest();

    void WriteRegister(std::uint8_t reg, std::uint8_t value);
    std::uint8_t ReadRegister(std::uint8_t reg);
    void SendCommand(std::uint8_t command);
    void SendAddress(std::uint8_t address);
    // One byte from the flash chip the player selects.
    std::uint8_t ReadDataByte();
    // True once the status register's ready bit is 1; false after kReadyPollLimit polls,
    // which also raises the sticky ReadyFault.
    bool WaitReady();
    // Sends count bytes (at most 512) padded with 0xFF to exactly 512 bytes.
    void SendPageData(const std::uint8_t* data, std::uint32_t count);
    // Fills count bytes of buffer from the selected chip's page register.
    void ReceivePageData(std::uint8_t* buffer, std::uint32_t count);
    // The fifteen data writes the player waits for before it accepts transactions.
    void SendWakeUp();

    // Low nibble of register 0x09 from the last presence test; 0xFF after a failed one.
    std::uint8_t DeviceVersion() const { return deviceVersion_; }
    // The printer-port base in use; 0 before the first probe.
    std::uint32_t BaseAddress() const { return dataPort_; }
    std::uint8_t LastByteRead() const { return lastByteRead_; }
    std::uint8_t SavedControl() const { return savedControl_; }

    // Raised when a WaitReady ran out of polls; cleared by ClearReadyFault or a successful Probe.
    bool ReadyFault() const { return readyFaults_ != 0; }
    // WaitReady calls that ran out of polls since the fault was last cleared.
    std::uint32_t ReadyFaultCount() const { return readyFaults_; }
    void ClearReadyFault() { readyFaults_ = 0; }

    // Program and erase commands sent so far: grows with every change of the flash.
    std::uint64_t ChangeCommands() const { return changeCommands_; }

    PortIo& Io() { return io_; }
    const PortIo& Io() const { return io_; }

private:
    bool TryBase(std::uint32_t base);
    void WriteData(std::uint8_t value) { io_.DlPortWritePortUchar(dataPort_, value); }
    void WriteControl() { io_.DlPortWritePortUchar(controlPort_, control_); }
    void SetControl(std::uint8_t bits);
    void ClearControl(std::uint8_t bits);
    void ToggleControl(std::uint8_t bits);
    void StartTransaction(std::uint8_t opcode);
    std::uint8_t ReadByteProcedure();

    PortIo& io_;
    std::uint8_t control_ = 0;
    std::uint8_t savedControl_ = 0;
    std::uint8_t lastByteRead_ = 0;
    std::uint32_t controlPort_ = 0;
    std::uint32_t dataPort_ = 0;
    std::uint8_t deviceVersion_ = 0;
    std::uint32_t readyFaults_ = 0;
    std::uint64_t changeCommands_ = 0;
};

}  // namespace zunova
