#include "support/firmware_play.h"

#include "device/configuration_data.h"
#include "device/emulated_player.h"
#include "device/system_area.h"
#include "emulator/firmware_songs.h"
#include "emulator/flash_image.h"

#include <gtest/gtest.h>

namespace zunova::testing {

void UploadSystemArea(PlayerDevice& device) {
    const auto configuration = ConfigurationData();
    device.LoadedVolume().UploadConfiguration(configuration.data(), static_cast<std::uint32_t>(configuration.size()));
    const auto frame = BuildSkipFrame(device.LoadedVolume().Geometry().clusterBytes);
    device.LoadedVolume().WriteSkipFrame(frame.data(), static_cast<std::uint32_t>(frame.size()));
}

void FormatForPlay(PlayerDevice& device, std::uint8_t quality) {
    device.Detect();
    ASSERT_EQ(device.InitializeVolume(quality), 0);
    const DetectFlags loaded = PresenceBit(device.Selection()) * (kInternalVolumeValid | kInternalRecordsValid);
    ASSERT_EQ(device.Detect() & loaded, loaded);
    UploadSystemArea(device);
}

void CreatePlayerForPlay(const std::string& dir, std::uint8_t chip) {
    auto created = emulator::Player::Create(dir, MakeConfig({chip}));
    ASSERT_TRUE(created) << created.Error();
    std::unique_ptr<emulator::Player> player = *std::move(created);
    PlayerDevice device(*player);
    FormatForPlay(device);
}

FirmwarePlayback PlayOnFirmware(emulator::Player& player, int memory, int index) {
    const emulator::FlashImage flash(player.Memory(memory), player.Config(), memory);
    FirmwarePlayback play;
    const auto volume = emulator::ReadSystemArea(flash, &play.problem);
    if (!volume) {
        play.result = emulator::kFirmwareNoSystemArea;
        return play;
    }
    play.result = emulator::ReadSong(flash, *volume, index, &play.bytes, &play.problem);
    if (play.result == emulator::kFirmwareNoSuchEntry) play.problem = "there is no song " + std::to_string(index);
    return play;
}

std::vector<FirmwarePlayback> PlayAllOnFirmware(emulator::Player& player, int memory) {
    const emulator::FlashImage flash(player.Memory(memory), player.Config(), memory);
    std::string problem;
    const auto volume = emulator::ReadSystemArea(flash, &problem);
    if (!volume) return {};
    std::vector<FirmwarePlayback> songs;
    for (const emulator::FirmwareSong& song : emulator::ListSongs(flash, *volume)) {
        FirmwarePlayback play;
        play.result = emulator::ReadSong(flash, *volume, song.index, &play.bytes, &play.problem);
        songs.push_back(std::move(play));
    }
    return songs;
}

std::vector<std::uint8_t> FirmwarePlayedBytes(emulator::Player& player, int memory, int index) {
    FirmwarePlayback play = PlayOnFirmware(player, memory, index);
    if (play.result != 0) {
        ADD_FAILURE() << "the player's firmware cannot play song " << index << ": " << play.problem;
        return {};
    }
    return std::move(play.bytes);
}

}  // namespace zunova::testing
