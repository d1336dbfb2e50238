/*
 * Fills the play list sector with random song orders. BuildPlayList advances the seed counter,
 * seeds a Mersenne Twister with it and calls WriteRound until all 512 bytes are written; each
 * round is a permutation followed by songCount as a separator.
 */
#include "songs/play_list.h"

#include <random>
#include <vector>

namespace zunova {

namespace {

// Writes one round from position at; returns the position after it.
std::size_t WriteRound(int songCount, std::mt19937& generator, PlayList& list, std::size_t at) {
    std::uniform_int_distribution<int> pick(0, songCount - 1);
    std::vector<bool> used(static_cast<std::size_t>(songCount), false);
    for (int j = 0; j < songCount && at < list.size(); ++j) {
        int song = pick(generator);
        while (used[static_cast<std::size_t>(song)]) song = pick(generator);
        used[static_cast<std::size_t>(song)] = true;
        list[at++] = static_cast<std::uint8_t>(song);
    }
    if (at < list.size()) list[at++] = static_cast<std::uint8_t>(songCount);
    return at;
}

}  // namespace

int BuildPlayList(int songCount, std::uint32_t& seedCounter, PlayList& list) {
    if (songCount < 0 || static_cast<std::size_t>(songCount) > kPlayListBytes) return -2;
    seedCounter = (seedCounter + 1) & 0x7FFFFFFF;
    std::mt19937 generator(seedCounter);
    generator.discard(2);
    // Handled before WriteRound, whose range 0 to -1 would be empty.
    if (songCount == 0) {
        list.fill(0);
        return 0;
    }
    for (std::size_t at = 0; at < list.size();) at = WriteRound(songCount, generator, list, at);
    return 0;
}

}  // namespace zunova
