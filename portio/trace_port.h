#pragma once

#include "portio/port_io.h"
#include "portio/result.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zunova {

// Appends one access as a trace line, "W 378 ff" or "R 379 -> 12" (port and byte in
// lower-case hexadecimal) with its newline; returns the number of characters written
// (at most kTraceLineMax).
inline constexpr std::size_t kTraceLineMax = 20;
std::size_t FormatTraceLine(char* out, std::uint32_t port, std::uint8_t value, bool write);

// Passes every access on to another backend and writes it to a trace file, one line per
// access, with a line "# op WHAT" before each high-level operation. The file is what a
// user sends with a bug report; it is buffered and flushed at each operation, so that
// tracing costs little more than the formatting of each line.
class TracePort : public PortIo {
public:
    // Opens (replacing) file; refused when it cannot be written or is a FIFO or socket, which
    // could hold the program (and the player with it) until something reads it.
    static Result<std::unique_ptr<TracePort>> Open(std::unique_ptr<PortIo> inner, const std::string& file);
    ~TracePort() override;
    // Writes out what is gathered and closes the file: empty when every line reached it,
    // else why not. Later accesses are no longer traced.
    std::string Close();
    TracePort(const TracePort&) = delete;
    TracePort& operator=(const TracePort&) = delete;

    void DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) override;
    std::uint8_t DlPortReadPortUchar(std::uint32_t port) override;
    std::string Name() const override { return inner_->Name(); }
    std::vector<std::uint32_t> ProbeBases() const override { return inner_->ProbeBases(); }
    void NoteOperation(const std::string& what) override;

    PortIo& Inner() { return *inner_; }

private:
    TracePort(std::unique_ptr<PortIo> inner, std::FILE* file, std::string name);
    void Line(std::uint32_t port, std::uint8_t value, bool write) {
        if (used_ + kTraceLineMax > buffer_.size()) Drain();
        used_ += FormatTraceLine(buffer_.data() + used_, port, value, write);
    }
    // Hands the lines gathered so far to the file.
    void Drain();

    std::unique_ptr<PortIo> inner_;
    std::FILE* file_;
    std::string name_;
    int writeError_ = 0;  // errno of the first write that failed
    // Lines are gathered here and written in large pieces: a stdio call per access would
    // cost more than the formatting.
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

}  // namespace zunova
