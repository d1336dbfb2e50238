#pragma once

#include <string>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace zunova::cli {

// The exit statuses as --help and the manual page tell them.
inline constexpr const char* kExitStatusText =
    "Exit status: 0 done; 1 failed; 2 no player answered, or a bad port setting; 3 the player is busy (another "
    "program holds it; nothing was done); 4 check found inconsistencies; 64 the command line is wrong; 130 interrupted (Ctrl+C).";

// The first word of the command line that stands where a command belongs but names none;
// empty when the command is known or there is none. Global options and their values are
// skipped.
std::string UnknownCommand(const CLI::App& app, int argc, const char* const* argv);

// Tells a parse error as CLI11 does and gives the status to exit with: 0 for --help and
// --version, else kExitUsage (CLI11's own codes are its internal business).
int UsageExit(const CLI::App& app, const CLI::ParseError& error);

}  // namespace zunova::cli
