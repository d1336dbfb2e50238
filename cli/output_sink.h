#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace zunova::cli {

// Where get, export and read put the bytes they copy off the player, piece by piece as they
// are read: the file named by -o, or standard output for "-". A copy that fails halfway
// leaves no file of this command's making behind; a file the user had before, a device node
// or a pipe is never removed.
class OutputSink {
public:
    explicit OutputSink(std::string path);
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    // Creates or truncates the file; false when it cannot (told by the caller).
    bool Open();
    // False once any piece could not be written whole.
    bool Write(std::span<const std::uint8_t> bytes);
    // Flushes and closes; false when not everything reached the file.
    bool Close();
    // Closes and removes the file when this sink created it as a regular file.
    void Discard();

    bool ToStandardOutput() const { return path_ == "-"; }
    // The path, or "standard output".
    std::string Name() const { return ToStandardOutput() ? "standard output" : path_; }
    // A sentence for the end of a failure message: whether anything of the copy was left.
    std::string LeftBehindText() const;

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    bool existed_ = false;
    bool failed_ = false;
    bool discarded_ = false;
};

}  // namespace zunova::cli
