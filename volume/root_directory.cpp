/*
 * Keeps the song directory as a vector of 32-byte SongEntry values, copies it in and out of a flat
 * directory image, and edits entries by index. Count() is the vector's size, so Reset must run
 * before Load or Store, which walk Count() entries at 32-byte strides. SongCount, Append and
 * Remove rely on the directory being compact: the first entry whose byte 0 is zero ends the songs.
 * Accessors guarded by IsSong need an index in range and a non-empty entry; the rest check only
 * the range.
 */
#include "volume/root_directory.h"

#include <algorithm>

namespace zunova {

void RootDirectory::Reset(std::uint32_t n) { entries_.assign(n, SongEntry{}); }

int RootDirectory::Load(std::span<const std::uint8_t> image) {
    // With no Reset, Count() is 0, so Load and Store succeed and copy nothing.
    if (image.size() < Count() * SongEntry::kSize) return -1;
    for (std::uint32_t i = 0; i < Count(); ++i)
        entries_[i] = SongEntry(image.subspan(i * SongEntry::kSize, SongEntry::kSize));
    return 0;
}

int RootDirectory::Store(std::span<std::uint8_t> image) const {
    if (image.size() < Count() * SongEntry::kSize) return -1;
    for (std::uint32_t i = 0; i < Count(); ++i)
        std::ranges::copy(entries_[i].Bytes(), image.begin() + i * SongEntry::kSize);
    return 0;
}

std::uint32_t RootDirectory::SongCount() const {
    const auto firstEmpty = std::ranges::find_if(entries_, [](const SongEntry& e) { return e.IsEmpty(); });
    // Example: songs in entries 0 and 1, entry 2 empty, gives 2; with no empty entry the result is
    // Count().
    return static_cast<std::uint32_t>(firstEmpty - entries_.begin());
}

int RootDirectory::Append(const SongEntry& entry) {
    const std::uint32_t i = SongCount();
    // SongCount equals Count() only when no entry is empty, so this is the full case.
    if (i >= Count()) return -1;
    entries_[i] = entry;
    return static_cast<int>(i);
}

int RootDirectory::Remove(std::uint32_t i) {
    if (!IsSong(i)) return -1;
    // Removing entry 5 of 128 moves entries 6 to 127 down to 5 to 126; clearing the last one keeps
    // the list compact.
    std::move(entries_.begin() + i + 1, entries_.end(), entries_.begin() + i);
    entries_.back().Clear();
    return 0;
}

std::int64_t RootDirectory::SizeOf(std::uint32_t i) const {
    return IsSong(i) ? static_cast<std::int64_t>(entries_[i].Size()) : -1;
}

ClusterNo RootDirectory::FirstClusterOf(std::uint32_t i) const {
    return IsSong(i) ? entries_[i].FirstCluster() : 0;
}

int RootDirectory::SetFirstCluster(std::uint32_t i, ClusterNo c) {
    if (!IsSong(i)) return -1;
    entries_[i].SetFirstCluster(c);
    return 0;
}

ClusterNo RootDirectory::LastClusterOf(std::uint32_t i) const {
    // Checks only the range, so an empty entry still yields whatever its field holds.
    return i < Count() ? entries_[i].LastCluster() : 0;
}

void RootDirectory::SetLastCluster(std::uint32_t i, ClusterNo c) {
    if (i < Count()) entries_[i].SetLastCluster(c);
}

void RootDirectory::SetPlayInformation(std::uint32_t i, std::uint16_t unitTime, std::uint32_t seconds,
                                       std::uint8_t unitCode) {
    if (i >= Count()) return;
    entries_[i].SetUnitTime(unitTime);
    // BcdPlayTime clamps the seconds to 99:59:59 before converting them.
    entries_[i].SetPlayTime(BcdPlayTime(seconds));
    entries_[i].SetUnitCode(unitCode);
}

void RootDirectory::MarkComplete(std::uint32_t i) {
    if (i < Count()) entries_[i].MarkComplete();
}

std::uint8_t RootDirectory::MarkerOf(std::uint32_t i) const { return i < Count() ? entries_[i].Marker() : 0; }

}  // namespace zunova
