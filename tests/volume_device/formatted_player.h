#pragma once

#include "device/emulated_player.h"
#include "player/player_device.h"
#include "support/firmware_play.h"
#include "volume/byte_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zunova::testing {

inline constexpr std::uint8_t k16MiBChip = 0x73;
inline constexpr std::uint8_t k1MiBChip = 0x6E;
inline constexpr std::uint8_t k32MiBChip = 0x75;
inline constexpr std::uint8_t k64MiBChip = 0x76;
inline constexpr std::uint8_t k8MiBChip = 0xE6;

// An emulated player whose selected memory has been formatted and detected again, as the
// Initialize command leaves it (without the system-area upload).
class FormattedPlayer {
public:
    explicit FormattedPlayer(const emulator::PlayerConfig& config, MemorySelect memory = kInternalMemory,
                             std::uint8_t quality = 0, bool detectAfter = true)
        : emulated(config), device(emulated.Port()) {
        device.SelectMemory(memory);
        device.Detect();
        initializeResult = device.InitializeVolume(quality);
        if (detectAfter) flags = device.Detect();
    }

    // The raw flash of the selected memory.
    std::uint8_t* Flash() { return emulated.Image(device.Selection()); }
    std::vector<std::uint8_t> FlashBytes(std::uint32_t address, std::uint32_t length) {
        return {Flash() + address, Flash() + address + length};
    }
    std::vector<std::uint8_t> ClusterBytes(ClusterNo c) {
        return FlashBytes(device.LoadedVolume().ClusterAddress(c), device.LoadedVolume().Geometry().clusterBytes);
    }
    // Puts bytes on the flash behind the program's back, as the player's firmware would.
    void Poke(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
        std::memcpy(Flash() + address, bytes.data(), bytes.size());
    }
    std::uint16_t FlashLe16(std::uint32_t address) { return LoadLe16(FlashBytes(address, 2), 0); }

    // The player's map blocks, configuration and skip frame, as the Initialize command
    // finishes; the firmware plays nothing without them.
    void UploadSystemArea() { testing::UploadSystemArea(device); }
    // Song index as the player's firmware plays it from the flash (a failure when it cannot).
    std::vector<std::uint8_t> PlayedSong(int index) {
        return FirmwarePlayedBytes(emulated.Player(), device.Selection(), index);
    }

    // A second handle detecting the same player: what the flash holds, not what is in memory.
    DetectFlags Reload(PlayerDevice& other) {
        other.SelectMemory(device.Selection());
        return other.Detect();
    }

    // Appends a song of size bytes with a short name, writes its telling data and returns its index.
    int AddSongWithData(std::uint32_t size, std::uint8_t seed = 3, int bitrateKbps = 128) {
        SongEntry entry;
        const std::string name = "SONG" + std::to_string(seed);
        std::memcpy(entry.Bytes().data(), name.data(), name.size());
        entry.SetSize(size);
        const int index = device.LoadedVolume().AddSong(entry, bitrateKbps);
        if (index >= 0) {
            const auto data = Pattern(size, seed);
            device.LoadedVolume().WriteSongData(index, data.data(), size);
        }
        return index;
    }

    // Marks every free cluster from 4 up to and including last as used.
    void FillSongArea(ClusterNo last) {
        for (std::uint32_t c = kFirstSongCluster; c <= last; ++c)
            if (device.LoadedVolume().ForwardFat().Get(c) == 0) device.LoadedVolume().ForwardFat().Set(c, device.LoadedVolume().ForwardFat().EndMark());
    }

    EmulatedPlayer emulated;
    PlayerDevice device;
    int initializeResult = 0;
    DetectFlags flags = 0;
};

inline emulator::PlayerConfig Internal(std::uint8_t chip) { return MakeConfig({chip}); }

inline bool IsErased(const std::vector<std::uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

}  // namespace zunova::testing
