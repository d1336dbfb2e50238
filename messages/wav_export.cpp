/*
 * Builds the 46-byte header of the 8-bit mono PCM file a message is exported as, and the texts the
 * message window shows for it. The header counts the sample bytes it precedes; the format line
 * reports both sizes.
 */
#include "messages/wav_export.h"

#include "volume/byte_order.h"

#include <string_view>

namespace zunova {

namespace {

// Offsets of the header fields.
constexpr std::size_t kRiffId = 0;
constexpr std::size_t kRiffSize = 4;
constexpr std::size_t kWaveId = 8;
constexpr std::size_t kFmtId = 12;
constexpr std::size_t kFmtSize = 16;
constexpr std::size_t kFormatTag = 20;
constexpr std::size_t kChannels = 22;
constexpr std::size_t kSampleRate = 24;
constexpr std::size_t kBytesPerSecond = 28;
constexpr std::size_t kBlockAlign = 32;
constexpr std::size_t kBitsPerSample = 34;
constexpr std::size_t kExtraFormatBytes = 36;
constexpr std::size_t kDataId = 38;
constexpr std::size_t kDataSize = 42;

// RIFF counts everything after its own size field: the header's other 38 bytes and the data.
constexpr std::uint32_t kRiffOverhead = kWavHeaderBytes - 8;
// 16 bytes of PCM format plus the 2-byte extra-size field at offset 36.
constexpr std::uint32_t kFmtChunkBytes = 18;

void PutId(WavHeader& h, std::size_t offset, std::string_view id) {
    for (std::size_t i = 0; i < 4; ++i) h[offset + i] = static_cast<std::uint8_t>(id[i]);
}

}  // namespace

std::uint32_t WavDataSize(std::uint32_t clusterCount, std::uint32_t decodedClusterBytes) {
    return clusterCount * decodedClusterBytes;
}

WavHeader BuildWavHeader(std::uint32_t dataSize, std::uint32_t sampleRate) {
    WavHeader h{};
    PutId(h, kRiffId, "RIFF");
    // Data plus the header's 38 bytes after this field: 8184 data bytes give 8222.
    StoreLe32(h, kRiffSize, dataSize + kRiffOverhead);
    PutId(h, kWaveId, "WAVE");
    PutId(h, kFmtId, "fmt ");
    StoreLe32(h, kFmtSize, kFmtChunkBytes);
    StoreLe16(h, kFormatTag, 1);
    StoreLe16(h, kChannels, 1);
    StoreLe32(h, kSampleRate, sampleRate);
    // One channel of one byte per sample makes bytes per second equal the rate.
    StoreLe32(h, kBytesPerSecond, sampleRate);
    StoreLe16(h, kBlockAlign, 1);
    StoreLe16(h, kBitsPerSample, 8);
    StoreLe16(h, kExtraFormatBytes, 0);
    PutId(h, kDataId, "data");
    StoreLe32(h, kDataSize, dataSize);
    return h;
}

std::string MessageFormatLine(std::uint32_t sampleRate, std::uint32_t dataSize) {
    return std::to_string(sampleRate) + " Hz 8bit Mono, " + std::to_string(dataSize) + "(" +
           std::to_string(std::uint64_t{dataSize} + kWavHeaderBytes) + ")bytes";
}

std::string MessagePrompt(int listPosition, int entryIndex) {
    // Position 0 in entry 3 reads "Message #1 (0, 3)".
    return "Message #" + std::to_string(listPosition + 1) + " (" + std::to_string(listPosition) + ", " +
           std::to_string(entryIndex) + ")";
}

std::string ProposedMessageFileName(int entryIndex) { return "message#" + std::to_string(entryIndex) + ".wav"; }

}  // namespace zunova
