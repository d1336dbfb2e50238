/*
 * Runs a mostly read-only check of the attached player and collects pass, fail and skip findings
 * in the order they are made. RunSelfTest builds a single-use SelfTest that walks fixed steps: a
 * port probe, a twice-read of each chip's device code, a twice-read of each memory's partition,
 * boot and system pages, an erased check of one free erase unit (programmed, read back and erased
 * again only with options.write), and a speed figure. Each finding goes to the watch as it is made
 * and also into the returned list. The memory checks change the device's selection, and Run puts
 * it back before the timing step.
 */
#include "player/self_test.h"

#include "device/flash_port.h"
#include "portio/hex_text.h"
#include "volume/cluster.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

namespace zunova {

namespace {

// IdentifyChips lists a select that answers with this code as empty, rather than failing it as an
// unknown chip.
constexpr std::uint8_t kFloatingCode = 0xFF;  // a chip select with no chip behind it
constexpr std::uint8_t kEraseFailed = 0x01;   // bit 0 of an erase status

// "internal memory": the memory's name inside a sentence.
std::string NameInText(MemorySelect memory) {
    std::string name = MemoryName(memory);
    // Only the first character is lowered; the rest of MemoryName's text is kept as it is.
    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return name;
}

// Reads a range twice; the first offset where the reads differ, or -1 when they agree.
long ReadTwiceDifference(FlashPort& port, std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& first) {
    // The caller's buffer is reused for each area and holds the first read afterwards. Example: if
    // 512 bytes differ first at byte 37, the result is 37, and the caller adds it to the area's
    // address.
    first.assign(length, 0);
    std::vector<std::uint8_t> second(length, 0);
    port.ReadRange(address, length, first.data());
    port.ReadRange(address, length, second.data());
    const auto [a, b] = std::mismatch(first.begin(), first.end(), second.begin());
    return a == first.end() ? -1 : static_cast<long>(a - first.begin());
}

bool AllErased(const std::vector<std::uint8_t>& bytes) {
    // Erased flash reads 0xFF; an empty range counts as erased, because all_of on no bytes is
    // true.
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

// Holds one run's state: the findings, the step counter, and the speed totals summed over both
// memories. Run moves the findings out, so each object runs once.
class SelfTest {
public:
    SelfTest(PlayerDevice& device, const SelfTestOptions& options, SelfTestWatch& watch)
        : device_(device), port_(device.Port()), options_(options), watch_(watch) {}

    std::vector<SelfTestFinding> Run() {
        const MemorySelect selected = device_.Selection();
        Step("Testing the player's presence");
        // Without a probe answer nothing else is tried, and the findings hold only the presence
        // failure.
        if (!Presence()) return std::move(findings_);
        for (MemorySelect memory : {kInternalMemory, kCardMemory}) {
            Step("Identifying the chips of the " + NameInText(memory));
            IdentifyChips(memory);
        }
        for (MemorySelect memory : {kInternalMemory, kCardMemory}) {
            Step("Reading the " + NameInText(memory));
            CheckMemory(memory);
        }
        // CheckMemory selects each memory in turn, so the caller's selection is restored here.
        device_.SelectMemory(selected);
        Step("Timing the port");
        // Speed reports only the totals gathered by CheckMemory, so it must come after both
        // memories are read.
        Speed();
        return std::move(findings_);
    }

private:
    // Numbers start at 0; a run that gets past presence calls Step six times (1 + 2 + 2 + 1), so
    // the numbers are 0 to 5, matching kSelfTestSteps.
    void Step(const std::string& what) { watch_.Step(what, step_++); }
    void Report(SelfTestFinding::Verdict verdict, const std::string& text) {
        findings_.push_back({verdict, text});
        // The watch gets a reference into findings_, which the next push_back may move; a watch
        // that keeps the finding must copy it.
        watch_.Found(findings_.back());
    }
    void Pass(const std::string& text) { Report(SelfTestFinding::Verdict::kPass, text); }
    void Fail(const std::string& text) { Report(SelfTestFinding::Verdict::kFail, text); }
    void Skip(const std::string& text) { Report(SelfTestFinding::Verdict::kSkip, text); }

    // Without a counter this stays 0, so speedAccesses_ stays 0 and Speed skips.
    std::uint64_t Accesses() const { return options_.accesses ? options_.accesses() : 0; }

    bool Presence() {
        if (port_.Probe() < 0) {
            std::string tried;
            // Every probed base is listed, joined with ", ", so the failure shows each address
            // that was tried.
            for (std::uint32_t base : port_.Io().ProbeBases()) tried += (tried.empty() ? "" : ", ") + Hex(base);
            Fail("presence test: no player answered at " + tried + " (" + port_.Io().Name() + ")");
            return false;
        }
        Pass("presence test: the player answered at " + Hex(port_.BaseAddress()) + " (" + port_.Io().Name() +
             "), device version " + std::to_string(port_.DeviceVersion()));
        return true;
    }

    void IdentifyChips(MemorySelect memory) {
        // The card is a single chip at kCardSlot; internal memory spans chips 0 through
        // kInternalChipCount - 1.
        const int first = memory == kCardMemory ? kCardSlot : 0;
        const int last = memory == kCardMemory ? kCardSlot : kInternalChipCount - 1;
        std::uint32_t bytes = 0;
        std::string empty;
        port_.Io().NoteOperation(std::string("identify twice memory=") +
                                 (memory == kCardMemory ? "card" : "internal"));
        for (int chip = first; chip <= last; ++chip) {
            // Each READ ID is a transaction of its own on a chip selected for it, as the
            // identification at detection makes it.
            const std::uint8_t code = port_.ReadChipId(static_cast<std::uint8_t>(chip));
            // A second READ ID that differs from the first means the chip's size is not counted;
            // the lookup is skipped.
            const std::uint8_t again = port_.ReadChipId(static_cast<std::uint8_t>(chip));
            const std::string name =
                memory == kCardMemory ? std::string("card chip") : "internal chip " + std::to_string(chip);
            if (code != again) {
                Fail(name + ": device code read as " + Hex(code, 2) + ", then as " + Hex(again, 2) +
                     "; the data lines do not carry the player's answers reliably");
                continue;
            }
            const ChipSlot slot = LookUpChip(code);
            if (slot.sizeMb != 0) {
                Pass(name + ": device code " + Hex(code, 2) + ", " + std::to_string(slot.sizeMb) +
                     " MiB, read twice alike");
                // Example: two known 4 MiB chips leave bytes at 8 * kMiB, reported as "8 MiB".
                bytes += slot.sizeMb * kMiB;
            } else if (code == kFloatingCode) {
                empty += (empty.empty() ? "" : ", ") + std::to_string(chip);
            } else {
                Fail(name + ": device code " + Hex(code, 2) + " is not a known flash chip");
            }
        }
        // An internal memory with no known chip fails, while a card slot with no known chip is
        // only skipped. The list of empty chip selects is reported only for internal memory that
        // has at least one chip.
        if (bytes == 0 && memory == kInternalMemory)
            Fail("internal memory: no known flash chip answered");
        else if (bytes == 0)
            Skip("card memory: no card in the slot");
        else if (!empty.empty() && memory == kInternalMemory)
            Pass("internal memory: " + std::to_string(bytes / kMiB) + " MiB; chip selects " + empty + " have no chip");
    }

    void CheckMemory(MemorySelect memory) {
        device_.SelectMemory(memory);
        // The memory is identified again so that MemoryBytes and the geometry below describe this
        // memory. A zero size returns without a finding, because IdentifyChips has already
        // reported it.
        port_.ProbeAndIdentify();
        if (port_.MemoryBytes() == 0) return;
        const std::string name = NameInText(memory);
        Volume& volume = device_.LoadedVolume();
        volume.ComputeGeometry();
        const VolumeGeometry geometry = volume.Geometry();
        struct Area {
            const char* what;
            std::uint32_t address;
            std::uint32_t length;
        };
        constexpr auto kSector = static_cast<std::uint32_t>(kSectorBytes);
        // Three ranges: sector 0, the boot sector, and everything from the first table through
        // SystemRangeBytes.
        const Area areas[] = {{"partition sector", 0, kSector},
                              {"boot sector", geometry.bootAddress, kSector},
                              {"tables and directories", geometry.fat1Address, geometry.SystemRangeBytes()}};
        bool alike = true;
        std::vector<std::uint8_t> bytes;
        // Only the twice-reads are timed and counted, so the speed reflects system-page traffic
        // summed over both memories.
        const auto started = std::chrono::steady_clock::now();
        const std::uint64_t before = Accesses();
        for (const Area& area : areas) {
            const long at = ReadTwiceDifference(port_, area.address, area.length, bytes);
            if (at >= 0) {
                Fail(name + ": the " + area.what + " read differently twice, first at " +
                     Hex(area.address + static_cast<std::uint32_t>(at)));
                alike = false;
            }
        }
        speedAccesses_ += Accesses() - before;
        speedTime_ += std::chrono::steady_clock::now() - started;
        // A ready fault ends this memory's checks, because any later pass would rest on reads the
        // flash never finished.
        if (ReadyFault(name)) return;
        if (alike) Pass(name + ": partition, boot, table and directory pages read twice alike");

        // As stored: the clusters of songs the player abandoned are not free until a load erases them.
        if ((volume.ReadAsStored() & kLoadVolumeValid) == 0) {
            Skip(name + ": no valid volume (initialise it), so no free cluster is known");
            return;
        }
        CheckFreeCluster(name);
    }

    // The first free song cluster whose erase blocks hold free song clusters only, so that
    // erasing it cannot touch anything another song, name or message owns.
    ClusterNo ErasableFreeCluster(std::uint32_t& unitStart, std::uint32_t& unitBytes) const {
        const Volume& volume = device_.LoadedVolume();
        const VolumeGeometry& geometry = volume.Geometry();
        const FatTable& forward = volume.ForwardFat();
        const FatTable& backward = volume.BackwardFat();
        // The top is clamped to the last FAT entry so that Get never indexes past either table.
        const std::uint32_t top = std::min<std::uint32_t>(volume.SongAreaTop(), forward.EntryCount() - 1);
        const auto isFree = [&](std::uint32_t c) {
            // A cluster is free only when both its forward and its backward entry are 0, and only
            // inside the song area.
            return c >= kFirstSongCluster && c <= top && forward.Get(c) == 0 && backward.Get(c) == 0;
        };
        for (std::uint32_t c = kFirstSongCluster; c <= top; ++c) {
            if (!isFree(c)) continue;
            const std::uint32_t address = geometry.ClusterAddress(c);
            const std::uint32_t block = port_.BlockBytesAt(address);
            // An address with no known erase block cannot be checked, so the search moves on.
            if (block == 0) continue;
            // Rounds down to the block's start. Example: with cluster0Address 0x10000, 0x2000-byte
            // clusters and 0x8000-byte blocks, a cluster at 0x1A000 gives unitStart 0x18000 and
            // unitBytes 0x8000.
            unitStart = address - address % block;
            unitBytes = std::max(block, geometry.clusterBytes);
            // A unit that starts before cluster 0 overlaps the system area and is never used.
            if (unitStart < geometry.cluster0Address) continue;
            const std::uint32_t firstCluster = (unitStart - geometry.cluster0Address) / geometry.clusterBytes;
            // In the example, firstCluster = 0x8000 / 0x2000 = 4 and lastCluster = 4 + 0x7FFF /
            // 0x2000 = 7, so clusters 4 through 7 must all be free.
            const std::uint32_t lastCluster = firstCluster + (unitBytes - 1) / geometry.clusterBytes;
            // A unit that does not start on a cluster boundary is rejected outright.
            bool allFree = (unitStart - geometry.cluster0Address) % geometry.clusterBytes == 0;
            for (std::uint32_t other = firstCluster; allFree && other <= lastCluster; ++other) allFree = isFree(other);
            if (allFree) return static_cast<ClusterNo>(c);
        }
        // The out parameters may still hold the last unit tried; the caller reads them only when a
        // cluster is found.
        return kNoCluster;
    }

    void CheckFreeCluster(const std::string& name) {
        std::uint32_t unitStart = 0;
        std::uint32_t unitBytes = 0;
        const ClusterNo cluster = ErasableFreeCluster(unitStart, unitBytes);
        if (cluster == kNoCluster) {
            Skip(name + ": no free cluster to check");
            return;
        }
        // The whole erase unit is read, not only the cluster, because the write cycle erases all
        // of it.
        std::vector<std::uint8_t> bytes(unitBytes, 0);
        port_.ReadRange(unitStart, unitBytes, bytes.data());
        if (ReadyFault(name)) return;
        const std::string where = "free cluster " + std::to_string(cluster) + " (" + Hex(unitStart) + ", " +
                                  std::to_string(unitBytes) + " bytes)";
        if (!AllErased(bytes)) {
            Fail(name + ": " + where + " is not erased");
            return;
        }
        Pass(name + ": " + where + " reads erased");
        // Programming is tried only on a unit that has just read as erased.
        if (options_.write) WriteCycle(name, where, unitStart, unitBytes);
    }

    void WriteCycle(const std::string& name, const std::string& where, std::uint32_t start, std::uint32_t length) {
        std::vector<std::uint8_t> pattern(length);
        for (std::uint32_t i = 0; i < length; ++i)
            pattern[i] = static_cast<std::uint8_t>((i * 151 + (i >> 9) * 17 + 0x5A) ^ (i >> 3));
        port_.WriteRange(start, length, pattern.data());
        std::vector<std::uint8_t> back(length, 0);
        port_.ReadRange(start, length, back.data());
        const auto differs = std::mismatch(pattern.begin(), pattern.end(), back.begin());
        // The erase runs whatever the readback showed, so the unit is left erased. Bit 0 of its
        // status marks a failed erase.
        const std::uint8_t erase = port_.EraseRange(start, length);
        std::vector<std::uint8_t> after(length, 0);
        port_.ReadRange(start, length, after.data());
        // A fault during any of the four transfers discards both verdicts.
        if (ReadyFault(name)) return;
        if (differs.first != pattern.end())
            Fail(name + ": " + where + " read back differently from what was programmed, first at " +
                 Hex(start + static_cast<std::uint32_t>(differs.first - pattern.begin())));
        else
            Pass(name + ": " + where + " programmed and read back alike");
        // The erase fails when the chip reports it or when any byte still differs from 0xFF.
        if ((erase & kEraseFailed) != 0 || !AllErased(after))
            Fail(name + ": " + where + " did not erase" +
                 ((erase & kEraseFailed) != 0 ? " (the chip reported a failed erase: a bad block?)" : ""));
        else
            Pass(name + ": " + where + " erased again");
    }

    bool ReadyFault(const std::string& name) {
        if (!port_.ReadyFault()) return false;
        Fail(name + ": the flash never reported ready; the player stopped answering");
        // The fault is cleared so that the next memory's checks start without it.
        port_.ClearReadyFault();
        return true;
    }

    void Speed() {
        const double seconds = std::chrono::duration<double>(speedTime_).count();
        if (speedAccesses_ == 0 || seconds <= 0) {
            Skip("port speed: nothing was read to time");
            return;
        }
        // Example: 500000 accesses in 2 s give 250000 per second, 4000 ns each, and 244 KiB/s,
        // counting one byte per access.
        const double perSecond = static_cast<double>(speedAccesses_) / seconds;
        char text[128];
        // snprintf cuts the text to fit the 128-byte buffer.
        std::snprintf(text, sizeof text, "port speed: %.0f accesses per second (%.0f ns each), %.0f KiB/s read",
                      perSecond, 1e9 / perSecond, perSecond / 1024.0);
        Pass(text);
    }

    PlayerDevice& device_;
    // This is the same FlashPort the device holds, so selections made through device_ apply to it.
    FlashPort& port_;
    const SelfTestOptions& options_;
    SelfTestWatch& watch_;
    std::vector<SelfTestFinding> findings_;
    int step_ = 0;
    std::uint64_t speedAccesses_ = 0;
    std::chrono::steady_clock::duration speedTime_{};
};

}  // namespace

std::vector<SelfTestFinding> RunSelfTest(PlayerDevice& device, const SelfTestOptions& options, SelfTestWatch& watch) {
    // A fresh SelfTest is built for each call, so no findings or totals carry over between runs.
    return SelfTest(device, options, watch).Run();
}

}  // namespace zunova
