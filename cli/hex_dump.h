#pragma once

#include <cstdint>
#include <ostream>
#include <span>

namespace zunova::cli {

// Sixteen bytes a line: the flash address, the bytes in hex, then as text (dots for the
// unprintable), e.g. "00000200  de ad be ef ...  |....|".
void WriteHexDump(std::ostream& out, std::uint32_t firstAddress, std::span<const std::uint8_t> bytes);

}  // namespace zunova::cli
