/*
 * Builds, writes and reads the two sectors that open the flash volume. PartitionSector keeps only
 * the first partition entry and the signature. BootParameters keeps bytes 0-35, the file-system
 * type and the signature. Each is built from a template row or read from a 512-byte image. Write
 * lays the kept bytes over a zeroed sector, so every other byte reads as zero. Multi-byte fields
 * go through the little-endian helpers.
 */
#include "volume/boot_sector.h"

#include <algorithm>

#include "volume/byte_order.h"

namespace zunova {

namespace {

// Byte offsets within the 512-byte sector; Write and Read index from the sector's start.
constexpr std::size_t kPartitionEntryOffset = 446;
constexpr std::size_t kSignatureOffset = 510;
constexpr std::array<std::uint8_t, 2> kSignature{0xAA, 0x55};

// Partition entry fields.
constexpr std::size_t kEntryType = 4;
// Offsets inside the 16-byte entry; both fields are 32-bit little-endian.
constexpr std::size_t kEntryFirstSector = 8;
constexpr std::size_t kEntrySectorCount = 12;

// Boot sector fields.
constexpr std::size_t kBootJump = 0;
constexpr std::size_t kBootOemName = 3;
constexpr std::size_t kBootBytesPerSector = 11;
constexpr std::size_t kBootSectorsPerCluster = 13;
constexpr std::size_t kBootReservedSectors = 14;
constexpr std::size_t kBootFatCount = 16;
constexpr std::size_t kBootRootEntries = 17;
constexpr std::size_t kBootTotalSectors16 = 19;
constexpr std::size_t kBootMedia = 21;
constexpr std::size_t kBootSectorsPerFat = 22;
constexpr std::size_t kBootSectorsPerTrack = 24;
constexpr std::size_t kBootHeads = 26;
constexpr std::size_t kBootHiddenSectors = 28;
// head_ is 36 bytes because this 4-byte field, the last one kept, ends at byte 35. The type at 54
// is stored apart, so bytes 36-53 are always written as zero.
constexpr std::size_t kBootTotalSectors32 = 32;
constexpr std::size_t kBootFileSystemType = 54;

// Fixed values that FromTemplate puts into every boot sector; the template rows supply only the
// geometry and the sizes.
constexpr std::uint8_t kMediaFixed = 0xF8;
constexpr std::uint16_t kRootEntries = 256;

}  // namespace

PartitionSector PartitionSector::FromTemplate(const PartitionTemplate& row) {
    PartitionSector sector;
    // The template's 16 entry bytes are taken whole; only the signature is added.
    sector.entry_ = row.entry;
    sector.signature_ = kSignature;
    return sector;
}

int PartitionSector::Write(std::span<std::uint8_t> sector) const {
    if (sector.size() < kSectorBytes) return -1;
    // Zeroing first leaves every byte outside the entry and the signature at zero on each write.
    std::fill_n(sector.begin(), kSectorBytes, std::uint8_t{0});
    std::copy(entry_.begin(), entry_.end(), sector.begin() + kPartitionEntryOffset);
    std::copy(signature_.begin(), signature_.end(), sector.begin() + kSignatureOffset);
    return 0;
}

int PartitionSector::Read(std::span<const std::uint8_t> sector) {
    if (sector.size() < kSectorBytes) return -1;
    // No check of the signature here; HasSignature reports it afterwards. A short span returns
    // before this and leaves the object unchanged.
    std::copy_n(sector.begin() + kPartitionEntryOffset, entry_.size(), entry_.begin());
    std::copy_n(sector.begin() + kSignatureOffset, signature_.size(), signature_.begin());
    return 0;
}

std::uint8_t PartitionSector::Type() const { return entry_[kEntryType]; }

std::uint32_t PartitionSector::FirstSector() const { return LoadLe32(entry_, kEntryFirstSector); }

std::uint32_t PartitionSector::SectorCount() const { return LoadLe32(entry_, kEntrySectorCount); }

bool PartitionSector::HasSignature() const { return signature_ == kSignature; }

BootParameters BootParameters::FromTemplate(const BootSectorTemplate& row) {
    BootParameters boot;
    std::span<std::uint8_t> head(boot.head_);
    // Bytes not set below keep the zero from head_'s initialiser, such as the two bytes after the
    // jump byte.
    head[kBootJump] = 0xE9;
    std::fill_n(head.begin() + kBootOemName, 8, std::uint8_t{' '});
    StoreLe16(head, kBootBytesPerSector, static_cast<std::uint16_t>(kSectorBytes));
    head[kBootSectorsPerCluster] = row.sectorsPerCluster;
    // One reserved sector, two FATs and kRootEntries root entries are the same for every template.
    StoreLe16(head, kBootReservedSectors, 1);
    head[kBootFatCount] = 2;
    StoreLe16(head, kBootRootEntries, kRootEntries);
    StoreLe16(head, kBootTotalSectors16, row.totalSectors16);
    head[kBootMedia] = kMediaFixed;
    StoreLe16(head, kBootSectorsPerFat, row.sectorsPerFat);
    StoreLe16(head, kBootSectorsPerTrack, row.sectorsPerTrack);
    StoreLe16(head, kBootHeads, row.heads);
    StoreLe32(head, kBootHiddenSectors, row.hiddenSectors);
    StoreLe32(head, kBootTotalSectors32, row.totalSectors32);
    // The type is padded with spaces and cut to 8 bytes: a 5-byte type ends in 3 spaces, and a
    // 10-byte one loses its last 2.
    std::fill(boot.fileSystemType_.begin(), boot.fileSystemType_.end(), std::uint8_t{' '});
    std::copy_n(row.fileSystemType.begin(),
                std::min(row.fileSystemType.size(), boot.fileSystemType_.size()),
                boot.fileSystemType_.begin());
    boot.signature_ = kSignature;
    return boot;
}

int BootParameters::Write(std::span<std::uint8_t> sector) const {
    if (sector.size() < kSectorBytes) return -1;
    // As in PartitionSector::Write, so bytes 36-53 and 62-509 come out zero.
    std::fill_n(sector.begin(), kSectorBytes, std::uint8_t{0});
    std::copy(head_.begin(), head_.end(), sector.begin());
    std::copy(fileSystemType_.begin(), fileSystemType_.end(), sector.begin() + kBootFileSystemType);
    std::copy(signature_.begin(), signature_.end(), sector.begin() + kSignatureOffset);
    return 0;
}

int BootParameters::Read(std::span<const std::uint8_t> sector) {
    if (sector.size() < kSectorBytes) return -1;
    std::copy_n(sector.begin(), head_.size(), head_.begin());
    std::copy_n(sector.begin() + kBootFileSystemType, fileSystemType_.size(), fileSystemType_.begin());
    std::copy_n(sector.begin() + kSignatureOffset, signature_.size(), signature_.begin());
    return 0;
}

std::uint16_t BootParameters::BytesPerSector() const { return LoadLe16(head_, kBootBytesPerSector); }
std::uint8_t BootParameters::SectorsPerCluster() const { return head_[kBootSectorsPerCluster]; }
std::uint16_t BootParameters::ReservedSectors() const { return LoadLe16(head_, kBootReservedSectors); }
std::uint8_t BootParameters::FatCount() const { return head_[kBootFatCount]; }
std::uint16_t BootParameters::RootEntries() const { return LoadLe16(head_, kBootRootEntries); }
std::uint16_t BootParameters::TotalSectors16() const { return LoadLe16(head_, kBootTotalSectors16); }
std::uint8_t BootParameters::MediaByte() const { return head_[kBootMedia]; }
std::uint16_t BootParameters::SectorsPerFat() const { return LoadLe16(head_, kBootSectorsPerFat); }
std::uint16_t BootParameters::SectorsPerTrack() const { return LoadLe16(head_, kBootSectorsPerTrack); }
std::uint16_t BootParameters::Heads() const { return LoadLe16(head_, kBootHeads); }
std::uint32_t BootParameters::HiddenSectors() const { return LoadLe32(head_, kBootHiddenSectors); }
std::uint32_t BootParameters::TotalSectors32() const { return LoadLe32(head_, kBootTotalSectors32); }

std::string_view BootParameters::FileSystemType() const {
    // The view spans all 8 bytes, trailing spaces included, and points into this object, so it is
    // valid only while the object lives.
    return {reinterpret_cast<const char*>(fileSystemType_.data()), fileSystemType_.size()};
}

bool BootParameters::HasSignature() const { return signature_ == kSignature; }

bool IsVolumeValid(const PartitionSector& partition, const BootParameters& boot,
                   std::uint32_t capacityBytes) {
    // Only the two signatures and a nonzero capacity count; no field of the parameter block is
    // checked.
    return partition.HasSignature() && boot.HasSignature() && capacityBytes > 0;
}

}  // namespace zunova
