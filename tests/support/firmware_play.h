#pragma once

#include "emulator/player.h"
#include "player/player_device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zunova::testing {

// Programs the player's map blocks, configuration and skip frame on the memory device has
// loaded, as the Initialize command does after formatting; without them the player's
// firmware finds no volume to play from.
void UploadSystemArea(PlayerDevice& device);

// Formats the selected memory for quality, loads it again and uploads its system area: what
// the Initialize command leaves. A test failure when the fresh volume does not load.
void FormatForPlay(PlayerDevice& device, std::uint8_t quality = 0);

// Makes a player in folder dir with one chip of device code chip, formatted as FormatForPlay
// leaves it, and closes it again, so that programs open it from its folder as a user's run would.
void CreatePlayerForPlay(const std::string& dir, std::uint8_t chip);

// A song as the player's firmware plays it from an emulated player's flash.
struct FirmwarePlayback {
    int result = 0;                  // 0, or one of the firmware's kFirmware... codes
    std::vector<std::uint8_t> bytes;
    std::string problem;             // why it could not play; empty when it played
};

// Song index of memory (0 internal, 1 card), read straight from the flash by the player's
// firmware: forwards through the first table, and backwards through the second from the
// song's last cluster; both must agree. kFirmwareNoSystemArea when the map blocks are missing.
FirmwarePlayback PlayOnFirmware(emulator::Player& player, int memory, int index);

// Every song of memory in play order, as the firmware lists and plays them; empty when the
// memory has no system area.
std::vector<FirmwarePlayback> PlayAllOnFirmware(emulator::Player& player, int memory);

// The bytes of song index as the firmware plays them; a song it cannot play is a test
// failure that says where its chains break, and gives no bytes.
std::vector<std::uint8_t> FirmwarePlayedBytes(emulator::Player& player, int memory, int index);

}  // namespace zunova::testing
