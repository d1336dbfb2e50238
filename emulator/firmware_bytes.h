#pragma once

#include <cstdint>

namespace zunova::emulator {

// Little-endian fields of the on-flash structures, as the player's firmware reads them.
inline std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
inline void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Two BCD digits of a value below 100.
inline std::uint8_t ToBcd(std::uint32_t value) { return static_cast<std::uint8_t>(value / 10 % 10 << 4 | value % 10); }
inline std::uint32_t FromBcd(std::uint8_t bcd) { return (bcd >> 4) * 10u + (bcd & 0x0Fu); }

}  // namespace zunova::emulator
