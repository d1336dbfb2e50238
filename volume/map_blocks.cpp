/*
 * Encodes and reads back the two fixed-layout blocks at flash addresses 512 and 768. Both blocks
 * keep a fat-bits byte, a mark word, four chip-end bytes and the cluster size at the same offsets,
 * written by StoreCommon. After that, each block holds its own little-endian addresses. Fill
 * writes a block from a VolumeGeometry, and the accessors read the same offsets back. ChipEnds and
 * EraseBlockNibbles compute the chip values that callers pass to Fill, and BuildBadClusterList
 * fills the player block's bad list from the forward table.
 */
#include "volume/map_blocks.h"

#include <algorithm>

#include "volume/byte_order.h"
#include "volume/fat_table.h"
#include "volume/geometry.h"

namespace zunova {

namespace {

constexpr std::uint16_t kBlockMark = 0xAA55;  // stored as the bytes 55 AA

// Fields shared by both blocks.
constexpr std::size_t kFatBits = 0;
// Offsets are packed with no alignment: the mark word takes bytes 1-2, and the first 32-bit field
// starts at byte 3.
constexpr std::size_t kMark = 1;
// The chip ends are four single bytes, 23-26, copied as bytes rather than stored as a word. The
// cluster size then fills bytes 27-30.
constexpr std::size_t kP2 = 23;
constexpr std::size_t kClusterBytes = 27;

// VolumeMapBlock fields.
constexpr std::size_t kVolumeFat1 = 3;
constexpr std::size_t kVolumeFat2 = 7;
constexpr std::size_t kVolumeRoot = 11;
constexpr std::size_t kVolumeCluster0 = 15;
constexpr std::size_t kVolumePlayList = 19;
// In the 35-byte block, the configuration address at offset 31 takes the last four bytes, 31-34.
constexpr std::size_t kVolumeConfiguration = 31;

// PlayerMapBlock fields; offsets 5, 7, 9 and 21 hold zero words.
constexpr std::size_t kPlayerLastCluster = 3;
constexpr std::size_t kPlayerRecordDirectory = 11;
constexpr std::size_t kPlayerCluster0 = 15;
constexpr std::size_t kPlayerEraseBlocks = 19;
// The bad list starts here and holds 16 two-byte entries, bytes 31-62, which ends exactly at the
// 63-byte block size.
constexpr std::size_t kPlayerBadList = 31;

// ChipEnds and EraseBlockNibbles look only at the first four chip slots of the internal memory.
constexpr int kChipsInP2 = 4;

std::array<std::uint8_t, 4> LoadP2(std::span<const std::uint8_t> bytes) {
    return {bytes[kP2], bytes[kP2 + 1], bytes[kP2 + 2], bytes[kP2 + 3]};
}

// Writes only the shared fields. Each Fill clears its bytes first, so offsets not written here
// read as zero.
void StoreCommon(std::span<std::uint8_t> bytes, const VolumeGeometry& geometry,
                 const std::array<std::uint8_t, 4>& p2) {
    bytes[kFatBits] = geometry.fatBits;
    StoreLe16(bytes, kMark, kBlockMark);
    std::copy(p2.begin(), p2.end(), bytes.begin() + kP2);
    StoreLe32(bytes, kClusterBytes, geometry.clusterBytes);
}

}  // namespace

std::array<std::uint8_t, 4> ChipEnds(std::span<const ChipSlot, kChipSlotCount> slots,
                                     MemorySelect memory, std::uint8_t deviceVersion) {
    // With a nonzero device version, the result is 0xFF followed by the size code of chip 0, or of
    // the card slot when the card memory is selected.
    if (deviceVersion != 0) {
        // Newer firmware takes the size code of the first chip; the other two bytes carry
        // nothing for it and stay zero, as in the card's form.
        const ChipSlot& slot = slots[memory == kCardMemory ? kCardSlot : 0];
        return {0xFF, slot.sizeCode, 0, 0};
    }
    // For device version 0, the card gets 0xFF and three zeros, while the internal memory gets
    // running chip ends.
    if (memory == kCardMemory) return {0xFF, 0, 0, 0};
    std::array<std::uint8_t, 4> p2{};
    // Starting at all ones makes each byte the last MiB of its chip, counted from 0. Chips of 2,
    // 2, 0 and 0 MiB give 1, 3, 3, 3, and an empty first slot gives 0xFF.
    std::uint32_t lastMiB = static_cast<std::uint32_t>(-1);
    for (int k = 0; k < kChipsInP2; ++k) {
        lastMiB += slots[static_cast<std::size_t>(k)].sizeMb;
        p2[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(lastMiB & 0xFF);
    }
    return p2;
}

std::uint16_t EraseBlockNibbles(std::span<const ChipSlot, kChipSlotCount> slots, MemorySelect memory) {
    // The card's block size in 4096-byte units; for example, 8192-byte blocks give 2.
    if (memory == kCardMemory) return static_cast<std::uint16_t>(slots[kCardSlot].blockBytes / 4096);
    std::uint32_t value = slots[0].blockBytes;
    // Each step shifts the running value down one nibble and ORs in the next chip's raw byte
    // count, which lands in bits 12-15. Blocks of 4096, 8192, 0 and 0 bytes give 0x0021, with chip
    // 0 in the lowest nibble.
    for (std::size_t k = 1; k < kChipsInP2; ++k) value = (value / 16) | slots[k].blockBytes;
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

// All 35 bytes are cleared and every field is rewritten, so nothing from an earlier fill survives.
void VolumeMapBlock::Fill(const VolumeGeometry& geometry, const std::array<std::uint8_t, 4>& p2) {
    bytes_.fill(0);
    StoreCommon(bytes_, geometry, p2);
    StoreLe32(bytes_, kVolumeFat1, geometry.fat1Address);
    StoreLe32(bytes_, kVolumeFat2, geometry.fat2Address);
    StoreLe32(bytes_, kVolumeRoot, geometry.rootAddress);
    StoreLe32(bytes_, kVolumeCluster0, geometry.cluster0Address);
    StoreLe32(bytes_, kVolumePlayList, geometry.playListAddress);
    StoreLe32(bytes_, kVolumeConfiguration, kConfigurationAddress);
}

// The accessors read back the offsets Fill wrote. A block that was never filled reads as all
// zeros.
std::uint8_t VolumeMapBlock::FatBits() const { return bytes_[kFatBits]; }
std::uint32_t VolumeMapBlock::Fat1Address() const { return LoadLe32(bytes_, kVolumeFat1); }
std::uint32_t VolumeMapBlock::Fat2Address() const { return LoadLe32(bytes_, kVolumeFat2); }
std::uint32_t VolumeMapBlock::RootAddress() const { return LoadLe32(bytes_, kVolumeRoot); }
std::uint32_t VolumeMapBlock::Cluster0Address() const { return LoadLe32(bytes_, kVolumeCluster0); }
std::uint32_t VolumeMapBlock::PlayListAddress() const { return LoadLe32(bytes_, kVolumePlayList); }
std::array<std::uint8_t, 4> VolumeMapBlock::P2() const { return LoadP2(bytes_); }
std::uint32_t VolumeMapBlock::ClusterBytes() const { return LoadLe32(bytes_, kClusterBytes); }
std::uint32_t VolumeMapBlock::ConfigurationAddress() const { return LoadLe32(bytes_, kVolumeConfiguration); }

void PlayerMapBlock::Fill(const VolumeGeometry& geometry, const std::array<std::uint8_t, 4>& p2,
                          std::uint16_t eraseBlockNibbles) {
    // Only bytes 0-30 are cleared, so the bad-cluster list from offset 31 onward survives a
    // refill. This clearing also gives the zero words at 5, 7, 9 and 21.
    std::fill(bytes_.begin(), bytes_.begin() + kPlayerBadList, std::uint8_t{0});
    StoreCommon(bytes_, geometry, p2);
    // Holds the highest cluster number; 1000 clusters store 999.
    StoreLe16(bytes_, kPlayerLastCluster, static_cast<std::uint16_t>(geometry.clusterCount - 1));
    StoreLe32(bytes_, kPlayerRecordDirectory, geometry.recordDirectoryAddress);
    StoreLe32(bytes_, kPlayerCluster0, geometry.cluster0Address);
    StoreLe16(bytes_, kPlayerEraseBlocks, eraseBlockNibbles);
}

std::uint8_t PlayerMapBlock::FatBits() const { return bytes_[kFatBits]; }
ClusterNo PlayerMapBlock::LastCluster() const { return LoadLe16(bytes_, kPlayerLastCluster); }
std::uint32_t PlayerMapBlock::RecordDirectoryAddress() const { return LoadLe32(bytes_, kPlayerRecordDirectory); }
std::uint32_t PlayerMapBlock::Cluster0Address() const { return LoadLe32(bytes_, kPlayerCluster0); }
std::uint16_t PlayerMapBlock::EraseBlockNibbles() const { return LoadLe16(bytes_, kPlayerEraseBlocks); }
std::array<std::uint8_t, 4> PlayerMapBlock::P2() const { return LoadP2(bytes_); }
std::uint32_t PlayerMapBlock::ClusterBytes() const { return LoadLe32(bytes_, kClusterBytes); }

ClusterNo PlayerMapBlock::BadCluster(int i) const {
    // An index outside 0-15 reads as 0, the same as an empty list slot.
    if (i < 0 || i >= kBadClusterListLength) return 0;
    return LoadLe16(bytes_, kPlayerBadList + static_cast<std::size_t>(i) * 2);
}

void PlayerMapBlock::SetBadCluster(int i, ClusterNo c) {
    // Writes to an index outside 0-15 are ignored.
    if (i < 0 || i >= kBadClusterListLength) return;
    StoreLe16(bytes_, kPlayerBadList + static_cast<std::size_t>(i) * 2, c);
}

void BuildBadClusterList(const FatTable& forward, PlayerMapBlock& block) {
    std::uint32_t below = forward.EntryCount();
    // Each search is bounded by the cluster found before it, starting from the table's entry
    // count, so the list is written from the highest bad cluster down through all 16 slots.
    for (int i = 0; i < kBadClusterListLength; ++i) {
        const ClusterNo bad = forward.BadBelow(below);
        block.SetBadCluster(i, bad);
        below = bad;
    }
}

}  // namespace zunova
