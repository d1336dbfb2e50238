#pragma once

#include "emulator/firmware_volume.h"
#include "emulator/player.h"
#include "portio/player_lock.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>

namespace zunova::emulator::tool {

// A memory of a player on disk as its firmware sees it.
struct FirmwareSession {
    std::unique_ptr<PlayerLock> lock;  // first: it outlives everything that touches the player
    std::unique_ptr<Player> player;
    std::unique_ptr<FlashImage> flash;
    FirmwareVolume volume;
    std::string memoryName;  // "internal" or "card"
};

// Takes the player in dir for this program until lock is destroyed: kExitOk, or kExitBusy
// (another program holds it) or kExitFailed with the reason on stderr. A folder that does
// not exist holds no player to take: kExitOk without a lock, unless create makes it.
int TakePlayer(const std::string& dir, std::unique_ptr<PlayerLock>& lock, bool create = false);

// Takes and opens the player in dir and reads the system area of memory ("internal" or
// "card"); prints why on stderr, sets *status and returns nullopt when it cannot.
std::optional<FirmwareSession> OpenFirmwareSession(const std::string& dir, const std::string& memory, int* status);

// Adds the --memory option (internal or card, internal by default) to command.
void AddMemoryOption(CLI::App* command, std::string* memory);

// "H:MM:SS".
std::string ClockText(std::uint32_t seconds);

}  // namespace zunova::emulator::tool
