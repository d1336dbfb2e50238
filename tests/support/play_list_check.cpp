/*
 * Checks a random play list in rounds of songCount + 1 bytes. IsPlayListOf steps from one round
 * start to the next, and RoundFault checks each round. The first fault comes back as text naming
 * its byte.
 */
#include "support/play_list_check.h"

#include <algorithm>
#include <vector>

namespace zunova::testing {

namespace {

// Why the round of songCount indexes (fewer when cut) at offset at is not a permutation
// followed by its terminator; empty when it is.
std::string RoundFault(std::span<const std::uint8_t> list, std::size_t at, int songCount) {
    // The last round may be cut: with 3 songs and a 6-byte list, the round at 4 holds only 2
    // indexes.
    const std::size_t songs = std::min<std::size_t>(static_cast<std::size_t>(songCount), list.size() - at);
    std::vector<bool> seen(static_cast<std::size_t>(songCount), false);
    for (std::size_t i = at; i < at + songs; ++i) {
        // The range is checked first, so seen is only indexed below songCount.
        if (list[i] >= songCount) return "byte " + std::to_string(i) + " names song " + std::to_string(list[i]);
        if (seen[list[i]]) return "byte " + std::to_string(i) + " repeats song " + std::to_string(list[i]);
        seen[list[i]] = true;
    }
    const std::size_t end = at + songs;
    // The end mark is checked only when the list goes on past the round, so a list cut right after
    // a permutation passes.
    if (end < list.size() && list[end] != songCount)
        return "byte " + std::to_string(end) + " is " + std::to_string(list[end]) + ", not the round's end mark";
    return {};
}

}  // namespace

::testing::AssertionResult IsPlayListOf(std::span<const std::uint8_t> list, int songCount) {
    if (songCount == 0) {
        // With no songs every byte must be zero; an empty list passes.
        const auto nonZero = std::find_if(list.begin(), list.end(), [](std::uint8_t b) { return b != 0; });
        if (nonZero == list.end()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the play list of no songs has byte " << (nonZero - list.begin())
                                             << " set";
    }
    for (std::size_t at = 0; at < list.size(); at += static_cast<std::size_t>(songCount) + 1) {
        if (std::string fault = RoundFault(list, at, songCount); !fault.empty())
            return ::testing::AssertionFailure() << "not a play list of " << songCount << " songs: " << fault;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace zunova::testing
