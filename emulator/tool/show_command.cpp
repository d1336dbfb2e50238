/*
 * Implements the show subcommand. It takes the player's lock, opens the player and prints its
 * configuration, whether the cable is plugged in, what each chip slot holds, the bad blocks of
 * each memory and the sizes of both images.
 */
#include "emulator/chip_catalogue.h"
#include "emulator/player.h"
#include "emulator/tool/commands.h"
#include "emulator/tool/firmware_session.h"
#include "portio/hex_text.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace zunova::emulator::tool {

namespace {

// An empty slot prints "empty", and a code FindChipGeometry does not know prints only that code. A
// known chip prints its size in whole MiB, so 16777216 bytes shows as 16 MiB.
std::string ChipLine(std::optional<std::uint8_t> code) {
    if (!code) return "empty";
    auto geometry = FindChipGeometry(*code);
    if (!geometry) return FormatChipCode(code) + ", unlisted (answers READ ID, stores nothing)";
    return FormatChipCode(code) + ", " + std::to_string(geometry->Bytes() / 1048576) + " MiB, " +
           std::to_string(geometry->pageBytes) + "-byte pages, " + std::to_string(geometry->blockBytes) +
           "-byte blocks";
}

// Block numbers are joined by single spaces, so {3, 17} prints "3 17", and an empty list prints
// "none".
std::string BlockList(const std::vector<std::uint32_t>& blocks) {
    if (blocks.empty()) return "none";
    std::string text;
    for (std::uint32_t b : blocks) text += (text.empty() ? "" : " ") + std::to_string(b);
    return text;
}

void PrintPlayer(Player& player) {
    const PlayerConfig& config = player.Config();
    std::cout << "Player in " << player.Dir() << "\n";
    std::cout << "Base address: " << (config.base ? Hex(*config.base) : "none") << "\n";
    std::cout << "Device version: " << int{config.version} << "\n";
    std::cout << "Port: " << (config.portMode == PortMode::kPs2 ? "PS/2 (bidirectional, no extended control register)"
                                                                 : "ECP (byte mode set through base + 0x402)")
              << "\n";
    std::cout << "Busy polls after each flash operation: " << config.busyPolls << "\n";
    std::cout << "Time per port access: " << (config.accessNs == 0 ? "as fast as possible" : std::to_string(config.accessNs) + " ns")
              << "\n";
    // The cable counts as unplugged exactly when kUnpluggedFile exists in the player's folder.
    std::cout << "Cable: " << (std::filesystem::exists(std::filesystem::path(player.Dir()) / kUnpluggedFile) ? "unplugged" : "plugged in")
              << "\n";
    // Every internal slot gets its own line, empty slots included.
    for (std::size_t slot = 0; slot < config.internal.size(); ++slot)
        std::cout << "Internal chip " << slot << ": " << ChipLine(config.internal[slot]) << "\n";
    std::cout << "Card: " << (config.card ? ChipLine(config.card) : "none") << "\n";
    std::cout << "Bad blocks, internal memory: " << BlockList(config.badBlocksInternal) << "\n";
    std::cout << "Bad blocks, card memory: " << BlockList(config.badBlocksCard) << "\n";
    std::cout << "internal.img: " << player.Memory(kInternalMemoryIndex).size() << " bytes\n";
    std::cout << "card.img: " << player.Memory(kCardMemoryIndex).size() << " bytes\n";
}

}  // namespace

void AddShowCommand(CLI::App& app, int* status) {
    auto dir = std::make_shared<std::string>();
    CLI::App* show = app.add_subcommand("show", "Print the configuration of the player in DIR.");
    show->add_option("DIR", *dir, "Folder of the player")->required();
    show->callback([dir, status] {
        std::unique_ptr<PlayerLock> lock;
        // A folder that is not a directory passes TakePlayer without a lock, and Player::Open
        // below reports it.
        if (*status = TakePlayer(*dir, lock); *status != kExitOk) return;
        const Result<std::unique_ptr<Player>> player = Player::Open(*dir);
        if (!player) {
            std::cerr << "zunova-emu: " << player.Error() << "\n";
            *status = kExitFailed;
            return;
        }
        // The lock is held while printing and released when the callback returns.
        PrintPlayer(**player);
        *status = kExitOk;
    });
}

}  // namespace zunova::emulator::tool
