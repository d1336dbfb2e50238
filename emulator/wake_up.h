#pragma once

#include <array>
#include <cstdint>

namespace zunova::emulator {

// The fifteen data-port writes after which the player accepts transactions: one value
// three times, then six values twice each. The PC side sends exactly these; the header
// has no link dependency so that the device layer may include it.
inline constexpr std::array<std::uint8_t, 15> kWakeUpSequence{
    0x5A, 0x5A, 0x5A, 0xA5, 0xA5, 0x3C, 0x3C, 0xC3, 0xC3, 0x69, 0x69, 0x96, 0x96, 0x0F, 0x0F};

}  // namespace zunova::emulator
