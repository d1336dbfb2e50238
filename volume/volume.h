#pragma once

#include "device/flash_memory.h"
#include "device/system_area.h"
#include "volume/boot_sector.h"
#include "volume/cluster.h"
#include "volume/fat_table.h"
#include "volume/geometry.h"
#include "volume/map_blocks.h"
#include "volume/record_directory.h"
#include "volume/root_directory.h"
#include "volume/song_entry.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace zunova {

class WriteBackJournal;
struct MessageMoveImage;
enum class MoveJournalState;

// Pieces ReadChecked reads in until a volume says how large its clusters are.
inline constexpr std::uint32_t kDefaultReadPieceBytes = 16384;

// ReadChecked refusals.
inline constexpr int kAddressBeyondMemory = -1;
inline constexpr int kLengthBeyondMemory = -2;
inline constexpr int kRangeBeyondMemory = -3;

// Load result bits, before a detection places them for the memory.
inline constexpr int kLoadVolumeValid = 0x2;
inline constexpr int kLoadRecordsValid = 0x4;
// A write-back of this memory was cut and its journal on this computer completes it: the
// tables on the flash are not the volume, so neither of the bits above is given.
inline constexpr int kLoadJournalPending = 0x8;

// update's results when the flash did not keep the tables, and when nothing was written
// because the write-back could not be journaled or a cut one is still pending.
inline constexpr int kWriteBackNotKept = -1;
inline constexpr int kWriteBackNotJournaled = -2;

// The recording qualities Initialize takes: 0 high (kSoundMode8Bit) up to this, low.
inline constexpr std::uint8_t kLowestRecordingQuality = 1;

// Initialize refusals; the flash and the loaded volume are left as they were.
inline constexpr int kInitializeRefused = -1;   // quality above 1, or no memory answered
inline constexpr int kInitializeNoBuffer = -2;  // the work buffer could not be had
// A block below the data clusters failed its erase: the memory was erased as far as it goes,
// but without signatures, since its tables could not be kept.
inline constexpr int kInitializeSystemAreaWorn = -3;
inline constexpr const char* kSystemAreaWornText =
    "This memory cannot hold a song file system: a block of its system area (partition sector, "
    "boot sector, tables, directories) fails its erase.";

// The song file system of one memory: what was read from it (partition and boot sectors, both
// tables, song and record directories, map and mode blocks, geometry) and the operations on
// it. The song and record operations act on the loaded tables and reach the flash through
// update, except song data, erases and cluster moves. Only this type writes the tables.
class Volume {
public:
    explicit Volume(FlashMemory& flash) : flash_(flash) {}
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    FlashMemory& Flash() { return flash_; }
    const FlashMemory& Flash() const { return flash_; }

    // Where update journals each write-back before it erases anything, and which Load
    // consults before writing; null (the default) journals nothing. Not owned.
    void SetJournal(WriteBackJournal* journal) { journal_ = journal; }
    WriteBackJournal* Journal() const { return journal_; }

    // Reads length bytes at address into buffer, in pieces of ReadPieceBytes. 0 done;
    // kAddressBeyondMemory, kLengthBeyondMemory or kRangeBeyondMemory (tested in that order)
    // refuse and read nothing.
    int ReadChecked(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer);
    // Programs length bytes at address, which must be erased.
    void WriteAt(std::uint32_t address, std::uint32_t length, const std::uint8_t* data);

    // Bytes ReadChecked moves per read: the cluster size once a volume is loaded.
    std::uint32_t ReadPieceBytes() const { return readPieceBytes_; }
    void SetReadPieceBytes(std::uint32_t bytes) { readPieceBytes_ = bytes != 0 ? bytes : 1; }

    const VolumeGeometry& Geometry() const { return geometry_; }
    FatTable& ForwardFat() { return forward_; }
    const FatTable& ForwardFat() const { return forward_; }
    FatTable& BackwardFat() { return backward_; }
    const FatTable& BackwardFat() const { return backward_; }
    RootDirectory& SongDirectory() { return songs_; }
    const RootDirectory& SongDirectory() const { return songs_; }
    RecordDirectory& Records() { return records_; }
    const RecordDirectory& Records() const { return records_; }
    const PartitionSector& Partition() const { return partition_; }
    const BootParameters& Boot() const { return boot_; }
    const VolumeMapBlock& VolumeMap() const { return volumeMap_; }
    const PlayerMapBlock& PlayerMap() const { return playerMap_; }

    // Lays out the memory from its capacity and chips: geometry, sectors, map blocks
    // (bad-cluster list kept), fresh tables; ReadChecked then reads in clusters.
    void ComputeGeometry();
    // The layout ComputeGeometry gives the memory the flash has selected now, leaving the
    // loaded volume alone: a memory whose volume is not the loaded one can be addressed too.
    VolumeLayout SelectedMemoryLayout() const;
    // True when both sectors carry AA 55 and the memory has a size; remembered in the geometry.
    bool IsVolumeValid();
    // Byte address of cluster c.
    std::uint32_t ClusterAddress(ClusterNo c) const { return geometry_.ClusterAddress(c); }

    // Reads the memory's volume; kLoadVolumeValid | kLoadRecordsValid as earned, 0 when no
    // buffer could be had, kLoadJournalPending alone when a cut write-back's journal fits it
    // (then nothing is written). Abandoned songs at the head are deleted and erased, and a
    // valid record directory has its chains rebuilt; the tables are written back only when
    // that changed a byte of them.
    int Load();
    // The reading part of Load alone: same result and the same songs (abandoned ones at the
    // head dropped from the tables in memory), but nothing erased or written.
    int Read();
    // True when the last load found a cut write-back pending for this memory; update then
    // writes nothing until the memory is loaded again.
    bool JournalPending() const { return journalPending_; }
    // The tables and directories exactly as the flash holds them, abandoned songs included:
    // for a command that looks at the flash itself rather than at the songs.
    int ReadAsStored();
    // Writes tables and directories back in one rewrite; then, when playList is not null,
    // length bytes of it at the play list sector. 0; kWriteBackNotKept when a block failed
    // its erase or the bytes did not read back as written; kWriteBackNotJournaled, with
    // nothing written, when a journal is kept but this write-back could not be journaled or
    // a cut one is pending (WriteBackFault then stays set). A journaled write-back erases the
    // clusters given to EraseAfterWriteBack once the tables read back.
    int update(const std::uint8_t* playList, std::uint32_t length);
    // True once a write-back since the last load did not read back as written or was refused.
    bool WriteBackFault() const { return writeBackFault_; }
    // During update: the bytes of the blocks it rewrites as the flash holds them before it
    // erases them, when address and length are exactly those blocks; empty otherwise. They
    // come from what the load read and the write-back keeps, so the journal needs no read.
    std::span<const std::uint8_t> KnownBlocks(std::uint32_t address, std::size_t length) const {
        if (knownBlocks_.empty() || address != knownBlocksAddress_ || length != knownBlocks_.size()) return {};
        return knownBlocks_;
    }
    // The tables on the flash may have changed by other means than update: they are read
    // again before they are trusted.
    void ForgetKnownTables() { readRangeCurrent_ = false; }
    // Clusters the next update frees in the tables and erases after it, once the tables no
    // longer name them; listed in its journal, so that a cut between the two is completed.
    // Clusters taken again by then are left alone.
    void EraseAfterWriteBack(std::vector<ClusterNo> clusters) { eraseAfterWriteBack_ = std::move(clusters); }
    const std::vector<ClusterNo>& ClustersToEraseAfterWriteBack() const { return eraseAfterWriteBack_; }

    // Reads cluster c into buffer (clusterBytes); returns its address.
    std::uint32_t ReadCluster(ClusterNo c, std::uint8_t* buffer);
    // Writes clusterBytes at cluster c, keeping the rest of its erase blocks.
    void WriteCluster(ClusterNo c, const std::uint8_t* buffer);
    // Copies cluster from to cluster to through buffer (clusterBytes).
    void MoveCluster(ClusterNo from, ClusterNo to, std::uint8_t* buffer);
    // Erases cluster c; a cluster outside the chains (0 and 1 would be the blocks of the
    // tables) is left alone. Free clusters are kept erased, as the player records into them
    // and song data is programmed into them without an erase.
    void EraseCluster(ClusterNo c);
    // Reads the record directory's kRecordDirectoryBytes as the flash holds them, whatever
    // the loaded directory says.
    void ReadStoredRecordDirectory(std::span<std::uint8_t, kRecordDirectoryBytes> image);

    // Takes the lowest free cluster of the song area and end-marks it in both tables;
    // kNoCluster when none is free.
    ClusterNo AllocateCluster();
    // Frees a song-area cluster in both tables and erases it; other clusters are left alone.
    void ReleaseCluster(ClusterNo c);
    // Frees a song-area cluster in both tables without erasing it; other clusters are left alone.
    void FreeCluster(ClusterNo c);
    bool IsBadCluster(ClusterNo c) const;
    // Writes the backward links of the forward chain from first.
    void LinkBackward(ClusterNo first);
    // Free song space in bytes (clusters 4 up to the song-area limit).
    std::uint32_t FreeSongBytes() const;
    // The highest cluster a song or name may take: the song-area limit when the record
    // directory is valid, else the last cluster.
    ClusterNo SongAreaTop() const;

    // Programs length bytes into the chain from c, a cluster at a time (the clusters must be
    // erased); returns the forward link of the last cluster written, kNoCluster when c is
    // not a song-area cluster.
    ClusterNo WriteChain(ClusterNo c, const std::uint8_t* data, std::uint32_t length);
    // WriteChain from the first cluster of song index.
    ClusterNo WriteSongData(int index, const std::uint8_t* data, std::uint32_t length);
    // Song index's clusters in chain order (within what its size needs) when no other song,
    // name or message claims any of them or its name cluster; nothing when the volume is too
    // damaged to tell what is the song's alone.
    std::optional<std::vector<ClusterNo>> SeparateSongChain(int index) const;
    // Frees song index's clusters in both tables (no erase) and removes its entry; returns
    // its first cluster, or kNoCluster when the volume is not valid, it has no data or its
    // clusters are not its alone (SeparateSongChain).
    ClusterNo DeleteSong(int index);
    // Erases song index's clusters, then DeleteSong; false, with nothing erased, in the cases
    // DeleteSong refuses.
    bool EraseAndDeleteSong(int index);
    // Appends entry, allocates its chain in the song area and stores its play information;
    // the new index, or -1 (volume not valid, directory full, not enough space).
    int AddSong(const SongEntry& entry, int bitrateKbps);

    // Formats the memory for recording quality (0 high, 1 low), marking the blocks that fail
    // their erase as bad clusters. 0 done, kInitializeRefused, kInitializeNoBuffer or
    // kInitializeSystemAreaWorn.
    int Initialize(std::uint8_t quality);
    // Fills PlayerMapBlock's list with the highest bad clusters of the forward table.
    void BuildBadClusterList();

    // 1 when the last load found messages that do not join, else 0.
    int ErrorLevel() const { return records_.ErrorLevel(); }
    // Fills info for entry info.index, with the cluster size and the 9000 Hz sample rate.
    void GetMessageInfo(MessageInfo& info);
    // Rewrites the ring's table entries from the record directory, then update(nullptr, 0).
    void RebuildRecordChains();
    // Sets an entry's start and end, then RebuildRecordChains.
    void SetMessageRange(int index, ClusterNo start, ClusterNo end);
    // Frees, erases and removes message info.index (an entry from 1 up); the caller flushes.
    void DeleteMessage(MessageInfo& info);
    // Erases the clusters of candidates that nothing holds now (UnheldRingClusters): what
    // a compaction vacated or a forgotten message left keeps no old sound for the player to
    // record over. Returns the number of clusters erased.
    int EraseUnheldClusters(std::span<const ClusterNo> candidates);
    // One step of a compaction of the messages, in three parts. Begin journals it (when
    // a journal is kept) before anything is written: the directory it leaves, the clusters it
    // writes with their sources and bytes, every source read already; false when a journal is
    // kept but this one could not be written (or a cut write-back is pending): the caller then
    // writes nothing of the step. The caller
    // then writes each cluster with WriteCluster. Finish gives the directory its new entries,
    // rebuilds the chains and flushes, erases the clusters the messages left, and drops the
    // journal. A compaction takes one step per message (or per run of messages whose moves
    // reach into each other's sound), so the flash alone names every message's place between
    // steps.
    bool BeginMessageMoves(const RecordDirectory& after, std::span<const ClusterNo> clusters,
                           std::span<const ClusterNo> sources, std::span<const std::uint8_t> data);
    void FinishMessageMoves(const RecordDirectory& after);
    // Completes a step that a cut left unfinished, from its journal, when the flash shows
    // the cut of that very step (its directory entries as before or after it, the clusters it
    // covers as before, as after or erased); other journals stay untouched. True when it
    // wrote anything. Part of Load.
    bool CompleteMessageMoves();

    // Programs VolumeMapBlock, a fresh ModeTableBlock, PlayerMapBlock and the configuration
    // data at the address VolumeMapBlock names; the area must be erased. Returns 0.
    int UploadConfiguration(const std::uint8_t* data, std::uint32_t size);
    // Programs the skip frame (at most one cluster) into cluster 3, which must be erased. Returns 0.
    int WriteSkipFrame(const std::uint8_t* data, std::uint32_t length);

private:
    void LoadSystemRange(std::span<const std::uint8_t> range);
    void StoreSystemRange(std::span<std::uint8_t> image);
    // How abandoned songs leave: erased and freed for a write-back, or only from the tables
    // in memory for a command that only reads.
    enum class SongDrop { EraseClusters, InMemoryOnly };
    void DropAbandonedSongs(SongDrop drop);
    // True when the tables and directories in memory differ from the bytes the last Read took
    // from the flash, so that the load must write them back.
    bool SystemRangeChanged();
    // Fills knownBlocks_ for the blocks from start that update rewrites with range (the
    // new play list of listBytes at list) when the tables on the flash are known.
    void KnowBlocks(std::uint32_t start, std::span<const std::uint8_t> range, std::uint32_t list,
                    std::uint32_t listBytes);
    // True when bytes read back at address as given (and the chips stayed ready).
    bool ReadsBack(std::uint32_t address, std::span<const std::uint8_t> bytes);
    // The clusters of the messages the player had forgotten, which the last load dropped.
    std::vector<ClusterNo> ForgottenClusters() const;
    MoveJournalState CompareMoveJournalWithFlash(const MessageMoveImage& image);
    // False when a block of the system area failed its erase.
    bool MarkBadClusters();
    void WriteFreshVolume(std::uint8_t quality, std::span<std::uint8_t> buffer);

    FlashMemory& flash_;
    WriteBackJournal* journal_ = nullptr;
    std::vector<ClusterNo> heldBeforeMoves_;  // between BeginMessageMoves and FinishMessageMoves
    std::vector<ClusterNo> eraseAfterWriteBack_;
    bool journalPending_ = false;
    std::filesystem::path movesJournal_;      // the journal of the step in flight, when written
    std::uint32_t readPieceBytes_ = kDefaultReadPieceBytes;
    std::vector<std::uint8_t> readRange_;  // the system range as the flash holds it, while readRangeCurrent_
    bool readRangeCurrent_ = false;
    std::vector<std::uint8_t> knownBlocks_;  // the write-back's blocks as they are, during update
    std::uint32_t knownBlocksAddress_ = 0;
    bool writeBackFault_ = false;

    PartitionSector partition_;
    BootParameters boot_;
    FatTable forward_;   // forward links
    FatTable backward_;  // backward links
    RootDirectory songs_;
    RecordDirectory records_;
    VolumeMapBlock volumeMap_;
    PlayerMapBlock playerMap_;
    ModeTableBlock modeTable_;
    VolumeGeometry geometry_;
};

}  // namespace zunova
