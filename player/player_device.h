#pragma once

#include "device/flash_port.h"
#include "device/port_flash.h"
#include "volume/volume.h"
#include "volume/volume_check.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zunova {

// The program's one handle on the attached player: the port driver, the selected memory as
// the volume reads it, and the volume read from that memory. Finding the player and choosing
// its memory are its own; everything on the volume is the Volume's, asked through it.
class PlayerDevice {
public:
    explicit PlayerDevice(PortIo& io) : port_(io), flash_(port_), volume_(flash_) {}
    PlayerDevice(const PlayerDevice&) = delete;
    PlayerDevice& operator=(const PlayerDevice&) = delete;

    FlashPort& Port() { return port_; }
    const FlashPort& Port() const { return port_; }
    Volume& LoadedVolume() { return volume_; }
    const Volume& LoadedVolume() const { return volume_; }

    // Where update journals each write-back before it erases anything, and which LoadVolume
    // consults before writing; null (the default) journals nothing. Not owned.
    void SetJournal(WriteBackJournal* journal) { volume_.SetJournal(journal); }
    WriteBackJournal* Journal() const { return volume_.Journal(); }

    // Chooses the memory every later operation addresses. No port traffic.
    void SelectMemory(MemorySelect memory) { port_.SelectMemory(memory); }
    MemorySelect Selection() const { return port_.Selection(); }

    // How Detect reads each memory: Load is LoadVolume (abandoned songs removed, message
    // chains rebuilt and written back); ReadOnly is ReadVolume, which writes nothing.
    enum class VolumeRead { Load, ReadOnly };

    // Which memories Detect reads: both, as the window shows both, or the selected one alone,
    // for a command that works on that memory and leaves the other's flash untouched.
    enum class DetectScope { BothMemories, SelectedMemory };

    // Finds the player, identifies both memories and reads them (or only the selected one),
    // the selected one last; returns DetectFlags (kNoPlayer when no port address answered),
    // with only the presence bit for a memory it did not read. Keeps the selection.
    DetectFlags Detect(VolumeRead read = VolumeRead::Load, DetectScope scope = DetectScope::BothMemories);
    // True when the player still answers at the port address of the last probe;
    // DeviceVersion becomes 0xFF when it does not.
    bool IsConnected() { return flash_.IsConnected(); }

    int ReadChecked(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer) {
        return volume_.ReadChecked(address, length, buffer);
    }
    void WriteAt(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) {
        volume_.WriteAt(address, length, data);
    }
    std::uint32_t ReadPieceBytes() const { return volume_.ReadPieceBytes(); }
    void SetReadPieceBytes(std::uint32_t bytes) { volume_.SetReadPieceBytes(bytes); }

    // --- The loaded volume (see Volume) ----------------------------------------------------

    const VolumeGeometry& Geometry() const { return volume_.Geometry(); }
    FatTable& ForwardFat() { return volume_.ForwardFat(); }
    const FatTable& ForwardFat() const { return volume_.ForwardFat(); }
    FatTable& BackwardFat() { return volume_.BackwardFat(); }
    const FatTable& BackwardFat() const { return volume_.BackwardFat(); }
    RootDirectory& SongDirectory() { return volume_.SongDirectory(); }
    const RootDirectory& SongDirectory() const { return volume_.SongDirectory(); }
    RecordDirectory& Records() { return volume_.Records(); }
    const RecordDirectory& Records() const { return volume_.Records(); }
    const PartitionSector& Partition() const { return volume_.Partition(); }
    const BootParameters& Boot() const { return volume_.Boot(); }
    const VolumeMapBlock& VolumeMap() const { return volume_.VolumeMap(); }
    const PlayerMapBlock& PlayerMap() const { return volume_.PlayerMap(); }

    void ComputeGeometry() { volume_.ComputeGeometry(); }
    bool IsVolumeValid() { return volume_.IsVolumeValid(); }
    std::uint32_t ClusterAddress(ClusterNo c) const { return volume_.ClusterAddress(c); }

    int LoadVolume() { return volume_.Load(); }
    int ReadVolume() { return volume_.Read(); }
    int ReadVolumeAsStored() { return volume_.ReadAsStored(); }
    int update(const std::uint8_t* playList, std::uint32_t length) { return volume_.update(playList, length); }
    void EraseAfterWriteBack(std::vector<ClusterNo> clusters) { volume_.EraseAfterWriteBack(std::move(clusters)); }
    bool JournalPending() const { return volume_.JournalPending(); }
    bool WriteBackFault() const { return volume_.WriteBackFault(); }

    std::uint32_t ReadCluster(ClusterNo c, std::uint8_t* buffer) { return volume_.ReadCluster(c, buffer); }
    void WriteCluster(ClusterNo c, const std::uint8_t* buffer) { volume_.WriteCluster(c, buffer); }
    void MoveCluster(ClusterNo from, ClusterNo to, std::uint8_t* buffer) { volume_.MoveCluster(from, to, buffer); }

    ClusterNo AllocateCluster() { return volume_.AllocateCluster(); }
    void ReleaseCluster(ClusterNo c) { volume_.ReleaseCluster(c); }
    void FreeCluster(ClusterNo c) { volume_.FreeCluster(c); }
    bool IsBadCluster(ClusterNo c) const { return volume_.IsBadCluster(c); }
    void LinkBackward(ClusterNo first) { volume_.LinkBackward(first); }
    std::uint32_t FreeSongBytes() const { return volume_.FreeSongBytes(); }
    ClusterNo SongAreaTop() const { return volume_.SongAreaTop(); }

    ClusterNo WriteChain(ClusterNo c, const std::uint8_t* data, std::uint32_t length) {
        return volume_.WriteChain(c, data, length);
    }
    ClusterNo WriteSongData(int index, const std::uint8_t* data, std::uint32_t length) {
        return volume_.WriteSongData(index, data, length);
    }
    std::optional<std::vector<ClusterNo>> SeparateSongChain(int index) const { return volume_.SeparateSongChain(index); }
    ClusterNo DeleteSong(int index) { return volume_.DeleteSong(index); }
    int EraseAndDeleteSong(int index) { return volume_.EraseAndDeleteSong(index); }
    int AddSong(const SongEntry& entry, int bitrateKbps) { return volume_.AddSong(entry, bitrateKbps); }

    // Identifies the chips again, then Volume::Initialize on the selected memory.
    int InitializeVolume(std::uint8_t quality);
    void BuildBadClusterList() { volume_.BuildBadClusterList(); }

    // --- Messages -----------------------------------------------------------------------

    int ErrorLevel() const { return volume_.ErrorLevel(); }
    void GetMessageInfo(MessageInfo& info) { volume_.GetMessageInfo(info); }
    void RebuildRecordChains() { volume_.RebuildRecordChains(); }
    void SetMessageRange(int index, ClusterNo start, ClusterNo end) { volume_.SetMessageRange(index, start, end); }
    void DeleteMessage(MessageInfo& info) { volume_.DeleteMessage(info); }
    int EraseUnheldClusters(std::span<const ClusterNo> candidates) { return volume_.EraseUnheldClusters(candidates); }
    bool BeginMessageMoves(const RecordDirectory& after, std::span<const ClusterNo> clusters,
                           std::span<const ClusterNo> sources, std::span<const std::uint8_t> data) {
        return volume_.BeginMessageMoves(after, clusters, sources, data);
    }
    void FinishMessageMoves(const RecordDirectory& after) { volume_.FinishMessageMoves(after); }
    bool CompleteMessageMoves() { return volume_.CompleteMessageMoves(); }

    // --- System area --------------------------------------------------------------------

    int UploadConfiguration(const std::uint8_t* data, std::uint32_t size) {
        return volume_.UploadConfiguration(data, size);
    }
    int WriteSkipFrame(const std::uint8_t* data, std::uint32_t length) { return volume_.WriteSkipFrame(data, length); }

private:
    // Reads the selected memory's volume; returns the validity bits it earns, placed for memory.
    DetectFlags LoadSelected(MemorySelect memory, VolumeRead read);

    FlashPort port_;
    PortFlash flash_;
    Volume volume_;
};

// CheckLoadedVolume on the volume the device holds.
std::vector<CheckFinding> CheckLoadedVolume(PlayerDevice& device);

}  // namespace zunova
