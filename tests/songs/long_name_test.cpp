/*
 * Tests two name helpers: the 11-byte short-name field (an 8-byte stem then a 3-byte extension)
 * built from a file name, with a flag for whether the name counts as long, and a cluster in which
 * names are packed behind a two-byte little-endian free count. In the cluster each name takes its
 * length plus a terminating zero, and the next name goes at the cluster size minus the free count.
 * Removing a name closes the gap and reports which offsets moved down and by how much.
 * Out-of-range counts, offsets and lengths are refused with -1 and leave every byte as it was.
 */
#include "songs/long_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zunova {
namespace {

// One file name, with its expected long-name flag and the stem and extension expected in the
// field; in every case the flag is true exactly when the name is over 12 bytes, as "Twelve.chars"
// (12, false) and "Thirteen.char" (13, true) show.
struct ShortNameCase {
    const char* file;
    bool isLong;
    const char* stem;
    const char* extension;
};

class ShortNames : public ::testing::TestWithParam<ShortNameCase> {};

TEST_P(ShortNames, SplitAtTheLastDot) {
    const ShortNameCase& c = GetParam();
    EXPECT_EQ(IsLongName(c.file), c.isLong);
    const auto field = ShortNameField(c.file);
    // Zero-filled, so "README" expects two zeros after its six stem bytes and three zeros where
    // the extension goes.
    std::array<std::uint8_t, 11> expected{};
    std::copy(c.stem, c.stem + std::strlen(c.stem), expected.begin());
    // The extension always starts at byte 8, however short the stem is.
    std::copy(c.extension, c.extension + std::strlen(c.extension), expected.begin() + 8);
    EXPECT_EQ(field, expected);
}

// A leading dot counts as no stem: the stem becomes "_" and what follows is the extension. In
// "aéééé.mp" the stem is 9 bytes, so the fourth two-byte é, which would span bytes 8 and 9, is
// dropped, leaving 7.
INSTANTIATE_TEST_SUITE_P(
    Files, ShortNames,
    ::testing::Values(ShortNameCase{"Twelve.chars", false, "Twelve", "cha"},
                      ShortNameCase{"Thirteen.char", true, "Thirteen", "cha"},
                      ShortNameCase{"song.remix.mp3", true, "song.rem", "mp3"},
                      ShortNameCase{"a.b.mp3", false, "a.b", "mp3"}, ShortNameCase{"README", false, "README", ""},
                      ShortNameCase{"NineChars.", false, "NineChar", ""}, ShortNameCase{".hidden", false, "_", "hid"},
                      ShortNameCase{".mp3", false, "_", "mp3"}, ShortNameCase{".abcdefghijk", false, "_", "abc"},
                      ShortNameCase{".a-much-longer-extension", true, "_", "a-m"},
                      ShortNameCase{"MiXeD.Mp3", false, "MiXeD", "Mp3"},
                      // UTF-8: cut short of a character that would not fit whole.
                      ShortNameCase{"a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.mp", false, "a\xC3\xA9\xC3\xA9\xC3\xA9", "mp"},
                      ShortNameCase{"a.\xC3\xA9\xE2\x82\xAC", false, "a", "\xC3\xA9"},
                      ShortNameCase{"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC.mp3", true, "\xE2\x82\xAC\xE2\x82\xAC", "mp3"},
                      ShortNameCase{"ABCDEFG\xC3\xA9.mp3", true, "ABCDEFG", "mp3"},
                      // Not UTF-8 (Windows-1252): every byte is a character, cut at 8.
                      ShortNameCase{"CAF\xC9\xC9\xC9\xC9\xC9\xC9.mp3", true, "CAF\xC9\xC9\xC9\xC9\xC9", "mp3"}));

constexpr std::size_t kClusterBytes = 4096;

class NameClusterTest : public ::testing::Test {
protected:
    // 0xCC marks bytes that no call has written, so the tests can tell exactly which bytes a call
    // touched.
    NameClusterTest() : cluster_(kClusterBytes, 0xCC) {}

    // Writing the count directly lets a test set values the functions themselves would never
    // produce.
    void SetFreeCount(std::uint16_t free) {
        cluster_[0] = static_cast<std::uint8_t>(free);
        cluster_[1] = static_cast<std::uint8_t>(free >> 8);
    }

    std::vector<std::uint8_t> cluster_;
    const std::string twenty_ = "twenty-characters-01";
    const std::string thirty_ = "thirty-characters-name-0000030";
};

// The first name starts after the two-byte count at 2 and takes 20 bytes plus its zero, so the
// next name goes at 23 and costs 31. Removing the first moves everything above offset 2 down by
// 21.
TEST_F(NameClusterTest, NamesPackBehindEachOtherAndCloseUpWhenRemoved) {
    ASSERT_EQ(StartNameCluster(cluster_, twenty_), 2);
    EXPECT_EQ(NameClusterFreeCount(cluster_), kClusterBytes - 20 - 3);
    EXPECT_EQ(cluster_[22], 0);
    EXPECT_EQ(cluster_[23], 0xCC) << "bytes behind the name stay as they were";
    ASSERT_EQ(PlaceName(cluster_, thirty_), 23);
    EXPECT_EQ(NameClusterFreeCount(cluster_), kClusterBytes - 20 - 3 - 31);
    EXPECT_EQ(ReadName(cluster_, 2, 20), twenty_);
    EXPECT_EQ(ReadName(cluster_, 23, 30), thirty_);

    NameRemoval removal;
    ASSERT_EQ(RemoveName(cluster_, 2, 20, removal), 0);
    EXPECT_FALSE(removal.clusterEmpty);
    EXPECT_EQ(removal.lowerAbove, 2u);
    EXPECT_EQ(removal.lowerBy, 21u);
    EXPECT_EQ(NameClusterFreeCount(cluster_), kClusterBytes - 2 - 31);
    EXPECT_EQ(ReadName(cluster_, 23 - removal.lowerBy, 30), thirty_);

    ASSERT_EQ(RemoveName(cluster_, 2, 30, removal), 0);
    EXPECT_TRUE(removal.clusterEmpty);
    EXPECT_EQ(NameClusterFreeCount(cluster_), kClusterBytes - 2);
}

// A name needs its length plus one byte for its zero, so a count of 10 refuses a 10-byte name, and
// a count of 11 takes it at 4096 - 11 = 4085.
TEST_F(NameClusterTest, NameFitsOnlyWhenTheFreeCountExceedsItsLength) {
    const std::string ten = "ten-chars!";
    SetFreeCount(10);
    EXPECT_FALSE(NameClusterHasRoom(cluster_, 10));
    EXPECT_EQ(PlaceName(cluster_, ten), -1);
    EXPECT_EQ(NameClusterFreeCount(cluster_), 10);

    SetFreeCount(11);
    ASSERT_TRUE(NameClusterHasRoom(cluster_, 10));
    ASSERT_EQ(PlaceName(cluster_, ten), static_cast<int>(kClusterBytes - 11));
    EXPECT_EQ(NameClusterFreeCount(cluster_), 0);
    EXPECT_EQ(cluster_.back(), 0) << "the name's zero is the cluster's last byte";
    EXPECT_EQ(ReadName(cluster_, kClusterBytes - 11, 10), ten);
}

TEST_F(NameClusterTest, HostileFreeCountsAndReferencesStayInsideTheCluster) {
    // The count is set before the copy, so the snapshot already holds the hostile count, and the
    // later comparisons prove that no refused call wrote anything.
    const std::vector<std::uint8_t> before = [this] {
        SetFreeCount(0xFFFF);
        return cluster_;
    }();
    EXPECT_FALSE(NameClusterHasRoom(cluster_, 10));
    EXPECT_EQ(PlaceName(cluster_, "name"), -1);
    NameRemoval removal;
    EXPECT_EQ(RemoveName(cluster_, kClusterBytes - 5, 5, removal), -1) << "zero would lie past the end";
    EXPECT_EQ(RemoveName(cluster_, 0, 5, removal), -1) << "offset inside the free count";
    EXPECT_EQ(RemoveName(cluster_, 100, 0xFFFFFFFF, removal), -1);
    EXPECT_EQ(cluster_, before);
    // 4094 name bytes plus the 2-byte count and the zero make 4097, one more than the cluster
    // holds.
    EXPECT_EQ(StartNameCluster(cluster_, std::string(kClusterBytes - 2, 'x')), -1);
    EXPECT_EQ(cluster_, before);
}

TEST_F(NameClusterTest, ReadingStopsAtTheLengthAZeroOrTheClusterEnd) {
    ASSERT_EQ(StartNameCluster(cluster_, "abcdef"), 2);
    EXPECT_EQ(ReadName(cluster_, 2, 3), "abc");
    EXPECT_EQ(ReadName(cluster_, 2, 50), "abcdef");
    // From offset 4094 only two bytes remain, both still 0xCC, so the huge length is cut at the
    // cluster end.
    EXPECT_EQ(ReadName(cluster_, kClusterBytes - 2, 0xFFFFFFFF), std::string(2, '\xCC'));
    EXPECT_EQ(ReadName(cluster_, kClusterBytes, 5), "");
    EXPECT_EQ(ReadName(cluster_, 0xFFFFFFFF, 5), "");
}

}  // namespace
}  // namespace zunova
