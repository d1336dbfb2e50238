// CheckMp3File on arbitrary file contents.
#include "songs/mp3_check.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The input as a file that needs no folder: an anonymous memory file named through /proc.
int MemoryFile(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("fuzz_mp3_check", 0);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = MemoryFile(data, size);
    zunova::SongState state;
    state.m_nBitrateKbps = -7;  // a value no check sets, to see whether one was set
    const int result = zunova::CheckMp3File("/proc/self/fd/" + std::to_string(fd), state);
    close(fd);
    const bool known = result == zunova::kMp3Tagged || result == zunova::kMp3Untagged ||
                       result == zunova::kMp3NoFrameHeader || result == zunova::kMp3BadBitrate ||
                       result == zunova::kMp3ReservedLayer || result == zunova::kMp3SoundFile ||
                       result == zunova::kMp3OtherFormat || result == zunova::kMp3Mpeg25;
    if (!known) std::abort();  // the file exists and opens: -1 is wrong too
    // A stream reported as MPEG audio has a bitrate from the table.
    if (result >= 0 && (state.m_nBitrateKbps < 0 || state.m_nBitrateKbps > 448)) std::abort();
    // The variable-bitrate walk reads the same bytes without the file.
    const std::vector<std::uint8_t> bytes(data, data + size);
    if (zunova::IsVariableBitrateStream(bytes) && zunova::LeadingId3v2Bytes(bytes) >= size) std::abort();
    return 0;
}
