/*
 * Derives a volume's byte addresses from its partition entry and boot parameters, and builds a
 * whole layout for a capacity from templates of one class. GeometryFromSectors places the areas
 * one after another: boot sector, two tables of equal size, root area, then the clusters, with the
 * play list a sector before the boot sector. ComputeVolumeLayout fills both map blocks from that
 * geometry and the chip ends, so the geometry must be computed first.
 */
#include "volume/geometry.h"

#include "volume/layout_templates.h"

namespace zunova {

namespace {

constexpr std::uint32_t kRecordDirectoryOffset = 4096;  // behind the 128 song entries

// The boot sector's file system label reads FAT12 or FAT16; a '2' at index 4 means 12 bits,
// anything else is taken as 16.
std::uint8_t FatBitsOf(const BootParameters& boot) { return boot.FileSystemType()[4] == '2' ? 12 : 16; }

}  // namespace

VolumeGeometry GeometryFromSectors(const PartitionSector& partition, const BootParameters& boot,
                                   std::uint32_t capacityBytes) {
    VolumeGeometry g;
    g.fatBits = FatBitsOf(boot);
    g.sectorsPerFat = boot.SectorsPerFat();
    const std::uint32_t totalSectors = g.fatBits == 12 ? boot.TotalSectors16() : boot.TotalSectors32();
    const std::uint32_t sectorsPerCluster = boot.SectorsPerCluster();
    const std::uint32_t tableSectors = g.sectorsPerFat * boot.FatCount();
    // The guard avoids a division by zero and an unsigned underflow, leaving clusterCount 0.
    // Example: 4096 sectors, two 3-sector tables, 8 sectors a cluster give (4096 - 6 - 1) / 8 =
    // 511.
    if (sectorsPerCluster != 0 && totalSectors > tableSectors + 1)
        g.clusterCount = (totalSectors - tableSectors - 1) / sectorsPerCluster;
    g.rootEntries = boot.RootEntries();
    g.bytesPerSector = boot.BytesPerSector();
    g.bootAddress = partition.FirstSector() * g.bytesPerSector;
    g.clusterBytes = sectorsPerCluster * g.bytesPerSector;
    g.capacityBytes = capacityBytes;
    g.fat1Address = g.bootAddress + g.bytesPerSector;
    g.fat2Address = g.fat1Address + g.FatBytes();
    g.rootAddress = g.fat1Address + 2 * g.FatBytes();
    g.recordDirectoryAddress = g.rootAddress + kRecordDirectoryOffset;
    // Cluster 0's address lies two clusters before the end of the root area, so ClusterAddress(2)
    // is the first byte after it.
    g.cluster0Address = g.rootAddress + g.RootAreaBytes() - 2 * g.clusterBytes;
    g.playListAddress = g.bootAddress - kSectorBytes;
    return g;
}

VolumeLayout ComputeVolumeLayout(std::uint32_t capacityBytes,
                                 std::span<const ChipSlot, kChipSlotCount> slots,
                                 MemorySelect memory, std::uint8_t deviceVersion) {
    // Both rows come from the same class: the 1 MiB partition row under a 16 MiB boot row
    // would put cluster 2 inside the root directory's erase block.
    const std::uint32_t classMiB = TemplateClass(capacityBytes);
    VolumeLayout layout;
    layout.partition = PartitionSector::FromTemplate(PartitionTemplateFor(classMiB));
    layout.boot = BootParameters::FromTemplate(BootSectorTemplateFor(classMiB));
    layout.geometry = GeometryFromSectors(layout.partition, layout.boot, capacityBytes);
    const auto p2 = ChipEnds(slots, memory, deviceVersion);
    layout.volumeMap.Fill(layout.geometry, p2);
    layout.playerMap.Fill(layout.geometry, p2, EraseBlockNibbles(slots, memory));
    return layout;
}

}  // namespace zunova
