#pragma once

#include "support/scratch_dir.h"

#include <string>

namespace zunova::testing {

// What one run of a command-line program left: its exit status (-1 when it did not exit
// normally) and everything it wrote on stdout and stderr.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs program with "--port emulator:playerDir" and arguments through the shell, as a user
// would, with no input; stdout, stderr and the program's state folder (XDG_STATE_HOME) are
// kept in scratch, so that runs never touch the user's home.
CliRun RunCli(const std::string& program, const std::string& playerDir, const std::string& arguments,
              const ScratchDir& scratch);

// Runs program (which may start with VARIABLE=value settings) with arguments through the
// shell, with no input; stdout and stderr are kept in scratch.
CliRun RunProgram(const std::string& program, const std::string& arguments, const ScratchDir& scratch);

// The whole content of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace zunova::testing
