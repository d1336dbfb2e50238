#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zunova {

// Partition entry of one capacity class, 16 bytes in flash order.
struct PartitionTemplate {
    std::uint32_t classMiB = 0;
    std::array<std::uint8_t, 16> entry{};
};

// The boot-sector fields that differ between capacity classes.
struct BootSectorTemplate {
    std::uint32_t classMiB = 0;
    std::uint8_t sectorsPerCluster = 0;
    std::uint16_t totalSectors16 = 0;
    std::uint16_t sectorsPerFat = 0;
    std::uint16_t sectorsPerTrack = 0;
    std::uint16_t heads = 0;
    std::uint32_t hiddenSectors = 0;
    std::uint32_t totalSectors32 = 0;
    std::string_view fileSystemType;  // eight characters, blank padded
};

// One row per listed capacity class (1, 2, 4, ... 128 MiB), smallest first.
std::span<const PartitionTemplate> PartitionTemplates();
std::span<const BootSectorTemplate> BootSectorTemplates();

// The capacity class (MiB) whose templates lay out a memory of capacityBytes: the largest
// listed class that fits in it, so that an unlisted size leaves its top unused instead of
// mixing rows of two classes; 1 for a memory under 1 MiB.
std::uint32_t TemplateClass(std::uint32_t capacityBytes);

// The rows of a listed class; the 1 MiB rows for a class that is not listed.
const PartitionTemplate& PartitionTemplateFor(std::uint32_t classMiB);
const BootSectorTemplate& BootSectorTemplateFor(std::uint32_t classMiB);

}  // namespace zunova
