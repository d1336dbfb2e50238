#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "volume/cluster.h"

namespace zunova {

inline constexpr int kRecordEntryCount = 96;
inline constexpr std::size_t kRecordDirectoryBytes = 3072;

// Values of an entry's `valid` byte.
inline constexpr std::uint8_t kRecordHeader = 0xAA;
inline constexpr std::uint8_t kMessageValid = 0xFA;
inline constexpr std::uint8_t kMessageDeleted = 0x0A;
inline constexpr std::uint8_t kRecordFree = 0xFF;

inline constexpr std::uint16_t kMessageSampleRate = 9000;  // Hz

// How the player stores a message's sound (byte 29 of the record header): the recording
// quality an initialisation asks for.
inline constexpr std::uint8_t kSoundMode8Bit = 0;        // one unsigned 8-bit sample per byte
inline constexpr std::uint8_t kSoundModeDifferences = 1; // 512-byte blocks of 4-bit differences

// One 32-byte entry of the record directory; entry 0 (the header) shares the layout.
class RecordEntry {
public:
    static constexpr std::size_t kSize = 32;
    static constexpr std::size_t kUnitCodeOffset = 11;
    static constexpr std::size_t kValidOffset = 12;
    static constexpr std::size_t kMarkOffset = 13;
    static constexpr std::size_t kClusterTimeOffset = 14;
    static constexpr std::size_t kTotalTimeOffset = 16;
    static constexpr std::size_t kEndClusterOffset = 20;
    static constexpr std::size_t kStartClusterOffset = 26;
    static constexpr int kPlayerParameterA = 28;
    static constexpr int kSoundModeOffset = 29;
    static constexpr int kPlayerParameterB = 30;
    static constexpr int kQualityOffset = 31;

    std::span<const std::uint8_t> Bytes() const { return bytes_; }
    std::span<std::uint8_t> Bytes() { return bytes_; }

    std::uint8_t UnitCode() const { return bytes_[kUnitCodeOffset]; }
    void SetUnitCode(std::uint8_t code) { bytes_[kUnitCodeOffset] = code; }
    std::uint8_t Valid() const { return bytes_[kValidOffset]; }
    void SetValid(std::uint8_t value) { bytes_[kValidOffset] = value; }
    std::uint8_t Mark() const { return bytes_[kMarkOffset]; }
    void SetMark(std::uint8_t value) { bytes_[kMarkOffset] = value; }
    std::uint16_t ClusterTime() const;  // BCD milliseconds per unit
    void SetClusterTime(std::uint16_t bcd);
    std::uint32_t TotalTime() const;
    ClusterNo EndCluster() const;
    void SetEndCluster(ClusterNo c);
    ClusterNo StartCluster() const;
    void SetStartCluster(ClusterNo c);
    // Header bytes 28 to 31: player parameter, sound mode, player parameter, quality.
    std::uint8_t HeaderByte(int offset) const { return bytes_.at(static_cast<std::size_t>(offset)); }
    void SetHeaderByte(int offset, std::uint8_t value) { bytes_.at(static_cast<std::size_t>(offset)) = value; }

private:
    std::array<std::uint8_t, kSize> bytes_{};
};

// The working record through which one message is read, walked and deleted.
struct MessageInfo {
    std::uint8_t index = 0;  // set by the caller
    std::uint8_t valid = 0;
    std::uint8_t UnitCode = 0;
    std::uint16_t cluster_time = 0;
    std::uint32_t total_time = 0;
    ClusterNo cluster = kNoCluster;  // current cluster of the walk; kNoCluster past the last
    std::uint32_t cluster_size = 0;  // bytes; set by the caller
    ClusterNo start_cluster = 0;
    ClusterNo end_cluster = 0;
    std::uint8_t soundMode = 0;
    std::array<std::uint8_t, 3> headerBytes{};  // header bytes 28, 31 and 30
    std::uint16_t sampleRate = kMessageSampleRate;
    std::uint32_t buf_length = 0;  // bytes one cluster gives after decoding
    std::uint32_t total = 0;       // bytes the message takes on the flash
    std::span<std::uint8_t> buffer;
    std::uint32_t clustersLeft = 0;  // clusters of the walk after `cluster`
};

// True when the ring from top down to songAreaEnd + 1 holds at least one cluster and lies
// above the player's cluster 2. It takes in the skip frame's cluster 3 only after a format
// that found both marked bad; nothing in the ring ever writes a cluster below 4.
bool IsRingSound(ClusterNo top, ClusterNo songAreaEnd);

// Clusters of a message from start down to (not including) end in the ring that runs from
// top down to songAreaEnd + 1; 0 when the message or the ring does not lie inside the
// song area (a damaged table), so that no walk leaves the ring.
std::uint32_t MessageClusterCount(ClusterNo start, ClusterNo end, ClusterNo top, ClusterNo songAreaEnd);

// What holds a ring cluster besides the messages: what tells a gap the player left between two
// messages (it deletes messages of its own accord) from damage.
enum class ClusterUse {
    Free,     // nothing: free or bad in the first table, and no song's chain or long name
    Linked,   // a chain of the first table runs through it, but no song or long name claims it
    Claimed,  // a song's chain or a long name
};
using ClusterUseOf = std::function<ClusterUse(ClusterNo)>;

// The player's directory of recorded messages (96 entries, entry 0 the header).
class RecordDirectory {
public:
    RecordDirectory();

    // Takes the first 3072 bytes of image and checks them; -1 when it is shorter, else 0.
    // Without use, two neighbouring messages that do not join make the directory not valid;
    // with it, they do only where GapsAreFree does not hold.
    int LoadRecords(std::span<const std::uint8_t> image, const ClusterUseOf& use = {});
    // Copies the 3072 bytes out; -1 when destination is shorter, else 0.
    int StoreRecords(std::span<std::uint8_t> destination) const;
    // A fresh directory: the header for quality q (0 high, 1 low) and one free slot.
    void InitRecords(std::uint8_t quality, std::uint32_t clusterBytes, ClusterNo topCluster);
    bool IsRecordValid() const;
    // Takes the 3072 bytes as LoadRecords does, forgotten messages and later headers taken
    // out, but checks nothing and prepares no free slot: the entries as the player left
    // them, for a repair to judge. -1 when image is shorter, else 0.
    int LoadUnchecked(std::span<const std::uint8_t> image);
    // A directory made of header, the given message entries from entry 1 on, and a free
    // slot after them that starts where the last one ends (at the ring's top when there is
    // none), as the player prepares it; error level 0. Entries beyond the table are left out.
    void Replace(const RecordEntry& header, std::span<const RecordEntry> messages);
    // 1 when the last load found two neighbouring messages that do not join other than by a
    // gap (GapsAreFree), else 0.
    std::int32_t ErrorLevel() const { return errorLevel_; }
    // True when every two neighbouring messages from entry 1 on that do not join lie apart
    // only by clusters that hold nothing: inside the ring, in no message's range, and free by
    // use (or, in a range the player forgot, linked still). Messages that overlap, or any
    // range outside the ring, are damage and never apart by a gap. True when all join.
    bool GapsAreFree(const ClusterUseOf& use) const;
    // True when the messages from entry 1 on join one another (the first may start below the
    // ring's top).
    bool MessagesJoin() const;

    // Fills info from entry info.index, ready to walk; -1 for an index beyond the table.
    int GetMessageInfo(MessageInfo& info) const;
    // Steps info.cluster to the next cluster of the message, or to kNoCluster.
    void NextMessageCluster(MessageInfo& info) const;
    // Takes entry i out: the later entries move down, entry 95 becomes all 0xFF.
    void RemoveEntry(int i);
    void SetEntryStart(int i, ClusterNo c);
    void SetEntryEnd(int i, ClusterNo c);
    // The lowest cluster boundary of the recorded messages; songs may use up to it.
    ClusterNo SongAreaLimit() const;
    // The header's end_cluster: the ring ends above it.
    ClusterNo SongAreaEnd() const { return entries_[0].EndCluster(); }
    void SetSongAreaEnd(ClusterNo c) { entries_[0].SetEndCluster(c); }
    ClusterNo RingTop() const { return entries_[0].StartCluster(); }

    // Start and end of each message the player had forgotten (valid 0x0A) that the last load
    // took out; their sound is in no message any more.
    const std::vector<std::pair<ClusterNo, ClusterNo>>& ForgottenRanges() const { return forgotten_; }

    int Count() const { return kRecordEntryCount; }
    const RecordEntry& Entry(int i) const { return entries_.at(static_cast<std::size_t>(i)); }
    // Write access for what the player itself records (tests and emulation of the player).
    RecordEntry& Entry(int i) { return entries_.at(static_cast<std::size_t>(i)); }

private:
    void RemoveStaleEntries();
    void CheckChain(const ClusterUseOf& use);
    // The number of valid messages from entry 1 on, up to the first entry that is none.
    int ConsecutiveMessages() const;

    std::array<RecordEntry, kRecordEntryCount> entries_;
    std::int32_t errorLevel_ = 0;
    std::vector<std::pair<ClusterNo, ClusterNo>> forgotten_;
};

}  // namespace zunova
