#include "player/player_initialize.h"

#include "device/configuration_data.h"
#include "player/player_detection.h"
#include "device/system_area.h"

namespace zunova {

namespace {

InitializeOutcome FormatOutcome(int formatted) {
    switch (formatted) {
    case 0:
        return InitializeOutcome::kDone;
    case kInitializeNoBuffer:
        return InitializeOutcome::kNoBuffer;
    case kInitializeSystemAreaWorn:
        return InitializeOutcome::kSystemAreaWorn;
    default:
        return InitializeOutcome::kRefused;
    }
}

// Writes the configuration and the skip frame over the freshly loaded volume.
InitializeOutcome UploadSystemArea(PlayerDevice& device) {
    LoadConfiguration(device);
    if (CreateSkipFrame(device) != 0) return InitializeOutcome::kNoSkipFrame;
    return InitializeOutcome::kDone;
}

}  // namespace

int LoadConfiguration(PlayerDevice& device) {
    const std::span<const std::uint8_t> configuration = ConfigurationData();
    return device.LoadedVolume().UploadConfiguration(configuration.data(), static_cast<std::uint32_t>(configuration.size()));
}

int CreateSkipFrame(PlayerDevice& device) {
    const std::uint32_t clusterBytes = device.LoadedVolume().Geometry().clusterBytes;
    if (clusterBytes == 0) return kSkipFrameNoBuffer;
    const std::vector<std::uint8_t> frame = BuildSkipFrame(clusterBytes);
    return device.LoadedVolume().WriteSkipFrame(frame.data(), static_cast<std::uint32_t>(frame.size()));
}

InitializeResult InitializePlayerMemory(PlayerDevice& device, std::uint8_t quality) {
    InitializeResult result;
    result.outcome = FormatOutcome(device.InitializeVolume(quality));
    if (result.outcome != InitializeOutcome::kDone) return result;
    // The map blocks uploaded next are those this detection computes for the new volume; the
    // other memory has nothing to do with it and is left unread.
    const MemorySelect memory = device.Selection();
    const Detection detection =
        DetectPlayer(device, memory, 0, PlayerDevice::VolumeRead::Load, PlayerDevice::DetectScope::SelectedMemory);
    result.flags = detection.flags;
    const MemoryFound found = detection.Found(memory);
    if (!found.present || !found.volumeValid || !found.recordsValid) {
        result.outcome = InitializeOutcome::kNotValidAfterFormat;
        return result;
    }
    result.outcome = UploadSystemArea(device);
    // Programming is not read back: only a player that still answers has kept it all.
    if (!device.StillAnswers()) result.outcome = InitializeOutcome::kNoPlayer;
    return result;
}

}  // namespace zunova
