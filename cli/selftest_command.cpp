// selftest: checks the link to a player from the port up, one line per check, for a user
// whose player misbehaves and for the bug report that follows. Reads only, unless --write
// asks for a program-read-erase cycle on one free cluster, which is left erased.
#include "cli/cli_context.h"
#include "cli/json_output.h"
#include "cli/progress_line.h"
#include "cli/command_support.h"
#include "volume/cluster.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace zunova::cli {

namespace {

constexpr std::uint8_t kFloatingCode = 0xFF;  // a chip select with no chip behind it
constexpr std::uint8_t kEraseFailed = 0x01;   // bit 0 of an erase status

std::string Hex(std::uint32_t value, int digits = 0) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

const char* MemoryName(MemorySelect memory) { return memory == kCardMemory ? "card memory" : "internal memory"; }

// The checks' lines and whether any failed; with --json, kept for one document at the end.
class Report {
public:
    Report(bool json, ProgressLine& line) : json_(json), line_(line) {}
    void Pass(const std::string& text) { Line("PASS", text); }
    void Fail(const std::string& text) {
        Line("FAIL", text);
        failed_ = true;
    }
    void Skip(const std::string& text) { Line("SKIP", text); }
    bool Failed() const { return failed_; }
    void PrintDocument() const {
        if (!json_) return;
        Json document;
        document["passed"] = !failed_;
        document["checks"] = checks_;
        PrintJson(document);
    }

private:
    void Line(const char* verdict, const std::string& text) {
        if (json_) {
            checks_.push_back(Json{{"verdict", verdict}, {"text", text}});
            return;
        }
        line_.Clear();
        std::cout << verdict << "  " << text << '\n' << std::flush;
    }
    bool json_;
    ProgressLine& line_;
    Json checks_ = Json::array();
    bool failed_ = false;
};

// Reads a range twice; the first offset where the reads differ, or -1 when they agree.
long ReadTwiceDifference(FlashPort& port, std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& first) {
    first.assign(length, 0);
    std::vector<std::uint8_t> second(length, 0);
    port.ReadRange(address, length, first.data());
    port.ReadRange(address, length, second.data());
    const auto [a, b] = std::mismatch(first.begin(), first.end(), second.begin());
    return a == first.end() ? -1 : static_cast<long>(a - first.begin());
}

bool AllErased(const std::vector<std::uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

class SelfTest {
public:
    SelfTest(CliContext& context, PlayerDevice& device, bool write)
        : context_(context), device_(device), port_(device.Port()), write_(write), report_(context.options.json, line_) {}

    int Run() {
        const int status = RunChecks();
        line_.Finish();
        report_.PrintDocument();
        return status;
    }

private:
    int RunChecks() {
        Step("Testing the player's presence");
        if (!Presence()) return kExitFailed;
        for (MemorySelect memory : {kInternalMemory, kCardMemory}) {
            Step(std::string("Identifying the chips of the ") + MemoryName(memory));
            IdentifyChips(memory);
        }
        for (MemorySelect memory : {kInternalMemory, kCardMemory}) {
            Step(std::string("Reading the ") + MemoryName(memory));
            CheckMemory(memory);
        }
        device_.SelectMemory(context_.Memory());
        Step("Timing the port");
        Speed();
        line_.Update(kSteps);
        return report_.Failed() ? kExitFailed : kExitOk;
    }

    // The progress line: which of the self-test's steps runs.
    static constexpr std::uint64_t kSteps = 6;
    void Step(const std::string& what) {
        line_.Start(what, kSteps, ProgressLine::Unit::kCount, "steps");
        line_.Update(step_++);
    }

    std::uint64_t Accesses() const {
        const RecordingPort* counter = context_.Counter();
        return counter != nullptr ? counter->Writes() + counter->Reads() : 0;
    }

    bool Presence() {
        if (port_.Probe() < 0) {
            std::string tried;
            for (std::uint32_t base : port_.Io().ProbeBases()) tried += (tried.empty() ? "" : ", ") + Hex(base);
            report_.Fail("presence test: no player answered at " + tried + " (" + port_.Io().Name() + ")");
            return false;
        }
        report_.Pass("presence test: the player answered at " + Hex(port_.BaseAddress()) + " (" + port_.Io().Name() +
                     "), device version " + std::to_string(port_.DeviceVersion()));
        return true;
    }

    void IdentifyChips(MemorySelect memory) {
        const int first = memory == kCardMemory ? kCardSlot : 0;
        const int last = memory == kCardMemory ? kCardSlot : kInternalChipCount - 1;
        std::uint32_t bytes = 0;
        std::string empty;
        port_.Io().NoteOperation(std::string("identify twice memory=") +
                                 (memory == kCardMemory ? "card" : "internal"));
        for (int chip = first; chip <= last; ++chip) {
            port_.WriteRegister(kChipSelectRegister, static_cast<std::uint8_t>(chip));
            const std::uint8_t code = port_.ReadId();
            // Each READ ID is a transaction of its own on a chip selected for it, as the
            // identification at detection makes it.
            port_.WriteRegister(kChipSelectRegister, static_cast<std::uint8_t>(chip));
            const std::uint8_t again = port_.ReadId();
            const std::string name =
                memory == kCardMemory ? std::string("card chip") : "internal chip " + std::to_string(chip);
            if (code != again) {
                report_.Fail(name + ": device code read as " + Hex(code, 2) + ", then as " + Hex(again, 2) +
                             "; the data lines do not carry the player's answers reliably");
                continue;
            }
            const ChipSlot slot = LookUpChip(code);
            if (slot.sizeMb != 0) {
                report_.Pass(name + ": device code " + Hex(code, 2) + ", " + std::to_string(slot.sizeMb) +
                             " MiB, read twice alike");
                bytes += slot.sizeMb * kMiB;
            } else if (code == kFloatingCode) {
                empty += (empty.empty() ? "" : ", ") + std::to_string(chip);
            } else {
                report_.Fail(name + ": device code " + Hex(code, 2) + " is not a known flash chip");
            }
        }
        if (bytes == 0 && memory == kInternalMemory)
            report_.Fail("internal memory: no known flash chip answered");
        else if (bytes == 0)
            report_.Skip("card memory: no card in the slot");
        else if (!empty.empty() && memory == kInternalMemory)
            report_.Pass("internal memory: " + std::to_string(bytes / kMiB) + " MiB; chip selects " + empty +
                         " have no chip");
    }

    void CheckMemory(MemorySelect memory) {
        device_.SelectMemory(memory);
        port_.ProbeAndIdentify();
        if (port_.MemoryBytes() == 0) return;
        const std::string name = MemoryName(memory);
        device_.LoadedVolume().ComputeGeometry();
        const VolumeGeometry geometry = device_.LoadedVolume().Geometry();
        struct Area {
            const char* what;
            std::uint32_t address;
            std::uint32_t length;
        };
        constexpr auto kSector = static_cast<std::uint32_t>(kSectorBytes);
        const Area areas[] = {{"partition sector", 0, kSector},
                              {"boot sector", geometry.bootAddress, kSector},
                              {"tables and directories", geometry.fat1Address, geometry.SystemRangeBytes()}};
        bool alike = true;
        std::vector<std::uint8_t> bytes;
        const auto started = std::chrono::steady_clock::now();
        const std::uint64_t before = Accesses();
        for (const Area& area : areas) {
            const long at = ReadTwiceDifference(port_, area.address, area.length, bytes);
            if (at >= 0) {
                report_.Fail(name + ": the " + area.what + " read differently twice, first at " +
                             Hex(area.address + static_cast<std::uint32_t>(at)));
                alike = false;
            }
        }
        NoteSpeed(Accesses() - before, std::chrono::steady_clock::now() - started);
        if (ReadyFault(name)) return;
        if (alike) report_.Pass(name + ": partition, boot, table and directory pages read twice alike");

        // As stored: the clusters of songs the player abandoned are not free until a load erases them.
        if ((device_.LoadedVolume().ReadAsStored() & kLoadVolumeValid) == 0) {
            report_.Skip(name + ": no valid volume (initialise it), so no free cluster is known");
            return;
        }
        CheckFreeCluster(name);
    }

    // The first free song cluster whose erase blocks hold free song clusters only, so that
    // erasing it cannot touch anything another song, name or message owns.
    ClusterNo ErasableFreeCluster(std::uint32_t& unitStart, std::uint32_t& unitBytes) const {
        const VolumeGeometry& geometry = device_.LoadedVolume().Geometry();
        const FatTable& forward = device_.LoadedVolume().ForwardFat();
        const FatTable& backward = device_.LoadedVolume().BackwardFat();
        const std::uint32_t top = std::min<std::uint32_t>(device_.LoadedVolume().SongAreaTop(), forward.EntryCount() - 1);
        const auto isFree = [&](std::uint32_t c) {
            return c >= kFirstSongCluster && c <= top && forward.Get(c) == 0 && backward.Get(c) == 0;
        };
        for (std::uint32_t c = kFirstSongCluster; c <= top; ++c) {
            if (!isFree(c)) continue;
            const std::uint32_t address = geometry.ClusterAddress(c);
            const std::uint32_t block = port_.BlockBytesAt(address);
            if (block == 0) continue;
            unitStart = address - address % block;
            unitBytes = std::max(block, geometry.clusterBytes);
            if (unitStart < geometry.cluster0Address) continue;
            const std::uint32_t firstCluster = (unitStart - geometry.cluster0Address) / geometry.clusterBytes;
            const std::uint32_t lastCluster = firstCluster + (unitBytes - 1) / geometry.clusterBytes;
            bool allFree = (unitStart - geometry.cluster0Address) % geometry.clusterBytes == 0;
            for (std::uint32_t other = firstCluster; allFree && other <= lastCluster; ++other) allFree = isFree(other);
            if (allFree) return static_cast<ClusterNo>(c);
        }
        return kNoCluster;
    }

    void CheckFreeCluster(const std::string& name) {
        std::uint32_t unitStart = 0;
        std::uint32_t unitBytes = 0;
        const ClusterNo cluster = ErasableFreeCluster(unitStart, unitBytes);
        if (cluster == kNoCluster) {
            report_.Skip(name + ": no free cluster to check");
            return;
        }
        std::vector<std::uint8_t> bytes(unitBytes, 0);
        port_.ReadRange(unitStart, unitBytes, bytes.data());
        if (ReadyFault(name)) return;
        const std::string where = "free cluster " + std::to_string(cluster) + " (" + Hex(unitStart) + ", " +
                                  std::to_string(unitBytes) + " bytes)";
        if (!AllErased(bytes)) {
            report_.Fail(name + ": " + where + " is not erased");
            return;
        }
        report_.Pass(name + ": " + where + " reads erased");
        if (write_) WriteCycle(name, where, unitStart, unitBytes);
    }

    void WriteCycle(const std::string& name, const std::string& where, std::uint32_t start, std::uint32_t length) {
        std::vector<std::uint8_t> pattern(length);
        for (std::uint32_t i = 0; i < length; ++i)
            pattern[i] = static_cast<std::uint8_t>((i * 151 + (i >> 9) * 17 + 0x5A) ^ (i >> 3));
        port_.WriteRange(start, length, pattern.data());
        std::vector<std::uint8_t> back(length, 0);
        port_.ReadRange(start, length, back.data());
        const auto differs = std::mismatch(pattern.begin(), pattern.end(), back.begin());
        const std::uint8_t erase = port_.EraseRange(start, length);
        std::vector<std::uint8_t> after(length, 0);
        port_.ReadRange(start, length, after.data());
        if (ReadyFault(name)) return;
        if (differs.first != pattern.end())
            report_.Fail(name + ": " + where + " read back differently from what was programmed, first at " +
                         Hex(start + static_cast<std::uint32_t>(differs.first - pattern.begin())));
        else
            report_.Pass(name + ": " + where + " programmed and read back alike");
        if ((erase & kEraseFailed) != 0 || !AllErased(after))
            report_.Fail(name + ": " + where + " did not erase" +
                         ((erase & kEraseFailed) != 0 ? " (the chip reported a failed erase: a bad block?)" : ""));
        else
            report_.Pass(name + ": " + where + " erased again");
    }

    bool ReadyFault(const std::string& name) {
        if (!port_.ReadyFault()) return false;
        report_.Fail(name + ": the flash never reported ready; the player stopped answering");
        port_.ClearReadyFault();
        return true;
    }

    void NoteSpeed(std::uint64_t accesses, std::chrono::steady_clock::duration took) {
        speedAccesses_ += accesses;
        speedTime_ += took;
    }

    void Speed() {
        const double seconds = std::chrono::duration<double>(speedTime_).count();
        if (speedAccesses_ == 0 || seconds <= 0) {
            report_.Skip("port speed: nothing was read to time");
            return;
        }
        const double perSecond = static_cast<double>(speedAccesses_) / seconds;
        char text[128];
        std::snprintf(text, sizeof text, "port speed: %.0f accesses per second (%.0f ns each), %.0f KiB/s read",
                      perSecond, 1e9 / perSecond, perSecond / 1024.0);
        report_.Pass(text);
    }

    CliContext& context_;
    PlayerDevice& device_;
    FlashPort& port_;
    bool write_;
    ProgressLine line_;
    Report report_;
    std::uint64_t step_ = 0;
    std::uint64_t speedAccesses_ = 0;
    std::chrono::steady_clock::duration speedTime_{};
};

int RunSelftest(CliContext& context, bool write) {
    PlayerDevice* device = context.OpenDevice();
    if (device == nullptr) return kExitFailed;
    if (write)
        if (const int status = CheckJournalReady(*device); status != kExitOk) return status;
    return SelfTest(context, *device, write).Run();
}

}  // namespace

void RegisterSelftestCommand(CLI::App& app, CliContext& context) {
    auto write = std::make_shared<bool>(false);
    CLI::App* selftest = app.add_subcommand(
        "selftest", "Check the player without changing it: presence and version, every chip of both memories, "
                    "the system pages read twice, a free cluster erased, the port's speed; one line per check "
                    "(exit status 1 on any failure)");
    selftest->add_flag("--write", *write,
                       "Also program, read back and erase one free cluster (left erased, as free clusters are)");
    AddJsonFlag(*selftest, context);
    selftest->footer("Example: zunova-cli --trace t.txt selftest");
    selftest->callback([&context, write] { context.exitCode = RunSelftest(context, *write); });
}

}  // namespace zunova::cli
