#pragma once

#include "support/cli_run.h"

#include <string>
#include <vector>

namespace zunova::testing {

// Runs command (a shell command line) with its stderr on a pseudo-terminal, as a user at a
// terminal sees it, stdout into a file of scratch and no input. err holds what the terminal
// received (the terminal turns each line end into "\r\n").
CliRun RunOnTerminal(const std::string& command, const ScratchDir& scratch);

// The texts a progress line drew: each "\r" TEXT "\x1b[K" in order.
std::vector<std::string> ProgressRedraws(const std::string& terminal);

}  // namespace zunova::testing
