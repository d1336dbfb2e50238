/*
 * Writes sound files of 1 kHz sine tones through libsndfile and measures the level of each channel
 * of a file. Both functions work on interleaved float frames, where sample c of frame f sits at f
 * * channels + c. WriteTones builds every sample in memory and writes them in one call, and
 * ChannelLevels reads the whole file back and averages over a time window.
 */
#include "support/mp3_frames.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace zunova::testing {

void WriteTones(const std::string& path, int format, int rate, double seconds, const std::vector<double>& amplitudes,
                const std::vector<int>& positions) {
    const int channels = static_cast<int>(amplitudes.size());
    SF_INFO info{.frames = 0, .samplerate = rate, .channels = channels, .format = format, .sections = 0, .seekable = 0};
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    if (!positions.empty()) {
        std::vector<int> map = positions;
        // The map goes in right after opening, before any frame is written. It is copied because
        // the call takes a non-const pointer, and its size is given in bytes.
        sf_command(file, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int)));
    }
    // The frame count is truncated: 0.5 seconds at 44100 gives 22050 frames.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> samples(frames * amplitudes.size());
    for (std::size_t f = 0; f < frames; ++f) {
        // Every channel shares this phase, so channels differ only in amplitude. At rate 8000,
        // frame 2 has phase pi/2, and each channel holds its full amplitude.
        const double phase = 2 * std::numbers::pi * 1000.0 * static_cast<double>(f) / rate;
        for (std::size_t c = 0; c < amplitudes.size(); ++c)
            samples[f * amplitudes.size() + c] = static_cast<float>(amplitudes[c] * std::sin(phase));
    }
    const sf_count_t written = sf_writef_float(file, samples.data(), static_cast<sf_count_t>(frames));
    // The file is closed before the check, so a short write throws without leaving it open.
    sf_close(file);
    if (written != static_cast<sf_count_t>(frames)) throw std::runtime_error("cannot write " + path);
}

std::vector<double> ChannelLevels(const std::string& path, double from, double to) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> samples(static_cast<std::size_t>(info.frames) * channels);
    const sf_count_t got = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    // Seconds become frame indexes by truncation. last is clamped to the frames actually read, so
    // a window running past the end uses what is there.
    const auto first = static_cast<std::size_t>(from * info.samplerate);
    const auto last = std::min(static_cast<std::size_t>(to * info.samplerate), static_cast<std::size_t>(got));
    std::vector<double> levels(channels, 0.0);
    // An empty or inverted window yields one zero per channel; only an unreadable file gives an
    // empty vector.
    if (last <= first) return levels;
    for (std::size_t f = first; f < last; ++f)
        for (std::size_t c = 0; c < channels; ++c) levels[c] += double{samples[f * channels + c]} * samples[f * channels + c];
    // Each level is sqrt(2 * mean square). A sine of amplitude 0.5 has mean square 0.125, so it
    // reads sqrt(0.25) = 0.5.
    for (double& level : levels) level = std::sqrt(2.0 * level / static_cast<double>(last - first));
    return levels;
}

}  // namespace zunova::testing
