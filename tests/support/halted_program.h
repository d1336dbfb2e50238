#pragma once

#include "emulator/player_config.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zunova::testing {

// Sets the process fault of the emulated player kept in dir (ProcessFault::None clears it):
// every program that opens the player afterwards meets it at that port access.
void SetProcessFault(const std::filesystem::path& dir, emulator::ProcessFault fault, std::uint64_t access);

// How a child process ended, from waitpid.
struct ChildEnd {
    bool exited = false;  // exited on its own; status holds the exit status
    int status = -1;
    bool killed = false;  // ended by a signal; signal holds it
    int signal = 0;
};

// A child process on an emulated player whose process fault is "stop": it halts itself
// (SIGSTOP) at the chosen port access and holds the player, whatever it is, until resumed.
// Destroying it kills the child when it has not ended.
class HaltedProgram {
public:
    // Runs program (a path) with arguments, stdin from /dev/null and stdout and stderr into
    // files in logDir, XDG_STATE_HOME set to logDir / "state".
    static HaltedProgram Exec(const std::string& program, const std::vector<std::string>& arguments,
                              const std::filesystem::path& logDir);
    // Runs body in a forked copy of this process; the child ends with _exit(body()).
    static HaltedProgram Fork(const std::function<int()>& body);

    HaltedProgram(HaltedProgram&& other) noexcept;
    ~HaltedProgram();

    pid_t Pid() const { return pid_; }
    // Waits until the child halts or ends; true when it halted.
    bool WaitUntilHalted();
    // Lets a halted child go on (or waits for one that is running) and says how it ended.
    ChildEnd Finish();

private:
    explicit HaltedProgram(pid_t pid) : pid_(pid) {}
    ChildEnd Wait(int options);

    pid_t pid_;
    ChildEnd end_;
    bool ended_ = false;
};

}  // namespace zunova::testing
