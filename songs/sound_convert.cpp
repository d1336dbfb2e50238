#include "songs/sound_convert.h"

#include <samplerate.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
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

struct ConverterDeleter {
    void operator()(SRC_STATE* state) const { src_delete(state); }
};
using ConverterHandle = std::unique_ptr<SRC_STATE, ConverterDeleter>;

// Resampling through libsamplerate's band-limited sinc converter, block by block: the converter
// keeps between calls the input its filter still reaches into, and Finish drains it so that the
// output holds the input's whole duration at the new rate.
class Resampler {
public:
    Resampler(int inRate, int outRate, int channels)
        : ratio_(static_cast<double>(outRate) / inRate), channels_(static_cast<std::size_t>(channels)) {
        int error = 0;
        if (src_is_valid_ratio(ratio_) != 0) converter_.reset(src_new(SRC_SINC_MEDIUM_QUALITY, channels, &error));
    }

    // False when the converter could not be made, as for a rate more than 256 times off.
    bool IsReady() const { return converter_ != nullptr; }

    // Appends to out the frames made so far from frames; false when the converter failed.
    bool Push(std::span<const float> frames, std::vector<float>& out) { return Process(frames, false, out); }
    bool Finish(std::vector<float>& out) { return Process({}, true, out); }

private:
    static constexpr long kSpareFrames = 1024;

    bool Process(std::span<const float> frames, bool last, std::vector<float>& out) {
        SRC_DATA data{};
        data.data_in = frames.data();
        data.input_frames = static_cast<long>(frames.size() / channels_);
        data.src_ratio = ratio_;
        data.end_of_input = last ? 1 : 0;
        for (;;) {
            // A full output buffer may leave input unread or filtered input unwritten: call again.
            const long room =
                static_cast<long>(std::ceil(static_cast<double>(data.input_frames) * ratio_)) + kSpareFrames;
            const std::size_t start = out.size();
            out.resize(start + static_cast<std::size_t>(room) * channels_);
            data.data_out = out.data() + start;
            data.output_frames = room;
            if (src_process(converter_.get(), &data) != 0) return false;
            out.resize(start + static_cast<std::size_t>(data.output_frames_gen) * channels_);
            // The filter rings a little past full scale on loud input; the encoder wants it within.
            for (auto it = out.begin() + static_cast<std::ptrdiff_t>(start); it != out.end(); ++it)
                *it = std::clamp(*it, -1.0f, 1.0f);
            data.data_in += static_cast<std::size_t>(data.input_frames_used) * channels_;
            data.input_frames -= data.input_frames_used;
            if (data.input_frames == 0 && (last ? data.output_frames_gen == 0 : data.output_frames_gen < room))
                return true;
        }
    }

    double ratio_;
    std::size_t channels_;
    ConverterHandle converter_;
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

    std::optional<Resampler> resampler;
    if (in.samplerate != kConvertSampleRate) {
        resampler.emplace(in.samplerate, kConvertSampleRate, outChannels);
        if (!resampler->IsReady()) return ConvertEnd::NotWritten;
    }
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
        if (resampler) {
            encoded.clear();
            if (!resampler->Push(samples, encoded)) return ConvertEnd::NotWritten;
            samples = encoded;
        }
        if (!write(samples)) return ConvertEnd::NotWritten;
        done += got;
        const int percent = in.frames > 0 ? static_cast<int>(std::min<sf_count_t>(done * 100 / in.frames, 100)) : 0;
        if (progress && !progress(percent)) return ConvertEnd::Cancelled;
    }
    if (resampler) {
        encoded.clear();
        if (!resampler->Finish(encoded) || !write(encoded)) return ConvertEnd::NotWritten;
    }
    return ConvertEnd::Done;
}

}  // namespace zunova
