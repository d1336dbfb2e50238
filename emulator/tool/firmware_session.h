#pragma once

#include "emulator/firmware_volume.h"
#include "emulator/player.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>

namespace zunova::emulator::tool {

// A memory of a player on disk as its firmware sees it.
struct FirmwareSession {
    std::unique_ptr<Player> player;
    std::unique_ptr<FlashImage> flash;
    FirmwareVolume volume;
    std::string memoryName;  // "internal" or "card"
};

// Opens the player in dir and reads the system area of memory ("internal" or "card");
// prints why on stderr and returns nullopt when it cannot.
std::optional<FirmwareSession> OpenFirmwareSession(const std::string& dir, const std::string& memory);

// Adds the --memory option (internal or card, internal by default) to command.
void AddMemoryOption(CLI::App* command, std::string* memory);

// "H:MM:SS".
std::string ClockText(std::uint32_t seconds);

}  // namespace zunova::emulator::tool
