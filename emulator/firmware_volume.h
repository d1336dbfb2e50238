#pragma once

#include "emulator/flash_image.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zunova::emulator {

// Results of the player's firmware operations: 0 done, or one of these.
inline constexpr int kFirmwareNoSystemArea = -1;        // the map blocks are missing or do not fit the memory
inline constexpr int kFirmwareBrokenChain = -2;         // a song's clusters cannot be followed
inline constexpr int kFirmwareNoSuchEntry = -3;         // no song or message at that index
inline constexpr int kFirmwareRecordSystemInvalid = -4; // no record header, or a ring that cannot be
inline constexpr int kFirmwareRingFull = -5;            // the recording does not fit in the free ring
inline constexpr int kFirmwareDirectoryFull = -6;       // no free slot in the record directory
inline constexpr int kFirmwareFlashFailed = -7;         // an erase of the record directory failed
inline constexpr int kFirmwareNothingToRecord = -8;     // no samples were given

inline constexpr std::uint16_t kNoClusterMark = 0xFFFF;

// What the firmware takes from the system area the PC writes: VolumeMapBlock at byte 512
// and PlayerMapBlock at byte 768. The firmware never parses the boot sector.
struct FirmwareVolume {
    std::uint8_t fatBits = 0;  // 12 or 16
    std::uint32_t fat1Address = 0;
    std::uint32_t fat2Address = 0;
    std::uint32_t rootAddress = 0;
    std::uint32_t cluster0Address = 0;
    std::uint32_t clusterBytes = 0;
    std::uint32_t recordDirectoryAddress = 0;
    std::uint16_t lastCluster = 0;  // the highest data cluster

    std::uint64_t ClusterAddress(std::uint16_t c) const { return cluster0Address + std::uint64_t{c} * clusterBytes; }
    bool IsDataCluster(std::uint32_t c) const { return c >= 2 && c <= lastCluster; }
};

// Reads and checks the two map blocks of flash; nullopt and *problem set when they are
// missing, disagree or describe tables, directories or clusters beyond the memory.
std::optional<FirmwareVolume> ReadSystemArea(const FlashImage& flash, std::string* problem);

// Entry c of the allocation table at tableAddress (the volume's width; c within the table).
std::uint16_t FatEntry(const FlashImage& flash, const FirmwareVolume& volume, std::uint32_t tableAddress,
                       std::uint16_t c);
bool IsEndMark(const FirmwareVolume& volume, std::uint16_t entry);
bool IsBadMark(const FirmwareVolume& volume, std::uint16_t entry);

// Follows the links of the table at tableAddress from c to the end mark; the clusters in
// walk order, or nullopt and *problem set when the walk leaves the data clusters, meets a
// free or bad entry, or does not end within the volume's cluster count (a loop).
std::optional<std::vector<std::uint16_t>> WalkChain(const FlashImage& flash, const FirmwareVolume& volume,
                                                    std::uint32_t tableAddress, std::uint16_t c,
                                                    std::string* problem);

}  // namespace zunova::emulator
