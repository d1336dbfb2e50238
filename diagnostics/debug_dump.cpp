/*
 * Converts the debug window's hexadecimal fields to numbers and back, steps an inclusive address
 * range one page forward or back within a memory, and formats the three columns of a dump row.
 * Paging works on PageRange, whose signed 64-bit ends let a reversed range give a negative length.
 * A byte's ASCII-column character comes from a range test and, for 0x80 to 0x9F, from a lookup
 * table.
 */
#include "diagnostics/debug_dump.h"

#include <array>

namespace zunova {

namespace {

// Gives 0 to 15 for a hexadecimal digit of either case and -1 for any other character, which
// ParseHexField takes as the end of the number.
int HexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// Bytes 0x80 to 0x9F in the Western code page the player's names were typed in; 0 where
// that page has no character. The other bytes of the shown range mean the same in Latin-1.
constexpr std::array<char16_t, 32> kWesternHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Byte 0x41 is shown as itself; byte 0x85 reads entry 0x85 - 0x80 = 5 of the table, and a zero
// entry falls back to '.'.
QChar DumpCharacter(std::uint8_t byte) {
    if (byte < 21 || byte > 199) return QLatin1Char('.');
    if (byte >= 0x80 && byte <= 0x9F) {
        const char16_t mapped = kWesternHighControls[byte - 0x80];
        return mapped != 0 ? QChar(mapped) : QLatin1Char('.');
    }
    return QChar(byte);
}

}  // namespace

std::uint32_t ParseHexField(const QString& text) {
    std::uint32_t value = 0;
    for (const QChar c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) break;
        // Each digit shifts the total four bits left, so "1fz9" stops at 'z' and gives 0x1f.
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

QString HexFieldText(std::uint32_t value) { return QString::number(value, 16); }

PageRange NextPage(PageRange range, std::int64_t memoryBytes) {
    const std::int64_t length = range.Length();
    const std::int64_t last = memoryBytes - 1;
    // With memoryBytes 0x1000 and length 0x100, range {0xf00, 0xfff} lands here and stays {0xf00,
    // 0xfff}. A from below zero, when the page is longer than the memory, is clamped to 0.
    if (range.to + 1 >= last) {
        const std::int64_t from = memoryBytes - length;
        return {from < 0 ? 0 : from, last};
    }
    // Range {0xe80, 0xf7f} would run to 0x107f, so it is cut to {0xf80, 0xfff}; range {0, 0xff}
    // simply becomes {0x100, 0x1ff}.
    const std::int64_t to = range.to + 1 + length >= memoryBytes ? last : range.to + length;
    return {range.to + 1, to};
}

PageRange PrevPage(PageRange range) {
    const std::int64_t length = range.Length();
    // Keeps the length: {0x80, 0x17f} clamps to {0, 0xff} instead of being cut short.
    const std::int64_t from = range.from - length < 0 ? 0 : range.from - length;
    return {from, from + length - 1};
}

QString DumpAddressText(std::uint32_t address) {
    // Ten zero-padded digits: 0x1f0 gives "[00000001f0]".
    return QStringLiteral("[%1]").arg(address, 10, 16, QLatin1Char('0'));
}

QString DumpHexText(std::span<const std::uint8_t> bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size() * 3));
    for (const std::uint8_t byte : bytes) {
        // Two digits and a space per byte, hence the reserve of three; {0x0a, 0xff} gives "0a ff
        // ", with a trailing space.
        text += QStringLiteral("%1 ").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return text;
}

QString DumpAsciiText(std::span<const std::uint8_t> bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const std::uint8_t byte : bytes) {
        text += DumpCharacter(byte);
    }
    return text;
}

}  // namespace zunova
