/*
 * Stores song file names, short ones as an 11-byte 8.3 field and long ones packed into name
 * clusters. A cluster holds a 16-bit free count at offset 0, then zero-terminated names from
 * offset 2. The count equals size minus the end of the last name, so the next name goes at size −
 * free. StartNameCluster writes the first name and count, PlaceName appends, RemoveName closes the
 * gap and tells callers how to shift their stored offsets, and ReadName reads a name back.
 */
#include "songs/long_name.h"

#include "songs/name_text.h"
#include "volume/byte_order.h"

#include <algorithm>

namespace zunova {

namespace {

// The name must fit at offset together with its zero. Every caller checks this room first.
void CopyName(std::span<std::uint8_t> cluster, std::size_t offset, std::string_view name) {
    std::transform(name.begin(), name.end(), cluster.begin() + static_cast<std::ptrdiff_t>(offset),
                   [](char c) { return static_cast<std::uint8_t>(c); });
    cluster[offset + name.size()] = 0;
}

}  // namespace

// This counts bytes, not characters. "abcdefgh.mp3" (12) is short, while "abcdefghi.mp3" (13) is
// long.
bool IsLongName(std::string_view fileName) { return fileName.size() > kLongestShortName; }

std::array<std::uint8_t, kShortNameBytes + kShortExtensionBytes> ShortNameField(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    // Without a dot the whole name is the stem. "a.b.c" splits into stem "a.b" and extension "c".
    std::string_view stem = fileName.substr(0, dot);
    // An entry whose first byte is zero reads as empty: the song would vanish and its chain
    // would be taken for free space. A name such as ".mp3" gets a stem of its own.
    if (stem.empty()) stem = kStemForDotName;
    const std::string_view extension = dot == std::string_view::npos ? std::string_view{} : fileName.substr(dot + 1);
    // The array starts zeroed, so parts shorter than their space are zero padded.
    std::array<std::uint8_t, kShortNameBytes + kShortExtensionBytes> field{};
    // A character cut in two would show as other characters, or as none.
    for (std::size_t i = 0; i < Utf8PrefixBytes(stem, kShortNameBytes); ++i)
        field[i] = static_cast<std::uint8_t>(stem[i]);
    for (std::size_t i = 0; i < Utf8PrefixBytes(extension, kShortExtensionBytes); ++i)
        field[kShortNameBytes + i] = static_cast<std::uint8_t>(extension[i]);
    return field;
}

std::uint16_t NameClusterFreeCount(std::span<const std::uint8_t> cluster) {
    // A cluster too small for its count reads as having no room.
    if (cluster.size() < kNameClusterFirstName) return 0;
    return LoadLe16(cluster, kNameClusterFreeCountOffset);
}

bool NameClusterHasRoom(std::span<const std::uint8_t> cluster, std::size_t length) {
    const std::size_t free = NameClusterFreeCount(cluster);
    // A free count above length leaves a byte for the zero. The second test keeps size − free at
    // or past offset 2. For example, in a 512-byte cluster with free 10, a 9-byte name goes at
    // 502, its zero lands at 511, and the count becomes 0.
    return free > length && free + kNameClusterFirstName <= cluster.size();
}

int PlaceName(std::span<std::uint8_t> cluster, std::string_view name) {
    if (!NameClusterHasRoom(cluster, name.size())) return -1;
    const std::size_t free = NameClusterFreeCount(cluster);
    const std::size_t offset = cluster.size() - free;
    CopyName(cluster, offset, name);
    StoreLe16(cluster, kNameClusterFreeCountOffset, static_cast<std::uint16_t>(free - name.size() - 1));
    return static_cast<int>(offset);
}

int StartNameCluster(std::span<std::uint8_t> cluster, std::string_view name) {
    const std::size_t used = kNameClusterFirstName + name.size() + 1;
    // This also refuses leftovers above 65535, which the 16-bit count cannot hold. For example, a
    // 4096-byte cluster with a 10-byte name uses 13 bytes and leaves 4083 free.
    if (used > cluster.size() || cluster.size() - used > 0xFFFF) return -1;
    CopyName(cluster, kNameClusterFirstName, name);
    StoreLe16(cluster, kNameClusterFreeCountOffset, static_cast<std::uint16_t>(cluster.size() - used));
    return static_cast<int>(kNameClusterFirstName);
}

int RemoveName(std::span<std::uint8_t> cluster, std::uint32_t offset, std::uint32_t length,
               NameRemoval& removal) {
    // The end is computed in 64 bits, so offset + length + 1 cannot wrap.
    const std::uint64_t end = std::uint64_t{offset} + length + 1;
    if (offset < kNameClusterFirstName || end > cluster.size()) return -1;
    const std::uint64_t free = NameClusterFreeCount(cluster) + std::uint64_t{length} + 1;
    StoreLe16(cluster, kNameClusterFreeCountOffset, static_cast<std::uint16_t>(std::min<std::uint64_t>(free, 0xFFFF)));
    removal.lowerAbove = offset;
    removal.lowerBy = length + 1;
    // For example, take a 512-byte cluster whose only name has 9 bytes. Its count goes from 499 to
    // 509, and 509 + 2 ≥ 512 marks the cluster empty.
    removal.clusterEmpty = free + kNameClusterFirstName >= cluster.size();
    // Everything behind the name moves down by length + 1. The last length + 1 bytes keep their
    // old contents, which now lie in free space.
    if (!removal.clusterEmpty)
        std::copy(cluster.begin() + static_cast<std::ptrdiff_t>(end), cluster.end(),
                  cluster.begin() + offset);
    return 0;
}

std::string ReadName(std::span<const std::uint8_t> cluster, std::uint32_t offset, std::uint32_t length) {
    if (offset >= cluster.size()) return {};
    const auto first = cluster.begin() + offset;
    const auto last = first + static_cast<std::ptrdiff_t>(std::min<std::size_t>(length, cluster.size() - offset));
    // Reading stops at a zero, at length bytes, or at the cluster's end, whichever comes first.
    return std::string(first, std::find(first, last, 0));
}

}  // namespace zunova
