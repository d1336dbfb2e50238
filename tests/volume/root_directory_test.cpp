/*
 * Exercises the song directory, a fixed array of 32-byte song entries. Appending fills the first
 * empty slot, removing shifts later entries down, and accessors refuse empty or out-of-range
 * slots. Load and Store copy the raw entries to and from a byte image. Further cases check how one
 * entry packs play information, a long-name reference and the BCD play time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "volume/root_directory.h"

namespace zunova {
namespace {

// Copies the name into the entry's first bytes and derives the first cluster from the size, so
// Song("SONG1", 2000) points at cluster 20.
SongEntry Song(const std::string& name, std::uint32_t size) {
    SongEntry entry;
    std::copy(name.begin(), name.end(), entry.Bytes().begin());
    entry.SetSize(size);
    entry.SetFirstCluster(static_cast<ClusterNo>(size / 100));
    return entry;
}

class SongDirectory : public ::testing::Test {
protected:
    // Leaves SONG0, SONG1 and SONG2 in slots 0 to 2 with sizes 1000, 2000 and 3000.
    void SetUp() override {
        directory.Reset(kSongEntryCount);
        for (std::uint32_t i = 0; i < 3; ++i) directory.Append(Song("SONG" + std::to_string(i), 1000 * (i + 1)));
    }
    RootDirectory directory;
};

// Append returns the slot it used: the fourth song lands in slot 3, and the directory takes 128
// entries before Append returns -1.
TEST_F(SongDirectory, AppendFillsTheFirstEmptySlotUntilFull) {
    EXPECT_EQ(directory.SongCount(), 3u);
    EXPECT_EQ(directory.Append(Song("MORE", 5)), 3);
    for (int i = 4; i < 128; ++i) ASSERT_EQ(directory.Append(Song("X", 5)), i);
    EXPECT_EQ(directory.Append(Song("FULL", 5)), -1);
    EXPECT_EQ(directory.SongCount(), 128u);
}

// Removing slot 0 moves sizes 2000 and 3000 into slots 0 and 1 and empties slot 2; removing slot 1
// then leaves only 2000.
TEST_F(SongDirectory, RemovingEntry0MovesTheOthersDown) {
    ASSERT_EQ(directory.Remove(0), 0);
    EXPECT_EQ(directory.SizeOf(0), 2000);
    EXPECT_EQ(directory.SizeOf(1), 3000);
    EXPECT_TRUE(directory.Entry(2).IsEmpty());
    EXPECT_EQ(directory.SongCount(), 2u);
    ASSERT_EQ(directory.Remove(1), 0);
    EXPECT_EQ(directory.SizeOf(0), 2000);
    EXPECT_EQ(directory.SongCount(), 1u);
}

TEST_F(SongDirectory, RefusesEmptyAndOutOfRangeEntries) {
    EXPECT_EQ(directory.Remove(3), -1);
    EXPECT_EQ(directory.Remove(128), -1);
    EXPECT_EQ(directory.SizeOf(3), -1);
    EXPECT_EQ(directory.SizeOf(500), -1);
    // For an empty slot this accessor returns 0, not -1.
    EXPECT_EQ(directory.FirstClusterOf(3), 0);
    EXPECT_EQ(directory.SetFirstCluster(3, 9), -1);
    EXPECT_EQ(directory.SetFirstCluster(1, 9), 0);
    EXPECT_EQ(directory.FirstClusterOf(1), 9);
    EXPECT_EQ(directory.SongCount(), 3u);
}

// Entry 2 starts at byte 64, and its last cluster sits little-endian at entry bytes 20 and 21.
// Store writes only the 4096 directory bytes, so byte 4096 keeps its fill, and Load refuses a
// 4095-byte image.
TEST_F(SongDirectory, LoadAndStoreCopyTheEntriesUnchanged) {
    directory.SetLastCluster(2, 0x1234);
    std::vector<std::uint8_t> image(4096 + 16, 0xCC);
    ASSERT_EQ(directory.Store(image), 0);
    EXPECT_EQ(image[2 * 32 + 20], 0x34);
    EXPECT_EQ(image[2 * 32 + 21], 0x12);
    EXPECT_EQ(image[3 * 32], 0);
    EXPECT_EQ(image[4096], 0xCC);
    RootDirectory loaded;
    loaded.Reset(kSongEntryCount);
    ASSERT_EQ(loaded.Load(image), 0);
    EXPECT_EQ(loaded.LastClusterOf(2), 0x1234);
    EXPECT_EQ(loaded.SongCount(), 3u);
    EXPECT_EQ(loaded.Load(std::span(image).first(4095)), -1);
}

TEST_F(SongDirectory, PlayInformationAndCompletion) {
    // 3 h 25 min 7 s is 12307 seconds and encodes to 0x032507; bytes 16 and 18 show the seconds
    // stored first.
    directory.SetPlayInformation(0, 0x0123, 3 * 3600 + 25 * 60 + 7, 0x22);
    directory.MarkComplete(0);
    const SongEntry& entry = directory.Entry(0);
    EXPECT_EQ(entry.UnitTime(), 0x0123);
    EXPECT_EQ(entry.PlayTime(), 0x00032507u);
    EXPECT_EQ(entry.UnitCode(), 0x22);
    EXPECT_EQ(directory.MarkerOf(0), 0xFA);
    EXPECT_EQ(entry.Bytes()[13], 0x55);
    EXPECT_EQ(entry.Bytes()[16], 0x07);
    EXPECT_EQ(entry.Bytes()[18], 0x03);
}

TEST(BcdPlayTime, EncodesHoursMinutesSeconds) {
    EXPECT_EQ(BcdPlayTime(0), 0u);
    EXPECT_EQ(BcdPlayTime(59), 0x59u);
    EXPECT_EQ(BcdPlayTime(3600 + 60 + 1), 0x010101u);
    // 75599 seconds is 20:59:59. A million seconds needs more than two hour digits and comes back
    // clamped to 0x995959.
    EXPECT_EQ(BcdPlayTime(36000 * 2 + 3599), 0x205959u);
    EXPECT_EQ(BcdPlayTime(1000000), 0x995959u);
}

TEST(SongEntry, LongNameReferenceSitsOverTheShortName) {
    SongEntry entry;
    std::fill(entry.Bytes().begin(), entry.Bytes().end(), 0xCC);
    // Cluster and offset go little-endian into bytes 0 to 3 and the length into byte 4. Bytes 5 to
    // 9 are zeroed, byte 10 gets '.', and byte 11 is left alone.
    entry.SetLongName({0x0104, 0x0017, 30});
    EXPECT_TRUE(entry.HasLongName());
    EXPECT_EQ(entry.LongName(), (LongNameRef{0x0104, 0x0017, 30}));
    const std::vector<std::uint8_t> head(entry.Bytes().begin(), entry.Bytes().begin() + 12);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{0x04, 0x01, 0x17, 0x00, 30, 0, 0, 0, 0, 0, '.', 0xCC}));
    SongEntry plain;
    const std::string name = "ABCDEFGHMP3";
    std::copy(name.begin(), name.end(), plain.Bytes().begin());
    EXPECT_FALSE(plain.HasLongName());
    EXPECT_EQ(std::string(plain.ShortName().begin(), plain.ShortName().end()), "ABCDEFGH");
    EXPECT_EQ(std::string(plain.Extension().begin(), plain.Extension().end()), "MP3");
}

}  // namespace
}  // namespace zunova
