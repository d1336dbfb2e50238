/*
 * Renders a byte span as a hex dump. WriteHexDump cuts the span into slices of sixteen bytes, and
 * DumpLine turns each slice into one line with its address, its hex cells and a column of
 * printable text.
 */
#include "cli/hex_dump.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace zunova::cli {

namespace {

constexpr std::size_t kBytesPerLine = 16;

std::string DumpLine(std::uint64_t address, std::span<const std::uint8_t> bytes) {
    char cell[16];
    std::snprintf(cell, sizeof cell, "%08llx ", static_cast<unsigned long long>(address));
    std::string line = cell;
    std::string text;
    for (std::size_t i = 0; i < kBytesPerLine; ++i) {
        // An extra space before byte 0 and byte 8 splits the hex cells into two groups of eight.
        if (i % 8 == 0) line += ' ';
        if (i < bytes.size()) {
            std::snprintf(cell, sizeof cell, "%02x ", bytes[i]);
            line += cell;
            text += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : '.';
        } else {
            // A short last line gets three spaces for each missing byte, so its text column lines
            // up with the full lines above it.
            line += "   ";
        }
    }
    return line + " |" + text + "|\n";
}

}  // namespace

void WriteHexDump(std::ostream& out, std::uint32_t firstAddress, std::span<const std::uint8_t> bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kBytesPerLine) {
        const std::size_t count = std::min(kBytesPerLine, bytes.size() - at);
        out << DumpLine(std::uint64_t{firstAddress} + at, bytes.subspan(at, count));
    }
}

}  // namespace zunova::cli
