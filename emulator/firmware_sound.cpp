/*
 * Prepares sound for the player's recorder. ReadWav walks the RIFF chunks and mixes PCM frames
 * into 8-bit unsigned mono, and ResampleForRecording brings that to 9000 Hz. EncodeDifferences
 * then packs it into sound-mode-1 blocks of one whole sample and 4-bit differences. TestTone makes
 * a sine small enough to survive that packing.
 */
#include "emulator/firmware_sound.h"

#include "emulator/firmware_bytes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zunova::emulator {

namespace {

constexpr int kLargestStep = 7;
constexpr std::uint16_t kPcmFormat = 1;
constexpr std::uint32_t kToneHz = 440;
constexpr double kToneAmplitude = 20;  // a 440 Hz sine this loud rises at most 6 a sample

// One 4-bit difference towards target from *value, which it moves.
std::uint8_t Step(std::uint8_t target, std::uint8_t* value) {
    const int difference = std::clamp(int{target} - int{*value}, -kLargestStep, kLargestStep);
    *value = static_cast<std::uint8_t>(*value + difference);
    // Bit 3 marks a rise: target 100 from 90 clamps to 7, stores 0xF and moves the value to 97. A
    // fall of 3 stores 0x3, and no change stores 0x8.
    return static_cast<std::uint8_t>(difference >= 0 ? 0x8 | difference : -difference);
}

struct WavFormat {
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
};

std::optional<WavFormat> ReadFormat(const std::uint8_t* chunk, std::uint32_t size, std::string* problem) {
    if (size < 16) return *problem = "its format chunk is too short", std::nullopt;
    // Fields are read at the PCM format chunk's offsets: tag 0, channels 2, rate 4, bits per
    // sample 14.
    WavFormat format{Get16(chunk + 2), Get32(chunk + 4), Get16(chunk + 14)};
    if (Get16(chunk) != kPcmFormat) return *problem = "it is not uncompressed PCM", std::nullopt;
    if (format.channels != 1 && format.channels != 2) return *problem = "it is neither mono nor stereo", std::nullopt;
    if (format.bits != 8 && format.bits != 16) return *problem = "its samples are neither 8 nor 16 bits", std::nullopt;
    if (format.rate == 0) return *problem = "its sample rate is 0", std::nullopt;
    return format;
}

// Channels mixed into 8-bit unsigned samples.
std::vector<std::uint8_t> MixDown(const WavFormat& format, const std::uint8_t* data, std::uint64_t bytes) {
    const std::uint32_t frameBytes = format.channels * format.bits / 8u;
    // A trailing partial frame is dropped by the integer division.
    std::vector<std::uint8_t> samples(bytes / frameBytes);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint8_t* frame = data + i * frameBytes;
        int sum = 0;
        for (int ch = 0; ch < format.channels; ++ch)
            sum += format.bits == 8 ? frame[ch] - 128 : static_cast<std::int16_t>(Get16(frame + 2 * ch)) / 256;
        samples[i] = static_cast<std::uint8_t>(std::clamp(sum / format.channels + 128, 0, 255));
    }
    return samples;
}

}  // namespace

std::vector<std::uint8_t> EncodeDifferences(std::span<const std::uint8_t> samples) {
    std::vector<std::uint8_t> stored;
    stored.reserve(samples.size() / kSamplesPerBlock * kSoundBlockBytes);
    // Samples after the last whole 1023-sample block are dropped, and each block starts afresh
    // from its first sample.
    for (std::size_t block = 0; block + kSamplesPerBlock <= samples.size(); block += kSamplesPerBlock) {
        std::uint8_t value = samples[block];
        stored.push_back(value);
        // 1022 differences in pairs give 511 bytes, and with the whole sample that makes 512. The
        // earlier sample of each pair goes in the low nibble.
        for (std::size_t i = block + 1; i < block + kSamplesPerBlock; i += 2) {
            const std::uint8_t low = Step(samples[i], &value);
            const std::uint8_t high = Step(samples[i + 1], &value);
            stored.push_back(static_cast<std::uint8_t>(high << 4 | low));
        }
    }
    return stored;
}

std::optional<PcmSound> ReadWav(std::span<const std::uint8_t> file, std::string* problem) {
    if (file.size() < 12 || !std::equal(file.begin(), file.begin() + 4, "RIFF") ||
        !std::equal(file.begin() + 8, file.begin() + 12, "WAVE"))
        return *problem = "it is not a RIFF WAVE file", std::nullopt;
    std::optional<WavFormat> format;
    for (std::uint64_t at = 12; at + 8 <= file.size();) {
        const std::uint8_t* chunk = file.data() + at;
        const std::uint64_t size = std::min<std::uint64_t>(Get32(chunk + 4), file.size() - at - 8);
        if (std::equal(chunk, chunk + 4, "fmt ")) {
            format = ReadFormat(chunk + 8, static_cast<std::uint32_t>(size), problem);
            if (!format) return std::nullopt;
        } else if (std::equal(chunk, chunk + 4, "data")) {
            // A format chunk must come first, and the first data chunk ends the walk.
            if (!format) return *problem = "its data comes before its format", std::nullopt;
            return PcmSound{format->rate, MixDown(*format, chunk + 8, size)};
        }
        at += 8 + size + (size & 1);  // chunks are padded to an even length
    }
    *problem = format ? "it has no data chunk" : "it has no format chunk";
    return std::nullopt;
}

std::vector<std::uint8_t> ResampleForRecording(const PcmSound& sound) {
    const std::vector<std::uint8_t>& in = sound.samples;
    if (in.empty() || sound.rate == kRecordSampleRate) return in;
    // Output length scales by 9000 over the input rate, so 44100 samples at 44100 Hz become 9000.
    const std::uint64_t count = in.size() * std::uint64_t{kRecordSampleRate} / sound.rate;
    std::vector<std::uint8_t> out(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t from = i * sound.rate / kRecordSampleRate;
        if (sound.rate > kRecordSampleRate) {
            // Each output sample averages, with rounding, the inputs its span covers. At 44100 Hz,
            // sample 0 averages inputs 0 to 3 and sample 1 averages inputs 4 to 8.
            const std::uint64_t to = std::min<std::uint64_t>((i + 1) * sound.rate / kRecordSampleRate, in.size());
            std::uint64_t sum = 0;
            for (std::uint64_t k = from; k < to; ++k) sum += in[k];
            out[i] = static_cast<std::uint8_t>((sum + (to - from) / 2) / (to - from));
        } else {
            // The remainder over 9000 is the fraction towards the next input. At 8000 Hz, output 1
            // lies 8000/9000 of the way from input 0 to input 1, and the last input is its own
            // neighbour.
            const std::uint64_t remainder = i * sound.rate % kRecordSampleRate;
            const int next = from + 1 < in.size() ? in[from + 1] : in[from];
            out[i] = static_cast<std::uint8_t>(
                in[from] + (next - in[from]) * static_cast<std::int64_t>(remainder) / kRecordSampleRate);
        }
    }
    return out;
}

std::vector<std::uint8_t> TestTone(std::uint32_t seconds) {
    std::vector<std::uint8_t> samples(std::uint64_t{seconds} * kRecordSampleRate);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2 * std::numbers::pi * kToneHz * static_cast<double>(i) / kRecordSampleRate;
        // Samples stay within 108 to 148.
        samples[i] = static_cast<std::uint8_t>(std::lround(128 + kToneAmplitude * std::sin(phase)));
    }
    return samples;
}

}  // namespace zunova::emulator
