/*
 * Brings one memory of a player folder into the form the firmware commands use. TakePlayer locks
 * the folder, then OpenFirmwareSession opens the player, wraps the chosen memory in a FlashImage
 * and reads its system area into a FirmwareSession. Each failure is reported on stderr and through
 * *status. The lock is taken before anything reads the player.
 */
#include "emulator/tool/firmware_session.h"

#include "emulator/chip_catalogue.h"
#include "emulator/tool/commands.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

namespace zunova::emulator::tool {

int TakePlayer(const std::string& dir, std::unique_ptr<PlayerLock>& lock, bool create) {
    std::error_code error;
    if (create) std::filesystem::create_directories(dir, error);
    // The error_code overloads keep a missing folder, or a create_directories that failed, from
    // throwing.
    if (!std::filesystem::is_directory(dir, error)) return kExitOk;  // opening it tells the user
    lock = std::make_unique<PlayerLock>(std::vector{EmulatedPlayerLockFile(dir)}, "zunova-emu");
    const Result<void> taken = lock->Take();
    if (taken) return kExitOk;
    std::cerr << "zunova-emu: " << taken.Error() << "\n";
    // HeldByOther separates another program holding the lock (kExitBusy) from any other failure to
    // take it (kExitFailed).
    return lock->HeldByOther() ? kExitBusy : kExitFailed;
}

std::optional<FirmwareSession> OpenFirmwareSession(const std::string& dir, const std::string& memory, int* status) {
    FirmwareSession session;
    *status = TakePlayer(dir, session.lock);
    if (*status != kExitOk) return std::nullopt;
    // The player's own work (recording, forgetting, playing) may change its flash behind
    // any program that read it before.
    if (session.lock) session.lock->NoteChange();
    *status = kExitFailed;
    // Every return from here to the end of the function leaves *status at kExitFailed, as set just
    // above.
    Result<std::unique_ptr<Player>> player = Player::Open(dir);
    if (!player) {
        std::cerr << "zunova-emu: " << player.Error() << "\n";
        return std::nullopt;
    }
    session.player = *std::move(player);
    std::string error;
    session.memoryName = memory;
    // Anything other than "card" selects the internal memory.
    const int index = memory == "card" ? kCardMemoryIndex : kInternalMemoryIndex;
    session.flash = std::make_unique<FlashImage>(session.player->Memory(index), session.player->Config(), index);
    auto volume = ReadSystemArea(*session.flash, &error);
    if (!volume) {
        std::cerr << "zunova-emu: The " << memory << " memory of the player in " << dir
                  << " holds no volume the player can use: " << error << ".\n";
        return std::nullopt;
    }
    session.volume = *volume;
    *status = kExitOk;
    return session;
}

void AddMemoryOption(CLI::App* command, std::string* memory) {
    command->add_option("--memory", *memory, "The memory: internal or card")
        ->check(CLI::IsMember({"internal", "card"}))
        ->capture_default_str();
}

std::string ClockText(std::uint32_t seconds) {
    char text[32];
    // Hours are neither padded nor capped: 3725 seconds gives 1:02:05, and even the largest uint32
    // fits in 32 bytes.
    std::snprintf(text, sizeof text, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

}  // namespace zunova::emulator::tool
