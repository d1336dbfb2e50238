/*
 * Converts message sound between the stored cluster form and 8-bit samples. Mode 0 stores the
 * samples as they are. Mode 1 stores 512-byte blocks, each one whole sample followed by bytes of
 * two 4-bit differences. ApplyStep and StepTowards share one step rule, so EncodeBlock follows
 * exactly the samples ExpandCluster will rebuild. For a message's last cluster,
 * LastClusterSoundBytes measures the sound its entry counts; blanking uses it before expansion,
 * and the erased-tail scan uses it to size the export. Expansion and encoding refuse clusters that
 * are not whole 512-byte blocks.
 */
#include "messages/sound_codec.h"

#include <algorithm>

namespace zunova {

namespace {

// One 4-bit difference: bits 0 to 2 the size of the step, bit 3 set adds, clear subtracts.
std::uint8_t ApplyStep(std::uint8_t previous, unsigned nibble) {
    const unsigned size = nibble & 7;
    // The sum is cut to 8 bits, so 250 plus 7 reads 1. Bytes that are 0xFF therefore decode as a
    // ramp of +7 per sample.
    return static_cast<std::uint8_t>((nibble & 8) ? previous + size : previous - size);
}

unsigned StepTowards(std::uint8_t previous, std::uint8_t target) {
    // The step is clamped to ±7. From 100 towards 120 this gives 8|7, which is 0xF; towards 97 it
    // gives 3, a subtraction. No step is ever 0 with bit 3 clear. The step stays between previous
    // and target, so encoding never wraps.
    const int wanted = std::clamp(int{target} - int{previous}, -kLargestSoundStep, kLargestSoundStep);
    return wanted >= 0 ? 8u | unsigned(wanted) : unsigned(-wanted);
}

bool IsWholeBlocks(std::uint32_t clusterBytes) {
    return clusterBytes > 0 && clusterBytes % kSoundBlockBytes == 0;
}

// Encodes one block of stored bytes from its samples; returns the samples used.
std::size_t EncodeBlock(std::span<const std::uint8_t> samples, std::span<std::uint8_t> block) {
    // A block of 512 bytes takes 1 + 2 × 511 = 1023 samples.
    std::size_t used = 0;
    std::uint8_t previous = samples[used++];
    block[0] = previous;
    for (std::size_t i = 1; i < block.size(); ++i) {
        // Each step starts from the value the decoder will hold, not from the input, so clamping
        // errors do not add up across a block.
        const unsigned low = StepTowards(previous, samples[used++]);
        previous = ApplyStep(previous, low);
        const unsigned high = StepTowards(previous, samples[used++]);
        previous = ApplyStep(previous, high);
        block[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return used;
}

}  // namespace

std::uint32_t DecodedClusterBytes(std::uint32_t clusterBytes, std::uint8_t soundMode) {
    if (soundMode == kSoundMode8Bit) return clusterBytes;
    // For 4096: 8192 − 8 = 8184, which is 8 blocks of 1023 samples.
    if (soundMode == kSoundModeDifferences) return 2 * clusterBytes - clusterBytes / kSoundBlockBytes;
    return 0;
}

int ExpandCluster(std::span<std::uint8_t> buffer, std::uint32_t clusterBytes, std::uint8_t soundMode) {
    if (soundMode != kSoundMode8Bit && soundMode != kSoundModeDifferences) return kSoundUnsupportedMode;
    const std::uint32_t decoded = DecodedClusterBytes(clusterBytes, soundMode);
    if (!IsWholeBlocks(clusterBytes) || buffer.size() < decoded) return kSoundBadSize;
    // In mode 0 decoded equals clusterBytes, so the stored bytes already fill the buffer's start
    // as samples.
    if (soundMode == kSoundMode8Bit) return 0;
    // Samples are written behind the stored bytes still to be read: the writer never passes the
    // reader, and the last sample lands on the last stored byte.
    std::size_t in = decoded - clusterBytes;
    std::size_t out = 0;
    std::uint8_t previous = 0;
    for (std::uint32_t i = 0; i < clusterBytes; ++i) {
        const std::uint8_t b = buffer[in++];
        // The first byte of each block restarts the level, so an error never carries into the next
        // block.
        if (i % kSoundBlockBytes == 0) {
            previous = b;
            buffer[out++] = b;
            continue;
        }
        previous = ApplyStep(previous, b & 0x0F);
        buffer[out++] = previous;
        previous = ApplyStep(previous, b >> 4);
        buffer[out++] = previous;
    }
    return 0;
}

std::size_t LastClusterSoundBytes(std::size_t clusterBytes, std::uint8_t unitCode, std::uint32_t totalTime) {
    const unsigned k = unitCode & 0x0F;
    if (k >= 8) return 0;
    // With a 4096-byte cluster and a low nibble of 3, a unit is 512 bytes; n = 5 keeps 2048 bytes,
    // and n = 15 caps at 4096.
    const std::size_t unitBytes = clusterBytes >> k;
    const std::size_t n = (totalTime >> 24) & 0x0F;
    // n counts the units that hold sound plus one; a count past the cluster takes all of it.
    return std::min(n > 0 ? (n - 1) * unitBytes : 0, clusterBytes);
}

int BlankLastCluster(std::span<std::uint8_t> stored, std::uint8_t unitCode, std::uint32_t totalTime) {
    if ((unitCode & 0x0F) >= 8) return kSoundBadUnitCode;
    const std::size_t kept = LastClusterSoundBytes(stored.size(), unitCode, totalTime);
    std::fill(stored.begin() + static_cast<std::ptrdiff_t>(kept), stored.end(), 0);
    return 0;
}

int DecodeMessageCluster(std::span<std::uint8_t> buffer, std::uint32_t clusterBytes, std::uint8_t soundMode,
                         bool lastCluster, std::uint8_t unitCode, std::uint32_t totalTime) {
    if (soundMode != kSoundMode8Bit && soundMode != kSoundModeDifferences) return kSoundUnsupportedMode;
    const std::uint32_t decoded = DecodedClusterBytes(clusterBytes, soundMode);
    if (!IsWholeBlocks(clusterBytes) || buffer.size() < decoded) return kSoundBadSize;
    // Blanking runs on the stored bytes before they expand. Zeroed nibbles subtract 0 and hold the
    // level, and a fully zeroed block decodes to samples of 0. Size checks come first, so a
    // refusal leaves the buffer unchanged.
    if (lastCluster && soundMode != kSoundMode8Bit) {
        const int blanked = BlankLastCluster(buffer.subspan(decoded - clusterBytes, clusterBytes), unitCode, totalTime);
        if (blanked != 0) return blanked;
    }
    return ExpandCluster(buffer, clusterBytes, soundMode);
}

std::uint32_t SamplesBeforeErasedTail(std::span<const std::uint8_t> stored, std::uint8_t soundMode,
                                      std::uint8_t unitCode, std::uint32_t totalTime) {
    const auto isErased = [](std::uint8_t b) { return b == kErasedSoundByte; };
    // A recording may end on samples of 0xFF: the units the entry counts hold sound, whatever
    // their bytes; only what lies behind them can be erased flash.
    const std::size_t sound = LastClusterSoundBytes(stored.size(), unitCode, totalTime);
    const auto behind = stored.subspan(sound);
    if (soundMode == kSoundMode8Bit)
        return static_cast<std::uint32_t>(sound + (std::find_if_not(behind.rbegin(), behind.rend(), isErased).base() -
                                                   behind.begin()));
    const auto clusterBytes = static_cast<std::uint32_t>(stored.size());
    if (soundMode != kSoundModeDifferences || !IsWholeBlocks(clusterBytes)) return DecodedClusterBytes(clusterBytes, soundMode);
    // Partial sound rounds up to a whole block: sound = 1000 keeps at least 2 blocks. With 3
    // blocks left, the result is 3069.
    const std::size_t soundBlocks = (sound + kSoundBlockBytes - 1) / kSoundBlockBytes;
    std::size_t blocks = stored.size() / kSoundBlockBytes;
    while (blocks > soundBlocks &&
           std::ranges::all_of(stored.subspan((blocks - 1) * kSoundBlockBytes, kSoundBlockBytes), isErased))
        --blocks;
    return DecodedClusterBytes(static_cast<std::uint32_t>(blocks * kSoundBlockBytes), soundMode);
}

int ExpandCluster(const MessageInfo& info) { return ExpandCluster(info.buffer, info.cluster_size, info.soundMode); }

int DecodeMessageCluster(const MessageInfo& info) {
    return DecodeMessageCluster(info.buffer, info.cluster_size, info.soundMode, info.cluster == kNoCluster,
                                info.UnitCode, info.total_time);
}

int EncodeCluster(std::span<const std::uint8_t> samples, std::span<std::uint8_t> stored) {
    const auto clusterBytes = static_cast<std::uint32_t>(stored.size());
    if (!IsWholeBlocks(clusterBytes) || samples.size() != DecodedClusterBytes(clusterBytes, kSoundModeDifferences))
        return kSoundBadSize;
    // Each block consumes 1023 samples, so the size check makes the samples run out exactly at the
    // last block.
    for (std::size_t at = 0; at < stored.size(); at += kSoundBlockBytes)
        samples = samples.subspan(EncodeBlock(samples, stored.subspan(at, kSoundBlockBytes)));
    return 0;
}

}  // namespace zunova
