#include "volume/record_directory.h"

#include <algorithm>

#include "volume/byte_order.h"

namespace zunova {

namespace {

constexpr std::uint8_t kEntryMark = 0x55;
constexpr std::uint16_t kUnitTimeBcd = 0x0455;  // 455 ms per recording unit
constexpr ClusterNo kFreshSongAreaEnd = 4;
constexpr std::uint8_t kPlayerParameterAValue = 0x17;
constexpr std::uint8_t kPlayerParameterBValue = 0x05;

// Unit code of a recording quality on a cluster size: a cluster holds 2^k units of 4096
// bytes (high quality) or 2048 bytes (low quality).
struct QualityRow {
    std::uint8_t quality;
    std::uint32_t clusterBytes;
    std::uint8_t unitCode;
};

constexpr std::array<QualityRow, 6> kQualityRows{{
    {0, 4096, 0xF0},
    {0, 8192, 0x01},
    {0, 16384, 0x22},
    {1, 4096, 0x01},
    {1, 8192, 0x22},
    {1, 16384, 0x63},
}};

std::uint8_t QualityUnitCode(std::uint8_t quality, std::uint32_t clusterBytes) {
    // Any other cluster size is recorded as if it were 4096 bytes.
    std::uint8_t code = quality == 0 ? kQualityRows[0].unitCode : kQualityRows[3].unitCode;
    for (const QualityRow& row : kQualityRows)
        if (row.quality == quality && row.clusterBytes == clusterBytes) code = row.unitCode;
    return code;
}

}  // namespace

std::uint16_t RecordEntry::ClusterTime() const { return LoadLe16(bytes_, kClusterTimeOffset); }
void RecordEntry::SetClusterTime(std::uint16_t bcd) { StoreLe16(bytes_, kClusterTimeOffset, bcd); }
std::uint32_t RecordEntry::TotalTime() const { return LoadLe32(bytes_, kTotalTimeOffset); }
ClusterNo RecordEntry::EndCluster() const { return LoadLe16(bytes_, kEndClusterOffset); }
void RecordEntry::SetEndCluster(ClusterNo c) { StoreLe16(bytes_, kEndClusterOffset, c); }
ClusterNo RecordEntry::StartCluster() const { return LoadLe16(bytes_, kStartClusterOffset); }
void RecordEntry::SetStartCluster(ClusterNo c) { StoreLe16(bytes_, kStartClusterOffset, c); }

bool IsRingSound(ClusterNo top, ClusterNo songAreaEnd) {
    // With clusters 2 and 3 both bad a flush finds no used cluster below the ring and ends it
    // above cluster 2: the player steps over the bad cluster 3 as over any other.
    return songAreaEnd >= kPlayerCluster && top > songAreaEnd;
}

std::uint32_t MessageClusterCount(ClusterNo start, ClusterNo end, ClusterNo top, ClusterNo songAreaEnd) {
    // songAreaEnd itself is a valid end: songs filled the space up to the message.
    if (!IsRingSound(top, songAreaEnd)) return 0;
    if (start <= songAreaEnd || start > top || end < songAreaEnd || end > top) return 0;
    const std::uint32_t ring = top - songAreaEnd;
    if (start > end) return start - end;
    if (start == end) return ring;
    return ring - (end - start);
}

RecordDirectory::RecordDirectory() {
    for (RecordEntry& entry : entries_) std::ranges::fill(entry.Bytes(), kRecordFree);
}

int RecordDirectory::LoadUnchecked(std::span<const std::uint8_t> image) {
    if (image.size() < kRecordDirectoryBytes) return -1;
    errorLevel_ = 0;
    forgotten_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i)
        std::ranges::copy(image.subspan(i * RecordEntry::kSize, RecordEntry::kSize), entries_[i].Bytes().begin());
    RemoveStaleEntries();
    return 0;
}

void RecordDirectory::Replace(const RecordEntry& header, std::span<const RecordEntry> messages) {
    for (RecordEntry& entry : entries_) std::ranges::fill(entry.Bytes(), kRecordFree);
    entries_[0] = header;
    const std::size_t count = std::min(messages.size(), entries_.size() - 1);
    std::copy_n(messages.begin(), count, entries_.begin() + 1);
    if (count + 1 < entries_.size()) {
        RecordEntry& slot = entries_[count + 1];
        slot.SetUnitCode(header.UnitCode());
        slot.SetMark(kEntryMark);
        slot.SetClusterTime(kUnitTimeBcd);
        slot.SetStartCluster(count == 0 ? header.StartCluster() : messages[count - 1].EndCluster());
    }
    errorLevel_ = 0;
    forgotten_.clear();
}

int RecordDirectory::LoadRecords(std::span<const std::uint8_t> image, const ClusterUseOf& use) {
    if (LoadUnchecked(image) != 0) return -1;
    if (entries_[1].Valid() == kRecordFree) entries_[1].SetStartCluster(RingTop());
    CheckChain(use);
    return 0;
}

void RecordDirectory::RemoveStaleEntries() {
    // Each removal shifts an all-0xFF entry in at the end, so this ends after at most 96.
    for (int i = 0; i < kRecordEntryCount; ++i) {
        for (;;) {
            const std::uint8_t valid = entries_[static_cast<std::size_t>(i)].Valid();
            if (valid != kMessageDeleted && (i == 0 || valid != kRecordHeader)) break;
            const RecordEntry& entry = entries_[static_cast<std::size_t>(i)];
            if (valid == kRecordHeader) SetSongAreaEnd(entry.EndCluster());
            if (valid == kMessageDeleted) forgotten_.emplace_back(entry.StartCluster(), entry.EndCluster());
            RemoveEntry(i);
        }
    }
}

void RecordDirectory::CheckChain(const ClusterUseOf& use) {
    // The player leaves gaps where it forgets a message, and so does a compaction between two
    // of its steps: messages that lie apart only by clusters that hold nothing are its own state.
    const bool joined = MessagesJoin();
    if (!joined && !(use && GapsAreFree(use))) {
        int i = 2;
        while (i <= ConsecutiveMessages() && Entry(i).StartCluster() == Entry(i - 1).EndCluster()) ++i;
        errorLevel_ = 1;
        // A refused directory is never stored: the entry that fails is prepared as the free slot
        // after the messages that join would be, as a refused load has always left it.
        SetEntryStart(i, Entry(i - 1).EndCluster());
        return;
    }
    const int i = std::max(ConsecutiveMessages() + 1, 2);
    if (i < kRecordEntryCount) SetEntryStart(i, Entry(i - 1).EndCluster());
}

int RecordDirectory::ConsecutiveMessages() const {
    int m = 0;
    while (m + 1 < kRecordEntryCount && Entry(m + 1).Valid() == kMessageValid) ++m;
    return m;
}

bool RecordDirectory::MessagesJoin() const {
    const int m = ConsecutiveMessages();
    for (int i = 2; i <= m; ++i)
        if (Entry(i).StartCluster() != Entry(i - 1).EndCluster()) return false;
    return true;
}

namespace {

// The ring from top down to songAreaEnd + 1, one flag per cluster.
class RingMarks {
public:
    RingMarks(ClusterNo top, ClusterNo songAreaEnd) : top_(top), end_(songAreaEnd), marks_(top - songAreaEnd, false) {}

    // Marks the clusters from start down to (not including) end; false when the range does not
    // lie in the ring or, with exclusive, meets a cluster marked already.
    bool MarkRange(ClusterNo start, ClusterNo end, bool exclusive) {
        std::uint32_t count = MessageClusterCount(start, end, top_, end_);
        if (count == 0) return false;
        for (ClusterNo c = start; count > 0; --count, c = Next(c)) {
            if (exclusive && At(c)) return false;
            At(c) = true;
        }
        return true;
    }
    bool Marked(ClusterNo c) const { return marks_[c - end_ - 1u]; }
    ClusterNo Next(ClusterNo c) const { return c - 1u == end_ ? top_ : static_cast<ClusterNo>(c - 1u); }

private:
    std::vector<bool>::reference At(ClusterNo c) { return marks_[c - end_ - 1u]; }

    ClusterNo top_;
    ClusterNo end_;
    std::vector<bool> marks_;
};

}  // namespace

bool RecordDirectory::GapsAreFree(const ClusterUseOf& use) const {
    const ClusterNo top = RingTop();
    const ClusterNo bottom = SongAreaEnd();
    if (!IsRingSound(top, bottom)) return MessagesJoin();
    RingMarks held(top, bottom);
    for (int i = 1; i < kRecordEntryCount; ++i)
        if (Entry(i).Valid() == kMessageValid && !held.MarkRange(Entry(i).StartCluster(), Entry(i).EndCluster(), true))
            return false;
    // The player leaves the chain of a message it forgets in the tables; the next load clears it.
    RingMarks forgotten(top, bottom);
    for (const auto& [start, end] : forgotten_) forgotten.MarkRange(start, end, false);
    const int m = ConsecutiveMessages();
    for (int i = 2; i <= m; ++i) {
        const ClusterNo next = Entry(i).StartCluster();
        // A message that ends at the ring's lower end is followed by the ring's top.
        const ClusterNo from = Entry(i - 1).EndCluster() == bottom ? top : Entry(i - 1).EndCluster();
        if (next == from) continue;
        std::uint32_t count = MessageClusterCount(from, next, top, bottom);
        if (count == 0) return false;
        for (ClusterNo c = from; count > 0; --count, c = held.Next(c)) {
            const ClusterUse u = held.Marked(c) ? ClusterUse::Claimed : use(c);
            if (u == ClusterUse::Claimed || (u == ClusterUse::Linked && !forgotten.Marked(c))) return false;
        }
    }
    return true;
}

int RecordDirectory::StoreRecords(std::span<std::uint8_t> destination) const {
    if (destination.size() < kRecordDirectoryBytes) return -1;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        std::ranges::copy(entries_[i].Bytes(), destination.begin() + static_cast<std::ptrdiff_t>(i * RecordEntry::kSize));
    return 0;
}

void RecordDirectory::InitRecords(std::uint8_t quality, std::uint32_t clusterBytes, ClusterNo topCluster) {
    for (RecordEntry& entry : entries_) std::ranges::fill(entry.Bytes(), kRecordFree);
    const std::uint8_t unitCode = QualityUnitCode(quality, clusterBytes);
    for (RecordEntry* entry : {&entries_[0], &entries_[1]}) {
        entry->SetUnitCode(unitCode);
        entry->SetMark(kEntryMark);
        entry->SetClusterTime(kUnitTimeBcd);
        entry->SetStartCluster(topCluster);
    }
    RecordEntry& header = entries_[0];
    header.SetValid(kRecordHeader);
    header.SetEndCluster(kFreshSongAreaEnd);
    header.SetHeaderByte(RecordEntry::kPlayerParameterA, kPlayerParameterAValue);
    header.SetHeaderByte(RecordEntry::kSoundModeOffset, quality);
    header.SetHeaderByte(RecordEntry::kPlayerParameterB, kPlayerParameterBValue);
    header.SetHeaderByte(RecordEntry::kQualityOffset, quality);
}

bool RecordDirectory::IsRecordValid() const {
    return errorLevel_ == 0 && entries_[0].Valid() == kRecordHeader && entries_[0].Mark() == kEntryMark;
}

int RecordDirectory::GetMessageInfo(MessageInfo& info) const {
    if (info.index >= kRecordEntryCount) return -1;
    const RecordEntry& entry = Entry(info.index);
    const RecordEntry& header = entries_[0];
    info.valid = entry.Valid();
    info.UnitCode = entry.UnitCode();
    info.cluster_time = entry.ClusterTime();
    info.total_time = entry.TotalTime();
    info.start_cluster = entry.StartCluster();
    info.end_cluster = entry.EndCluster();
    info.soundMode = header.HeaderByte(RecordEntry::kSoundModeOffset);
    info.headerBytes = {header.HeaderByte(RecordEntry::kPlayerParameterA),
                        header.HeaderByte(RecordEntry::kQualityOffset),
                        header.HeaderByte(RecordEntry::kPlayerParameterB)};
    info.sampleRate = kMessageSampleRate;
    const std::uint32_t clusterSize = static_cast<std::uint16_t>(info.cluster_size);
    info.buf_length = info.soundMode == 1 ? 2 * clusterSize - clusterSize / 512 : clusterSize;
    const std::uint32_t count = MessageClusterCount(info.start_cluster, info.end_cluster, RingTop(), SongAreaEnd());
    info.total = info.valid == kMessageValid ? count * info.cluster_size : 0;
    info.cluster = count > 0 ? info.start_cluster : kNoCluster;
    info.clustersLeft = count > 0 ? count - 1 : 0;
    return 0;
}

void RecordDirectory::NextMessageCluster(MessageInfo& info) const {
    // The walk ends after the message's cluster count: its end test alone never fires for a
    // message that ends at songAreaEnd, which would wrap round the ring for ever.
    if (info.cluster == kNoCluster || info.clustersLeft == 0) {
        info.cluster = kNoCluster;
        return;
    }
    --info.clustersLeft;
    ClusterNo next = static_cast<ClusterNo>(info.cluster - 1);
    if (next == SongAreaEnd()) next = RingTop();
    const bool insideRing = next > SongAreaEnd() && next <= RingTop();
    info.cluster = insideRing ? next : kNoCluster;
}

void RecordDirectory::RemoveEntry(int i) {
    if (i < 0 || i >= kRecordEntryCount) return;
    std::move(entries_.begin() + i + 1, entries_.end(), entries_.begin() + i);
    std::ranges::fill(entries_.back().Bytes(), kRecordFree);
}

void RecordDirectory::SetEntryStart(int i, ClusterNo c) {
    if (i >= 0 && i < kRecordEntryCount) entries_[static_cast<std::size_t>(i)].SetStartCluster(c);
}

void RecordDirectory::SetEntryEnd(int i, ClusterNo c) {
    if (i >= 0 && i < kRecordEntryCount) entries_[static_cast<std::size_t>(i)].SetEndCluster(c);
}

ClusterNo RecordDirectory::SongAreaLimit() const {
    bool anyMessage = false;
    ClusterNo lowestEnd = 0;
    for (const RecordEntry& entry : entries_) {
        if (entry.Valid() != kMessageValid) continue;
        if (entry.EndCluster() >= entry.StartCluster()) return SongAreaEnd();
        // Joined messages end lower and lower, so this is the last one's end; where a gap that
        // runs round the ring's lower end parts them, an earlier one may lie lower still.
        lowestEnd = anyMessage ? std::min(lowestEnd, entry.EndCluster()) : entry.EndCluster();
        anyMessage = true;
    }
    return anyMessage ? lowestEnd : RingTop();
}

}  // namespace zunova
