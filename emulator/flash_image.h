#pragma once

#include "emulator/player_config.h"

#include <cstdint>
#include <span>
#include <vector>

namespace zunova::emulator {

// One memory's flash as the player's own firmware reaches it: straight on the raw image,
// but under the same NAND rules as the wire (programming only clears bits, erasing works on
// whole blocks and fails on the configured bad blocks).
class FlashImage {
public:
    // The image of memory (0 internal, 1 card) of a player built as config describes.
    FlashImage(std::span<std::uint8_t> image, const PlayerConfig& config, int memory);

    std::uint64_t Size() const { return image_.size(); }
    // The bytes at address; the range must lie inside the image (callers check with Holds).
    const std::uint8_t* At(std::uint64_t address) const { return image_.data() + address; }
    bool Holds(std::uint64_t address, std::uint64_t length) const {
        return address <= image_.size() && length <= image_.size() - address;
    }

    // ANDs bytes into the flash at address; false (nothing written) when the range leaves the image.
    bool Program(std::uint64_t address, std::span<const std::uint8_t> bytes);
    // Erases every block the range touches; false when the range leaves the image or a bad
    // block failed (it keeps its content; the other blocks are erased).
    bool Erase(std::uint64_t address, std::uint64_t length);
    // First address and size in bytes of the erase block holding address (0, 0 outside the image).
    std::pair<std::uint64_t, std::uint64_t> BlockAround(std::uint64_t address) const;

private:
    struct Chip {
        std::uint64_t start = 0;
        std::uint64_t bytes = 0;
        std::uint32_t blockBytes = 0;
        std::uint32_t firstBlock = 0;  // block number of the chip's first block in the memory
    };

    const Chip* ChipAt(std::uint64_t address) const;

    std::span<std::uint8_t> image_;
    std::vector<Chip> chips_;
    std::vector<std::uint32_t> badBlocks_;
};

}  // namespace zunova::emulator
