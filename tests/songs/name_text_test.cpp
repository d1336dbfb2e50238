// Stored song names turned into text: UTF-8 kept, anything else read as Windows-1252, and
// control characters escaped for a terminal line.
#include "songs/name_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zunova {
namespace {

TEST(NameTextTest, ValidUtf8StaysAndOtherBytesReadAsWindows1252) {
    struct Case {
        std::string stored;
        std::string text;
    };
    const Case cases[] = {
        {"plain.mp3", "plain.mp3"},
        {"", ""},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.mp3", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.mp3"},  // Japanese UTF-8
        {"CAF\xE9.MP3", "CAF\xC3\xA9.MP3"},                                                    // é of a code page
        {"ABCDEFG\xC3.MP3", "ABCDEFG\xC3\x83.MP3"},       // a UTF-8 lead byte cut off by the short name
        {"\xE6\x97\xA5\xE6.MP3", "\xC3\xA6\xE2\x80\x94\xC2\xA5\xC3\xA6.MP3"},  // a cut sequence makes all of it 1252
        {"DOTS\x85", "DOTS\xE2\x80\xA6"},                 // 0x85 is the ellipsis in 1252
        {"EURO\x80", "EURO\xE2\x82\xAC"},
        {"GRAND\x9F", "GRAND\xC5\xB8"},                 // the last of the code page's row: Y with diaeresis
        {"A\x81", "A\xC2\x81"},                           // undefined in 1252: Latin-1
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                 // an overlong '/' is not taken as UTF-8
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"}, // nor a surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(NameText(c.stored), c.text) << c.stored;
}

TEST(NameTextTest, TerminalTextEscapesEveryControlCharacterAndTheBackslash) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"song.mp3", "song.mp3"},
        {"caf\xC3\xA9 \xE6\x97\xA5.mp3", "caf\xC3\xA9 \xE6\x97\xA5.mp3"},
        {"line\nbreak", "line\\nbreak"},
        {"a\tb\rc", "a\\tb\\rc"},
        {"\x1B[31mred\x1B[0m", "\\e[31mred\\e[0m"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"bell\x07 del\x7F", "bell\\x07 del\\x7f"},
        {"unit\x1F" "sep", "unit\\x1fsep"},  // the last of C0
        {"csi \xC2\x9B" "31m", "csi \\u009b31m"},  // the one-character CSI of C1
        {"back\\slash", "back\\\\slash"},
        {"raw \xFF byte", "raw \\xff byte"},
    };
    for (const Case& c : cases) EXPECT_EQ(TerminalText(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace zunova
