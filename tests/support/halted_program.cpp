#include "support/halted_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zunova::testing {

void SetProcessFault(const std::filesystem::path& dir, emulator::ProcessFault fault, std::uint64_t access) {
    const std::filesystem::path path = dir / "player.conf";
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    Result<emulator::PlayerConfig> config = emulator::ParsePlayerConfig(text.str());
    if (!config) throw std::runtime_error("cannot read " + path.string() + ": " + config.Error());
    config->processFault = fault;
    config->processFaultAccess = access;
    std::ofstream(path, std::ios::trunc) << emulator::FormatPlayerConfig(*config);
}

HaltedProgram HaltedProgram::Exec(const std::string& program, const std::vector<std::string>& arguments,
                                  const std::filesystem::path& logDir) {
    // Everything the child needs is prepared before the fork: it only redirects and execs.
    const std::string state = (logDir / "state").string();
    const std::string out = (logDir / "out").string();
    const std::string err = (logDir / "err").string();
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) throw std::runtime_error("cannot fork");
    return HaltedProgram(pid);
}

HaltedProgram HaltedProgram::Fork(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    if (pid < 0) throw std::runtime_error("cannot fork");
    return HaltedProgram(pid);
}

HaltedProgram::HaltedProgram(HaltedProgram&& other) noexcept
    : pid_(other.pid_), end_(other.end_), ended_(other.ended_) {
    other.ended_ = true;
}

HaltedProgram::~HaltedProgram() {
    if (ended_) return;
    ::kill(pid_, SIGKILL);
    Wait(0);
}

ChildEnd HaltedProgram::Wait(int options) {
    int raw = 0;
    while (::waitpid(pid_, &raw, options) < 0)
        if (errno != EINTR) return end_;
    if (WIFSTOPPED(raw)) return end_;
    ended_ = true;
    end_.exited = WIFEXITED(raw);
    end_.status = end_.exited ? WEXITSTATUS(raw) : -1;
    end_.killed = WIFSIGNALED(raw);
    end_.signal = end_.killed ? WTERMSIG(raw) : 0;
    return end_;
}

bool HaltedProgram::WaitUntilHalted() {
    if (ended_) return false;
    Wait(WUNTRACED);
    return !ended_;
}

ChildEnd HaltedProgram::Finish() {
    if (ended_) return end_;
    ::kill(pid_, SIGCONT);
    return Wait(0);
}

}  // namespace zunova::testing
