#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "device/chip_table.h"
#include "volume/cluster.h"

namespace zunova {

class FatTable;
struct VolumeGeometry;

inline constexpr std::uint32_t kVolumeMapBlockAddress = 512;
inline constexpr std::uint32_t kPlayerMapBlockAddress = 768;
inline constexpr std::uint32_t kConfigurationAddress = 831;  // right behind PlayerMapBlock
inline constexpr int kBadClusterListLength = 16;

// Where the chips of a memory end, in the form the player's firmware expects for its
// device version (four bytes).
std::array<std::uint8_t, 4> ChipEnds(std::span<const ChipSlot, kChipSlotCount> slots,
                                     MemorySelect memory, std::uint8_t deviceVersion);

// Erase-block size of each chip in units of 4096 bytes, one nibble per chip, chip 0 lowest;
// the card's block size alone for the card.
std::uint16_t EraseBlockNibbles(std::span<const ChipSlot, kChipSlotCount> slots, MemorySelect memory);

// The 35-byte block at flash address 512 from which the player finds the volume.
class VolumeMapBlock {
public:
    static constexpr std::size_t kSize = 35;

    void Fill(const VolumeGeometry& geometry, const std::array<std::uint8_t, 4>& p2);
    std::span<const std::uint8_t> Bytes() const { return bytes_; }

    std::uint8_t FatBits() const;
    std::uint32_t Fat1Address() const;
    std::uint32_t Fat2Address() const;
    std::uint32_t RootAddress() const;
    std::uint32_t Cluster0Address() const;
    std::uint32_t PlayListAddress() const;
    std::array<std::uint8_t, 4> P2() const;
    std::uint32_t ClusterBytes() const;
    std::uint32_t ConfigurationAddress() const;

private:
    std::array<std::uint8_t, kSize> bytes_{};
};

// The 63-byte block at flash address 768: the player's view of the volume and its chips,
// ending in the list of the highest bad clusters.
class PlayerMapBlock {
public:
    static constexpr std::size_t kSize = 63;

    // Fills every field but the bad-cluster list, which keeps its contents.
    void Fill(const VolumeGeometry& geometry, const std::array<std::uint8_t, 4>& p2,
              std::uint16_t eraseBlockNibbles);
    std::span<const std::uint8_t> Bytes() const { return bytes_; }

    std::uint8_t FatBits() const;
    ClusterNo LastCluster() const;
    std::uint32_t RecordDirectoryAddress() const;
    std::uint32_t Cluster0Address() const;
    std::uint16_t EraseBlockNibbles() const;
    std::array<std::uint8_t, 4> P2() const;
    std::uint32_t ClusterBytes() const;
    ClusterNo BadCluster(int i) const;  // i from 0 to 15
    void SetBadCluster(int i, ClusterNo c);

private:
    std::array<std::uint8_t, kSize> bytes_{};
};

// Fills the bad-cluster list with the highest clusters that the forward table marks bad,
// highest first, then zeros.
void BuildBadClusterList(const FatTable& forward, PlayerMapBlock& block);

}  // namespace zunova
