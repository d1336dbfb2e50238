// Port accesses of the small changing commands of zunova-cli (mv, rm of a 235-cluster song,
// rm-message and a put of a 49 kB song) against their floor, on 16 and 64 MiB internal
// memories with and without a card, on chips ready at the first status poll. The accesses
// are what zunova-cli --stats counts; the floor is what the command cannot do without,
// priced by the player's own costs of a probe and identification, a page read and program
// (within a run of pages) and a block erase:
//   detection: the probe and identification, then the partition and boot sectors, both
//     tables and the song and record directories;
//   one write-back: the erase of the blocks from the play list sector to the end of the
//     tables, the program of all their pages and the read of their pages below the play
//     list sector, which the load did not read;
//   its read-back: every page of those blocks read once more;
//   and the command's own work: the erase of the clusters it frees, the program of the
//     pages of the song it downloads.
#include "bench/scratch_folder.h"
#include "emulator/player.h"
#include "player/player_device.h"
#include "volume/message_chains.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum Command { kMove, kRemove, kRemoveMessage, kPut };
constexpr const char* kCommandNames[] = {"mv", "rm", "rm-message", "put"};

constexpr const char* kChip16MiB = "0x73";
constexpr const char* kChip64MiB = "0x76";
constexpr std::uint32_t kSmallSongBytes = 49 * 1000;
constexpr std::uint32_t kRemovedSongClusters = 235;
constexpr std::uint32_t kMessageSeconds = 20;

// What one access-priced operation of the player costs.
struct UnitCosts {
    std::uint64_t probeAndIdentify = 0;
    std::uint64_t pageRead = 0;
    std::uint64_t pageProgram = 0;
    std::uint64_t blockErase = 0;
};

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs a command line; its stderr, and a failure when it did not exit with 0.
std::string Run(const std::string& command, const fs::path& scratch) {
    const fs::path err = scratch / "stderr.txt";
    const std::string line = "XDG_STATE_HOME=" + Quoted(scratch / "state") + " " + command + " </dev/null >" +
                             Quoted(scratch / "stdout.txt") + " 2>" + Quoted(err);
    const int status = std::system(line.c_str());
    std::stringstream text;
    text << std::ifstream(err).rdbuf();
    if (status != 0) throw std::runtime_error(command + " failed: " + text.str());
    return text.str();
}

std::string Cli(const fs::path& player, const std::string& arguments, const fs::path& scratch) {
    return Run(std::string(ZUNOVA_CLI) + " --port emulator:" + Quoted(player) + " " + arguments, scratch);
}

// "Port accesses: W writes, R reads." from --stats.
std::uint64_t StatsAccesses(const std::string& err) {
    const std::size_t at = err.find("Port accesses: ");
    unsigned long long writes = 0;
    unsigned long long reads = 0;
    if (at == std::string::npos ||
        std::sscanf(err.c_str() + at, "Port accesses: %llu writes, %llu reads.", &writes, &reads) != 2)
        throw std::runtime_error("no --stats line in: " + err);
    return writes + reads;
}

// A file the MP3 check takes: one MPEG-1 layer III header, then telling bytes.
fs::path WriteSong(const fs::path& path, std::uint32_t bytes) {
    std::vector<char> data(bytes);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
    const unsigned char header[] = {0xFF, 0xFB, 0x90, 0x44};
    std::copy(std::begin(header), std::end(header), data.begin());
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    return path;
}

// Each unit priced on the player itself, on a free cluster (which stays erased); a page read
// or program as it costs within a run of pages, which is how detection and write-back make them.
UnitCosts MeasureUnits(zunova::emulator::Player& player, zunova::PlayerDevice& device, zunova::ClusterNo freeCluster) {
    zunova::FlashPort& port = device.Port();
    const std::uint32_t page = port.Slot(0).pageBytes;
    const std::uint32_t block = port.Slot(0).blockBytes;
    const std::uint32_t address = device.LoadedVolume().ClusterAddress(freeCluster);
    std::vector<std::uint8_t> bytes(block, 0xFF);
    const auto price = [&player](auto operation) {
        const std::uint64_t before = player.AccessCount();
        operation();
        return player.AccessCount() - before;
    };
    UnitCosts costs;
    costs.probeAndIdentify = price([&] { port.ProbeAndIdentify(); });
    costs.pageRead = price([&] { port.ReadRange(address, block, bytes.data()); }) / (block / page);
    costs.pageProgram = price([&] { port.WriteRange(address, block, bytes.data()); }) / (block / page);
    costs.blockErase = price([&] { port.EraseRange(address, block); });
    return costs;
}

// The floor of a command that frees freedClusters and programs programmedPages, with one
// verified write-back of the tables and the play list.
double Floor(const zunova::PlayerDevice& device, const UnitCosts& unit, std::uint64_t freedClusters,
             std::uint64_t programmedPages) {
    const zunova::VolumeGeometry& g = device.LoadedVolume().Geometry();
    const std::uint32_t page = device.Port().Slot(0).pageBytes;
    const std::uint32_t block = device.Port().Slot(0).blockBytes;
    // The partition and boot sectors, both tables, the song and the record directory.
    const std::uint64_t needed =
        2 + (2 * g.FatBytes() + zunova::kSongDirectoryBytes + zunova::kRecordDirectoryBytes) / page;
    const std::uint64_t detection = unit.probeAndIdentify + needed * unit.pageRead;
    // The blocks from the play list sector to the end of the tables' range; what they hold
    // below the play list sector is all the write-back must read.
    const std::uint32_t blocksStart = g.playListAddress - g.playListAddress % block;
    const std::uint32_t rangeEnd = g.fat1Address + g.SystemRangeBytes();
    const std::uint64_t blocks = (rangeEnd - blocksStart + block - 1) / block;
    const std::uint64_t blockPages = blocks * block / page;
    const std::uint64_t unknown = (g.playListAddress - blocksStart) / page;
    const std::uint64_t writeBack = blocks * unit.blockErase + blockPages * unit.pageProgram + unknown * unit.pageRead;
    const std::uint64_t readBack = blockPages * unit.pageRead;
    const std::uint64_t erasesPerCluster = (g.clusterBytes + block - 1) / block;
    const std::uint64_t own = freedClusters * erasesPerCluster * unit.blockErase + programmedPages * unit.pageProgram;
    return static_cast<double>(detection + writeBack + readBack + own);
}

// What the bench needs to know of the chosen memory as it reads now.
struct Inspection {
    std::uint32_t clusterBytes = 0;
    std::uint64_t messageClusters = 0;  // of message 1, when there is one
};

Inspection Inspect(const fs::path& dir) {
    auto opened = zunova::emulator::Player::Open(dir.string());
    if (!opened) throw std::runtime_error(opened.Error());
    zunova::PlayerDevice device(**opened);
    device.Detect(zunova::PlayerDevice::VolumeRead::ReadOnly);
    Inspection found{.clusterBytes = device.LoadedVolume().Geometry().clusterBytes};
    const zunova::RecordDirectory& records = device.LoadedVolume().Records();
    if (records.Count() > 1 && records.Entry(1).Valid() == zunova::kMessageValid)
        found.messageClusters = zunova::RangeClusters(records, records.Entry(1).StartCluster(),
                                                      records.Entry(1).EndCluster(), device.LoadedVolume().ForwardFat().EntryCount())
                                    .size();
    return found;
}

// The floor of command on the player as it is after it; freedClusters for rm and rm-message.
double PriceFloor(const fs::path& dir, Command command, std::uint64_t freedClusters) {
    auto opened = zunova::emulator::Player::Open(dir.string());
    if (!opened) throw std::runtime_error(opened.Error());
    zunova::emulator::Player& player = **opened;
    zunova::PlayerDevice device(player);
    device.Detect(zunova::PlayerDevice::VolumeRead::ReadOnly);
    const UnitCosts unit = MeasureUnits(player, device, device.LoadedVolume().SongAreaTop());
    const std::uint32_t page = device.Port().Slot(0).pageBytes;
    // Free clusters are kept erased: a download only programs its pages.
    if (command == kPut) return Floor(device, unit, 0, (kSmallSongBytes + page - 1) / page);
    return Floor(device, unit, freedClusters, 0);
}

void BM_ChangingCommand(benchmark::State& state) {
    const auto command = static_cast<Command>(state.range(0));
    const bool large = state.range(1) == 64;
    const bool card = state.range(2) != 0;
    const zunova::bench::ScratchFolder folder("zunova-bench-changing");
    const fs::path& scratch = folder.Path();
    const fs::path player = scratch / "player";
    double accesses = 0;
    double floor = 0;
    for (auto _ : state) {
        state.PauseTiming();
        folder.Clear();
        fs::create_directories(scratch / "state");
        Run(std::string(ZUNOVA_EMU) + " create " + Quoted(player) + " --busy-polls 0 --internal " +
                (large ? kChip64MiB : kChip16MiB) + " --card " + (card ? kChip16MiB : "none"),
            scratch);
        if (card) Cli(player, "--memory card --yes format", scratch);  // a card that holds a volume
        Cli(player, "--yes format", scratch);
        // Two songs, the first taking 235 clusters; one recorded message.
        const std::uint32_t clusterBytes = Inspect(player).clusterBytes;
        const std::uint32_t bigBytes = kRemovedSongClusters * clusterBytes - 1000;
        const fs::path big = WriteSong(scratch / "BIG.MP3", bigBytes);
        const fs::path small = WriteSong(scratch / "SMALL.MP3", kSmallSongBytes);
        Cli(player, "put " + Quoted(big) + " " + Quoted(small), scratch);
        Run(std::string(ZUNOVA_EMU) + " record " + Quoted(player) + " --seconds " + std::to_string(kMessageSeconds),
            scratch);
        Cli(player, "--yes defrag", scratch);  // the recording's chains in the tables, as after any detection
        const std::uint64_t freed[] = {0, bigBytes / clusterBytes + 1, Inspect(player).messageClusters, 0};
        const std::string arguments[] = {"mv 1 0", "rm 0", "rm-message 1", "put " + Quoted(small)};
        state.ResumeTiming();
        accesses = static_cast<double>(StatsAccesses(Cli(player, "--stats " + arguments[command], scratch)));
        state.PauseTiming();
        floor = PriceFloor(player, command, freed[command]);
        state.ResumeTiming();
    }
    state.SetLabel(std::string(kCommandNames[command]) + (large ? " 64MiB" : " 16MiB") + (card ? " card" : ""));
    state.counters["accesses"] = accesses;
    state.counters["floor"] = floor;
    state.counters["ratio"] = floor == 0 ? 0.0 : accesses / floor;
}

}  // namespace

BENCHMARK(BM_ChangingCommand)
    ->ArgNames({"command", "MiB", "card"})
    ->ArgsProduct({{kMove, kRemove, kRemoveMessage, kPut}, {16, 64}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
