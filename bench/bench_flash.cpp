// Port accesses per payload byte and host time per access of WriteRange and ReadRange,
// through the emulated player: the wire cost of the protocol and the cost of driving it.
// Each runs on a player whose chips are ready at the first status poll (the protocol's own
// cost) and on the default player, whose chips stay busy for two polls after each
// program and page-read set-up.
#include "device/flash_port.h"
#include "emulator/player.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using zunova::FlashPort;

constexpr std::uint32_t kPayload = 1024 * 1024;
constexpr std::uint32_t kAddress = 3 * 16384;  // block-aligned, away from the first block

// A default player (two 32 MiB chips, a 16 MiB card) in a temporary folder, identified;
// its chips answer busy for busyPolls status polls after each operation.
class Rig {
public:
    explicit Rig(std::uint32_t busyPolls) {
        std::string folder = (std::filesystem::temp_directory_path() / "zunova-bench-XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        dir_ = folder;
        zunova::emulator::PlayerConfig config = zunova::emulator::PlayerConfig::Default();
        config.busyPolls = busyPolls;
        auto created = zunova::emulator::Player::Create(dir_ / "player", config);
        if (!created) throw std::runtime_error(created.Error());
        player_ = *std::move(created);
        // The player counts the accesses itself, so no wrapper adds its own cost to the figures.
        port_ = std::make_unique<FlashPort>(*player_);
        if (port_->ProbeAndIdentify() <= 0) throw std::runtime_error("the emulated player did not answer");
    }
    ~Rig() {
        port_.reset();
        player_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    FlashPort& Port() { return *port_; }
    std::uint64_t Accesses() const { return player_->AccessCount(); }

private:
    std::filesystem::path dir_;
    std::unique_ptr<zunova::emulator::Player> player_;
    std::unique_ptr<FlashPort> port_;
};

std::vector<std::uint8_t> Payload() {
    std::vector<std::uint8_t> bytes(kPayload);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 131) >> 3);
    return bytes;
}

void Report(benchmark::State& state, std::uint64_t accesses) {
    const double bytes = static_cast<double>(state.iterations()) * kPayload;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["accesses_per_byte"] = static_cast<double>(accesses) / bytes;
    // A rate over CPU time, inverted: seconds of host CPU per port access.
    state.counters["time_per_access"] =
        benchmark::Counter(static_cast<double>(accesses), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::uint32_t BusyPolls(const benchmark::State& state) { return static_cast<std::uint32_t>(state.range(0)); }

void BM_WriteRange(benchmark::State& state) {
    Rig rig(BusyPolls(state));
    const auto payload = Payload();
    std::uint64_t accesses = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.Port().EraseRange(kAddress, kPayload);
        const std::uint64_t before = rig.Accesses();
        state.ResumeTiming();
        rig.Port().WriteRange(kAddress, kPayload, payload.data());
        state.PauseTiming();
        accesses += rig.Accesses() - before;
        state.ResumeTiming();
    }
    Report(state, accesses);
}

void BM_ReadRange(benchmark::State& state) {
    Rig rig(BusyPolls(state));
    const auto payload = Payload();
    rig.Port().EraseRange(kAddress, kPayload);
    rig.Port().WriteRange(kAddress, kPayload, payload.data());
    std::vector<std::uint8_t> buffer(kPayload, 0xCC);
    const std::uint64_t before = rig.Accesses();
    for (auto _ : state) {
        rig.Port().ReadRange(kAddress, kPayload, buffer.data());
        benchmark::DoNotOptimize(buffer.data());
    }
    Report(state, rig.Accesses() - before);
    if (buffer != payload) state.SkipWithError("the read did not return the written bytes");
}

// Argument: busy polls per operation; 0 a chip ready at once, 2 the default player.
BENCHMARK(BM_WriteRange)->ArgName("busy_polls")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRange)->ArgName("busy_polls")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
