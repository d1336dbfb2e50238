/*
 * Turns the stored bytes of song names into text for people. A strict UTF-8 decoder, DecodeUtf8,
 * decides whether the bytes already are text: NameText keeps such bytes, and otherwise reads each
 * byte through the Windows-1252 table and encodes the result with AppendUtf8. Utf8PrefixBytes and
 * TerminalText step through text with the same decoder, one character per step, advancing by the
 * length it sets.
 */
#include "songs/name_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace zunova {

namespace {

// Windows-1252 for 0x80 to 0x9F; 0 where the code page defines nothing (Latin-1 then).
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Picks 1 to 4 bytes by the size of c; U+20AC, for instance, gives 0xE2 0x82 0xAC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes the character at text[i]; sets length to its bytes. -1 for a byte that does not
// start a well-formed UTF-8 sequence (overlong forms, surrogates and values above U+10FFFF
// included), so that only text that round-trips counts as UTF-8.
char32_t DecodeUtf8(std::string_view text, std::size_t i, std::size_t& length) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    length = 1;
    if (lead < 0x80) return lead;
    char32_t c = 0;
    char32_t lowest = 0;
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4 only
    // values past U+10FFFF, so they fail at once.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, lowest = 0x10000;
    } else {
        return static_cast<char32_t>(-1);
    }
    if (i + length > text.size()) return static_cast<char32_t>(-1);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return static_cast<char32_t>(-1);
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Catches what the lead alone does not: E0 80 80 decodes to 0, below 0x800; ED A0 80 decodes
    // to the surrogate D800; F4 90 80 80 decodes to 0x110000.
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return static_cast<char32_t>(-1);
    return c;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0, length = 0; i < text.size(); i += length)
        if (DecodeUtf8(text, i, length) == static_cast<char32_t>(-1)) return false;
    return true;
}

}  // namespace

std::string NameText(std::string_view stored) {
    if (IsUtf8(stored)) return std::string(stored);
    std::string text;
    text.reserve(stored.size() * 2);
    for (const char ch : stored) {
        const auto b = static_cast<std::uint8_t>(ch);
        // Byte 0x80 maps to U+20AC and comes out as three bytes. A byte whose table slot is 0, or
        // any byte outside 0x80 to 0x9F, is taken as the code point of its own value, so 0xE9
        // gives C3 A9.
        const char16_t mapped = b >= 0x80 && b <= 0x9F ? kWindows1252High[b - 0x80] : 0;
        AppendUtf8(text, mapped != 0 ? mapped : b);
    }
    return text;
}

std::size_t Utf8PrefixBytes(std::string_view text, std::size_t most) {
    // Text that fits needs no cut, and text that is not UTF-8 has one byte per character, so any
    // cut is a boundary.
    if (text.size() <= most || !IsUtf8(text)) return std::min(text.size(), most);
    std::size_t cut = 0;
    for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
        DecodeUtf8(text, i, length);
        // Since the text passed IsUtf8, each step is a whole character: for 61 C3 A9 with most 2,
        // the é would end at 3, so the cut stays at 1.
        if (i + length > most) break;
        cut = i + length;
    }
    return cut;
}

std::string TerminalText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0, length = 0; i < utf8.size(); i += length) {
        const char32_t c = DecodeUtf8(utf8, i, length);
        char escape[8];
        if (c == static_cast<char32_t>(-1)) {  // not text at all: shown byte by byte
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<std::uint8_t>(utf8[i]));
            out += escape;
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == 0x1B) {
            out += "\\e";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
            out += escape;
        } else if (c >= 0x80 && c <= 0x9F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out.append(utf8.substr(i, length));
        }
    }
    return out;
}

}  // namespace zunova
