#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zunova {

// The most bytes one memory of the player can hold: every internal slot with the largest
// chip of the table. No buffer sized from the flash or from a file needs more.
std::uint64_t LargestMemoryBytes();

// A buffer of bytes bytes, each set to fill; nothing when bytes is above bound or above
// LargestMemoryBytes, or when the memory for it cannot be had. Sizes read from the flash or
// from a file go through here, so that a damaged one ends the operation the way a refusal
// does at that point instead of in std::bad_alloc.
std::optional<std::vector<std::uint8_t>> ObtainBuffer(std::uint64_t bytes, std::uint64_t bound,
                                                      std::uint8_t fill = 0);

// The same for a buffer that grows: extra bytes of fill appended to buffer; false, with
// buffer as it was, when its new size would pass bound or the memory cannot be had.
bool GrowBuffer(std::vector<std::uint8_t>& buffer, std::uint64_t extra, std::uint64_t bound, std::uint8_t fill = 0);

}  // namespace zunova
