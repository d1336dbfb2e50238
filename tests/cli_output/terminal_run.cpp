/*
 * Runs a shell command with its stderr on a new pseudo-terminal and its stdout in a scratch file,
 * then picks the progress-line redraws out of what the terminal received. In RunOnTerminal the
 * child puts /dev/null, the file and the terminal's slave side on descriptors 0 to 2 and runs
 * /bin/sh -c. The parent reads the master side until the read fails, waits for the child and reads
 * the file. ProgressRedraws takes the err text that RunOnTerminal returns.
 */
#include "cli_output/terminal_run.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace zunova::testing {

CliRun RunOnTerminal(const std::string& command, const ScratchDir& scratch) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
    const std::string outPath = scratch / "out";
    const pid_t child = fork();
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        close(master);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must drop its copy of the slave side; otherwise the terminal never loses its last
    // holder and the read loop below blocks forever.
    close(slave);
    CliRun run;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            run.err.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the last holder of the terminal's other side has gone
        }
    }
    close(master);
    int raw = 0;
    waitpid(child, &raw, 0);
    // A child ended by a signal reports -1 rather than an exit status.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadWholeFile(outPath);
    return run;
}

std::vector<std::string> ProgressRedraws(const std::string& terminal) {
    std::vector<std::string> redraws;
    // A "\r" counts only when its "\x1b[K" comes before any later "\r" or "\n". "\rA\x1b[K\r\n"
    // yields "A", while "\rA\nB\x1b[K" yields nothing.
    for (std::size_t at = terminal.find('\r'); at != std::string::npos; at = terminal.find('\r', at + 1)) {
        const std::size_t end = terminal.find("\x1b[K", at);
        const std::size_t next = terminal.find_first_of("\r\n", at + 1);
        if (end != std::string::npos && (next == std::string::npos || end < next))
            redraws.push_back(terminal.substr(at + 1, end - at - 1));
    }
    return redraws;
}

}  // namespace zunova::testing
