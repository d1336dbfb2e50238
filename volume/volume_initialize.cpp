// Volume: formatting the memory and writing its system area.
#include "volume/volume.h"

#include "device/flash_buffer.h"

#include <algorithm>
#include <array>
#include <vector>

namespace zunova {

int Volume::Initialize(std::uint8_t quality) {
    if (quality > kLowestRecordingQuality || flash_.MemoryBytes() == 0) return kInitializeRefused;
    ForgetKnownTables();
    // The buffer is had before anything is erased, so that a memory that cannot be
    // formatted keeps its volume.
    const VolumeLayout layout =
        ComputeVolumeLayout(flash_.MemoryBytes(), flash_.ChipSlots(), flash_.Selection(), flash_.DeviceVersion());
    const VolumeGeometry& g = layout.geometry;
    std::optional<std::vector<std::uint8_t>> buffer = ObtainBuffer(
        std::max({g.clusterBytes, g.RootAreaBytes(), g.FatBytes(), std::uint32_t{kSectorBytes}}), flash_.MemoryBytes());
    if (!buffer) return kInitializeNoBuffer;
    ComputeGeometry();
    if (!MarkBadClusters()) return kInitializeSystemAreaWorn;
    WriteFreshVolume(quality, *buffer);
    BuildBadClusterList();
    return 0;
}

bool Volume::MarkBadClusters() {
    // Below the data there is no bad-cluster mark to keep a worn block out of use.
    const bool systemAreaErased = (flash_.EraseRange(0, ClusterAddress(kPlayerCluster)) & 0x01) == 0;
    for (std::uint32_t c = kPlayerCluster; c < geometry_.clusterCount; ++c) {
        const std::uint32_t address = ClusterAddress(static_cast<ClusterNo>(c));
        if (std::uint64_t{address} + geometry_.clusterBytes > geometry_.capacityBytes) break;
        if ((flash_.EraseRange(address, geometry_.clusterBytes) & 0x01) == 0) continue;
        if (!forward_.IsBad(c)) forward_.Set(c, forward_.BadMark());
        if (!backward_.IsBad(c)) backward_.Set(c, backward_.BadMark());
    }
    return systemAreaErased;
}

void Volume::WriteFreshVolume(std::uint8_t quality, std::span<std::uint8_t> buffer) {
    std::ranges::fill(buffer, 0);
    flash_.WriteRange(ClusterAddress(kPlayerCluster), geometry_.clusterBytes, buffer.data());
    for (const auto& [table, address] : {std::pair{&forward_, geometry_.fat1Address},
                                         std::pair{&backward_, geometry_.fat2Address}}) {
        std::ranges::fill(buffer, 0);
        table->Store(buffer);
        flash_.WriteRange(address, geometry_.FatBytes(), buffer.data());
    }
    std::ranges::fill(buffer, 0);
    songs_.Reset(geometry_.rootEntries / 2);
    songs_.Store(buffer);
    records_.InitRecords(quality, geometry_.clusterBytes, static_cast<ClusterNo>(geometry_.clusterCount - 1));
    records_.StoreRecords(buffer.subspan(kSongDirectoryBytes));
    flash_.WriteRange(geometry_.rootAddress, geometry_.RootAreaBytes(), buffer.data());
    // The signatures last: a format cut short must read as not initialised, not as a volume
    // whose erased directory lists 128 songs of nothing.
    std::ranges::fill(buffer, 0);
    partition_.Write(buffer);
    flash_.WriteRange(0, geometry_.bytesPerSector, buffer.data());
    boot_.Write(buffer);
    flash_.WriteRange(geometry_.bootAddress, geometry_.bytesPerSector, buffer.data());
}

void Volume::BuildBadClusterList() { zunova::BuildBadClusterList(forward_, playerMap_); }

int Volume::UploadConfiguration(const std::uint8_t* data, std::uint32_t size) {
    flash_.WriteRange(kVolumeMapBlockAddress, VolumeMapBlock::kSize, volumeMap_.Bytes().data());
    modeTable_ = ModeTableBlock();
    flash_.WriteRange(kModeTableBlockAddress, ModeTableBlock::kSize, modeTable_.Bytes().data());
    flash_.WriteRange(kPlayerMapBlockAddress, PlayerMapBlock::kSize, playerMap_.Bytes().data());
    if (data != nullptr) flash_.WriteRange(volumeMap_.ConfigurationAddress(), size, data);
    return 0;
}

int Volume::WriteSkipFrame(const std::uint8_t* data, std::uint32_t length) {
    // More than one cluster would run into the first song cluster.
    flash_.WriteRange(ClusterAddress(kSkipFrameCluster), std::min(length, geometry_.clusterBytes), data);
    return 0;
}

}  // namespace zunova
