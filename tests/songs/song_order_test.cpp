/*
 * Checks DropRowTarget, which turns a dragged row and the row it was dropped on into a target
 * index, and MoveSongEntry, which moves one SongEntry::kSize-byte entry inside a directory image
 * and shifts the entries in between. Every byte of a test entry depends on its song, so a lost,
 * doubled or split entry fails the byte comparisons, not only the first-letter order. A drop row
 * of -1 means below the last row. Indexes outside the image, or an image cut short, give -1 and
 * change nothing.
 */
#include "songs/song_order.h"
#include "volume/song_entry.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace zunova {
namespace {

constexpr int kEntries = 128;
using Directory = std::array<std::uint8_t, kEntries * SongEntry::kSize>;

// Entry i of a directory holding count songs: every byte tells the song apart ('A' + i in the
// first byte); the entries after the songs are empty.
Directory MakeDirectory(int count) {
    Directory d{};
    for (int i = 0; i < count; ++i)
        for (std::size_t b = 0; b < SongEntry::kSize; ++b)
            d[i * SongEntry::kSize + b] = static_cast<std::uint8_t>(b == 0 ? 'A' + i : 0xC0 ^ i ^ b);
    return d;
}

std::string FirstLetters(const Directory& d, int count) {
    std::string order;
    for (int i = 0; i < count; ++i) order += static_cast<char>(d[i * SongEntry::kSize]);
    return order;
}

struct DragCase {
    int dragRow, dropRow;
    const char* order;
};

class DragFourSongs : public ::testing::TestWithParam<DragCase> {};

TEST_P(DragFourSongs, MovesTheDraggedSong) {
    Directory d = MakeDirectory(4);
    // Dropping onto a row puts the dragged song before that row's song: 0 onto 3 gives BCAD, 2
    // onto 3 leaves ABCD, and -1 puts it last.
    const int target = DropRowTarget(GetParam().dragRow, GetParam().dropRow, 4);
    ASSERT_EQ(MoveSongEntry(d, GetParam().dragRow, target), 0);
    EXPECT_EQ(FirstLetters(d, 4), GetParam().order);
    const Directory reference = MakeDirectory(4);
    for (char song : std::string(GetParam().order)) {
        const int was = song - 'A';
        // The entry now at the song's position must equal that song's entry in the untouched
        // reference.
        const auto at = std::string(GetParam().order).find(song);
        EXPECT_TRUE(std::equal(d.begin() + at * SongEntry::kSize, d.begin() + (at + 1) * SongEntry::kSize,
                               reference.begin() + was * SongEntry::kSize))
            << "entry " << song << " changed";
    }
    // The entries after the four songs must stay all zero.
    EXPECT_TRUE(std::equal(d.begin() + 4 * SongEntry::kSize, d.end(), reference.begin() + 4 * SongEntry::kSize));
}

INSTANTIATE_TEST_SUITE_P(Drags, DragFourSongs,
                         ::testing::Values(DragCase{0, 3, "BCAD"}, DragCase{3, 1, "ADBC"}, DragCase{0, -1, "BCDA"},
                                           DragCase{1, -1, "ACDB"}, DragCase{3, -1, "ABCD"}, DragCase{2, 2, "ABCD"},
                                           DragCase{2, 3, "ABCD"}, DragCase{3, 0, "DABC"}));

TEST(MoveSongEntry, FullDirectoryKeepsAll128Songs) {
    const Directory reference = MakeDirectory(kEntries);
    Directory d = reference;
    ASSERT_EQ(MoveSongEntry(d, 5, DropRowTarget(5, -1, kEntries)), 0);
    ASSERT_EQ(MoveSongEntry(d, 127, 0), 0);
    // Song 5 went to the end and came back to the front; the others shifted around it.
    std::vector<int> expected{5, 0, 1, 2, 3, 4};
    // Every song after 5 keeps its index, since the two moves only rotated the first six.
    for (int i = 6; i < kEntries; ++i) expected.push_back(i);
    for (int i = 0; i < kEntries; ++i)
        EXPECT_TRUE(std::equal(d.begin() + i * SongEntry::kSize, d.begin() + (i + 1) * SongEntry::kSize,
                               reference.begin() + expected[i] * SongEntry::kSize))
            << "entry " << i;
}

TEST(MoveSongEntry, IndexesOutsideTheImageChangeNothing) {
    const Directory reference = MakeDirectory(4);
    Directory d = reference;
    for (auto [from, to] : {std::pair{-1, 2}, {0, kEntries}, {kEntries, 0}, {2, -1}})
        EXPECT_EQ(MoveSongEntry(d, from, to), -1) << from << " to " << to;
    // A span of only 100 bytes is refused even for indexes 0 and 1.
    EXPECT_EQ(MoveSongEntry(std::span<std::uint8_t>(d).first(100), 0, 1), -1);
    // None of the refused calls changed a byte.
    EXPECT_EQ(d, reference);
}

}  // namespace
}  // namespace zunova
