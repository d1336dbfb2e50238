#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zunova {

// "0x3BC": a port address, flash address or code in capitals after 0x, padded with zeros to
// at least digits hexadecimal digits.
inline std::string Hex(std::uint32_t value, int digits = 0) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

}  // namespace zunova
