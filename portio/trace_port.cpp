/*
 * Formats port accesses as short hexadecimal lines and gathers them in a large buffer in front of
 * a trace file. Open checks and prepares the file, then writes a two-line header. The buffer is
 * drained when nearly full, before each operation note and on Close. The first write error is kept
 * for Close to report.
 */
#include "portio/trace_port.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

namespace zunova {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::size_t kLineBuffer = 1 << 20;

// The port without leading zeros, as printf's %x writes it.
std::size_t PutHex(char* out, std::uint32_t value) {
    char digits[8];
    std::size_t count = 0;
    // The do-while still prints "0" for a port of 0. Digits come out lowest first and are
    // reversed: 0x378 gives 8, 7, 3, written as "378".
    do {
        digits[count++] = kHexDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    return count;
}

}  // namespace

std::size_t FormatTraceLine(char* out, std::uint32_t port, std::uint8_t value, bool write) {
    char* p = out;
    *p++ = write ? 'W' : 'R';
    *p++ = ' ';
    p += PutHex(p, port);
    *p++ = ' ';
    if (!write) {
        std::memcpy(p, "-> ", 3);
        p += 3;
    }
    *p++ = kHexDigits[value >> 4];
    *p++ = kHexDigits[value & 0xF];
    *p++ = '\n';
    // A write of 0xff to 0x378 gives "W 378 ff\n", 9 characters. The longest, a read at an
    // eight-digit port, is 17. No terminating NUL is written.
    return static_cast<std::size_t>(p - out);
}

Result<std::unique_ptr<TracePort>> TracePort::Open(std::unique_ptr<PortIo> inner, const std::string& file) {
    const std::string refused = "Cannot write the trace file " + file + ": ";
    // Without blocking: opening a FIFO for writing waits for a reader.
    constexpr const char* kNoFile = "it is a FIFO or socket, not a file.";
    // There is no O_TRUNC here; a regular file is truncated only after the type check below.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    // ENXIO: a FIFO nobody reads, which a blocking open would have waited for.
    if (fd < 0) return Failure{refused + (errno == ENXIO ? kNoFile : std::strerror(errno) + std::string("."))};
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
        ::close(fd);
        return Failure{refused + kNoFile};
    }
    // Only regular files are truncated. A terminal or /dev/null is written as it is.
    if (S_ISREG(status.st_mode) && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return Failure{refused + std::strerror(error) + "."};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* out = ::fdopen(fd, "w");
    if (out == nullptr) {
        ::close(fd);
        return Failure{refused + std::strerror(errno) + "."};
    }
    const std::time_t now = std::time(nullptr);
    char when[32] = "";
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
    std::fprintf(out, "# zunova port trace of %s, started %s\n", inner->Name().c_str(), when);
    std::fprintf(out, "# W PORT BYTE: a write; R PORT -> BYTE: a read; hexadecimal\n");
    return std::unique_ptr<TracePort>(new TracePort(std::move(inner), out, file));
}

TracePort::TracePort(std::unique_ptr<PortIo> inner, std::FILE* file, std::string name)
    : inner_(std::move(inner)), file_(file), name_(std::move(name)), buffer_(kLineBuffer) {}

TracePort::~TracePort() { Close(); }

std::string TracePort::Close() {
    if (file_ != nullptr) {
        // Drained before the flush so the buffered lines reach the stream first. Clearing file_
        // makes a later Close, such as the destructor's, only repeat the kept message.
        Drain();
        if (std::fflush(file_) != 0 && writeError_ == 0) writeError_ = errno;
        if (std::fclose(file_) != 0 && writeError_ == 0) writeError_ = errno;
        file_ = nullptr;
    }
    if (writeError_ == 0) return {};
    return "Cannot write the trace file " + name_ + ": " + std::strerror(writeError_) + ".";
}

void TracePort::Drain() {
    // used_ is reset even after a short write, so lost lines are not retried. A failure that
    // leaves errno at 0 is kept as EIO.
    if (file_ != nullptr && used_ != 0 && std::fwrite(buffer_.data(), 1, used_, file_) != used_ && writeError_ == 0)
        writeError_ = errno != 0 ? errno : EIO;
    used_ = 0;
}

void TracePort::DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) {
    if (file_ != nullptr) Line(port, value, true);
    inner_->DlPortWritePortUchar(port, value);
}

std::uint8_t TracePort::DlPortReadPortUchar(std::uint32_t port) {
    // Traced after the access, since its line holds the byte read.
    const std::uint8_t value = inner_->DlPortReadPortUchar(port);
    if (file_ != nullptr) Line(port, value, false);
    return value;
}

void TracePort::NoteOperation(const std::string& what) {
    if (file_ != nullptr) {
        // Drained first, so that the note follows the accesses before it in the file.
        Drain();
        std::fprintf(file_, "# op %s\n", what.c_str());
        // What the program did up to here survives a crash in what follows.
        if (std::fflush(file_) != 0 && writeError_ == 0) writeError_ = errno;
    }
    inner_->NoteOperation(what);
}

}  // namespace zunova
