#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>

namespace zunova::testing {

// Success when list is a random play list of songCount songs: rounds that are each a
// permutation of 0 to songCount - 1 followed by songCount, the last round cut at the list's
// end; all zero bytes for no songs. The failure names the first byte that breaks the pattern.
::testing::AssertionResult IsPlayListOf(std::span<const std::uint8_t> list, int songCount);

}  // namespace zunova::testing
