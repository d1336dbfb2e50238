#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "volume/layout_templates.h"

namespace zunova {

inline constexpr std::size_t kSectorBytes = 512;

// The partition sector at flash address 0: only its first partition entry and its
// signature carry anything; the player expects the signature as the bytes AA 55.
class PartitionSector {
public:
    static PartitionSector FromTemplate(const PartitionTemplate& row);

    // Zeroes the first 512 bytes of sector and places the entry and the signature; -1 when
    // sector is shorter than 512 bytes, else 0.
    int Write(std::span<std::uint8_t> sector) const;
    // Takes the entry and the signature from a 512-byte image; -1 when it is shorter, else 0.
    int Read(std::span<const std::uint8_t> sector);

    std::span<const std::uint8_t> Entry() const { return entry_; }
    std::uint8_t Type() const;
    std::uint32_t FirstSector() const;  // in sectors from flash address 0
    std::uint32_t SectorCount() const;
    bool HasSignature() const;          // bytes 510 and 511 read AA 55

private:
    std::array<std::uint8_t, 16> entry_{};
    std::array<std::uint8_t, 2> signature_{};
};

// The kept parts of the boot sector: bytes 0-35 (jump, OEM name, BIOS parameter block up
// to the 32-bit sector count), 54-61 (file-system type) and the signature at 510.
class BootParameters {
public:
    static BootParameters FromTemplate(const BootSectorTemplate& row);

    // Zeroes the first 512 bytes of sector and places the kept bytes; -1 when shorter, else 0.
    int Write(std::span<std::uint8_t> sector) const;
    // Takes the kept bytes from a 512-byte image; -1 when it is shorter, else 0.
    int Read(std::span<const std::uint8_t> sector);

    std::uint16_t BytesPerSector() const;
    std::uint8_t SectorsPerCluster() const;
    std::uint16_t ReservedSectors() const;
    std::uint8_t FatCount() const;
    std::uint16_t RootEntries() const;
    std::uint16_t TotalSectors16() const;
    std::uint8_t MediaByte() const;
    std::uint16_t SectorsPerFat() const;
    std::uint16_t SectorsPerTrack() const;
    std::uint16_t Heads() const;
    std::uint32_t HiddenSectors() const;
    std::uint32_t TotalSectors32() const;
    std::string_view FileSystemType() const;
    bool HasSignature() const;  // bytes 510 and 511 read AA 55

private:
    std::array<std::uint8_t, 36> head_{};
    std::array<std::uint8_t, 8> fileSystemType_{};
    std::array<std::uint8_t, 2> signature_{};
};

// True when both sectors carry AA 55 and the memory has a size.
bool IsVolumeValid(const PartitionSector& partition, const BootParameters& boot,
                   std::uint32_t capacityBytes);

}  // namespace zunova
