/*
 * Reads and updates the voice-record directory, a table of 96 entries of 32 bytes whose entry 0 is
 * a header describing a ring of clusters and the sound format. Every public call copies the
 * directory out of flash and validates the header with ReadRing before using it. RecordMessage
 * takes the first free slot, measures the free ring from that slot's start down to the oldest
 * message's start, then encodes and programs the sound. It then fills the slot, prepares the next
 * one and rewrites the directory's erase blocks. ForgetMessage instead programs a single byte in
 * place.
 */
#include "emulator/firmware_records.h"

#include "emulator/firmware_bytes.h"
#include "emulator/firmware_sound.h"

#include <algorithm>
#include <array>
#include <optional>

namespace zunova::emulator {

namespace {

constexpr int kRecordEntries = 96;
constexpr std::uint32_t kEntryBytes = 32;
constexpr std::uint32_t kDirectoryBytes = kRecordEntries * kEntryBytes;
// Record entry fields.
constexpr std::uint32_t kUnitCode = 11;
constexpr std::uint32_t kValid = 12;
constexpr std::uint32_t kMark = 13;
constexpr std::uint32_t kClusterTime = 14;
constexpr std::uint32_t kTotalTime = 16;
constexpr std::uint32_t kEnd = 20;
constexpr std::uint32_t kStart = 26;
constexpr std::uint32_t kSoundMode = 29;

constexpr std::uint8_t kHeader = 0xAA;
constexpr std::uint8_t kMessage = 0xFA;
constexpr std::uint8_t kForgotten = 0x0A;
constexpr std::uint8_t kFreeSlot = 0xFF;
constexpr std::uint8_t kEntryMark = 0x55;
constexpr std::uint16_t kUnitTime = 0x0455;  // 455 ms a unit, in BCD

// The ring and sound format the header describes.
struct Ring {
    std::uint16_t top = 0;     // header start_cluster
    std::uint16_t bottom = 0;  // header end_cluster: songAreaEnd, below the ring
    std::uint8_t unitCode = 0;
    std::uint8_t soundMode = 0;

    std::uint32_t Size() const { return top - bottom; }
    bool Holds(std::uint16_t c) const { return c > bottom && c <= top; }
    std::uint16_t Next(std::uint16_t c) const { return c - 1 == bottom ? top : c - 1; }
    // Ring clusters from from down to, not including, to.
    std::uint32_t Distance(std::uint16_t from, std::uint16_t to) const {
        // With bottom 2 and top 10, Distance(5, 8) wraps: (5 - 2) + (10 - 8) = 5, covering
        // clusters 5, 4, 3, 10 and 9.
        return from >= to ? from - to : (from - bottom) + (top - to);
    }
};

using Directory = std::array<std::uint8_t, kDirectoryBytes>;

std::uint8_t* Entry(Directory& directory, int index) { return directory.data() + index * kEntryBytes; }
const std::uint8_t* Entry(const Directory& directory, int index) { return directory.data() + index * kEntryBytes; }

Directory ReadDirectory(const FlashImage& flash, const FirmwareVolume& volume) {
    Directory directory;
    std::copy_n(flash.At(volume.recordDirectoryAddress), kDirectoryBytes, directory.begin());
    return directory;
}

// The header's ring, or nullopt and *problem set when the record system is not one the
// player can record into.
std::optional<Ring> ReadRing(const Directory& directory, const FirmwareVolume& volume, std::string* problem) {
    const std::uint8_t* header = Entry(directory, 0);
    if (header[kValid] != kHeader || header[kMark] != kEntryMark)
        return *problem = "the record directory has no header (the record system is not valid)", std::nullopt;
    Ring ring{Get16(header + kStart), Get16(header + kEnd), header[kUnitCode], header[kSoundMode]};
    if (ring.bottom < 2 || ring.top <= ring.bottom || ring.top > volume.lastCluster)
        return *problem = "the record header describes no ring of clusters", std::nullopt;
    if (ring.soundMode > 1) return *problem = "the record header asks for an unknown sound mode", std::nullopt;
    // The low nibble of the unit code halves the cluster that many times. For example, 4096-byte
    // clusters with code 3 give 512-byte units, the smallest size that still holds one
    // sound-mode-1 block.
    const std::uint32_t unitBytes = volume.clusterBytes >> (ring.unitCode & 0x0F);
    if ((ring.unitCode & 0x0F) > 3 || unitBytes < kSoundBlockBytes)
        return *problem = "the record header's unit code does not fit the clusters", std::nullopt;
    return ring;
}

std::uint32_t Seconds(const std::uint8_t* totalTime) {
    // Total time is stored as BCD seconds, minutes and hours in its first three bytes.
    return FromBcd(totalTime[2]) * 3600 + FromBcd(totalTime[1]) * 60 + FromBcd(totalTime[0]);
}

// The stored bytes of samples in the ring's sound mode, padded with the last sample to
// whole units, and the unit count.
std::vector<std::uint8_t> StoreSound(const Ring& ring, const FirmwareVolume& volume,
                                     std::span<const std::uint8_t> samples, std::uint32_t* units) {
    const std::uint32_t unitBytes = volume.clusterBytes >> (ring.unitCode & 0x0F);
    // A mode-1 unit holds 1023 samples per 512 bytes. For example, 4096-byte clusters with code 1
    // give 2048-byte units of 4092 samples. Then 10000 samples make 3 units, padded to 12276
    // samples and stored in 6144 bytes.
    const std::uint32_t unitSamples =
        ring.soundMode == 0 ? unitBytes : unitBytes / kSoundBlockBytes * kSamplesPerBlock;
    *units = static_cast<std::uint32_t>((samples.size() + unitSamples - 1) / unitSamples);
    std::vector<std::uint8_t> padded(samples.begin(), samples.end());
    // samples.back() needs a non-empty input, which RecordMessage checks first.
    padded.resize(std::size_t{*units} * unitSamples, samples.back());
    return ring.soundMode == 0 ? padded : EncodeDifferences(padded);
}

// The clusters the sound goes into from start, skipping bad ones, within free ring clusters;
// sets *end to the cluster after the last. Empty when they do not fit.
std::vector<std::uint16_t> PlanClusters(const FlashImage& flash, const FirmwareVolume& volume, const Ring& ring,
                                        std::uint16_t start, std::uint32_t free, std::uint32_t needed,
                                        std::uint16_t* end) {
    std::vector<std::uint16_t> clusters;
    std::uint16_t c = start;
    // used counts every ring cluster passed, bad ones included, so the walk stops before clusters
    // still held by the oldest message. Whether a cluster is bad is judged by the first FAT.
    for (std::uint32_t used = 0; clusters.size() < needed; ++used, c = ring.Next(c)) {
        if (used == free) return {};
        if (!IsBadMark(volume, FatEntry(flash, volume, volume.fat1Address, c))) clusters.push_back(c);
    }
    *end = c;
    return clusters;
}

void FillTime(std::uint8_t* entry, std::uint64_t samples, std::uint32_t lastClusterUnits) {
    // The sample count divided by 9000 gives whole seconds, capped at the 99:59:59 that two-digit
    // BCD fields can hold. For example, 675000 samples give 75 s, stored as 15, 01, 00.
    const std::uint64_t seconds = std::min<std::uint64_t>(samples / kRecordSampleRate, 99 * 3600 + 59 * 60 + 59);
    entry[kTotalTime] = ToBcd(seconds % 60);
    entry[kTotalTime + 1] = ToBcd(seconds / 60 % 60);
    entry[kTotalTime + 2] = ToBcd(static_cast<std::uint32_t>(seconds / 3600));
    entry[kTotalTime + 3] = static_cast<std::uint8_t>(lastClusterUnits + 1);
}

// Sets every field but the valid byte, which the caller decides; start is where the recording for
// this slot begins.
void PrepareSlot(std::uint8_t* entry, const Ring& ring, std::uint16_t start) {
    entry[kUnitCode] = ring.unitCode;
    entry[kMark] = kEntryMark;
    Put16(entry + kClusterTime, kUnitTime);
    Put16(entry + kEnd, kNoClusterMark);
    Put16(entry + kStart, start);
}

// Writes the directory back: its erase blocks are read, erased and programmed whole.
int RewriteDirectory(FlashImage& flash, const FirmwareVolume& volume, const Directory& directory,
                     std::string* problem) {
    // The directory may straddle erase blocks, so the span runs from the start of the block
    // holding its first byte to the end of the block holding its last.
    const std::uint64_t first = flash.BlockAround(volume.recordDirectoryAddress).first;
    const auto [lastStart, lastBytes] = flash.BlockAround(volume.recordDirectoryAddress + kDirectoryBytes - 1);
    std::vector<std::uint8_t> blocks(flash.At(first), flash.At(lastStart + lastBytes));
    std::copy(directory.begin(), directory.end(), blocks.begin() + (volume.recordDirectoryAddress - first));
    // The whole span is erased before programming, because programming only clears bits. The rest
    // of each block comes back from the copy taken above.
    if (!flash.Erase(first, blocks.size())) {
        *problem = "the erase block of the record directory failed its erase";
        return kFirmwareFlashFailed;
    }
    flash.Program(first, blocks);
    return 0;
}

}  // namespace

std::vector<FirmwareMessage> ListMessages(const FlashImage& flash, const FirmwareVolume& volume) {
    const Directory directory = ReadDirectory(flash, volume);
    std::string ignored;
    // A header failure yields an empty list and its reason is dropped.
    const auto ring = ReadRing(directory, volume, &ignored);
    std::vector<FirmwareMessage> messages;
    if (!ring) return messages;
    for (int i = 1; i < kRecordEntries; ++i) {
        const std::uint8_t* entry = Entry(directory, i);
        if (entry[kValid] != kMessage && entry[kValid] != kForgotten) continue;
        FirmwareMessage message{i, entry[kValid] == kForgotten, Get16(entry + kStart), Get16(entry + kEnd)};
        // Start equal to end means the message wraps the whole ring, where Distance would give 0.
        message.clusters = message.startCluster == message.endCluster
                               ? ring->Size()
                               : ring->Distance(message.startCluster, message.endCluster);
        message.seconds = Seconds(entry + kTotalTime);
        messages.push_back(message);
    }
    return messages;
}

int RecordMessage(FlashImage& flash, const FirmwareVolume& volume, std::span<const std::uint8_t> samples,
                  std::string* problem) {
    if (samples.empty()) return *problem = "there is no sound to record", kFirmwareNothingToRecord;
    Directory directory = ReadDirectory(flash, volume);
    const auto ring = ReadRing(directory, volume, problem);
    if (!ring) return kFirmwareRecordSystemInvalid;
    int slot = 1;
    while (slot < kRecordEntries && Entry(directory, slot)[kValid] != kFreeSlot) ++slot;
    if (slot == kRecordEntries) return *problem = "the record directory is full", kFirmwareDirectoryFull;
    const std::uint16_t start = Get16(Entry(directory, slot) + kStart);
    const std::uint16_t oldest = Get16(Entry(directory, 1) + kStart);
    if (!ring->Holds(start) || (slot > 1 && !ring->Holds(oldest)))
        return *problem = "the record directory's free slot lies outside the ring", kFirmwareRecordSystemInvalid;
    // With no messages the whole ring is free. Otherwise free runs from start down to, but not
    // including, the oldest start; start 5 and oldest 8 in ring 2..10 leave 5.
    const std::uint32_t free = slot == 1 ? ring->Size() : ring->Distance(start, oldest);

    std::uint32_t units = 0;
    const std::vector<std::uint8_t> stored = StoreSound(*ring, volume, samples, &units);
    // Clusters needed round up: 6144 stored bytes in 4096-byte clusters need 2.
    const auto needed = static_cast<std::uint32_t>((stored.size() + volume.clusterBytes - 1) / volume.clusterBytes);
    std::uint16_t end = 0;
    const std::vector<std::uint16_t> clusters = PlanClusters(flash, volume, *ring, start, free, needed, &end);
    if (clusters.empty()) {
        *problem = "the recording needs " + std::to_string(needed) + " clusters and " + std::to_string(free) +
                   " ring clusters are free";
        return kFirmwareRingFull;
    }
    // Each cluster takes the next clusterBytes of the stored sound, and only the last may be
    // partial.
    for (std::size_t k = 0; k < clusters.size(); ++k) {
        const std::size_t from = k * volume.clusterBytes;
        const std::size_t count = std::min<std::size_t>(volume.clusterBytes, stored.size() - from);
        flash.Program(volume.ClusterAddress(clusters[k]), std::span(stored).subspan(from, count));
    }
    std::uint8_t* entry = Entry(directory, slot);
    PrepareSlot(entry, *ring, start);
    entry[kValid] = kMessage;
    Put16(entry + kEnd, end);
    // Units in the last cluster: 3 units at 2 per cluster give (3 - 1) % 2 + 1 = 1, and a full
    // last cluster gives 2, not 0.
    const std::uint32_t unitsPerCluster = 1u << (ring->unitCode & 0x0F);
    FillTime(entry, samples.size(), (units - 1) % unitsPerCluster + 1);
    // The following entry gets its start set to the cluster after this message, where the next
    // RecordMessage begins; the last entry has no successor.
    if (slot + 1 < kRecordEntries) PrepareSlot(Entry(directory, slot + 1), *ring, end);
    return RewriteDirectory(flash, volume, directory, problem);
}

int ForgetMessage(FlashImage& flash, const FirmwareVolume& volume, int index, std::string* problem) {
    const Directory directory = ReadDirectory(flash, volume);
    // The ring itself is unused here, but the header must still be valid.
    if (!ReadRing(directory, volume, problem)) return kFirmwareRecordSystemInvalid;
    if (index < 1 || index >= kRecordEntries || Entry(directory, index)[kValid] != kMessage) {
        *problem = "record entry " + std::to_string(index) + " holds no message";
        return kFirmwareNoSuchEntry;
    }
    const std::uint8_t forgotten[] = {kForgotten};
    // Programs only the entry's valid byte straight into flash, without the read-erase-program
    // that RecordMessage goes through.
    flash.Program(volume.recordDirectoryAddress + index * kEntryBytes + kValid, forgotten);
    return 0;
}

}  // namespace zunova::emulator
