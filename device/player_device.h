#pragma once

#include "device/flash_port.h"

#include <cstdint>

namespace zunova {

// Pieces ReadChecked reads in until a volume says how large its clusters are.
inline constexpr std::uint32_t kDefaultReadPieceBytes = 16384;

// ReadChecked refusals.
inline constexpr int kAddressBeyondMemory = -1;
inline constexpr int kLengthBeyondMemory = -2;
inline constexpr int kRangeBeyondMemory = -3;

// The program's one handle on the attached player: the port driver of the selected memory
// and what was read from that memory.
class PlayerDevice {
public:
    explicit PlayerDevice(PortIo& io) : port_(io) {}
    PlayerDevice(const PlayerDevice&) = delete;
    PlayerDevice& operator=(const PlayerDevice&) = delete;

    FlashPort& Port() { return port_; }
    const FlashPort& Port() const { return port_; }

    // Chooses the memory every later operation addresses. No port traffic.
    void SelectMemory(MemorySelect memory);
    MemorySelect Selection() const { return selection_; }

    // Finds the player, identifies both memories and reads them, the selected one last;
    // returns DetectFlags (kNoPlayer when no port address answered). Keeps the selection.
    DetectFlags Detect();
    // True when the player still answers at the port address of the last probe;
    // DeviceVersion becomes 0xFF when it does not.
    bool IsConnected();

    // Reads length bytes at address of the selected memory into buffer, in pieces of
    // ReadPieceBytes. 0 done; kAddressBeyondMemory, kLengthBeyondMemory or
    // kRangeBeyondMemory (tested in that order) refuse and read nothing.
    int ReadChecked(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer);
    // Programs length bytes at address of the selected memory, which must be erased.
    void WriteAt(std::uint32_t address, std::uint32_t length, const std::uint8_t* data);

    // Bytes ReadChecked moves per ReadRange: the cluster size once a volume is loaded.
    std::uint32_t ReadPieceBytes() const { return readPieceBytes_; }
    void SetReadPieceBytes(std::uint32_t bytes) { readPieceBytes_ = bytes != 0 ? bytes : 1; }

private:
    // Reads the selected memory's volume; returns the validity bits it earns, placed for memory.
    DetectFlags LoadSelected(MemorySelect memory);

    FlashPort port_;
    MemorySelect selection_ = kInternalMemory;
    std::uint32_t readPieceBytes_ = kDefaultReadPieceBytes;
};

}  // namespace zunova
