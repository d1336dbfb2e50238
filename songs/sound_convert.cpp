#include "songs/sound_convert.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace zunova {

namespace {

constexpr std::array<int, 14> kMpeg1Layer3Kbps{32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr sf_count_t kBlockFrames = 4096;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// Band-limited resampling by a windowed sinc: each output frame is the input around its
// place in time, weighed by a low-pass kernel whose cutoff is the lower of the two Nyquist
// frequencies, so that a higher source rate does not fold its top octave into the audible band.
class Resampler {
public:
    Resampler(int inRate, int outRate, int channels)
        : step_(static_cast<double>(inRate) / outRate),
          cutoff_(std::min(1.0, static_cast<double>(outRate) / inRate)),
          reach_(kZeroCrossings / cutoff_),
          channels_(static_cast<std::size_t>(channels)),
          ratio_(static_cast<double>(outRate) / inRate) {
        // The input before the first frame counts as silence.
        const auto lead = static_cast<std::size_t>(std::ceil(reach_));
        input_.assign(lead * channels_, 0.0f);
        position_ = static_cast<double>(lead);
        // The kernel is tabulated once: a sine and a cosine per tap and channel would cost
        // seconds of a song's conversion.
        table_.resize(static_cast<std::size_t>(std::ceil(reach_ * kTableSteps)) + 2);
        for (std::size_t i = 0; i < table_.size(); ++i) table_[i] = Kernel(static_cast<double>(i) / kTableSteps);
    }

    void Push(std::span<const float> frames, std::vector<float>& out) {
        input_.insert(input_.end(), frames.begin(), frames.end());
        received_ += frames.size() / channels_;
        Produce(out, false);
    }

    // Flushes the frames still held back for the kernel's reach; the output then holds the
    // input's duration at the new rate.
    void Finish(std::vector<float>& out) {
        input_.insert(input_.end(), (static_cast<std::size_t>(std::ceil(reach_)) + 1) * channels_, 0.0f);
        Produce(out, true);
    }

private:
    static constexpr double kZeroCrossings = 16.0;
    static constexpr int kTableSteps = 512;  // table entries per input frame of distance

    std::size_t Frames() const { return input_.size() / channels_; }

    void Produce(std::vector<float>& out, bool finishing) {
        const auto wanted = static_cast<std::uint64_t>(std::llround(static_cast<double>(received_) * ratio_));
        while (produced_ < wanted && position_ + reach_ + 1 < static_cast<double>(Frames())) {
            const auto first = static_cast<std::size_t>(std::max(0.0, std::ceil(position_ - reach_)));
            const auto last = static_cast<std::size_t>(std::floor(position_ + reach_));
            weights_.clear();
            for (std::size_t k = first; k <= last; ++k) weights_.push_back(Weight(position_ - static_cast<double>(k)));
            for (std::size_t c = 0; c < channels_; ++c) {
                double sum = 0.0;
                for (std::size_t k = first; k <= last; ++k) sum += input_[k * channels_ + c] * weights_[k - first];
                out.push_back(static_cast<float>(std::clamp(sum, -1.0, 1.0)));
            }
            ++produced_;
            position_ += step_;
        }
        if (finishing) return;
        // Frames wholly behind the kernel are no longer needed.
        const auto drop = static_cast<std::size_t>(std::max(0.0, std::floor(position_ - reach_) - 1));
        if (drop > 0) {
            input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(drop * channels_));
            position_ -= static_cast<double>(drop);
        }
    }

    // The kernel at distance, interpolated between its tabulated values.
    double Weight(double distance) const {
        const double x = std::abs(distance) * kTableSteps;
        const auto i = static_cast<std::size_t>(x);
        if (i + 1 >= table_.size()) return 0.0;
        return table_[i] + (table_[i + 1] - table_[i]) * (x - static_cast<double>(i));
    }

    double Kernel(double distance) const {
        if (std::abs(distance) >= reach_) return 0.0;
        const double x = distance * cutoff_;
        const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double hann = 0.5 + 0.5 * std::cos(std::numbers::pi * distance / reach_);
        return cutoff_ * sinc * hann;
    }

    double step_;
    double cutoff_;
    double reach_;  // kernel half-width in input frames
    std::size_t channels_;
    double ratio_;
    std::vector<double> table_;    // Kernel from distance 0 in steps of 1 / kTableSteps
    std::vector<double> weights_;  // of the input frames around the output frame being made
    std::vector<float> input_;
    double position_ = 0.0;  // of the next output frame, in input frames from input_'s start
    std::uint64_t received_ = 0;
    std::uint64_t produced_ = 0;
};

// More than two channels become two: the even channels on the left, the odd on the right.
void MixDown(std::span<const float> frames, int channels, std::vector<float>& out) {
    out.clear();
    const auto n = static_cast<std::size_t>(channels);
    for (std::size_t f = 0; f + n <= frames.size(); f += n) {
        float left = 0.0f;
        float right = 0.0f;
        for (std::size_t c = 0; c < n; ++c) (c % 2 == 0 ? left : right) += frames[f + c];
        out.push_back(left / static_cast<float>((n + 1) / 2));
        out.push_back(right / static_cast<float>(n / 2));
    }
}

// libsndfile's constant-bitrate setting is a compression level in [0, 1] that it turns into
// 320 - level x 288 kbps at MPEG-1 rates, cut to an integer; half a kbps above the wanted rate
// keeps the cut from landing one below.
double CompressionLevel(int kbps) { return std::clamp((320.0 - kbps - 0.5) / 288.0, 0.0, 1.0); }

}  // namespace

std::span<const int> ConvertBitrates() { return kMpeg1Layer3Kbps; }

bool IsConvertBitrate(int kbps) {
    return std::find(kMpeg1Layer3Kbps.begin(), kMpeg1Layer3Kbps.end(), kbps) != kMpeg1Layer3Kbps.end();
}

bool IsReadableSound(const std::filesystem::path& path) {
    SF_INFO info{};
    const SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
    return file != nullptr && info.channels > 0 && info.samplerate > 0;
}

TemporaryFile::TemporaryFile(const char* suffix) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) folder = "/tmp";
    const std::string suffixText(suffix);
    std::string name = (folder / ("zunova-XXXXXX" + suffixText)).string();
    fd_ = mkstemps(name.data(), static_cast<int>(suffixText.size()));
    if (fd_ >= 0) path_ = name;
}

TemporaryFile::~TemporaryFile() {
    if (fd_ < 0) return;
    close(fd_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

ConvertEnd ConvertToMp3(const std::filesystem::path& source, const TemporaryFile& target, int kbps,
                        const ConvertProgress& progress) {
    SF_INFO in{};
    const SndfileHandle reader(sf_open(source.c_str(), SFM_READ, &in));
    if (reader == nullptr || in.channels <= 0 || in.samplerate <= 0) return ConvertEnd::Unreadable;
    if (!target.IsOpen() || !IsConvertBitrate(kbps)) return ConvertEnd::NotWritten;

    const int outChannels = std::min(in.channels, 2);
    SF_INFO out{};
    out.samplerate = kConvertSampleRate;
    out.channels = outChannels;
    out.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    const SndfileHandle writer(sf_open_fd(target.Descriptor(), SFM_WRITE, &out, SF_FALSE));
    if (writer == nullptr) return ConvertEnd::NotWritten;
    int mode = SF_BITRATE_MODE_CONSTANT;
    double level = CompressionLevel(kbps);
    // The mode comes first: the level is read as a bitrate only in a constant-bitrate mode.
    // libsndfile's answer to the mode is not a success flag; the caller checks the stream made.
    sf_command(writer.get(), SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    if (sf_command(writer.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE)
        return ConvertEnd::NotWritten;

    const bool resample = in.samplerate != kConvertSampleRate;
    Resampler resampler(in.samplerate, kConvertSampleRate, outChannels);
    std::vector<float> block(static_cast<std::size_t>(kBlockFrames * in.channels));
    std::vector<float> mixed;
    std::vector<float> encoded;
    const auto write = [&](std::span<const float> samples) {
        const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(outChannels));
        return sf_writef_float(writer.get(), samples.data(), frames) == frames;
    };
    sf_count_t done = 0;
    for (;;) {
        const sf_count_t got = sf_readf_float(reader.get(), block.data(), kBlockFrames);
        if (got <= 0) break;
        std::span<const float> samples(block.data(), static_cast<std::size_t>(got * in.channels));
        if (in.channels > 2) {
            MixDown(samples, in.channels, mixed);
            samples = mixed;
        }
        if (resample) {
            encoded.clear();
            resampler.Push(samples, encoded);
            samples = encoded;
        }
        if (!write(samples)) return ConvertEnd::NotWritten;
        done += got;
        const int percent = in.frames > 0 ? static_cast<int>(std::min<sf_count_t>(done * 100 / in.frames, 100)) : 0;
        if (progress && !progress(percent)) return ConvertEnd::Cancelled;
    }
    if (resample) {
        encoded.clear();
        resampler.Finish(encoded);
        if (!write(encoded)) return ConvertEnd::NotWritten;
    }
    return ConvertEnd::Done;
}

}  // namespace zunova
