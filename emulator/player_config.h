#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zunova::emulator {

// How an emulated player is built. Persisted as "player.conf" beside the memory images.
struct PlayerConfig {
    // Device codes of internal chip slots 0 to 7; nullopt is an empty slot (reads as a floating bus).
    std::array<std::optional<std::uint8_t>, 8> internal{};
    std::optional<std::uint8_t> card;         // nullopt: no card in the slot
    std::optional<std::uint32_t> base = 0x378; // 0x378, 0x278 or 0x3BC; nullopt answers nowhere
    std::uint8_t version = 0;                  // low nibble of player register 0x09
    std::vector<std::uint32_t> badBlocksInternal;  // erase-block numbers counted over the memory
    std::vector<std::uint32_t> badBlocksCard;

    // Two 32 MiB chips inside, a 16 MiB card, at 0x378.
    static PlayerConfig Default();
};

}  // namespace zunova::emulator
