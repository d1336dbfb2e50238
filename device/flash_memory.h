#pragma once

#include "device/chip_table.h"

#include <array>
#include <cstdint>

namespace zunova {

// The selected memory of the player as the volume sees it: chips described by their slots,
// addressed by byte from 0, read, programmed and erased by range. Whatever carries the bytes
// (the port's wire transactions, an image in memory) stays behind it.
class FlashMemory {
public:
    virtual ~FlashMemory() = default;

    // The memory the accesses address, its chips and the player's version byte: what the
    // layout of a volume is computed from.
    virtual MemorySelect Selection() const = 0;
    virtual std::array<ChipSlot, kChipSlotCount> ChipSlots() const = 0;
    virtual std::uint8_t DeviceVersion() const = 0;
    // Bytes of the memory; 0 when no chip answered.
    virtual std::uint32_t MemoryBytes() const = 0;
    // Erase-block size at address; 0 where no chip answers.
    virtual std::uint32_t BlockBytesAt(std::uint32_t address) const = 0;

    // Reads length bytes at address; stops at the memory end and after a ready fault,
    // leaving the rest of buffer untouched.
    virtual void ReadRange(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer) = 0;
    // Programs length bytes at address; the range must be erased (programming only clears bits).
    virtual void WriteRange(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) = 0;
    // Erases every block from start's up to the memory end or start + length; bit 0 of the
    // result is set when any block failed.
    virtual std::uint8_t EraseRange(std::uint32_t start, std::uint32_t length) = 0;
    // Writes length bytes at address over whatever the blocks held, keeping the bytes of the
    // first and last block outside the range; the erase status as EraseRange gives it.
    virtual std::uint8_t RewriteRange(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) = 0;

    // True once an access found the chips not ready in time (the bytes read are not to be trusted).
    virtual bool ReadyFault() const = 0;
    // True when the memory still answers; a journal is only written for one that does.
    virtual bool IsConnected() = 0;
};

}  // namespace zunova
