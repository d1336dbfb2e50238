#pragma once

// A memory of one chip held in a vector, with the NAND rules the volume relies on:
// programming only clears bits, an erase sets a whole block to 0xFF. No wire protocol, so
// a fuzz target can run a volume thousands of times a second. Header-only and free of the
// test framework.

#include "device/flash_memory.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace zunova::testing {

class MemoryFlash : public FlashMemory {
public:
    explicit MemoryFlash(const ChipSlot& chip)
        : chip_(chip), bytes_(std::size_t{chip.pageBytes} * chip.pageCount, 0xFF) {}

    std::span<std::uint8_t> Bytes() { return bytes_; }

    MemorySelect Selection() const override { return kInternalMemory; }
    std::array<ChipSlot, kChipSlotCount> ChipSlots() const override {
        std::array<ChipSlot, kChipSlotCount> slots{};
        slots[0] = chip_;
        return slots;
    }
    std::uint8_t DeviceVersion() const override { return 0; }
    std::uint32_t MemoryBytes() const override { return static_cast<std::uint32_t>(bytes_.size()); }
    std::uint32_t BlockBytesAt(std::uint32_t address) const override {
        return address < bytes_.size() ? chip_.blockBytes : 0;
    }

    void ReadRange(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer) override {
        const std::size_t n = InMemory(address, length);
        std::copy_n(bytes_.begin() + address, n, buffer);
    }
    void WriteRange(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) override {
        const std::size_t n = InMemory(address, length);
        for (std::size_t i = 0; i < n; ++i) bytes_[address + i] &= data[i];
    }
    // As the port erases: the block of start, then of every address a block further on,
    // while it lies before start + length.
    std::uint8_t EraseRange(std::uint32_t start, std::uint32_t length) override {
        const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{start} + length, bytes_.size());
        for (std::uint64_t a = start; a < end; a += chip_.blockBytes) {
            const std::size_t block = static_cast<std::size_t>(a - a % chip_.blockBytes);
            std::fill_n(bytes_.begin() + block, chip_.blockBytes, 0xFF);
        }
        return 0;
    }
    std::uint8_t RewriteRange(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) override {
        const std::size_t n = InMemory(address, length);
        if (n == 0) return 0;
        const std::size_t first = address - address % chip_.blockBytes;
        const std::size_t last = std::min(bytes_.size(), (address + n + chip_.blockBytes - 1) / chip_.blockBytes * chip_.blockBytes);
        std::vector<std::uint8_t> blocks(bytes_.begin() + first, bytes_.begin() + last);
        std::copy_n(data, n, blocks.begin() + (address - first));
        std::copy(blocks.begin(), blocks.end(), bytes_.begin() + first);  // erase, then program the whole blocks
        return 0;
    }

    bool ReadyFault() const override { return false; }
    bool IsConnected() override { return true; }

private:
    std::size_t InMemory(std::uint32_t address, std::uint32_t length) const {
        return address >= bytes_.size() ? 0 : std::min<std::size_t>(length, bytes_.size() - address);
    }

    ChipSlot chip_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace zunova::testing
