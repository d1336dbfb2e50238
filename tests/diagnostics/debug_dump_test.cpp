/*
 * Checks the helpers behind the debug window's dump: reading and printing hex fields, paging a
 * range forward and back inside a memory of given size, and the address, hex and character texts
 * of a dump row.
 */
#include "diagnostics/debug_dump.h"

#include <gtest/gtest.h>

namespace zunova {
namespace {

constexpr std::int64_t k4MiB = 4194304;

TEST(DebugDumpTest, HexFieldsReadDigitsUpToTheFirstOtherCharacter) {
    struct Case {
        const char* text;
        std::uint32_t value;
    };
    // Reading stops at the first non-hex character, so " 12" gives 0 and "12g4" gives 0x12, and
    // upper and lower case read alike.
    for (const Case c : {Case{"", 0}, Case{"fff", 0xfff}, Case{"FfE", 0xffe}, Case{"12g4", 0x12}, Case{" 12", 0},
                         Case{"ffffffff", 0xffffffff}, Case{"3ff800", 0x3ff800}}) {
        EXPECT_EQ(ParseHexField(QString::fromLatin1(c.text)), c.value) << c.text;
    }
    // Printing is lowercase with no leading zeros.
    EXPECT_EQ(HexFieldText(0x3ff800), QStringLiteral("3ff800"));
    EXPECT_EQ(HexFieldText(0), QStringLiteral("0"));
}

TEST(DebugDumpTest, PagingKeepsTheLengthAndStopsAtBothEnds) {
    struct Case {
        bool next;
        PageRange range;
        PageRange expected;
    };
    const Case cases[] = {
        {true, {0x0, 0xfff}, {0x1000, 0x1fff}},
        {true, {0x3ff800, 0x3fffff}, {0x3ff800, 0x3fffff}},
        {true, {0x3ff000, 0x3ff7ff}, {0x3ff800, 0x3fffff}},
        {true, {0x3ff000, 0x3ffdff}, {0x3ffe00, 0x3fffff}},  // the last page is cut at the end
        {true, {0x0, 0x4fffff}, {0x0, 0x3fffff}},            // longer than the memory: from 0
        {false, {0x800, 0x17ff}, {0x0, 0xfff}},
        {false, {0x2000, 0x2fff}, {0x1000, 0x1fff}},
        {false, {0x0, 0xfff}, {0x0, 0xfff}},
    };
    for (const Case& c : cases) {
        // NextPage needs the memory size to cut the last page, while PrevPage only pins the start
        // at 0 and keeps the length, so 0x800..0x17ff goes back to 0..0xfff.
        const PageRange got = c.next ? NextPage(c.range, k4MiB) : PrevPage(c.range);
        EXPECT_EQ(got.from, c.expected.from) << (c.next ? "next of " : "prev of ") << std::hex << c.range.from;
        EXPECT_EQ(got.to, c.expected.to) << (c.next ? "next of " : "prev of ") << std::hex << c.range.from;
    }
}

TEST(DebugDumpTest, RowTextsFollowTheDumpFormat) {
    const std::uint8_t bytes[] = {0x41, 0x14, 0xC8, 21, 199, 0x7A, 0x80, 0x81, 0x00, 0xFF};
    // Addresses print as ten zero-padded lowercase hex digits in brackets.
    EXPECT_EQ(DumpAddressText(0xff0), QStringLiteral("[0000000ff0]"));
    EXPECT_EQ(DumpAddressText(0xfffffff0), QStringLiteral("[00fffffff0]"));
    // Each byte prints as two lowercase digits and a space, so a row of 16 bytes makes 48
    // characters.
    EXPECT_EQ(DumpHexText(std::span(bytes).first(3)), QStringLiteral("41 14 c8 "));
    // Bytes 21 and 199 are shown as characters, so both bounds count as inside; 0x81 lies inside
    // them yet still shows a dot.
    EXPECT_EQ(DumpAsciiText(bytes), QString::fromUtf16(u"A..\u0015\u00c7z\u20ac..."))
        << "0x41 is A, 0x14 and 0xC8 lie outside 21 to 199, 0x80 is the euro sign of the Western code page";
}

}  // namespace
}  // namespace zunova
