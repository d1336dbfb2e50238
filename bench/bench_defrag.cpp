// Port accesses of a message compaction on a 16 MiB memory of the emulated player, and the
// share of them that erasing the ring clusters the messages left takes. Two messages of 50
// and 20 clusters lie 47 clusters below the ring's top; normalize_fs moves all 70 up and
// leaves 47 behind, which it erases.
#include "emulator/player.h"
#include "messages/defrag.h"
#include "player/player_device.h"
#include "support/scripted_user.h"
#include "volume/message_chains.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::uint8_t kChip16MiB = 0x73;

// What the player's recorder leaves: an entry and its sound straight in the flash.
void PlaceMessage(zunova::PlayerDevice& device, zunova::emulator::Player& player, int entry, zunova::ClusterNo start,
                  zunova::ClusterNo end) {
    zunova::RecordEntry& record = device.LoadedVolume().Records().Entry(entry);
    std::fill(record.Bytes().begin(), record.Bytes().end(), std::uint8_t{0xFF});
    record.SetUnitCode(device.LoadedVolume().Records().Entry(0).UnitCode());
    record.SetValid(zunova::kMessageValid);
    record.SetMark(0x55);
    record.SetClusterTime(0x0455);
    record.SetStartCluster(start);
    record.SetEndCluster(end);
    const std::uint32_t bytes = device.LoadedVolume().Geometry().clusterBytes;
    for (zunova::ClusterNo c = start; c > end; --c)
        std::fill_n(player.Memory(0).data() + device.LoadedVolume().ClusterAddress(c), bytes, static_cast<std::uint8_t>(c));
}

void BM_CompactionAndItsErases(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zunova-bench-defrag";
    std::filesystem::remove_all(dir);
    zunova::emulator::PlayerConfig config;
    config.internal[0] = kChip16MiB;
    config.card.reset();
    config.busyPolls = static_cast<std::uint32_t>(state.range(0));
    std::uint64_t total = 0;
    std::uint64_t erases = 0;
    int erased = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto created = zunova::emulator::Player::Create((dir / "player").string(), config);
        if (!created) throw std::runtime_error(created.Error());
        std::unique_ptr<zunova::emulator::Player> player = *std::move(created);
        zunova::PlayerDevice device(*player);
        device.SelectMemory(zunova::kInternalMemory);
        device.Detect();
        device.InitializeVolume(0);
        device.Detect();
        PlaceMessage(device, *player, 1, 950, 900);
        PlaceMessage(device, *player, 2, 900, 880);
        device.LoadedVolume().Records().SetEntryStart(3, 880);
        device.LoadedVolume().RebuildRecordChains();
        const std::vector<zunova::ClusterNo> held =
            zunova::MessageHeldClusters(device.LoadedVolume().Records(), device.LoadedVolume().ForwardFat().EntryCount());
        zunova::testing::QuietDefragView view;
        const std::uint64_t before = player->AccessCount();
        state.ResumeTiming();
        const int moved = zunova::normalize_fs(device.LoadedVolume(), view, true);
        state.PauseTiming();
        if (moved != 1) state.SkipWithError("nothing was moved");
        total = player->AccessCount() - before;
        // The same erases once more: an erase costs the same whatever the cluster holds.
        const std::uint64_t erasesBefore = player->AccessCount();
        erased = device.LoadedVolume().EraseUnheldClusters(held);
        erases = player->AccessCount() - erasesBefore;
        player.reset();
        std::filesystem::remove_all(dir / "player");
        state.ResumeTiming();
    }
    state.counters["accesses_total"] = static_cast<double>(total);
    state.counters["accesses_erasing"] = static_cast<double>(erases);
    state.counters["clusters_erased"] = erased;
    state.counters["erase_share"] = total == 0 ? 0.0 : static_cast<double>(erases) / static_cast<double>(total);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CompactionAndItsErases)
    ->ArgName("busy_polls")
    ->Arg(0)
    ->Arg(static_cast<std::int64_t>(zunova::emulator::PlayerConfig{}.busyPolls))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
