#pragma once

#include <array>
#include <cstdint>

namespace zunova {

// The PC printer-port base addresses the player may sit on, in the order they are tried.
inline constexpr std::array<std::uint32_t, 3> kPrinterPortBases{0x378, 0x278, 0x3BC};

// Register offsets from a printer port's base.
inline constexpr std::uint32_t kDataOffset = 0;
inline constexpr std::uint32_t kStatusOffset = 1;
inline constexpr std::uint32_t kControlOffset = 2;
inline constexpr std::uint32_t kExtendedControlOffset = 0x402;  // ECP ports only

// Control register bit that turns the data lines around (the peer drives them when set).
inline constexpr std::uint8_t kControlReverseBit = 0x20;

// What a read of a port nobody answers on returns: the lines float high.
inline constexpr std::uint8_t kFloatingBus = 0xFF;

}  // namespace zunova
