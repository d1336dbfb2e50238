#include "support/cli_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zunova::testing {

CliRun RunCli(const std::string& program, const std::string& playerDir, const std::string& arguments,
              const ScratchDir& scratch) {
    return RunProgram("XDG_STATE_HOME=" + (scratch / "state") + " " + program,
                      "--port emulator:" + playerDir + " " + arguments, scratch);
}

CliRun RunProgram(const std::string& program, const std::string& arguments, const ScratchDir& scratch) {
    const std::string command =
        program + " " + arguments + " >" + (scratch / "out") + " 2>" + (scratch / "err") + " </dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadWholeFile(scratch / "out"), ReadWholeFile(scratch / "err")};
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace zunova::testing
