/*
 * Allocates byte buffers for memory images. It refuses sizes over the caller's bound or over eight
 * of the largest listed chip, and turns allocation failure into an empty optional or false instead
 * of an exception.
 */
#include "device/flash_buffer.h"

#include "device/chip_table.h"

#include <algorithm>
#include <new>

namespace zunova {

std::uint64_t LargestMemoryBytes() {
    std::uint64_t largest = 0;
    for (const ChipSlot& chip : ChipTable()) largest = std::max<std::uint64_t>(largest, std::uint64_t{chip.sizeMb} * kMiB);
    // Gives eight internal slots of the largest listed chip: 64 MiB × 8 = 512 MiB.
    return largest * kInternalChipCount;
}

std::optional<std::vector<std::uint8_t>> ObtainBuffer(std::uint64_t bytes, std::uint64_t bound, std::uint8_t fill) {
    if (bytes > bound || bytes > LargestMemoryBytes()) return std::nullopt;
    try {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(bytes), fill);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

bool GrowBuffer(std::vector<std::uint8_t>& buffer, std::uint64_t extra, std::uint64_t bound, std::uint8_t fill) {
    const std::uint64_t bytes = buffer.size() + extra;
    if (bytes > bound || bytes > LargestMemoryBytes()) return false;
    try {
        buffer.resize(static_cast<std::size_t>(bytes), fill);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace zunova
