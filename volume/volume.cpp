// Volume: between the flash and the loaded tables — geometry, load, write-back and
// whole-cluster access.
#include "volume/volume.h"

#include "device/flash_buffer.h"
#include "volume/cluster_owners.h"
#include "volume/message_chains.h"
#include "volume/write_back_journal.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace zunova {

VolumeLayout Volume::SelectedMemoryLayout() const {
    return ComputeVolumeLayout(flash_.MemoryBytes(), flash_.ChipSlots(), flash_.Selection(), flash_.DeviceVersion());
}

void Volume::ComputeGeometry() {
    const auto slots = flash_.ChipSlots();
    const VolumeLayout layout = SelectedMemoryLayout();
    partition_ = layout.partition;
    boot_ = layout.boot;
    geometry_ = layout.geometry;
    volumeMap_ = layout.volumeMap;
    // The bad-cluster list is the initialisation's, uploaded after the detection that follows it.
    playerMap_.Fill(geometry_, layout.volumeMap.P2(), EraseBlockNibbles(slots, flash_.Selection()));
    forward_.Reset(geometry_.clusterCount, geometry_.fatBits, geometry_.clusterBytes);
    backward_.Reset(geometry_.clusterCount, geometry_.fatBits, geometry_.clusterBytes);
    SetReadPieceBytes(geometry_.clusterBytes);
    writeBackFault_ = false;
    eraseAfterWriteBack_.clear();  // freed in tables that are no longer the loaded ones
}

int Volume::ReadChecked(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer) {
    const std::uint64_t total = flash_.MemoryBytes();
    if (address > total) return kAddressBeyondMemory;
    if (length > total) return kLengthBeyondMemory;
    if (std::uint64_t{address} + length > total) return kRangeBeyondMemory;
    for (std::uint32_t done = 0; done < length;) {
        const std::uint32_t piece = std::min(readPieceBytes_, length - done);
        flash_.ReadRange(address + done, piece, buffer + done);
        done += piece;
    }
    return 0;
}

void Volume::WriteAt(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) {
    flash_.WriteRange(address, length, data);
}

bool Volume::IsVolumeValid() {
    geometry_.volumeValid = zunova::IsVolumeValid(partition_, boot_, geometry_.capacityBytes);
    return geometry_.volumeValid;
}

int Volume::Load() {
    int result = ReadAsStored();
    // Tables left by a cut write-back must not be written over the journal that completes
    // them: the flash stays as found until the user has been asked.
    if (journalPending_) return result;
    // A compaction cut short leaves messages half moved; its journal puts them in place.
    if ((result & kLoadVolumeValid) && CompleteMessageMoves()) result = ReadAsStored();
    if (result & kLoadVolumeValid) DropAbandonedSongs(SongDrop::EraseClusters);
    if (result & kLoadRecordsValid) {
        RebuildMessageChains(records_, forward_, backward_);
        // Before the flush that drops their entries: a cut here leaves them to the next load.
        EraseUnheldClusters(ForgottenClusters());
        // Tables that already read as they would be written stay as they are: rewriting them
        // would only wear the block and cost the port a full erase, program and read-back.
        if (SystemRangeChanged()) update(nullptr, 0);
    }
    return result;
}

bool Volume::SystemRangeChanged() {
    // Built as update builds it, so that equal bytes mean update would program these very bytes.
    std::vector<std::uint8_t> image(geometry_.SystemRangeBytes(), 0xFF);
    StoreSystemRange(image);
    return image != readRange_;
}

std::vector<ClusterNo> Volume::ForgottenClusters() const {
    std::vector<ClusterNo> clusters;
    for (const auto& [start, end] : records_.ForgottenRanges()) {
        const std::vector<ClusterNo> range = RangeClusters(records_, start, end, forward_.EntryCount());
        clusters.insert(clusters.end(), range.begin(), range.end());
    }
    return clusters;
}

int Volume::Read() {
    const int result = ReadAsStored();
    // The songs as a load leaves them, so that an index names the same song in a command that
    // only reads as in one that changes the volume.
    if (result & kLoadVolumeValid) DropAbandonedSongs(SongDrop::InMemoryOnly);
    return result;
}

int Volume::ReadAsStored() {
    ComputeGeometry();
    std::optional<std::vector<std::uint8_t>> obtained = ObtainBuffer(geometry_.SystemRangeBytes(), LargestMemoryBytes());
    if (!obtained) return 0;
    std::vector<std::uint8_t>& range = *obtained;
    std::array<std::uint8_t, kSectorBytes> sector{};
    flash_.ReadRange(0, kSectorBytes, sector.data());
    partition_.Read(sector);
    sector.fill(0);
    flash_.ReadRange(geometry_.bootAddress, kSectorBytes, sector.data());
    boot_.Read(sector);
    // Tables, song directory and record directory lie end to end: one read takes them all.
    flash_.ReadRange(geometry_.fat1Address, static_cast<std::uint32_t>(range.size()), range.data());
    LoadSystemRange(range);
    readRange_ = std::move(range);
    readRangeCurrent_ = true;
    const int found = (IsVolumeValid() ? kLoadVolumeValid : 0) | (records_.IsRecordValid() ? kLoadRecordsValid : 0);
    // Half-written tables may still carry both signatures; they are not the volume.
    journalPending_ = journal_ != nullptr && journal_->FindUnfinished(*this).has_value();
    return journalPending_ ? kLoadJournalPending : found;
}

void Volume::LoadSystemRange(std::span<const std::uint8_t> range) {
    const std::uint32_t fatBytes = geometry_.FatBytes();
    const std::uint32_t rootOffset = geometry_.rootAddress - geometry_.fat1Address;
    forward_.Load(range.subspan(0, fatBytes));
    backward_.Load(range.subspan(geometry_.fat2Address - geometry_.fat1Address, fatBytes));
    songs_.Reset(geometry_.rootEntries / 2);
    songs_.Load(range.subspan(rootOffset));
    records_.LoadRecords(range.subspan(rootOffset + kSongDirectoryBytes), SongSideUse(forward_, songs_));
}

void Volume::DropAbandonedSongs(SongDrop drop) {
    // Their clusters are erased as they are freed: free clusters are programmed without an erase.
    const auto dropHead = [this, drop] {
        return drop == SongDrop::EraseClusters ? EraseAndDeleteSong(0) : DeleteSong(0) != kNoCluster;
    };
    while (songs_.MarkerOf(0) == kSongAbandoned && dropHead()) {
    }
}

int Volume::update(const std::uint8_t* playList, std::uint32_t length) {
    // The list is this write-back's alone, whatever becomes of it; the journal reads it below.
    const std::vector<ClusterNo> erase = std::exchange(eraseAfterWriteBack_, {});
    // Nothing reaches the flash that its journal could not put right after a cut.
    if (journalPending_) {
        writeBackFault_ = true;
        return kWriteBackNotJournaled;
    }
    // The play list has one sector; anything longer would run into the boot sector.
    const std::uint32_t listBytes = playList != nullptr ? std::min<std::uint32_t>(length, kSectorBytes) : 0;
    const std::uint32_t tables = geometry_.fat1Address;
    const std::uint32_t tablesEnd = tables + geometry_.SystemRangeBytes();
    // With a play list the write-back starts at its sector, which shares the tables' erase
    // block: one rewrite of that block instead of two.
    const std::uint32_t first = listBytes != 0 ? geometry_.playListAddress : tables;
    // Whole erase blocks: what the rewrite keeps of them is read once, here, and the journal
    // holds exactly the bytes that are programmed.
    const std::uint32_t headBlock = flash_.BlockBytesAt(first);
    const std::uint32_t tailBlock = tablesEnd > tables ? flash_.BlockBytesAt(tablesEnd - 1) : 0;
    const std::uint32_t start = headBlock != 0 ? first - first % headBlock : first;
    const std::uint32_t end = tailBlock != 0 ? tablesEnd + (tailBlock - tablesEnd % tailBlock) % tailBlock : tablesEnd;
    // What no table fills stays as erased.
    std::optional<std::vector<std::uint8_t>> obtained = ObtainBuffer(end - start, LargestMemoryBytes(), 0xFF);
    if (!obtained) {
        if (journal_ != nullptr) {
            writeBackFault_ = true;
            return kWriteBackNotJournaled;  // the play list's block is the tables' block
        }
        if (listBytes != 0) flash_.RewriteRange(geometry_.playListAddress, listBytes, playList);
        return 0;
    }
    std::vector<std::uint8_t>& range = *obtained;
    if (tablesEnd == tables) return 0;  // no volume laid out
    const auto keep = [&](std::uint32_t from, std::uint32_t to) {
        if (to > from) flash_.ReadRange(from, to - from, range.data() + (from - start));
    };
    keep(start, first);
    std::copy(playList, playList + listBytes, range.begin() + (first - start));
    keep(first + listBytes, tables);  // the rest of the play list sector and the boot sector
    StoreSystemRange(std::span(range).subspan(tables - start, tablesEnd - tables));
    keep(tablesEnd, end);
    KnowBlocks(start, range, first, listBytes);
    eraseAfterWriteBack_ = erase;
    const bool journaled = journal_ != nullptr && journal_->BeginWriteBack(*this, start, range) == 0;
    eraseAfterWriteBack_.clear();
    knownBlocks_ = {};
    // From here the tables on the flash are this write-back's, or unknown if it fails.
    readRangeCurrent_ = false;
    if (journal_ != nullptr && !journaled) {
        writeBackFault_ = true;
        return kWriteBackNotJournaled;
    }
    const std::uint8_t status = flash_.RewriteRange(start, static_cast<std::uint32_t>(range.size()), range.data());
    // A worn block that fails its erase takes the new tables ANDed into the old ones; only a
    // write-back that reads back whole is finished, else its journal stays pending.
    if ((status & 0x01) != 0 || !ReadsBack(start, range)) {
        writeBackFault_ = true;
        return kWriteBackNotKept;
    }
    // Free clusters are programmed without an erase; one taken again meanwhile has been
    // written by its new owner and is left alone.
    for (const ClusterNo c : erase)
        if (forward_.Get(c) == 0) EraseCluster(c);
    if (journaled) journal_->EndWriteBack(*this);
    // Read back whole: the flash now holds exactly these tables.
    const auto tablesAt = range.begin() + (tables - start);
    readRange_.assign(tablesAt, tablesAt + (tablesEnd - tables));
    readRangeCurrent_ = true;
    return 0;
}

void Volume::KnowBlocks(std::uint32_t start, std::span<const std::uint8_t> range, std::uint32_t list,
                        std::uint32_t listBytes) {
    const std::uint32_t tables = geometry_.fat1Address;
    if (!readRangeCurrent_ || readRange_.size() != geometry_.SystemRangeBytes() || tables < start ||
        tables - start + readRange_.size() > range.size())
        return;
    // Around the tables, range holds what the rewrite keeps, read just now; the tables are
    // as the last read or verified write-back left them; the play list's part is read.
    knownBlocks_.assign(range.begin(), range.end());
    std::ranges::copy(readRange_, knownBlocks_.begin() + (tables - start));
    if (listBytes != 0) flash_.ReadRange(list, listBytes, knownBlocks_.data() + (list - start));
    knownBlocksAddress_ = start;
}

bool Volume::ReadsBack(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> piece(std::min<std::size_t>(bytes.size(), readPieceBytes_));
    for (std::size_t done = 0; done < bytes.size(); done += piece.size()) {
        const std::size_t n = std::min(piece.size(), bytes.size() - done);
        flash_.ReadRange(address + static_cast<std::uint32_t>(done), static_cast<std::uint32_t>(n), piece.data());
        if (flash_.ReadyFault() || !std::equal(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n),
                                              bytes.begin() + static_cast<std::ptrdiff_t>(done)))
            return false;
    }
    return true;
}

void Volume::StoreSystemRange(std::span<std::uint8_t> image) {
    const std::uint32_t rootOffset = geometry_.rootAddress - geometry_.fat1Address;
    const std::uint32_t recordOffset = rootOffset + kSongDirectoryBytes;
    forward_.Store(image.subspan(0, geometry_.FatBytes()));
    backward_.Store(image.subspan(geometry_.fat2Address - geometry_.fat1Address, geometry_.FatBytes()));
    songs_.Store(image.subspan(rootOffset));
    if (records_.IsRecordValid()) {
        records_.SetSongAreaEnd(NewSongAreaEnd(records_, forward_));
        records_.StoreRecords(image.subspan(recordOffset));
    } else {
        // A record directory this program cannot vouch for stays on the flash as it is.
        ReadStoredRecordDirectory(image.subspan(recordOffset).first<kRecordDirectoryBytes>());
    }
}

std::uint32_t Volume::ReadCluster(ClusterNo c, std::uint8_t* buffer) {
    const std::uint32_t address = ClusterAddress(c);
    ReadChecked(address, geometry_.clusterBytes, buffer);
    return address;
}

void Volume::WriteCluster(ClusterNo c, const std::uint8_t* buffer) {
    // Below cluster 4 lie the root area, the player's cluster and the skip frame: no song,
    // name or message is ever written there.
    if (!forward_.IsChainCluster(c)) return;
    flash_.RewriteRange(ClusterAddress(c), geometry_.clusterBytes, buffer);
}

void Volume::MoveCluster(ClusterNo from, ClusterNo to, std::uint8_t* buffer) {
    ReadCluster(from, buffer);
    WriteCluster(to, buffer);
}

void Volume::EraseCluster(ClusterNo c) {
    if (!forward_.IsChainCluster(c)) return;
    flash_.EraseRange(ClusterAddress(c), geometry_.clusterBytes);
}

void Volume::ReadStoredRecordDirectory(std::span<std::uint8_t, kRecordDirectoryBytes> image) {
    flash_.ReadRange(geometry_.recordDirectoryAddress, kRecordDirectoryBytes, image.data());
}

}  // namespace zunova
