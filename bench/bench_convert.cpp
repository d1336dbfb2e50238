// The processor time of put --convert's conversion against the lame encoder's on the same
// input: five minutes of a stereo sound made here (notes with their harmonics, a bass line and
// bursts of noise up to the top of the band), as a 16-bit WAV and a FLAC file at 48 kHz (to
// be resampled) and at 44.1 kHz (not). Both encode constant 128 kbit/s MPEG-1 Layer III at
// 44.1 kHz; lame reads the WAV itself and the FLAC from flac -d, as a user would pipe it.
// Each row also gives what the two encodings keep: the signal-to-noise ratio of the decoded
// sound against the source at 44.1 kHz, the cut-off (the highest frequency whose long-term
// level is within 50 dB of the loudest), and whether every frame of ours has the bitrate.
// lame and flac are Debian packages of those names; a row whose tool is missing is skipped.
#include "bench/scratch_folder.h"
#include "songs/sound_convert.h"
#include "support/mp3_frames.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 300;
constexpr int kKbps = 128;
constexpr int kPlayerRate = zunova::kConvertSampleRate;

enum Container { kWav, kFlac };

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

bool HasProgram(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// One cycle of a note with eight harmonics falling as 1/h, sampled over a table.
class Wavetable {
public:
    Wavetable() : table_(kSize) {
        for (std::size_t i = 0; i < kSize; ++i) {
            double sum = 0;
            for (int h = 1; h <= 8; ++h) sum += std::sin(2 * std::numbers::pi * h * static_cast<double>(i) / kSize) / h;
            table_[i] = static_cast<float>(sum / 2.2);
        }
    }
    float At(double phase) const { return table_[static_cast<std::size_t>(phase * kSize) % kSize]; }

private:
    static constexpr std::size_t kSize = 4096;
    std::vector<float> table_;
};

// The bench's sound, interleaved stereo at rate: a melody on each side from its own sequence
// of notes, a bass line on both, and a burst of noise every eighth of a second whose
// high-pass keeps energy up to the top of the band, as cymbals have.
std::vector<float> MakeSound(int rate) {
    static constexpr double kScale[] = {220.0, 246.9, 277.2, 329.6, 370.0, 440.0, 493.9, 554.4, 659.3, 740.0};
    const Wavetable wave;
    const auto frames = static_cast<std::size_t>(kSeconds) * static_cast<std::size_t>(rate);
    std::vector<float> samples(frames * 2);
    std::uint32_t noise = 12345;
    double phases[3] = {0, 0, 0};
    float lastNoise = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / rate;
        const auto step = static_cast<std::size_t>(t * 4);  // a note every quarter second
        const double inNote = t * 4 - static_cast<double>(step);
        const double hz[3] = {kScale[(step * 7) % 10], kScale[(step * 3 + 5) % 10] * 1.5, kScale[(step / 4) % 5] / 4};
        for (int v = 0; v < 3; ++v) phases[v] = std::fmod(phases[v] + hz[v] / rate, 1.0);
        const float envelope = static_cast<float>(std::exp(-3.0 * inNote));
        noise = noise * 1664525u + 1013904223u;
        const float white = static_cast<float>(noise >> 8) / static_cast<float>(1u << 24) - 0.5f;
        const float high = white - lastNoise;  // a first difference: rising to the top of the band
        lastNoise = white;
        const double inBurst = t * 8 - std::floor(t * 8);
        const float burst = 0.25f * high * static_cast<float>(std::exp(-20.0 * inBurst));
        const float bass = 0.3f * wave.At(phases[2]);
        samples[2 * f] = 0.35f * envelope * wave.At(phases[0]) + bass + burst;
        samples[2 * f + 1] = 0.3f * envelope * wave.At(phases[1]) + bass - 0.8f * burst;
    }
    return samples;
}

void WriteSound(const fs::path& path, int format, int rate, const std::vector<float>& samples) {
    SF_INFO info{.frames = 0, .samplerate = rate, .channels = 2, .format = format, .sections = 0, .seekable = 0};
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error("cannot write " + path.string());
    const auto frames = static_cast<sf_count_t>(samples.size() / 2);
    const sf_count_t written = sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    if (written != frames) throw std::runtime_error("cannot write " + path.string());
}

// Interleaved stereo at rate, brought to the player's rate with libsoxr's very high quality:
// the reference the encodings are held against.
std::vector<float> AtPlayerRate(const std::vector<float>& samples, int rate) {
    if (rate == kPlayerRate) return samples;
    std::vector<float> out(static_cast<std::size_t>(
                               std::ceil(static_cast<double>(samples.size() / 2) * kPlayerRate / rate)) * 2 + 2);
    std::size_t made = 0;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_error_t error = soxr_oneshot(rate, kPlayerRate, 2, samples.data(), samples.size() / 2, nullptr,
                                            out.data(), out.size() / 2, &made, nullptr, &quality, nullptr);
    if (error != nullptr) throw std::runtime_error(std::string("soxr: ") + error);
    out.resize(made * 2);
    return out;
}

std::vector<float> Decode(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != 2) throw std::runtime_error("cannot decode " + path.string());
    std::vector<float> samples;
    std::vector<float> block(8192 * 2);
    for (sf_count_t got; (got = sf_readf_float(file, block.data(), 8192)) > 0;)
        samples.insert(samples.end(), block.begin(), block.begin() + got * 2);
    sf_close(file);
    return samples;
}

// How many frames decoded lags behind reference: the lag within a tenth of a second whose
// left channels correlate best over two seconds in the middle.
long Lag(const std::vector<float>& reference, const std::vector<float>& decoded) {
    const long from = static_cast<long>(reference.size() / 4);
    const long length = 2 * kPlayerRate;
    const long reach = kPlayerRate / 10;
    long best = 0;
    double bestSum = -1e300;
    for (long lag = -reach; lag <= reach; ++lag) {
        double sum = 0;
        for (long f = from; f < from + length; ++f) {
            const long d = f + lag;
            if (d >= 0 && static_cast<std::size_t>(2 * d) < decoded.size())
                sum += double{reference[static_cast<std::size_t>(2 * f)]} * decoded[static_cast<std::size_t>(2 * d)];
        }
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

// The signal-to-noise ratio in dB of decoded against reference, both channels, a second
// left out at either end.
double Snr(const std::vector<float>& reference, const std::vector<float>& decoded) {
    const long lag = Lag(reference, decoded);
    double signal = 0;
    double noise = 0;
    const long frames = static_cast<long>(reference.size() / 2);
    for (long f = kPlayerRate; f + kPlayerRate < frames; ++f) {
        const long d = f + lag;
        if (d < 0 || static_cast<std::size_t>(2 * d + 1) >= decoded.size()) continue;
        for (long c = 0; c < 2; ++c) {
            const double r = reference[static_cast<std::size_t>(2 * f + c)];
            const double e = r - decoded[static_cast<std::size_t>(2 * d + c)];
            signal += r * r;
            noise += e * e;
        }
    }
    return 10 * std::log10(signal / noise);
}

void Fft(std::vector<std::complex<double>>& x) {
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (std::size_t k = 0; k < len / 2; ++k, w *= turn) {
                const std::complex<double> u = x[i + k];
                const std::complex<double> v = x[i + k + len / 2] * w;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
            }
        }
    }
}

// The highest frequency whose level, averaged over the whole sound and both channels, is
// within 50 dB of the loudest frequency's.
double CutOffHz(const std::vector<float>& decoded) {
    constexpr std::size_t kBins = 4096;
    std::vector<double> power(kBins / 2, 0.0);
    std::vector<std::complex<double>> x(kBins);
    const std::size_t frames = decoded.size() / 2;
    for (std::size_t start = 0; start + kBins <= frames; start += kBins) {
        for (std::size_t c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < kBins; ++i) {
                const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / kBins);
                x[i] = hann * decoded[2 * (start + i) + c];
            }
            Fft(x);
            for (std::size_t b = 0; b < power.size(); ++b) power[b] += std::norm(x[b]);
        }
    }
    const double loudest = *std::max_element(power.begin(), power.end());
    std::size_t top = 0;
    for (std::size_t b = 0; b < power.size(); ++b)
        if (power[b] > loudest * 1e-5) top = b;
    return static_cast<double>(top) * kPlayerRate / kBins;
}

double ProcessSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double ChildrenSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool AllFramesAt(const fs::path& mp3, int kbps) {
    std::ifstream in(mp3, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const zunova::testing::StreamFrames frames = zunova::testing::WalkFrames(bytes);
    return frames.allMpeg1Layer3At44100 && frames.end == bytes.size() && frames.bitrates == std::vector<int>{kbps};
}

void BM_ConvertAgainstLame(benchmark::State& state) {
    const auto container = static_cast<Container>(state.range(0));
    const int rate = static_cast<int>(state.range(1));
    state.SetLabel(std::string(container == kWav ? "WAV " : "FLAC ") + std::to_string(rate) + " Hz");
    if (!HasProgram("lame")) {
        state.SkipWithError("lame is not installed (Debian package lame)");
        return;
    }
    if (container == kFlac && !HasProgram("flac")) {
        state.SkipWithError("flac is not installed (Debian package flac)");
        return;
    }
    const zunova::bench::ScratchFolder folder("zunova-bench-convert");
    const fs::path source = folder.Path() / (container == kWav ? "source.wav" : "source.flac");
    const fs::path ours = folder.Path() / "ours.mp3";
    const fs::path theirs = folder.Path() / "lame.mp3";
    const std::vector<float> sound = MakeSound(rate);
    WriteSound(source, (container == kWav ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16, rate, sound);
    const std::string lameArguments = "lame --quiet -b " + std::to_string(kKbps) + " --resample 44.1";
    const std::string lameLine =
        container == kWav ? lameArguments + " " + Quoted(source) + " " + Quoted(theirs)
                          : "flac -d -c -s " + Quoted(source) + " | " + lameArguments + " - " + Quoted(theirs);
    double oursSeconds = 0;
    double lameSeconds = 0;
    for (auto _ : state) {
        zunova::TemporaryFile target(".mp3");
        double before = ProcessSeconds();
        if (zunova::ConvertToMp3(source, target, kKbps, {}) != zunova::ConvertEnd::Done) {
            state.SkipWithError("the conversion failed");
            return;
        }
        oursSeconds = ProcessSeconds() - before;
        fs::copy_file(target.Path(), ours, fs::copy_options::overwrite_existing);
        before = ChildrenSeconds();
        if (std::system(lameLine.c_str()) != 0) {
            state.SkipWithError(("failed: " + lameLine).c_str());
            return;
        }
        lameSeconds = ChildrenSeconds() - before;
    }
    const std::vector<float> reference = AtPlayerRate(sound, rate);
    const std::vector<float> oursDecoded = Decode(ours);
    const std::vector<float> lameDecoded = Decode(theirs);
    state.counters["ours_cpu_s"] = oursSeconds;
    state.counters["lame_cpu_s"] = lameSeconds;
    state.counters["ratio"] = oursSeconds / lameSeconds;
    state.counters["ours_snr_db"] = Snr(reference, oursDecoded);
    state.counters["lame_snr_db"] = Snr(reference, lameDecoded);
    state.counters["ours_cutoff_hz"] = CutOffHz(oursDecoded);
    state.counters["lame_cutoff_hz"] = CutOffHz(lameDecoded);
    state.counters["ours_cbr"] = AllFramesAt(ours, kKbps) ? 1 : 0;
}

}  // namespace

BENCHMARK(BM_ConvertAgainstLame)
    ->ArgNames({"container", "rate"})
    ->ArgsProduct({{kWav, kFlac}, {48000, 44100}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
