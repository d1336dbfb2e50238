#pragma once

#include <cstdint>
#include <span>

#include "device/chip_table.h"
#include "volume/boot_sector.h"
#include "volume/cluster.h"
#include "volume/map_blocks.h"

namespace zunova {

inline constexpr std::uint32_t kSongDirectoryBytes = 4096;  // from rootAddress
inline constexpr std::uint32_t kDirectoryEntryBytes = 32;

// Sizes and byte addresses of a memory's volume, all taken from the capacity templates.
struct VolumeGeometry {
    std::uint16_t bytesPerSector = 0;
    std::uint32_t clusterBytes = 0;
    std::uint8_t fatBits = 0;
    std::uint32_t sectorsPerFat = 0;
    std::uint32_t rootEntries = 0;
    std::uint32_t clusterCount = 0;  // table entries; data clusters are 2 to clusterCount - 1
    std::uint32_t bootAddress = 0;
    std::uint32_t fat1Address = 0;
    std::uint32_t fat2Address = 0;
    std::uint32_t rootAddress = 0;
    std::uint32_t recordDirectoryAddress = 0;
    std::uint32_t cluster0Address = 0;
    std::uint32_t playListAddress = 0;
    std::uint32_t capacityBytes = 0;
    bool volumeValid = false;

    // Byte address of cluster c.
    std::uint32_t ClusterAddress(std::uint32_t c) const { return cluster0Address + c * clusterBytes; }
    // Bytes of one allocation table on the flash.
    std::uint32_t FatBytes() const { return sectorsPerFat * bytesPerSector; }
    // Bytes of the root area (song directory, record directory, unused rest).
    std::uint32_t RootAreaBytes() const { return rootEntries * kDirectoryEntryBytes; }
    // Bytes from fat1Address to the end of the root area, written back in one pass.
    std::uint32_t SystemRangeBytes() const { return rootAddress + RootAreaBytes() - fat1Address; }
};

// Everything that follows from a memory's capacity and chips.
struct VolumeLayout {
    VolumeGeometry geometry;
    PartitionSector partition;
    BootParameters boot;
    VolumeMapBlock volumeMap;
    PlayerMapBlock playerMap;  // bad-cluster list all zero
};

// The geometry that a partition entry and boot parameters describe.
VolumeGeometry GeometryFromSectors(const PartitionSector& partition, const BootParameters& boot,
                                   std::uint32_t capacityBytes);

// The layout of a memory of capacityBytes with these chips, from the templates of the
// largest listed capacity class that fits in it.
VolumeLayout ComputeVolumeLayout(std::uint32_t capacityBytes,
                                 std::span<const ChipSlot, kChipSlotCount> slots,
                                 MemorySelect memory, std::uint8_t deviceVersion);

}  // namespace zunova
