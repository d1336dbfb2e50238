#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "volume/cluster.h"

namespace zunova {

inline constexpr std::uint8_t kSongComplete = 0xFA;
inline constexpr std::uint8_t kSongAbandoned = 0x0A;  // removed from the head at load
inline constexpr std::uint8_t kLongNameMark = '.';

// Where a long-named song keeps its name: a name cluster, the offset in it and the length
// without the terminating zero.
struct LongNameRef {
    ClusterNo cluster = 0;
    std::uint16_t offset = 0;
    std::uint32_t length = 0;

    bool operator==(const LongNameRef&) const = default;
};

// Seconds as 0x00HHMMSS in BCD; durations past 99:59:59 are stored as 99:59:59.
std::uint32_t BcdPlayTime(std::uint32_t seconds);

// One 32-byte entry of the song directory.
class SongEntry {
public:
    static constexpr std::size_t kSize = 32;
    // Where the fields others fill in by hand begin: the extension (3 bytes), the long-name
    // mark (kLongNameMark when bytes 0-7 refer to a stored long name) and the song's marker.
    static constexpr std::size_t kExtensionOffset = 8;
    static constexpr std::size_t kLongNameMarkOffset = 10;
    static constexpr std::size_t kMarkerOffset = 12;

    SongEntry() = default;
    explicit SongEntry(std::span<const std::uint8_t> bytes);  // first 32 bytes

    std::span<const std::uint8_t> Bytes() const { return bytes_; }
    std::span<std::uint8_t> Bytes() { return bytes_; }
    bool IsEmpty() const { return bytes_[0] == 0; }
    void Clear() { bytes_.fill(0); }

    std::span<const std::uint8_t> ShortName() const;  // 8 bytes, zero padded
    std::span<const std::uint8_t> Extension() const;  // 3 bytes, zero padded
    bool HasLongName() const;
    LongNameRef LongName() const;
    // Stores the reference in bytes 0-7 and the long-name mark (bytes 8, 9 zero, 10 ".").
    void SetLongName(const LongNameRef& ref);

    std::uint8_t UnitCode() const;
    void SetUnitCode(std::uint8_t code);
    std::uint8_t Marker() const;
    void MarkComplete();                 // marker 0xFA, byte 13 0x55
    std::uint16_t UnitTime() const;      // BCD milliseconds
    void SetUnitTime(std::uint16_t bcd);
    std::uint32_t PlayTime() const;      // 0x00HHMMSS, BCD
    void SetPlayTime(std::uint32_t bcd);
    ClusterNo LastCluster() const;
    void SetLastCluster(ClusterNo c);
    ClusterNo FirstCluster() const;      // 0: no data
    void SetFirstCluster(ClusterNo c);
    std::uint32_t Size() const;          // bytes
    void SetSize(std::uint32_t bytes);

private:
    std::array<std::uint8_t, kSize> bytes_{};
};

}  // namespace zunova
