/*
 * Reads and writes the fields of a 32-byte song entry at fixed offsets, going through the
 * little-endian helpers for multi-byte fields, and turns seconds into a BCD play time. A long-name
 * reference overlays the 8 short-name bytes, with cluster at 0-1, offset at 2-3 and length at 4-7.
 * An entry counts as long-named only through the mark at byte 10, so LongName reads those bytes
 * whatever they hold, and callers must check HasLongName first.
 */
#include "volume/song_entry.h"

#include <algorithm>

#include "volume/byte_order.h"

namespace zunova {

namespace {

constexpr std::size_t kShortName = 0;
constexpr std::size_t kUnitCode = 11;
constexpr std::size_t kCompleteMark = 13;
constexpr std::size_t kUnitTime = 14;
constexpr std::size_t kPlayTime = 16;
constexpr std::size_t kLastCluster = 20;
constexpr std::size_t kFirstCluster = 26;
constexpr std::size_t kSizeField = 28;

// LongNameRef fields, over the short name.
constexpr std::size_t kNameCluster = 0;
constexpr std::size_t kNameOffset = 2;
constexpr std::size_t kNameLength = 4;

// 359999 seconds, the largest value that fits two BCD hour digits.
constexpr std::uint32_t kLongestPlayTime = 99 * 3600 + 59 * 60 + 59;

}  // namespace

std::uint32_t BcdPlayTime(std::uint32_t seconds) {
    seconds = std::min(seconds, kLongestPlayTime);
    // The six digits are tens of hours, hours, tens of minutes, minutes, tens of seconds and
    // seconds. For example, 3725 s gives 0,1,0,2,0,5, which becomes 0x010205, that is 01:02:05.
    const std::uint32_t digits[6] = {seconds / 36000,        (seconds % 36000) / 3600,
                                     (seconds % 3600) / 600, (seconds % 600) / 60,
                                     (seconds % 60) / 10,    seconds % 10};
    std::uint32_t bcd = 0;
    // Six nibbles fill 24 bits, so the top byte stays zero. The clamp above keeps the
    // tens-of-hours digit at 9 or below.
    for (std::uint32_t digit : digits) bcd = (bcd << 4) | digit;
    return bcd;
}

SongEntry::SongEntry(std::span<const std::uint8_t> bytes) {
    // A span shorter than 32 bytes leaves the remaining bytes zero; only the first 32 bytes of a
    // longer one are taken.
    std::copy_n(bytes.begin(), std::min(bytes.size(), kSize), bytes_.begin());
}

std::span<const std::uint8_t> SongEntry::ShortName() const {
    return std::span<const std::uint8_t>(bytes_).subspan(kShortName, 8);
}

std::span<const std::uint8_t> SongEntry::Extension() const {
    return std::span<const std::uint8_t>(bytes_).subspan(kExtensionOffset, 3);
}

bool SongEntry::HasLongName() const { return bytes_[kLongNameMarkOffset] == kLongNameMark; }

LongNameRef SongEntry::LongName() const {
    return {LoadLe16(bytes_, kNameCluster), LoadLe16(bytes_, kNameOffset), LoadLe32(bytes_, kNameLength)};
}

void SongEntry::SetLongName(const LongNameRef& ref) {
    StoreLe16(bytes_, kNameCluster, ref.cluster);
    StoreLe16(bytes_, kNameOffset, ref.offset);
    StoreLe32(bytes_, kNameLength, ref.length);
    // Bytes 8 and 9 are cleared so no extension text remains beside the reference; byte 10 then
    // carries the mark that HasLongName tests.
    bytes_[kExtensionOffset] = 0;
    bytes_[kExtensionOffset + 1] = 0;
    bytes_[kLongNameMarkOffset] = kLongNameMark;
}

std::uint8_t SongEntry::UnitCode() const { return bytes_[kUnitCode]; }
void SongEntry::SetUnitCode(std::uint8_t code) { bytes_[kUnitCode] = code; }
std::uint8_t SongEntry::Marker() const { return bytes_[kMarkerOffset]; }

void SongEntry::MarkComplete() {
    bytes_[kMarkerOffset] = kSongComplete;
    // Both bytes are set together: the marker that MarkerOf reports and the 0x55 at byte 13.
    bytes_[kCompleteMark] = 0x55;
}

std::uint16_t SongEntry::UnitTime() const { return LoadLe16(bytes_, kUnitTime); }
void SongEntry::SetUnitTime(std::uint16_t bcd) { StoreLe16(bytes_, kUnitTime, bcd); }
std::uint32_t SongEntry::PlayTime() const { return LoadLe32(bytes_, kPlayTime); }
void SongEntry::SetPlayTime(std::uint32_t bcd) { StoreLe32(bytes_, kPlayTime, bcd); }
// Cluster numbers are stored as 16-bit little-endian fields at bytes 20-21 and 26-27.
ClusterNo SongEntry::LastCluster() const { return LoadLe16(bytes_, kLastCluster); }
void SongEntry::SetLastCluster(ClusterNo c) { StoreLe16(bytes_, kLastCluster, c); }
ClusterNo SongEntry::FirstCluster() const { return LoadLe16(bytes_, kFirstCluster); }
void SongEntry::SetFirstCluster(ClusterNo c) { StoreLe16(bytes_, kFirstCluster, c); }
// The size occupies the last four bytes, 28 to 31.
std::uint32_t SongEntry::Size() const { return LoadLe32(bytes_, kSizeField); }
void SongEntry::SetSize(std::uint32_t bytes) { StoreLe32(bytes_, kSizeField, bytes); }

}  // namespace zunova
