#pragma once

#include "portio/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zunova::emulator {

// The PC port the player hangs on. An ECP port starts in standard mode and turns its data
// lines around only once its extended control register (base + 0x402) selects byte mode;
// a PS/2 port is bidirectional already and has no such register.
enum class PortMode { kEcp, kPs2 };

// What happens to the program on the PC side at a chosen port access, so that tests can
// repeat a program killed (SIGKILL: the player keeps power and the flash stays as written)
// or halted (SIGSTOP, until SIGCONT) at exactly that point.
enum class ProcessFault : std::uint8_t { None, Kill, Stop };

// How an emulated player is built. Persisted as "player.conf" beside the memory images.
struct PlayerConfig {
    // Device codes of internal chip slots 0 to 7; nullopt is an empty slot (reads as a floating bus).
    std::array<std::optional<std::uint8_t>, 8> internal{};
    std::optional<std::uint8_t> card;         // nullopt: no card in the slot
    std::optional<std::uint32_t> base = 0x378; // I/O base address (0x378, or 0xD010 of a PCI card); nullopt answers nowhere
    PortMode portMode = PortMode::kEcp;
    std::uint8_t version = 0;                  // low nibble of player register 0x09
    // Status polls a chip answers "busy" after each program, erase and page-read set-up.
    std::uint32_t busyPolls = 2;
    // Wall time each port access takes, in nanoseconds (0: as fast as the machine goes);
    // about 1000 is a printer port of a 2000s PC.
    std::uint32_t accessNs = 0;
    std::vector<std::uint32_t> badBlocksInternal;  // erase-block numbers counted over the memory
    std::vector<std::uint32_t> badBlocksCard;
    // The process that opened the player receives the fault at its processFaultAccess-th
    // port access (counted from 1 since it opened the player).
    ProcessFault processFault = ProcessFault::None;
    std::uint64_t processFaultAccess = 0;

    // Two 32 MiB chips inside, a 16 MiB card, at 0x378.
    static PlayerConfig Default();

    bool operator==(const PlayerConfig&) const = default;
};

// The most busy polls a configuration may ask for: a few hundred is what a block erase
// takes on a real port, and a PC side that polls with a bound must still see the chip ready.
inline constexpr std::uint32_t kMaxBusyPolls = 1000;

// The slowest port access a configuration may ask for: a millisecond.
inline constexpr std::uint32_t kMaxAccessNs = 1000000;

// The base addresses a player can be configured at: its registers up to base + 0x402 fit
// the 16-bit I/O space.
inline constexpr std::uint32_t kLowestPortBase = 0x100;
inline constexpr std::uint32_t kHighestPortBase = 0xFFFF - 0x402;

// Why the configuration cannot make a player, as a sentence; empty when it can.
std::string ValidatePlayerConfig(const PlayerConfig& config);

// The text of "player.conf".
std::string FormatPlayerConfig(const PlayerConfig& config);
// Reads the text of "player.conf"; refused when a line is not understood or one is missing.
Result<PlayerConfig> ParsePlayerConfig(const std::string& text);

// "0x75" or "75" (hexadecimal, one byte); nullopt otherwise.
std::optional<std::uint8_t> ParseChipCode(const std::string& text);
// "0x378" or "378" (hexadecimal) or "none"; the outer nullopt when it is not understood.
std::optional<std::optional<std::uint32_t>> ParseBase(const std::string& text);
// "0x75", or "-" for an empty slot or no card.
std::string FormatChipCode(std::optional<std::uint8_t> code);

}  // namespace zunova::emulator
