/*
 * Turns a JournalImage into a checksummed byte file and back, and judges how far a flash range has
 * moved from the journal's before copy toward its blocks. The file is a 64-byte header, the block
 * end addresses, the new blocks, the before copy of the same length, the untouched bytes, then
 * 2-byte erase cluster numbers. DecodeJournal checks magic, checksum, count caps and the exact
 * file length before taking any part, then BlocksAreSound. CompareWithJournal classifies each
 * block as equal, moving toward the journal, or other, and reads the order of those states.
 */
#include "volume/journal_image.h"

#include "volume/byte_order.h"

#include <algorithm>
#include <string_view>

namespace zunova {

namespace {

constexpr std::string_view kMagic = "ZNVJRNL2";
constexpr std::uint8_t kErased = 0xFF;

// Header fields, little-endian.
constexpr std::size_t kMagicOffset = 0;
constexpr std::size_t kMemoryOffset = 8;
constexpr std::size_t kDeviceCodesOffset = 9;  // kChipSlotCount bytes
constexpr std::size_t kCapacityOffset = 20;
constexpr std::size_t kClusterBytesOffset = 24;
constexpr std::size_t kFat1Offset = 28;
constexpr std::size_t kRootOffset = 32;
constexpr std::size_t kPlayListOffset = 36;
constexpr std::size_t kStartOffset = 40;
constexpr std::size_t kBlockCountOffset = 44;
constexpr std::size_t kUntouchedBytesOffset = 48;
// The checksum field is hashed as zeros, so encoding (field still zero) and decoding (field
// filled) compute the same value.
constexpr std::size_t kChecksumOffset = 52;  // 8 bytes over everything else
constexpr std::size_t kEraseCountOffset = 60;
constexpr std::size_t kHeaderBytes = 64;
constexpr std::size_t kBlockEndBytes = 4;
constexpr std::size_t kClusterNoBytes = 2;
// These caps bound every length read from the header before any buffer is sized from it.
constexpr std::uint32_t kMostEraseClusters = 0x10000;
// Journals hold a few erase blocks of the system area; anything larger is not one of ours.
constexpr std::uint32_t kMostBlocks = 64;
constexpr std::uint32_t kMostBytes = 4 * kMiB;

// FNV-1a: enough to tell a damaged file, which is all the checksum is for.
std::uint64_t Checksum(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const bool inChecksum = i >= kChecksumOffset && i < kChecksumOffset + 8;
        hash = (hash ^ (inChecksum ? 0 : bytes[i])) * 0x100000001B3ull;
    }
    return hash;
}

void StoreLe64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value) {
    StoreLe32(bytes, offset, static_cast<std::uint32_t>(value));
    StoreLe32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

std::uint64_t LoadLe64(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return LoadLe32(bytes, offset) | (std::uint64_t{LoadLe32(bytes, offset + 4)} << 32);
}

void StoreIdentity(std::span<std::uint8_t> header, const JournalIdentity& id) {
    header[kMemoryOffset] = id.memory;
    std::copy(id.deviceCodes.begin(), id.deviceCodes.end(), header.begin() + kDeviceCodesOffset);
    StoreLe32(header, kCapacityOffset, id.capacityBytes);
    StoreLe32(header, kClusterBytesOffset, id.clusterBytes);
    StoreLe32(header, kFat1Offset, id.fat1Address);
    StoreLe32(header, kRootOffset, id.rootAddress);
    StoreLe32(header, kPlayListOffset, id.playListAddress);
}

JournalIdentity LoadIdentity(std::span<const std::uint8_t> header) {
    JournalIdentity id;
    id.memory = header[kMemoryOffset];
    std::copy_n(header.begin() + kDeviceCodesOffset, kChipSlotCount, id.deviceCodes.begin());
    id.capacityBytes = LoadLe32(header, kCapacityOffset);
    id.clusterBytes = LoadLe32(header, kClusterBytesOffset);
    id.fat1Address = LoadLe32(header, kFat1Offset);
    id.rootAddress = LoadLe32(header, kRootOffset);
    id.playListAddress = LoadLe32(header, kPlayListOffset);
    return id;
}

// The block ends must rise from start and the blocks must fill them exactly.
bool BlocksAreSound(const JournalImage& image) {
    // Example: start 100 and ends {200, 300} need 200 block bytes, 200 before bytes and at most
    // 100 untouched bytes.
    std::uint32_t previous = image.start;
    for (const std::uint32_t end : image.blockEnds) {
        if (end <= previous) return false;
        previous = end;
    }
    return !image.blockEnds.empty() && image.blocks.size() == std::size_t{previous} - image.start &&
           image.before.size() == image.blocks.size() && image.untouched.size() <= image.start;
}

enum class BlockState { Equal, Toward, Other };

BlockState CompareBlock(std::span<const std::uint8_t> journal, std::span<const std::uint8_t> flash) {
    if (std::ranges::equal(journal, flash)) return BlockState::Equal;
    // Toward means every differing flash byte is erased: the block was erased and its write had
    // not finished.
    for (std::size_t i = 0; i < journal.size(); ++i)
        if (flash[i] != journal[i] && flash[i] != kErased) return BlockState::Other;
    return BlockState::Toward;
}

}  // namespace

std::vector<std::uint8_t> EncodeJournal(const JournalImage& image) {
    const std::size_t endsBytes = image.blockEnds.size() * kBlockEndBytes;
    std::vector<std::uint8_t> bytes(kHeaderBytes + endsBytes + image.blocks.size() + image.before.size() +
                                    image.untouched.size() + image.eraseClusters.size() * kClusterNoBytes);
    const std::span<std::uint8_t> all(bytes);
    std::copy(kMagic.begin(), kMagic.end(), bytes.begin() + kMagicOffset);
    StoreIdentity(all, image.identity);
    StoreLe32(all, kStartOffset, image.start);
    StoreLe32(all, kBlockCountOffset, static_cast<std::uint32_t>(image.blockEnds.size()));
    StoreLe32(all, kUntouchedBytesOffset, static_cast<std::uint32_t>(image.untouched.size()));
    StoreLe32(all, kEraseCountOffset, static_cast<std::uint32_t>(image.eraseClusters.size()));
    for (std::size_t i = 0; i < image.blockEnds.size(); ++i)
        StoreLe32(all, kHeaderBytes + i * kBlockEndBytes, image.blockEnds[i]);
    auto out = bytes.begin() + static_cast<std::ptrdiff_t>(kHeaderBytes + endsBytes);
    out = std::copy(image.blocks.begin(), image.blocks.end(), out);
    out = std::copy(image.before.begin(), image.before.end(), out);
    out = std::copy(image.untouched.begin(), image.untouched.end(), out);
    for (const std::uint16_t cluster : image.eraseClusters) {
        StoreLe16(all, static_cast<std::size_t>(out - bytes.begin()), cluster);
        out += kClusterNoBytes;
    }
    // The checksum is computed last, over the finished bytes, with its own field ignored.
    StoreLe64(all, kChecksumOffset, Checksum(all));
    return bytes;
}

std::optional<JournalImage> DecodeJournal(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderBytes || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) return std::nullopt;
    // The checksum is checked before any length is trusted, so a damaged file is refused before
    // sizes are worked out from it.
    if (LoadLe64(bytes, kChecksumOffset) != Checksum(bytes)) return std::nullopt;
    JournalImage image;
    image.identity = LoadIdentity(bytes);
    image.start = LoadLe32(bytes, kStartOffset);
    const std::uint32_t blockCount = LoadLe32(bytes, kBlockCountOffset);
    const std::uint32_t untouched = LoadLe32(bytes, kUntouchedBytesOffset);
    const std::uint32_t eraseCount = LoadLe32(bytes, kEraseCountOffset);
    if (blockCount == 0 || blockCount > kMostBlocks || untouched > kMostBytes || eraseCount > kMostEraseClusters)
        return std::nullopt;
    const std::size_t endsBytes = std::size_t{blockCount} * kBlockEndBytes;
    // The block ends must be present before they are read.
    if (bytes.size() < kHeaderBytes + endsBytes) return std::nullopt;
    for (std::uint32_t i = 0; i < blockCount; ++i) image.blockEnds.push_back(LoadLe32(bytes, kHeaderBytes + i * kBlockEndBytes));
    // min keeps an end below start from wrapping to a huge size; such a file then fails
    // BlocksAreSound. Example: start 100, last end 300 give 200.
    const std::uint64_t blockBytes = std::uint64_t{image.blockEnds.back()} - std::min(image.start, image.blockEnds.back());
    const std::uint64_t eraseBytes = std::uint64_t{eraseCount} * kClusterNoBytes;
    // The length must match exactly, blocks and before counted twice; trailing or missing bytes
    // refuse the file.
    if (blockBytes > kMostBytes || bytes.size() != kHeaderBytes + endsBytes + 2 * blockBytes + untouched + eraseBytes)
        return std::nullopt;
    auto from = bytes.begin() + static_cast<std::ptrdiff_t>(kHeaderBytes + endsBytes);
    const auto take = [&from](std::vector<std::uint8_t>& into, std::uint64_t count) {
        into.assign(from, from + static_cast<std::ptrdiff_t>(count));
        from += static_cast<std::ptrdiff_t>(count);
    };
    take(image.blocks, blockBytes);
    take(image.before, blockBytes);
    take(image.untouched, untouched);
    for (std::uint32_t i = 0; i < eraseCount; ++i)
        image.eraseClusters.push_back(LoadLe16(bytes, static_cast<std::size_t>(from - bytes.begin()) + i * kClusterNoBytes));
    // The remaining rules, rising ends and matching sizes, need the decoded parts, so they are
    // tested last.
    if (!BlocksAreSound(image)) return std::nullopt;
    return image;
}

JournalProgress CompareWithJournal(const JournalImage& image, std::span<const std::uint8_t> flash) {
    // The flash span must cover exactly start to the last block end, as the blocks do.
    if (flash.size() != image.blocks.size() || image.before.size() != image.blocks.size()) return JournalProgress::Elsewhere;
    // Done is tested before NotStarted, so a journal whose blocks equal its before copy counts as
    // done.
    if (std::ranges::equal(flash, image.blocks)) return JournalProgress::Done;
    if (std::ranges::equal(flash, image.before)) return JournalProgress::NotStarted;
    bool torn = false;
    bool untouchedSeen = false;
    std::uint32_t from = image.start;
    for (const std::uint32_t end : image.blockEnds) {
        // Offsets are relative to start, since flash and the block copies both begin there.
        const std::size_t offset = from - image.start;
        const std::size_t length = end - from;
        const auto here = flash.subspan(offset, length);
        const BlockState state = CompareBlock(std::span(image.blocks).subspan(offset, length), here);
        from = end;
        if (state == BlockState::Other) {
            // Not yet erased: exactly as this write-back found it, or it is another memory's.
            if (!std::ranges::equal(here, std::span(image.before).subspan(offset, length))) return JournalProgress::Elsewhere;
            untouchedSeen = true;
        } else if (state == BlockState::Toward) {
            if (untouchedSeen) return JournalProgress::Elsewhere;  // erases run in address order
            torn = true;
        }
    }
    // Torn needs at least one block mid-rewrite; finished and untouched blocks alone, with none
    // between them erased, give Elsewhere.
    return torn ? JournalProgress::Torn : JournalProgress::Elsewhere;
}

}  // namespace zunova
