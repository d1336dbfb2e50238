#pragma once

#include <CLI/CLI.hpp>

namespace zunova::emulator::tool {

// Exit codes of zunova-emu.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the command could not be carried out
inline constexpr int kExitUsage = 2;   // the command line was not understood
inline constexpr int kExitBusy = 3;    // another program holds the player; nothing was done

// Each subcommand adds itself to the program; when it runs it stores its exit code in *status.
void AddCreateCommand(CLI::App& app, int* status);
void AddShowCommand(CLI::App& app, int* status);
// The player's firmware side: play lists and extracts songs, record and forget act on messages.
void AddPlayCommand(CLI::App& app, int* status);
void AddRecordCommand(CLI::App& app, int* status);
void AddForgetCommand(CLI::App& app, int* status);
// unplug and plug, which act on a program already using the player.
void AddCableCommands(CLI::App& app, int* status);

}  // namespace zunova::emulator::tool
