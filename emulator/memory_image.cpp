/*
 * Creates or opens a memory image file and maps it shared for reading and writing. Create fills a
 * new file with 0xFF before mapping it, while Open first requires the file's size to equal the
 * configured size. Both hand the descriptor to Map, which closes it on every path. The destructor
 * unmaps the bytes.
 */
#include "emulator/memory_image.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zunova::emulator {

namespace {

std::string SystemError(const std::string& what, const std::string& path) {
    // errno is read here, so this must be called straight after the failing call, before anything
    // else can change it.
    return "Cannot " + what + " " + path + ": " + std::strerror(errno) + ".";
}

bool FillErased(int fd, std::uint64_t bytes) {
    // One buffer of at most 1 MiB is reused. A 3 MiB file is written in three pieces, and a
    // smaller file gets a buffer of its own size.
    const std::vector<std::uint8_t> erased(std::min<std::uint64_t>(bytes, 1 << 20), 0xFF);
    std::uint64_t done = 0;
    while (done < bytes) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(erased.size(), bytes - done));
        const ssize_t written = ::pwrite(fd, erased.data(), piece, static_cast<off_t>(done));
        // A write of zero bytes counts as failure; otherwise the loop could spin without progress.
        if (written <= 0) return false;
        done += static_cast<std::uint64_t>(written);
    }
    return true;
}

}  // namespace

Result<std::unique_ptr<MemoryImage>> MemoryImage::Create(const std::string& path, std::uint64_t bytes,
                                                         bool replace) {
    // With replace the file is truncated. Without it, O_EXCL makes open fail with EEXIST on an
    // existing file, which is reported apart from other errors.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), 0644);
    if (fd < 0)
        return Failure{errno == EEXIST ? path + " already exists; it is left as it is." : SystemError("create", path)};
    if (!FillErased(fd, bytes)) {
        // The message is built before close so that it carries the write's errno, not one from
        // close.
        Failure failure{SystemError("write", path)};
        ::close(fd);
        return failure;
    }
    return Map(fd, path, bytes);
}

Result<std::unique_ptr<MemoryImage>> MemoryImage::Open(const std::string& path, std::uint64_t bytes) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Failure{SystemError("open", path)};
    struct stat info {};
    // When fstat fails, st_size stays zero from the initialiser, and the message reports that.
    if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) != bytes) {
        ::close(fd);
        return Failure{path + " holds " + std::to_string(info.st_size) + " bytes where the configuration needs " +
                       std::to_string(bytes) + "."};
    }
    return Map(fd, path, bytes);
}

// Takes fd over; the mapping outlives it.
Result<std::unique_ptr<MemoryImage>> MemoryImage::Map(int fd, const std::string& path, std::uint64_t bytes) {
    void* data = nullptr;
    // A zero-byte image is not mapped, since mmap refuses length zero. data_ stays null and the
    // destructor skips munmap.
    if (bytes > 0) {
        data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            Failure failure{SystemError("map", path)};
            ::close(fd);
            return failure;
        }
    }
    ::close(fd);
    return std::unique_ptr<MemoryImage>(new MemoryImage(static_cast<std::uint8_t*>(data), bytes));
}

MemoryImage::~MemoryImage() {
    if (data_ != nullptr) ::munmap(data_, size_);
}

}  // namespace zunova::emulator
