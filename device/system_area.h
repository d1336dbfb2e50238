#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zunova {

inline constexpr std::uint32_t kModeTableBlockAddress = 560;
inline constexpr std::size_t kSkipFrameBytes = 417;  // one 128 kbit/s, 44.1 kHz frame, no padding

// The 208-byte block of recording and playing modes that the player reads at address 560.
class ModeTableBlock {
public:
    static constexpr std::size_t kSize = 208;

    ModeTableBlock();
    std::span<const std::uint8_t> Bytes() const { return bytes_; }

private:
    std::array<std::uint8_t, kSize> bytes_{};
};

// Fills cluster with as many whole silent skip frames as fit, and zeros after them.
void FillSkipFrame(std::span<std::uint8_t> cluster);

// One cluster of clusterBytes holding the skip frames.
std::vector<std::uint8_t> BuildSkipFrame(std::uint32_t clusterBytes);

}  // namespace zunova
