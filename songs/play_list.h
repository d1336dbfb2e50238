#pragma once

#include <array>
#include <cstdint>

namespace zunova {

inline constexpr std::size_t kPlayListBytes = 512;

// The random play list sector written just before the boot sector.
using PlayList = std::array<std::uint8_t, kPlayListBytes>;

// Fills list with rounds of random permutations of the song indexes 0..songCount-1, each
// followed by songCount, cut at 512 bytes; all zero for no songs. Advances seedCounter
// (kept in 31 bits) and seeds the generator with it. Returns 0, or -2 (list and counter
// untouched) when songCount is negative or above 512.
int BuildPlayList(int songCount, std::uint32_t& seedCounter, PlayList& list);

}  // namespace zunova
