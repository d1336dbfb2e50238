#pragma once

#include <QString>

#include <cstdint>
#include <span>

namespace zunova {

// A hexadecimal field of the debug window: the digits from the first character up to the
// first character that is not a hexadecimal digit; an empty text is 0. Wraps past 32 bits.
std::uint32_t ParseHexField(const QString& text);

// "%x": lower-case hexadecimal without leading zeros.
QString HexFieldText(std::uint32_t value);

// The byte range of the address view, both ends included. Kept signed and wide so that a
// last address below the first gives a negative length instead of a huge one.
struct PageRange {
    std::int64_t from = 0;
    std::int64_t to = 0;

    std::int64_t Length() const { return to - from + 1; }
};

// The page after range in a memory of memoryBytes: the next one of the same length, cut
// at the memory's end, or the last full page once range reaches the end.
PageRange NextPage(PageRange range, std::int64_t memoryBytes);
// The page before range, of the same length, not before address 0.
PageRange PrevPage(PageRange range);

// The three columns of one dump row: "[%010x]" of address, "%02x " of each byte, and each
// byte as a character when it lies from 21 to 199, else '.'.
QString DumpAddressText(std::uint32_t address);
QString DumpHexText(std::span<const std::uint8_t> bytes);
QString DumpAsciiText(std::span<const std::uint8_t> bytes);

}  // namespace zunova
