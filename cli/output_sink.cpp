/*
 * Sends a command's output either to a file or to standard output. Open records whether the path
 * already existed, Write latches the first failure, Close flushes or closes the stream, and
 * Discard removes a file only if this sink created it.
 */
#include "cli/output_sink.h"

#include <filesystem>
#include <utility>

namespace zunova::cli {

OutputSink::OutputSink(std::string path) : path_(std::move(path)) {}

OutputSink::~OutputSink() { Close(); }

bool OutputSink::Open() {
    if (ToStandardOutput()) {
        file_ = stdout;
        return true;
    }
    std::error_code error;
    // symlink_status counts even a dangling link as existing. The error_code form keeps a failed
    // check from throwing.
    existed_ = std::filesystem::exists(std::filesystem::symlink_status(path_, error));
    file_ = std::fopen(path_.c_str(), "wb");
    return file_ != nullptr;
}

bool OutputSink::Write(std::span<const std::uint8_t> bytes) {
    if (file_ == nullptr || failed_) return false;
    // failed_ stays set once a write fails, so no later bytes land after a gap.
    failed_ = std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size();
    return !failed_;
}

bool OutputSink::Close() {
    if (file_ == nullptr) return !failed_;
    // Bytes still buffered in the stream may fail to reach the file only now.
    const bool flushed = ToStandardOutput() ? std::fflush(file_) == 0 : std::fclose(file_) == 0;
    file_ = nullptr;
    failed_ = failed_ || !flushed;
    return !failed_;
}

void OutputSink::Discard() {
    Close();
    if (ToStandardOutput() || existed_) return;
    std::error_code error;
    // Only a regular file is removed, checked without following links, so a link at the path
    // stays.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path_, error))) {
        std::filesystem::remove(path_, error);
        discarded_ = true;
    }
}

std::string OutputSink::LeftBehindText() const {
    if (discarded_) return "Nothing was kept.";
    if (ToStandardOutput()) return "Part of it may have been written to standard output.";
    return path_ + " may hold part of it.";
}

}  // namespace zunova::cli
