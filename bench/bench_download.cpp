// Port accesses of a song download: a 4 MiB MP3 onto a formatted 32 MiB memory of the
// emulated player, write-back and play list included. It runs on chips that are ready at
// the first status poll (the protocol's own cost) and on the default player, whose chips
// stay busy for a few polls after each operation; and once more on the default player with
// every access written to a port trace file, which is what tracing costs a download.
#include "emulator/player.h"
#include "player/player_device.h"
#include "portio/trace_port.h"
#include "songs/song_download.h"
#include "songs/song_library.h"
#include "support/scripted_user.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::uint32_t kSongBytes = 4 * 1024 * 1024;
constexpr std::uint8_t kChip32MiB = 0x75;

std::filesystem::path WriteSong(const std::filesystem::path& dir) {
    std::vector<char> bytes(kSongBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    const unsigned char header[] = {0xFF, 0xFB, 0x90, 0x44};  // MPEG-1 layer III, 128 kbps
    std::copy(std::begin(header), std::end(header), bytes.begin());
    const std::filesystem::path path = dir / "four mebibytes of song.mp3";
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

void BM_DownloadAccessesPerByte(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zunova-bench-download";
    std::filesystem::remove_all(dir);
    const std::filesystem::path song = (std::filesystem::create_directories(dir), WriteSong(dir));
    zunova::emulator::PlayerConfig config;
    config.internal[0] = kChip32MiB;
    config.busyPolls = static_cast<std::uint32_t>(state.range(0));
    const bool traced = state.range(1) != 0;
    const std::filesystem::path traceFile = dir / "trace.txt";
    double perByte = 0;
    double traceBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto emulated = zunova::emulator::Player::Create((dir / "player").string(), config);
        if (!emulated) throw std::runtime_error(emulated.Error());
        zunova::emulator::Player* player = emulated->get();
        std::unique_ptr<zunova::PortIo> port = *std::move(emulated);
        if (traced) {
            auto tracing = zunova::TracePort::Open(std::move(port), traceFile.string());
            if (!tracing) throw std::runtime_error(tracing.Error());
            port = *std::move(tracing);
        }
        zunova::PlayerDevice device(*port);
        device.Detect();
        device.InitializeVolume(0);
        device.Detect();
        zunova::testing::YesUser user;
        zunova::SongLibrary library(device, user);
        library.AttachVolume();
        zunova::SongView view;
        zunova::SongDownload download(library, user, user, view);
        const std::vector<std::filesystem::path> paths{song};
        const std::uint64_t before = player->AccessCount();
        state.ResumeTiming();
        const zunova::DropOutcome outcome = download.Run(paths);
        state.PauseTiming();
        if (outcome.added != 1) state.SkipWithError("the song was not downloaded");
        perByte = static_cast<double>(player->AccessCount() - before) / kSongBytes;
        port.reset();
        if (traced) traceBytes = static_cast<double>(std::filesystem::file_size(traceFile));
        std::filesystem::remove_all(dir / "player");
        state.ResumeTiming();
    }
    state.counters["accesses_per_byte"] = perByte;
    if (traced) state.counters["trace_MiB"] = traceBytes / (1024.0 * 1024.0);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DownloadAccessesPerByte)
    ->ArgNames({"busy_polls", "traced"})
    ->Args({0, 0})
    ->Args({static_cast<std::int64_t>(zunova::emulator::PlayerConfig{}.busyPolls), 0})
    ->Args({static_cast<std::int64_t>(zunova::emulator::PlayerConfig{}.busyPolls), 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
