#pragma once

#include <cstdint>
#include <span>

namespace zunova {

// The "Configuration" data written behind PlayerMapBlock: a little-endian count of the
// bytes that follow, then (register, value) pairs for the player (4044 bytes in all).
std::span<const std::uint8_t> ConfigurationData();

}  // namespace zunova
