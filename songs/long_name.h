#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zunova {

// File names up to this many characters are stored as 8.3 short names, even when they do not
// follow the 8.3 form; longer ones are kept whole in a name cluster.
inline constexpr std::size_t kLongestShortName = 12;
inline constexpr std::size_t kShortNameBytes = 8;
inline constexpr std::size_t kShortExtensionBytes = 3;

// Name cluster: a 16-bit free count at offset 0, then the names, each followed by a zero byte.
inline constexpr std::size_t kNameClusterFreeCountOffset = 0;
inline constexpr std::size_t kNameClusterFirstName = 2;

// The short name's stem of a file whose name has nothing before its last dot (".mp3").
inline constexpr std::string_view kStemForDotName = "_";

// Whether the name is kept whole as a long name: longer than 12 characters, whatever its first
// one (".a-much-longer-extension" too; ".mp3" is a short name).
bool IsLongName(std::string_view fileName);

// Bytes 0 to 10 of a song entry for a short name: up to 8 bytes before the last dot and up to 3
// after it, as typed, zero padded, each part cut short of a UTF-8 character it would split. A
// name without a dot has an empty extension; one with nothing before its last dot gets the stem
// kStemForDotName, so the entry never starts with zero.
std::array<std::uint8_t, kShortNameBytes + kShortExtensionBytes> ShortNameField(std::string_view fileName);

// The free count of a name cluster: its size minus the offset of its first unused byte.
std::uint16_t NameClusterFreeCount(std::span<const std::uint8_t> cluster);

// Whether a name of length characters fits behind the names already in the cluster (the free
// count must exceed length and be consistent with the cluster's size).
bool NameClusterHasRoom(std::span<const std::uint8_t> cluster, std::size_t length);

// Appends a name and its zero behind the cluster's names. Returns the name's offset, or -1 when
// it has no room (the cluster is unchanged).
int PlaceName(std::span<std::uint8_t> cluster, std::string_view name);

// Makes a fresh name cluster holding only this name: offset 2, free count size − length − 3;
// the bytes behind the name are left as they are. Returns 2, or -1 when the name cannot fit.
int StartNameCluster(std::span<std::uint8_t> cluster, std::string_view name);

// What the caller must do after a name was removed from a cluster.
struct NameRemoval {
    bool clusterEmpty = false;    // no name left: release the cluster (it was not compacted)
    std::uint32_t lowerAbove = 0; // other references to this cluster with a greater offset...
    std::uint32_t lowerBy = 0;    // ...move down by this many bytes
};

// Takes the name of length characters at offset out of the cluster: the free count grows by
// length + 1 and, unless that empties the cluster, the names behind it move down. Returns 0,
// or -1 when the name does not lie inside the cluster (nothing is changed then).
int RemoveName(std::span<std::uint8_t> cluster, std::uint32_t offset, std::uint32_t length,
               NameRemoval& removal);

// The name at offset: at most length characters, fewer when a zero byte or the end of the
// cluster comes first; empty when offset lies outside the cluster.
std::string ReadName(std::span<const std::uint8_t> cluster, std::uint32_t offset, std::uint32_t length);

}  // namespace zunova
