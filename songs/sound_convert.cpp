#include "songs/sound_convert.h"

#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace zunova {

namespace {

constexpr std::array<int, 14> kMpeg1Layer3Kbps{32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr sf_count_t kBlockFrames = 4096;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

struct ResamplerDeleter {
    void operator()(soxr_t converter) const { soxr_delete(converter); }
};
using ResamplerHandle = std::unique_ptr<std::remove_pointer_t<soxr_t>, ResamplerDeleter>;

// Resampling through libsoxr block by block: the converter keeps between calls the input its
// filter still reaches into, and Finish drains it so that the output holds the input's whole
// duration at the new rate. Its very high quality (28-bit precision, flat to 91 % of the new
// band) keeps the passband flat above the encoder's low-pass and its noise far below what the
// encoder adds, in well under a tenth of the encoder's time.
class Resampler {
public:
    Resampler(int inRate, int outRate, int channels)
        : ratio_(static_cast<double>(outRate) / inRate), channels_(static_cast<std::size_t>(channels)) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        converter_.reset(soxr_create(inRate, outRate, static_cast<unsigned>(channels), &error, &io, &quality, nullptr));
        if (error != nullptr) converter_.reset();
    }

    // False when the converter could not be made.
    bool IsReady() const { return converter_ != nullptr; }

    // Appends to out the frames made so far from frames; false when the converter failed.
    bool Push(std::span<const float> frames, std::vector<float>& out) { return Process(frames, false, out); }
    bool Finish(std::vector<float>& out) { return Process({}, true, out); }

private:
    static constexpr std::size_t kSpareFrames = 1024;

    bool Process(std::span<const float> frames, bool last, std::vector<float>& out) {
        const float* in = frames.data();
        std::size_t left = frames.size() / channels_;
        for (;;) {
            // A full output buffer may leave input unread or filtered input unwritten: call again.
            const std::size_t room = static_cast<std::size_t>(std::ceil(static_cast<double>(left) * ratio_)) + kSpareFrames;
            const std::size_t start = out.size();
            out.resize(start + room * channels_);
            std::size_t used = 0;
            std::size_t made = 0;
            // A null input tells the converter that no more comes.
            if (soxr_process(converter_.get(), last ? nullptr : in, left, &used, out.data() + start, room, &made) !=
                nullptr)
                return false;
            out.resize(start + made * channels_);
            // The filter rings a little past full scale on loud input; the encoder wants it within.
            for (auto it = out.begin() + static_cast<std::ptrdiff_t>(start); it != out.end(); ++it)
                *it = std::clamp(*it, -1.0f, 1.0f);
            if (!last) in += used * channels_;
            left -= last ? 0 : used;
            if (left == 0 && (last ? made == 0 : made < room)) return true;
        }
    }

    double ratio_;
    std::size_t channels_;
    ResamplerHandle converter_;
};

// Where a channel goes in the player's two: its weight on the left and on the right.
struct StereoShare {
    float left = 0.0f;
    float right = 0.0f;
};

constexpr float kMinus3dB = 0.70710678f;

// The usual down-mix of a surround position: the front sides to their sides, the centre to
// both at -3 dB, the surrounds (rear and side) to their sides at -3 dB, a rear centre half
// to each surround and so to both at -6 dB, the heights as the positions below them; the
// low-frequency effects are left out, as a stereo mix leaves them. A position a stereo mix
// has no place for (ambisonic components, unknown ones) goes to both at -3 dB.
StereoShare ShareOf(int position) {
    switch (position) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
        return {1.0f, 0.0f};
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
        return {0.0f, 1.0f};
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT:
    case SF_CHANNEL_MAP_TOP_REAR_LEFT:
        return {kMinus3dB, 0.0f};
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT:
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
        return {0.0f, kMinus3dB};
    case SF_CHANNEL_MAP_REAR_CENTER:
    case SF_CHANNEL_MAP_TOP_REAR_CENTER:
        return {0.5f, 0.5f};
    case SF_CHANNEL_MAP_LFE:
        return {};
    default:  // the front and top centres, mono, and what has no place
        return {kMinus3dB, kMinus3dB};
    }
}

// The positions of a file's channels when it names none, by their count: WAV and FLAC keep
// the order of the Microsoft channel mask (3: left, right, centre; 4: front left and right,
// rear left and right; 5: those and the centre before the rears; 6: 5.1 with the
// low-frequency channel after the centre; 7: 6.1 with a rear centre; 8: 7.1 with the side
// pair last), Ogg Vorbis and Opus the Vorbis order, which puts the centre between left and
// right and the low-frequency channel last. Beyond eight channels there is no common order:
// the even channels go to the left and the odd to the right.
constexpr int L = SF_CHANNEL_MAP_FRONT_LEFT, R = SF_CHANNEL_MAP_FRONT_RIGHT, C = SF_CHANNEL_MAP_FRONT_CENTER,
              LFE = SF_CHANNEL_MAP_LFE, RL = SF_CHANNEL_MAP_REAR_LEFT, RR = SF_CHANNEL_MAP_REAR_RIGHT,
              RC = SF_CHANNEL_MAP_REAR_CENTER, SL = SF_CHANNEL_MAP_SIDE_LEFT, SR = SF_CHANNEL_MAP_SIDE_RIGHT;
constexpr int kFirstOrdered = 3;  // the rows below are for 3 to 8 channels
using ChannelOrder = std::array<int, 8>;
constexpr std::array<ChannelOrder, 6> kMaskOrders{{
    {L, R, C},
    {L, R, RL, RR},
    {L, R, C, RL, RR},
    {L, R, C, LFE, RL, RR},
    {L, R, C, LFE, RC, SL, SR},
    {L, R, C, LFE, RL, RR, SL, SR},
}};
constexpr std::array<ChannelOrder, 6> kVorbisOrders{{
    {L, C, R},
    {L, R, RL, RR},
    {L, C, R, RL, RR},
    {L, C, R, RL, RR, LFE},
    {L, C, R, SL, SR, RC, LFE},
    {L, C, R, SL, SR, RL, RR, LFE},
}};

std::vector<int> DefaultPositions(int channels, bool vorbisOrder) {
    std::vector<int> positions(static_cast<std::size_t>(channels));
    const auto row = static_cast<std::size_t>(channels - kFirstOrdered);
    if (row < kMaskOrders.size()) {
        const ChannelOrder& order = (vorbisOrder ? kVorbisOrders : kMaskOrders)[row];
        std::copy_n(order.begin(), positions.size(), positions.begin());
        return positions;
    }
    for (std::size_t c = 0; c < positions.size(); ++c) positions[c] = c % 2 == 0 ? L : R;
    return positions;
}

// The weights that mix a file of more than two channels down to two, by the positions its
// header names or else those its format implies. Each side is scaled by the sum of its
// weights, so that full scale on every channel at once stays within full scale.
std::vector<StereoShare> MixWeights(SNDFILE* file, const SF_INFO& info) {
    std::vector<int> positions(static_cast<std::size_t>(info.channels));
    const bool named =
        sf_command(file, SFC_GET_CHANNEL_MAP_INFO, positions.data(), static_cast<int>(positions.size() * sizeof(int))) ==
        SF_TRUE;
    if (!named) {
        const int codec = info.format & SF_FORMAT_SUBMASK;
        positions = DefaultPositions(info.channels, codec == SF_FORMAT_VORBIS || codec == SF_FORMAT_OPUS);
    }
    std::vector<StereoShare> weights;
    StereoShare sum;
    for (int position : positions) {
        weights.push_back(ShareOf(position));
        sum.left += weights.back().left;
        sum.right += weights.back().right;
    }
    for (StereoShare& w : weights) {
        if (sum.left > 0.0f) w.left /= sum.left;
        if (sum.right > 0.0f) w.right /= sum.right;
    }
    return weights;
}

// More than two channels become two by their weights.
void MixDown(std::span<const float> frames, std::span<const StereoShare> weights, std::vector<float>& out) {
    out.clear();
    const std::size_t n = weights.size();
    for (std::size_t f = 0; f + n <= frames.size(); f += n) {
        float left = 0.0f;
        float right = 0.0f;
        for (std::size_t c = 0; c < n; ++c) {
            left += weights[c].left * frames[f + c];
            right += weights[c].right * frames[f + c];
        }
        out.push_back(left);
        out.push_back(right);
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
    const std::vector<StereoShare> weights = in.channels > 2 ? MixWeights(reader.get(), in) : std::vector<StereoShare>{};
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
            MixDown(samples, weights, mixed);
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
