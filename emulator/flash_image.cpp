/*
 * Gives the firmware's view of one memory image. The constructor lays that memory's chips end to
 * end in configuration order, and Program and Erase then apply NAND rules over that layout. Erase
 * finds each address's chip with ChipAt and its block with BlockAround, then looks the memory-wide
 * block number up in the sorted bad-block list.
 */
#include "emulator/flash_image.h"

#include "emulator/chip_catalogue.h"

#include <algorithm>
#include <cstring>

namespace zunova::emulator {

FlashImage::FlashImage(std::span<std::uint8_t> image, const PlayerConfig& config, int memory) : image_(image) {
    std::vector<std::uint8_t> codes;
    // The card memory holds only the card chip; the internal memory takes each configured slot in
    // order.
    if (memory == kCardMemoryIndex) {
        if (config.card) codes.push_back(*config.card);
        badBlocks_ = config.badBlocksCard;
    } else {
        for (const auto& code : config.internal)
            if (code) codes.push_back(*code);
        badBlocks_ = config.badBlocksInternal;
    }
    // Sorted here because Erase looks blocks up with binary_search.
    std::sort(badBlocks_.begin(), badBlocks_.end());
    Chip next;
    for (std::uint8_t code : codes) {
        auto geometry = FindChipGeometry(code);
        if (!geometry) continue;  // unlisted chips take no room in the memory
        next.bytes = geometry->Bytes();
        next.blockBytes = geometry->blockBytes;
        chips_.push_back(next);
        // The next chip begins where this one ends, and block numbers run on across chips. Two
        // chips of 1024 blocks give the second a firstBlock of 1024.
        next.start += next.bytes;
        next.firstBlock += geometry->BlockCount();
    }
}

const FlashImage::Chip* FlashImage::ChipAt(std::uint64_t address) const {
    for (const Chip& chip : chips_)
        if (address >= chip.start && address - chip.start < chip.bytes) return &chip;
    return nullptr;
}

bool FlashImage::Program(std::uint64_t address, std::span<const std::uint8_t> bytes) {
    if (!Holds(address, bytes.size())) return false;
    std::uint8_t* flash = image_.data() + address;
    // ANDing means programming can only clear bits: 0xF0 programmed over 0x3C leaves 0x30.
    for (std::size_t i = 0; i < bytes.size(); ++i) flash[i] &= bytes[i];
    return true;
}

std::pair<std::uint64_t, std::uint64_t> FlashImage::BlockAround(std::uint64_t address) const {
    const Chip* chip = ChipAt(address);
    if (chip == nullptr || address >= image_.size()) return {0, 0};
    // Rounds down to the block boundary within the chip: with 16384-byte blocks, offset 40000
    // gives 32768.
    const std::uint64_t offset = (address - chip->start) / chip->blockBytes * chip->blockBytes;
    return {chip->start + offset, chip->blockBytes};
}

bool FlashImage::Erase(std::uint64_t address, std::uint64_t length) {
    if (!Holds(address, length)) return false;
    bool allErased = true;
    // A range may start mid-block or cross chips. Every block it touches is erased whole, and the
    // loop goes on after a bad block so the other blocks are still erased.
    for (std::uint64_t at = address; at < address + length;) {
        const Chip* chip = ChipAt(at);
        // An address inside the image but past the last chip ends the erase with false; blocks
        // erased so far stay erased.
        if (chip == nullptr) return false;
        const auto [start, bytes] = BlockAround(at);
        const auto block = static_cast<std::uint32_t>(chip->firstBlock + (start - chip->start) / bytes);
        if (std::binary_search(badBlocks_.begin(), badBlocks_.end(), block))
            allErased = false;
        else
            std::memset(image_.data() + start, 0xFF, bytes);
        at = start + bytes;
    }
    return allErased;
}

}  // namespace zunova::emulator
