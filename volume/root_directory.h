#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "volume/song_entry.h"

namespace zunova {

inline constexpr std::uint32_t kSongEntryCount = 128;

// The song directory: compact (no entry follows an empty one), in play order.
class RootDirectory {
public:
    virtual ~RootDirectory() = default;

    // n empty entries.
    void Reset(std::uint32_t n);
    // Copies Count() entries from, or to, a directory image; -1 when it is too short, else 0.
    int Load(std::span<const std::uint8_t> image);
    int Store(std::span<std::uint8_t> image) const;

    std::uint32_t Count() const { return static_cast<std::uint32_t>(entries_.size()); }
    // Songs before the first empty entry.
    std::uint32_t SongCount() const;
    SongEntry& Entry(std::uint32_t i) { return entries_.at(i); }
    const SongEntry& Entry(std::uint32_t i) const { return entries_.at(i); }

    // Copies entry into the first empty slot; its index, or -1 when the directory is full.
    int Append(const SongEntry& entry);
    // Takes entry i out, moving the later ones down; -1 beyond the count or when empty, else 0.
    int Remove(std::uint32_t i);
    // The size field; -1 beyond the count or for an empty entry.
    std::int64_t SizeOf(std::uint32_t i) const;
    // The first cluster; 0 beyond the count or for an empty entry.
    ClusterNo FirstClusterOf(std::uint32_t i) const;
    // -1 beyond the count or for an empty entry, else 0.
    int SetFirstCluster(std::uint32_t i, ClusterNo c);
    // The last-cluster field; 0 beyond the count.
    ClusterNo LastClusterOf(std::uint32_t i) const;
    void SetLastCluster(std::uint32_t i, ClusterNo c);
    // Stores the unit time (BCD), the play time of seconds in BCD and the UnitCode.
    void SetPlayInformation(std::uint32_t i, std::uint16_t unitTime, std::uint32_t seconds,
                            std::uint8_t unitCode);
    void MarkComplete(std::uint32_t i);
    // Byte 12 of the entry; 0 beyond the count.
    std::uint8_t MarkerOf(std::uint32_t i) const;

private:
    bool IsSong(std::uint32_t i) const { return i < Count() && !entries_[i].IsEmpty(); }

    std::vector<SongEntry> entries_;
};

}  // namespace zunova
