/*
 * Checks BuildPlayList, which fills a PlayList with shuffled rounds for a song count and moves the
 * caller's seed on by one for each build. A round is a permutation of 0..n-1 followed by the byte
 * n, repeated until the list is full. CheckRounds therefore walks the list n+1 bytes at a time.
 * Lists start as Telling() so that bytes a build leaves alone, or writes on a refusal, stand out.
 * Equal seeds give equal lists, and the seed counter wraps to 0 past 0x7FFFFFFF.
 */
#include "songs/play_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace zunova {
namespace {

// 0xCC is above every byte these song counts can produce, so an unwritten byte keeps it, and
// comparing against a fresh Telling() proves a refused build wrote nothing.
PlayList Telling() {
    PlayList list;
    list.fill(0xCC);
    return list;
}

// Checks that list is made of rounds: permutations of 0..n-1 each followed by n, the last one
// cut at the end of the list. Returns the number of whole rounds.
int CheckRounds(const PlayList& list, int n) {
    const auto roundBytes = static_cast<std::size_t>(n + 1);
    int rounds = 0;
    for (std::size_t at = 0; at < list.size(); at += roundBytes) {
        const std::size_t songs = std::min<std::size_t>(n, list.size() - at);
        std::vector<int> round(list.begin() + at, list.begin() + at + songs);
        std::sort(round.begin(), round.end());
        EXPECT_EQ(std::adjacent_find(round.begin(), round.end()), round.end()) << "repeat in round at " << at;
        EXPECT_LT(round.back(), n) << "round at " << at;
        // The last round stops here when the list ends inside it or right after its songs; its
        // terminator is then never read and the round is not counted.
        if (at + songs == list.size()) break;
        EXPECT_EQ(list[at + songs], n) << "terminator of round at " << at;
        ++rounds;
    }
    return rounds;
}

TEST(BuildPlayList, ThreeSongsFillTheListWithWholeRounds) {
    std::uint32_t seed = 1;
    PlayList list = Telling();
    ASSERT_EQ(BuildPlayList(3, seed, list), 0);
    // Four bytes a round: 512 / 4 = 128 whole rounds, so byte 511 is the 128th terminator.
    EXPECT_EQ(CheckRounds(list, 3), 128);
    EXPECT_EQ(list[511], 3);
}

TEST(BuildPlayList, TwoSongsCutTheLastRoundBeforeItsTerminator) {
    std::uint32_t seed = 1;
    PlayList list = Telling();
    ASSERT_EQ(BuildPlayList(2, seed, list), 0);
    // Three bytes a round: 170 rounds take 510 bytes, leaving bytes 510 and 511 for two different
    // songs of a round whose terminator does not fit.
    EXPECT_EQ(CheckRounds(list, 2), 170);
    EXPECT_NE(list[510], list[511]);
    EXPECT_LT(list[511], 2);
}

TEST(BuildPlayList, FullDirectoryShufflesEverySong) {
    std::uint32_t seed = 41;
    PlayList list = Telling();
    ASSERT_EQ(BuildPlayList(128, seed, list), 0);
    // 129 bytes a round: three rounds take 387 bytes, and the other 125 hold part of a fourth.
    EXPECT_EQ(CheckRounds(list, 128), 3);
    std::vector<int> identity(128);
    std::iota(identity.begin(), identity.end(), 0);
    EXPECT_FALSE(std::equal(identity.begin(), identity.end(), list.begin())) << "first round not shuffled";
}

TEST(BuildPlayList, NoSongsGiveZeroBytes) {
    std::uint32_t seed = 1;
    PlayList list = Telling();
    ASSERT_EQ(BuildPlayList(0, seed, list), 0);
    EXPECT_TRUE(std::all_of(list.begin(), list.end(), [](std::uint8_t b) { return b == 0; }));
    // Even with no songs to shuffle, the seed moves on by one.
    EXPECT_EQ(seed, 2u);
}

TEST(BuildPlayList, MoreSongsThanBytesAreRefused) {
    std::uint32_t seed = 7;
    PlayList list = Telling();
    EXPECT_EQ(BuildPlayList(513, seed, list), -2);
    EXPECT_EQ(BuildPlayList(-1, seed, list), -2);
    // A count above 512 or below zero returns -2 and leaves both the seed and the list untouched.
    EXPECT_EQ(seed, 7u);
    EXPECT_EQ(list, Telling());
}

TEST(BuildPlayList, EachBuildAdvancesTheSeedAndChangesTheList) {
    std::uint32_t seed = 1;
    PlayList first, second;
    ASSERT_EQ(BuildPlayList(10, seed, first), 0);
    EXPECT_EQ(seed, 2u);
    ASSERT_EQ(BuildPlayList(10, seed, second), 0);
    EXPECT_EQ(seed, 3u);
    EXPECT_NE(first, second);

    std::uint32_t again = 1;
    PlayList repeat;
    ASSERT_EQ(BuildPlayList(10, again, repeat), 0);
    EXPECT_EQ(repeat, first) << "same seed, same list";
}

TEST(BuildPlayList, SeedCounterStaysIn31Bits) {
    std::uint32_t seed = 0x7FFFFFFF;
    PlayList list;
    ASSERT_EQ(BuildPlayList(4, seed, list), 0);
    EXPECT_EQ(seed, 0u);
    seed = 0xFFFFFFFF;
    ASSERT_EQ(BuildPlayList(4, seed, list), 0);
    EXPECT_EQ(seed, 0u);
}

}  // namespace
}  // namespace zunova
