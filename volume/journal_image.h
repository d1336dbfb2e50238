#pragma once

#include "device/chip_table.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zunova {

// The memory a write-back was journaled on: a memory must show the same chips and the same
// layout before the journal may be written to it.
struct JournalIdentity {
    MemorySelect memory = kInternalMemory;
    std::array<std::uint8_t, kChipSlotCount> deviceCodes{};  // the memory's slots; others 0
    std::uint32_t capacityBytes = 0;
    std::uint32_t clusterBytes = 0;
    std::uint32_t fat1Address = 0;
    std::uint32_t rootAddress = 0;
    std::uint32_t playListAddress = 0;

    bool operator==(const JournalIdentity&) const = default;
};

// One journaled write-back: the erase blocks it rewrites as they read before and once it is
// done, the bytes from address 0 up to them (partition sector, parameter blocks) that it must
// find as they were, and the clusters it frees that are still to be erased after it. The
// before image ties the journal to the one memory it was written for: another memory with the
// same chips shows other blocks.
struct JournalImage {
    JournalIdentity identity;
    std::uint32_t start = 0;                 // first byte of the first rewritten block
    std::vector<std::uint32_t> blockEnds;    // end address of each rewritten block, ascending
    std::vector<std::uint8_t> blocks;        // from start to blockEnds.back()
    std::vector<std::uint8_t> before;        // the same blocks as the write-back found them
    std::vector<std::uint8_t> untouched;     // bytes from address 0
    std::vector<std::uint16_t> eraseClusters;  // freed by the write-back, erased after it

    std::uint32_t End() const { return blockEnds.empty() ? start : blockEnds.back(); }
};

// How the rewritten blocks read on the flash, compared with a journal.
enum class JournalProgress {
    Done,        // every block holds the journal's bytes
    Torn,        // some block is erased or partly programmed with them: the write-back was cut
    NotStarted,  // every block is as the write-back found it
    Elsewhere,   // the blocks hold other bytes: the journal is not what this memory went through
};

// The file form of a journal: a fixed little-endian header with a checksum, then the bytes.
std::vector<std::uint8_t> EncodeJournal(const JournalImage& image);
// nullopt when bytes are not a whole, undamaged journal.
std::optional<JournalImage> DecodeJournal(std::span<const std::uint8_t> bytes);

// Compares the flash's current blocks (from image.start, image.blocks.size() bytes) with the
// journal. A cut write-back leaves, in address order, blocks done or torn, then blocks still
// exactly as its before image (the erase runs ahead of the programming); any other picture
// is Elsewhere.
JournalProgress CompareWithJournal(const JournalImage& image, std::span<const std::uint8_t> flash);

}  // namespace zunova
