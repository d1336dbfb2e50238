#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zunova::testing {

// A formatted memory written byte by byte by the test itself, the way the PC leaves it for
// the player: map blocks, both allocation tables, the song and record directories. The
// layout is that of a 4 MiB memory (8 KiB clusters, clusters 2 to 497).
class HandVolume {
public:
    static constexpr std::uint32_t kClusterBytes = 8192;
    static constexpr std::uint16_t kLastCluster = 497;
    static constexpr std::uint32_t kFat1 = 0x3800;
    static constexpr std::uint32_t kFat2 = 0x3C00;
    static constexpr std::uint32_t kRoot = 0x4000;
    static constexpr std::uint32_t kRecords = 0x5000;
    static constexpr std::uint32_t kCluster0 = 0x2000;

    // Writes the system area and fresh tables (fatBits 12 or 16) into the erased image.
    HandVolume(std::span<std::uint8_t> image, int fatBits);

    std::uint32_t ClusterAddress(std::uint16_t c) const { return kCluster0 + c * kClusterBytes; }
    std::uint8_t* Cluster(std::uint16_t c) { return image_.data() + ClusterAddress(c); }
    void SetFat(std::uint32_t table, std::uint16_t c, std::uint16_t value);
    std::uint16_t Fat(std::uint32_t table, std::uint16_t c) const;
    std::uint16_t EndMark() const { return fatBits_ == 12 ? 0x0FFF : 0xFFFF; }
    std::uint16_t BadMark() const { return fatBits_ == 12 ? 0x0FF7 : 0xFFF7; }

    // Appends a complete song entry whose data goes into clusters (linked both ways).
    void AddSong(const std::string& shortName, const std::string& extension, std::span<const std::uint8_t> data,
                 const std::vector<std::uint16_t>& clusters);
    // The same, named by a long name stored in nameCluster at offset.
    void AddLongNamedSong(const std::string& name, std::uint16_t nameCluster, std::uint16_t offset,
                          std::span<const std::uint8_t> data, const std::vector<std::uint16_t>& clusters);
    std::uint8_t* SongEntry(int index) { return image_.data() + kRoot + index * 32; }

    // A record directory: the header of a ring top..bottom (exclusive) in sound mode with
    // unit code, and a free slot 1 starting at top.
    void InitRecords(std::uint16_t top, std::uint16_t bottom, std::uint8_t unitCode, std::uint8_t soundMode);
    std::uint8_t* RecordEntry(int index) { return image_.data() + kRecords + index * 32; }
    // A valid message entry from start down to end (exclusive).
    void SetMessage(int index, std::uint16_t start, std::uint16_t end);
    // A free slot whose next message starts at start.
    void SetFreeSlot(int index, std::uint16_t start);

private:
    std::uint8_t* AppendEntry();
    void LinkChain(const std::vector<std::uint16_t>& clusters);

    std::span<std::uint8_t> image_;
    int fatBits_;
    std::uint8_t unitCode_ = 0;
};

// Sound mode 1 as the PC's export expands it, written from its definition: each 512-byte
// block a whole sample, then two 4-bit differences a byte, low nibble first.
std::vector<std::uint8_t> ExpandDifferences(std::span<const std::uint8_t> stored);

}  // namespace zunova::testing
