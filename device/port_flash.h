#pragma once

#include "device/flash_memory.h"
#include "device/flash_port.h"

namespace zunova {

// The selected memory of the player on the port, for the volume.
class PortFlash final : public FlashMemory {
public:
    explicit PortFlash(FlashPort& port) : port_(port) {}

    MemorySelect Selection() const override { return port_.Selection(); }
    std::array<ChipSlot, kChipSlotCount> ChipSlots() const override;
    std::uint8_t DeviceVersion() const override { return port_.DeviceVersion(); }
    std::uint32_t MemoryBytes() const override { return port_.MemoryBytes(); }
    std::uint32_t BlockBytesAt(std::uint32_t address) const override { return port_.BlockBytesAt(address); }

    void ReadRange(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer) override {
        port_.ReadRange(address, length, buffer);
    }
    void WriteRange(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) override {
        port_.WriteRange(address, length, data);
    }
    std::uint8_t EraseRange(std::uint32_t start, std::uint32_t length) override { return port_.EraseRange(start, length); }
    std::uint8_t RewriteRange(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) override {
        return port_.RewriteRange(address, length, data);
    }

    bool ReadyFault() const override { return port_.ReadyFault(); }
    // A presence test at the port address of the last probe; DeviceVersion becomes 0xFF
    // when the player does not answer.
    bool IsConnected() override;

private:
    FlashPort& port_;
};

}  // namespace zunova
