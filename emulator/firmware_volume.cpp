/*
 * Reads the two map blocks of a memory's system area into a FirmwareVolume, then reads the
 * allocation table and follows cluster chains through it. ReadSystemArea checks that the blocks
 * carry the signature, agree on table width and clusters, and place both tables, both directories
 * and every data cluster inside the memory. Only after that is the volume used: FatEntry relies on
 * the tables having been shown to fit, and WalkChain calls FatEntry once per cluster, sorting each
 * entry with IsEndMark and IsBadMark.
 */
#include "emulator/firmware_volume.h"

#include "emulator/firmware_bytes.h"

namespace zunova::emulator {

namespace {

constexpr std::uint32_t kVolumeMapAddress = 512;
constexpr std::uint32_t kPlayerMapAddress = 768;
// Bytes taken as one map block. ReadSystemArea requires everything from the volume block's start
// to the player block's end (512 through 830) before reading either block.
constexpr std::uint32_t kMapBlockBytes = 63;
// Fixed directory sizes that CheckFits requires to lie inside the memory at the addresses the
// blocks give.
constexpr std::uint32_t kSongDirectoryBytes = 4096;
constexpr std::uint32_t kRecordDirectoryBytes = 3072;

// VolumeMapBlock fields.
constexpr std::uint32_t kVmFatBits = 0;
// The player block is read at these same offsets for its signature and table width, so both blocks
// must carry them in the same places.
constexpr std::uint32_t kVmSignature = 1;
constexpr std::uint32_t kVmFat1 = 3;
constexpr std::uint32_t kVmFat2 = 7;
constexpr std::uint32_t kVmRoot = 11;
constexpr std::uint32_t kVmCluster0 = 15;
constexpr std::uint32_t kVmClusterBytes = 27;
// PlayerMapBlock fields.
constexpr std::uint32_t kPmLastCluster = 3;
constexpr std::uint32_t kPmRecordDirectory = 11;
// The player block repeats the first-cluster address and cluster size at these offsets, and
// ReadSystemArea refuses the volume unless both match the volume block.
constexpr std::uint32_t kPmCluster0 = 15;
constexpr std::uint32_t kPmClusterBytes = 27;

constexpr std::uint16_t kMapSignature = 0xAA55;

// Accepts powers of two from 512 to 32768. Clearing the lowest set bit leaves zero only for a
// power of two: 4096 passes, but 3072 & 3071 = 2048 fails.
bool IsClusterSize(std::uint32_t bytes) { return bytes >= 512 && bytes <= 32768 && (bytes & (bytes - 1)) == 0; }

std::uint64_t TableBytes(const FirmwareVolume& volume) {
    const std::uint64_t entries = std::uint64_t{volume.lastCluster} + 1;
    // Entries run from cluster 0 to lastCluster. A 12-bit table packs two entries in three bytes,
    // rounded up: lastCluster 100 gives 101 entries, so (303 + 1) / 2 = 152 bytes, against 202
    // bytes at 16 bits.
    return volume.fatBits == 12 ? (entries * 3 + 1) / 2 : entries * 2;
}

// Why the volume the blocks describe does not fit the memory; empty when it does.
std::string CheckFits(const FlashImage& flash, const FirmwareVolume& volume) {
    // Both copies of the table are checked, so a chain can be walked through either one.
    if (!flash.Holds(volume.fat1Address, TableBytes(volume)) || !flash.Holds(volume.fat2Address, TableBytes(volume)))
        return "the allocation tables lie beyond the memory";
    if (!flash.Holds(volume.rootAddress, kSongDirectoryBytes)) return "the song directory lies beyond the memory";
    if (!flash.Holds(volume.recordDirectoryAddress, kRecordDirectoryBytes))
        return "the record directory lies beyond the memory";
    // Data clusters start at 2, so clusters 2 to lastCluster make lastCluster - 1 clusters. With
    // lastCluster 3 and 4096-byte clusters, 8192 bytes must fit from ClusterAddress(2). The test
    // against 3 comes first, so the subtraction cannot wrap.
    if (volume.lastCluster < 3 || !flash.Holds(volume.ClusterAddress(2),
                                              std::uint64_t{volume.lastCluster - 1u} * volume.clusterBytes))
        return "the data clusters do not fit the memory";
    return {};
}

}  // namespace

std::optional<FirmwareVolume> ReadSystemArea(const FlashImage& flash, std::string* problem) {
    // One check covers both blocks, so the pointers taken into them below stay inside the image.
    if (!flash.Holds(kVolumeMapAddress, kPlayerMapAddress + kMapBlockBytes - kVolumeMapAddress)) {
        *problem = "the memory is too small to hold a system area";
        return std::nullopt;
    }
    const std::uint8_t* vm = flash.At(kVolumeMapAddress);
    const std::uint8_t* pm = flash.At(kPlayerMapAddress);
    FirmwareVolume volume;
    volume.fatBits = vm[kVmFatBits];
    // The width test also rejects erased or blank memory, where the first byte is neither 12 nor
    // 16.
    if (Get16(vm + kVmSignature) != kMapSignature || Get16(pm + kVmSignature) != kMapSignature ||
        (volume.fatBits != 12 && volume.fatBits != 16) || pm[kVmFatBits] != volume.fatBits) {
        *problem = "the system area holds no map blocks (the memory was not initialised)";
        return std::nullopt;
    }
    volume.fat1Address = Get32(vm + kVmFat1);
    volume.fat2Address = Get32(vm + kVmFat2);
    volume.rootAddress = Get32(vm + kVmRoot);
    volume.cluster0Address = Get32(vm + kVmCluster0);
    volume.clusterBytes = Get32(vm + kVmClusterBytes);
    volume.recordDirectoryAddress = Get32(pm + kPmRecordDirectory);
    // The highest data cluster is stored in the player block only, so the volume block cannot
    // contradict it.
    volume.lastCluster = Get16(pm + kPmLastCluster);
    // The cluster size is checked before CheckFits, which multiplies by it to find where the data
    // clusters end.
    if (!IsClusterSize(volume.clusterBytes) || Get32(pm + kPmClusterBytes) != volume.clusterBytes ||
        Get32(pm + kPmCluster0) != volume.cluster0Address) {
        *problem = "the two map blocks disagree on the clusters";
        return std::nullopt;
    }
    if (std::string why = CheckFits(flash, volume); !why.empty()) {
        *problem = why;
        return std::nullopt;
    }
    return volume;
}

std::uint16_t FatEntry(const FlashImage& flash, const FirmwareVolume& volume, std::uint32_t tableAddress,
                       std::uint16_t c) {
    // Sixteen-bit entries sit two bytes apart: entry 5 is at tableAddress + 10.
    if (volume.fatBits == 16) return Get16(flash.At(tableAddress + 2u * c));
    // A 12-bit entry starts at byte c * 3 / 2 of the table. An even entry takes the low 12 bits of
    // the 16 read there, and an odd one the high 12 bits. Entry 4 is read from byte 6 and masked;
    // entry 5 is read from byte 7 and shifted right by 4.
    const std::uint16_t pair = Get16(flash.At(tableAddress + c * 3u / 2));
    return (c & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
}

bool IsEndMark(const FirmwareVolume& volume, std::uint16_t entry) {
    // The end mark is the all-ones value of the volume's width.
    return entry == (volume.fatBits == 12 ? 0x0FFF : 0xFFFF);
}

bool IsBadMark(const FirmwareVolume& volume, std::uint16_t entry) {
    return entry == (volume.fatBits == 12 ? 0x0FF7 : 0xFFF7);
}

std::optional<std::vector<std::uint16_t>> WalkChain(const FlashImage& flash, const FirmwareVolume& volume,
                                                    std::uint32_t tableAddress, std::uint16_t c,
                                                    std::string* problem) {
    std::vector<std::uint16_t> chain;
    // The loop is bounded at lastCluster + 1 steps. A chain with no repeats visits at most
    // lastCluster - 1 data clusters, so reaching the bound means a cluster came round again.
    for (std::uint32_t steps = 0; steps <= volume.lastCluster; ++steps) {
        // The start cluster is checked here too, so a chain starting at 0, at 1 or past
        // lastCluster is refused before any table read.
        if (!volume.IsDataCluster(c)) {
            *problem = "it reaches cluster " + std::to_string(c) + ", which is not a data cluster";
            return std::nullopt;
        }
        // Each cluster is added before its entry is read, so the cluster holding the end mark is
        // the last one in the result.
        chain.push_back(c);
        const std::uint16_t next = FatEntry(flash, volume, tableAddress, c);
        if (IsEndMark(volume, next)) return chain;
        // A free or bad entry inside a chain stops the walk, since the next cluster cannot be
        // known.
        if (next == 0 || IsBadMark(volume, next)) {
            *problem = "cluster " + std::to_string(c) + (next == 0 ? " is marked free" : " is marked bad");
            return std::nullopt;
        }
        c = next;
    }
    *problem = "it loops (no end within " + std::to_string(volume.lastCluster + 1u) + " clusters)";
    return std::nullopt;
}

}  // namespace zunova::emulator
