#include "portio/trace_port.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace zunova {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::size_t kLineBuffer = 1 << 20;

// The port without leading zeros, as printf's %x writes it.
std::size_t PutHex(char* out, std::uint32_t value) {
    char digits[8];
    std::size_t count = 0;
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
    return static_cast<std::size_t>(p - out);
}

Result<std::unique_ptr<TracePort>> TracePort::Open(std::unique_ptr<PortIo> inner, const std::string& file) {
    std::FILE* out = std::fopen(file.c_str(), "w");
    if (out == nullptr) return Failure{"Cannot write the trace file " + file + ": " + std::strerror(errno) + "."};
    const std::time_t now = std::time(nullptr);
    char when[32] = "";
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
    std::fprintf(out, "# zunova port trace of %s, started %s\n", inner->Name().c_str(), when);
    std::fprintf(out, "# W PORT BYTE: a write; R PORT -> BYTE: a read; hexadecimal\n");
    return std::unique_ptr<TracePort>(new TracePort(std::move(inner), out));
}

TracePort::TracePort(std::unique_ptr<PortIo> inner, std::FILE* file)
    : inner_(std::move(inner)), file_(file), buffer_(kLineBuffer) {}

TracePort::~TracePort() {
    Drain();
    std::fclose(file_);
}

void TracePort::Drain() {
    std::fwrite(buffer_.data(), 1, used_, file_);
    used_ = 0;
}

void TracePort::DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) {
    Line(port, value, true);
    inner_->DlPortWritePortUchar(port, value);
}

std::uint8_t TracePort::DlPortReadPortUchar(std::uint32_t port) {
    const std::uint8_t value = inner_->DlPortReadPortUchar(port);
    Line(port, value, false);
    return value;
}

void TracePort::NoteOperation(const std::string& what) {
    Drain();
    std::fprintf(file_, "# op %s\n", what.c_str());
    // What the program did up to here survives a crash in what follows.
    std::fflush(file_);
    inner_->NoteOperation(what);
}

}  // namespace zunova
