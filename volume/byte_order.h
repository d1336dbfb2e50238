/*
 * Four inline helpers read and write 16- and 32-bit values, least significant byte first. The
 * 32-bit ones are built from two 16-bit halves.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zunova {

// Little-endian field access for on-flash structures; offsets are byte offsets into the span.

inline std::uint16_t LoadLe16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // The bytes are promoted to int before the shift, so 34 12 reads 0x1234. The caller keeps
    // offset + 1 inside the span.
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t LoadLe32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // The low half sits at the lower offset: 78 56 34 12 reads 0x12345678.
    return static_cast<std::uint32_t>(LoadLe16(bytes, offset)) |
           (static_cast<std::uint32_t>(LoadLe16(bytes, offset + 2)) << 16);
}

inline void StoreLe16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void StoreLe32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
    // The same order as LoadLe32, so a stored value loads back unchanged.
    StoreLe16(bytes, offset, static_cast<std::uint16_t>(value & 0xFFFF));
    StoreLe16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace zunova
