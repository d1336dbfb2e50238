#pragma once

#include "cli/cli_context.h"
#include "player/player_detection.h"

#include <cstdint>
#include <span>
#include <string>

namespace zunova::cli {

// "No player answered on the printer port (tried 0x378, 0x278 and 0x3BC).", naming the
// addresses the opened port was probed at.
std::string NoPlayerText(const CliContext& context);

// The exit status for what a probe or a detection found (negative: no player): kExitNoPlayer,
// kExitFailed when the chosen memory has no known flash chip, else kExitOk; a refusal is
// told on stderr.
int CheckChosenMemory(const CliContext& context, int found);

// Finds the player and identifies the chosen memory without reading or writing its volume;
// an exit status as CheckChosenMemory gives it.
int ReachMemory(CliContext& context, PlayerDevice& device);

// Detects the player with the chosen memory as the window does, but reads only that memory
// and never falls back to the other: a missing chosen memory is refused as CheckChosenMemory
// refuses it. The exit status; what the detection found on the chosen memory in found.
int DetectChosenMemory(CliContext& context, PlayerDevice& device, MemoryFound& found,
                       PlayerDevice::VolumeRead read = PlayerDevice::VolumeRead::Load);

// Writes bytes to path, replacing the file ("-": standard output); false when it could not be written completely.
bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes);

// "HH:MM:SS" from a binary-coded time 0x00HHMMSS.
std::string BcdTimeText(std::uint32_t bcd);

}  // namespace zunova::cli
