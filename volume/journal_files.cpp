/*
 * POSIX file helpers for the journal folder. A write goes to a temporary file beside the target,
 * created with O_EXCL and O_NOFOLLOW, written fully and fsynced, then renamed or hard-linked into
 * place, after which the folder itself is synced. A read opens without following links or blocking
 * and accepts only a regular file whose size is checked before any byte is read. The folder checks
 * cover existence, type, owner and write bits for others.
 */
#include "volume/journal_files.h"

#include "device/flash_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace zunova {

namespace {

constexpr const char* kTemporarySuffix = ".tmp";

std::string Reason(int error) { return std::strerror(error); }

// write may take fewer bytes than asked, so the loop resumes from the rest; a return of 0 or -1
// (an interrupted write included) ends it with false.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// A new file at path for writing only: never through a link, never one that was there.
int CreateNew(const std::filesystem::path& path) {
    // O_EXCL with O_CREAT fails when the name exists, even as a dangling link, so the caller must
    // remove a leftover first.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// The temporary file beside path, with bytes on the disk; its path, or empty.
std::filesystem::path WriteTemporary(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::filesystem::path temporary = path;
    temporary += kTemporarySuffix;
    // A leftover of a cut run, or whatever was planted there: the name is removed, never followed.
    ::unlink(temporary.c_str());
    const int fd = CreateNew(temporary);
    if (fd < 0) return {};
    // fsync comes before close so the bytes are on the disk before the file takes path's place;
    // close's result is checked too.
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (written && closed) return temporary;
    ::unlink(temporary.c_str());
    return {};
}

}  // namespace

bool SyncFolder(const std::filesystem::path& folder) {
    // O_DIRECTORY makes the open fail for anything that is not a directory.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

std::string PrepareJournalFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // Errors here are ignored: a missing or unusable parent makes the mkdir below fail and report
    // it.
    if (!folder.parent_path().empty()) std::filesystem::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "Cannot make the journal folder " + folder.string() + ": " + Reason(errno) + ".";
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return "Cannot reach the journal folder " + folder.string() + ": " + Reason(errno) + ".";
    if (!S_ISDIR(status.st_mode)) return "The journal folder " + folder.string() + " is not a folder.";
    // Compared with the effective user, the one whose rights the journal files are written with.
    if (status.st_uid != ::geteuid())
        return "The journal folder " + folder.string() + " belongs to another user; journals are not kept there.";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "The journal folder " + folder.string() + " is writable by other users; journals are not kept there.";
    return {};
}

std::string ProbeJournalRoom(const std::filesystem::path& folder, std::uint64_t bytes) {
    // Named by the process: programs on two players may probe the same folder at once.
    const std::filesystem::path probe = folder / (".room-" + std::to_string(::getpid()) + kTemporarySuffix);
    ::unlink(probe.c_str());
    const int fd = CreateNew(probe);
    if (fd < 0) return "Cannot write a journal in " + folder.string() + ": " + Reason(errno) + ".";
    // posix_fallocate returns its error number rather than setting errno, while fsync sets errno,
    // hence the two ways failed is filled.
    int failed = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes));
    if (failed == 0 && ::fsync(fd) != 0) failed = errno;
    ::close(fd);
    ::unlink(probe.c_str());
    if (failed != 0) return "Cannot write a journal in " + folder.string() + ": " + Reason(failed) + ".";
    return {};
}

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, bool replace) {
    const std::filesystem::path temporary = WriteTemporary(path, bytes);
    if (temporary.empty()) return false;
    // rename replaces path (a link there included, never its target); link never replaces it.
    const bool placed = replace ? ::rename(temporary.c_str(), path.c_str()) == 0 : ::link(temporary.c_str(), path.c_str()) == 0;
    // errno is saved at once, since the unlink below may overwrite it.
    const int placeError = errno;
    ::unlink(temporary.c_str());
    if (!placed) {
        if (replace || placeError != EEXIST) return false;
        // Reading with bound equal to bytes.size() refuses a larger file, which could not be equal
        // anyway.
        const std::optional<std::vector<std::uint8_t>> there = ReadFileBounded(path, bytes.size());
        return there && std::ranges::equal(*there, bytes);
    }
    // The folder sync makes the new name itself durable, not only the file's contents.
    return SyncFolder(path.parent_path());
}

std::optional<std::vector<std::uint8_t>> ReadFileBounded(const std::filesystem::path& path, std::uint64_t bound) {
    // Without blocking: a FIFO put in a journal's place would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes;
    struct stat status {};
    // fstat on the open descriptor checks the very file that is read, not whatever the name points
    // to later.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0)
        bytes = ObtainBuffer(static_cast<std::uint64_t>(status.st_size), bound);
    for (std::size_t done = 0; bytes && done < bytes->size();) {
        const ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
        // A read error or an early end (the file shrank) drops the whole result rather than
        // returning part of it.
        if (got <= 0) bytes.reset();
        else done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return bytes;
}

std::vector<std::filesystem::path> FilesNamed(const std::filesystem::path& folder, const std::string& prefix,
                                              const std::string& suffix) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // The error_code form makes an unreadable folder give an empty list; iteration stops at the
    // first error.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The length test keeps prefix and suffix from sharing characters: with prefix "ab" and
        // suffix "b" the name "ab" is rejected.
        if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix))
            found.push_back(it->path());
    }
    std::ranges::sort(found);
    return found;
}

std::string ContentTag(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    // The two spans are hashed as one stream, so ("ab", "") and ("a", "b") get the same tag.
    for (const std::span<const std::uint8_t> part : {first, second})
        for (const std::uint8_t byte : part) hash = (hash ^ byte) * 0x100000001B3ull;
    constexpr char kDigits[] = "0123456789abcdef";
    std::string tag;
    // Sixteen nibbles from the highest, leading zeros kept, so every tag has the same length.
    for (int shift = 60; shift >= 0; shift -= 4) tag += kDigits[(hash >> shift) & 0xF];
    return tag;
}

}  // namespace zunova
