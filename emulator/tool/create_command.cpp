/*
 * Implements the create subcommand. The CLI11 options are collected into CreateOptions,
 * BuildConfig turns them into a PlayerConfig and validates it, and RunCreate then takes the
 * player's lock and writes the new player. A bad option returns kExitUsage before any file is
 * touched. Without --force, an existing player.conf or image makes the command fail, and CreateNew
 * is used so that a file appearing after that look is still not replaced. The options struct is
 * shared with the callback, which runs once CLI11 has parsed the command line.
 */
#include "emulator/player.h"
#include "emulator/tool/commands.h"
#include "emulator/tool/firmware_session.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

namespace zunova::emulator::tool {

namespace {

// The defaults match PlayerConfig::Default. The busy polls and access time are held as long, so a
// negative entry reaches the range checks instead of wrapping.
struct CreateOptions {
    std::string dir;
    std::string internal = "0x75,0x75";
    std::string card = "0x73";
    std::string base = "0x378";
    int version = 0;
    long busyPolls = 2;
    long accessNs = 0;
    std::string portMode = "ecp";
    std::vector<std::string> badBlocks;
    bool force = false;
};

// "0x75,75,-" into slots 0, 1, 2...; "-" or "none" leaves a slot empty.
bool ParseInternal(const std::string& text, PlayerConfig& config, std::string* error) {
    // Slots are cleared first, so a shorter list leaves the rest empty: "0x75,-,75" fills slots 0
    // and 2. An empty input leaves all slots empty, and an empty item between commas is refused as
    // not a chip code.
    config.internal = {};
    std::istringstream list(text);
    std::string item;
    std::size_t slot = 0;
    while (std::getline(list, item, ',')) {
        if (slot == config.internal.size()) return *error = "At most 8 internal chips fit.", false;
        if (item == "-" || item == "none") {
            ++slot;
            continue;
        }
        config.internal[slot] = ParseChipCode(item);
        if (!config.internal[slot++]) return *error = "\"" + item + "\" is not a chip code such as 0x75.", false;
    }
    return true;
}

// "internal:12" or "card:3".
bool ParseBadBlock(const std::string& text, PlayerConfig& config, std::string* error) {
    const auto colon = text.find(':');
    const std::string memory = text.substr(0, colon);
    std::size_t used = 0;
    unsigned long block = 0;
    try {
        // Base 0 lets stoul read "card:0x10" as 16 and "card:010" as octal 8. With no colon, the
        // text is empty, stoul throws and used stays 0.
        block = std::stoul(text.substr(colon == std::string::npos ? text.size() : colon + 1), &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    // The number must fill everything after the colon, so "card:3x" is refused; the upper bound
    // keeps the later cast to 32 bits lossless.
    const bool numberOk = colon != std::string::npos && used == text.size() - colon - 1 && block <= 0xFFFFFFFFul;
    if (!numberOk || (memory != "internal" && memory != "card"))
        return *error = "\"" + text + "\" is not a bad block such as internal:12 or card:3.", false;
    (memory == "card" ? config.badBlocksCard : config.badBlocksInternal).push_back(static_cast<std::uint32_t>(block));
    return true;
}

// The first failing option sets the message and ends the build. Ranges are checked before each
// cast, and ValidatePlayerConfig at the end catches an out-of-range base and bad blocks beyond a
// memory.
bool BuildConfig(const CreateOptions& options, PlayerConfig& config, std::string* error) {
    if (!ParseInternal(options.internal, config, error)) return false;
    // Only "none" empties the card; "-" is not a chip code and is refused here.
    if (options.card == "none") {
        config.card.reset();
    } else if (!(config.card = ParseChipCode(options.card))) {
        return *error = "\"" + options.card + "\" is not a chip code such as 0x73, nor none.", false;
    }
    auto base = ParseBase(options.base);
    if (!base) return *error = "\"" + options.base + "\" is not a base address such as 0x378, nor none.", false;
    config.base = *base;
    if (options.version < 0 || options.version > 15) return *error = "The version must lie between 0 and 15.", false;
    config.version = static_cast<std::uint8_t>(options.version);
    if (options.busyPolls < 0 || options.busyPolls > long{kMaxBusyPolls})
        return *error = "The busy polls must lie between 0 and " + std::to_string(kMaxBusyPolls) + ".", false;
    config.busyPolls = static_cast<std::uint32_t>(options.busyPolls);
    if (options.accessNs < 0 || options.accessNs > long{kMaxAccessNs})
        return *error = "The access time must lie between 0 and " + std::to_string(kMaxAccessNs) + " ns.", false;
    config.accessNs = static_cast<std::uint32_t>(options.accessNs);
    // Any value other than "ps2" means ECP; the option's IsMember check allows only ecp and ps2.
    config.portMode = options.portMode == "ps2" ? PortMode::kPs2 : PortMode::kEcp;
    for (const std::string& bad : options.badBlocks)
        if (!ParseBadBlock(bad, config, error)) return false;
    *error = ValidatePlayerConfig(config);
    return error->empty();
}

int RunCreate(const CreateOptions& options) {
    PlayerConfig config;
    std::string error;
    if (!BuildConfig(options, config, &error)) {
        std::cerr << "zunova-emu: " << error << "\n";
        return kExitUsage;
    }
    std::unique_ptr<PlayerLock> lock;
    // Any code other than kExitOk from TakePlayer ends the command with that code, before any file
    // is looked at.
    if (const int taken = TakePlayer(options.dir, lock, true); taken != kExitOk) return taken;
    if (lock) lock->NoteChange();
    const std::filesystem::path dir(options.dir);
    if (!options.force) {
        // The three file names are checked in order, and the first one found is named in the
        // message.
        for (const char* file : {"player.conf", "internal.img", "card.img"}) {
            if (!std::filesystem::exists(dir / file)) continue;
            std::cerr << "zunova-emu: " << options.dir << " already holds a player (" << file
                      << "); add --force to replace it (its flash is erased).\n";
            return kExitFailed;
        }
    }
    // Without --force, a file that appeared since the look above is still not replaced.
    const auto player = options.force ? Player::Create(options.dir, config) : Player::CreateNew(options.dir, config);
    if (!player) {
        std::cerr << "zunova-emu: " << player.Error() << "\n";
        return kExitFailed;
    }
    std::cout << "Created a player in " << options.dir << ".\n";
    return kExitOk;
}

}  // namespace

// The options live in a shared_ptr that the callback keeps. capture_default_str shows each default
// in the help text.
void AddCreateCommand(CLI::App& app, int* status) {
    auto options = std::make_shared<CreateOptions>();
    CLI::App* create = app.add_subcommand("create", "Make a new player with blank flash in DIR.");
    create->add_option("DIR", options->dir, "Folder of the player")->required();
    create->add_option("--internal", options->internal,
                       "Chip codes of internal slots 0 to 7 in hexadecimal, - for an empty slot")
        ->capture_default_str();
    create->add_option("--card", options->card, "Chip code of the card, or none")->capture_default_str();
    create->add_option("--base", options->base,
                       "Port base address (0x378, 0x278, 0x3BC, or a PCI card's such as 0xD010) or none")
        ->capture_default_str();
    create->add_option("--version", options->version, "Device version, 0 to 15")->capture_default_str();
    create->add_option("--busy-polls", options->busyPolls,
                       "Status polls a chip answers busy after a program, an erase or a page-read set-up")
        ->capture_default_str();
    create->add_option("--access-ns", options->accessNs,
                       "Wall time of every port access in nanoseconds, so that progress and cancel show at a real "
                       "port's speed (1000: a 2000s printer port; 0: as fast as possible)")
        ->capture_default_str();
    create->add_option("--port-mode", options->portMode,
                       "The PC port: ecp (byte mode set through base + 0x402) or ps2 (bidirectional, no such register)")
        ->check(CLI::IsMember({"ecp", "ps2"}))
        ->capture_default_str();
    create->add_option("--bad-block", options->badBlocks, "A bad erase block, as internal:N or card:N");
    create->add_flag("--force", options->force, "Replace a player already in DIR");
    create->callback([options, status] { *status = RunCreate(*options); });
}

}  // namespace zunova::emulator::tool
