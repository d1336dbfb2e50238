#include "messages/message_export.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "device/flash_buffer.h"
#include "messages/wav_export.h"

namespace zunova {

namespace {

// The message of an entry, ready to walk from its start, and whether it can be decoded.
int PrepareMessage(Volume& volume, int entryIndex, MessageInfo& info) {
    if (entryIndex <= 0 || entryIndex >= kRecordEntryCount) return kExportNoMessage;
    info.index = static_cast<std::uint8_t>(entryIndex);
    volume.GetMessageInfo(info);
    if (info.valid != kMessageValid || info.cluster == kNoCluster) return kExportNoMessage;
    if (DecodedClusterBytes(info.cluster_size, info.soundMode) == 0) return kSoundUnsupportedMode;
    if (info.buf_length != DecodedClusterBytes(info.cluster_size, info.soundMode)) return kSoundBadSize;
    if (info.soundMode != kSoundMode8Bit && info.cluster_size % kSoundBlockBytes != 0) return kSoundBadSize;
    // The last cluster is blanked by units; a unit count of 2^8 or more gives no unit size.
    if (info.soundMode != kSoundMode8Bit && (info.UnitCode & 0x0F) >= 8) return kSoundBadUnitCode;
    return 0;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The clusters a walk from the message's start visits, and the last of them.
struct MessageWalk {
    std::uint32_t clusters = 0;
    ClusterNo last = kNoCluster;
};

MessageWalk WalkClusters(const Volume& volume, MessageInfo info) {
    MessageWalk walk;
    for (; info.cluster != kNoCluster; volume.Records().NextMessageCluster(info)) {
        walk.last = info.cluster;
        ++walk.clusters;
    }
    return walk;
}

// Bytes of samples the message exports: every cluster of its walk decoded, less the erased
// tail of the last one. The last cluster is read into the tail of info.buffer, where the walk
// reads every cluster, so no second buffer is needed.
std::uint32_t SoundBytes(Volume& volume, const MessageInfo& info) {
    const MessageWalk walk = WalkClusters(volume, info);
    if (walk.clusters == 0) return 0;
    const std::span<std::uint8_t> stored = info.buffer.subspan(info.buf_length - info.cluster_size, info.cluster_size);
    volume.Flash().ReadRange(volume.ClusterAddress(walk.last), info.cluster_size, stored.data());
    return (walk.clusters - 1) * info.buf_length + SamplesBeforeErasedTail(stored, info.soundMode, info.UnitCode, info.total_time);
}

// The message of an entry with a cluster buffer, ready to walk.
int PrepareWalk(Volume& volume, int entryIndex, MessageInfo& info, std::vector<std::uint8_t>& buffer) {
    if (const int refusal = PrepareMessage(volume, entryIndex, info); refusal != 0) return refusal;
    std::optional<std::vector<std::uint8_t>> obtained = ObtainBuffer(info.buf_length, LargestMemoryBytes());
    if (!obtained) return kExportNoBuffer;
    buffer = std::move(*obtained);
    info.buffer = buffer;
    return 0;
}

// Walks the message and hands sink its samples in walk order, as many as begin was told.
int WalkSound(Volume& volume, int entryIndex, const std::function<bool(std::uint32_t dataSize)>& begin,
              const SoundSink& sink) {
    MessageInfo info;
    std::vector<std::uint8_t> buffer;
    if (const int refusal = PrepareWalk(volume, entryIndex, info, buffer); refusal != 0) return refusal;
    std::uint32_t left = SoundBytes(volume, info);
    if (!begin(left)) return kExportShortWrite;
    while (info.cluster != kNoCluster) {
        if (const int result = ReadMessageCluster(volume, info); result != 0) return result;
        const std::uint32_t samples = std::min(left, info.buf_length);
        if (samples > 0 && !sink(info.buffer.first(samples))) return kExportShortWrite;
        left -= samples;
    }
    return 0;
}

// Creates the file at path and has write fill it; the status lines name the file.
int WriteWavFile(const std::string& path, const StatusReport& status, const std::function<int(const SoundSink&)>& write) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (status) status("Saving to " + name + ".");
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return kExportCannotCreate;
    const int result = write([&file](std::span<const std::uint8_t> bytes) {
        return std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    });
    if (result != 0) return result;
    // Bytes still buffered in the stream may fail to reach the file only now.
    if (std::fclose(file.release()) != 0) return kExportShortWrite;
    if (status) status("Saved to " + name + ".");
    return 0;
}

}  // namespace

int ReadMessageCluster(Volume& volume, MessageInfo& info) {
    if (info.cluster == kNoCluster || info.cluster_size > info.buf_length || info.buffer.size() < info.buf_length) return kSoundBadSize;
    std::uint8_t* stored = info.buffer.data() + (info.buf_length - info.cluster_size);
    volume.Flash().ReadRange(volume.ClusterAddress(info.cluster), info.cluster_size, stored);
    volume.Records().NextMessageCluster(info);
    return DecodeMessageCluster(info);
}

int CheckMessageExport(Volume& volume, int entryIndex) {
    MessageInfo info;
    return PrepareMessage(volume, entryIndex, info);
}

std::uint32_t MessageSoundBytes(Volume& volume, int entryIndex) {
    MessageInfo info;
    std::vector<std::uint8_t> buffer;
    if (PrepareWalk(volume, entryIndex, info, buffer) != 0) return 0;
    return SoundBytes(volume, info);
}

int ExportMessage(Volume& volume, int entryIndex, const SoundSink& sink) {
    const auto sendHeader = [&sink](std::uint32_t dataSize) { return sink(BuildWavHeader(dataSize)); };
    return WalkSound(volume, entryIndex, sendHeader, sink);
}

MessageSound ReadMessageSound(Volume& volume, int entryIndex) {
    MessageSound sound;
    const auto reserve = [&sound](std::uint32_t dataSize) {
        sound.samples.reserve(dataSize);
        return true;
    };
    sound.result = WalkSound(volume, entryIndex, reserve, [&sound](std::span<const std::uint8_t> samples) {
        sound.samples.insert(sound.samples.end(), samples.begin(), samples.end());
        return true;
    });
    if (sound.result != 0) sound.samples.clear();
    return sound;
}

int SaveMessage(Volume& volume, int entryIndex, const std::string& path, const StatusReport& status) {
    MessageInfo info;
    if (const int refusal = PrepareMessage(volume, entryIndex, info); refusal != 0) return refusal;
    return WriteWavFile(path, status, [&](const SoundSink& sink) { return ExportMessage(volume, entryIndex, sink); });
}

int SaveMessageSound(const MessageSound& sound, const std::string& path, const StatusReport& status) {
    if (sound.result != 0) return sound.result;
    const auto dataSize = static_cast<std::uint32_t>(sound.samples.size());
    return WriteWavFile(path, status, [&](const SoundSink& sink) {
        return sink(BuildWavHeader(dataSize, sound.sampleRate)) && sink(sound.samples) ? 0 : kExportShortWrite;
    });
}

std::string ExportErrorText(int result) {
    switch (result) {
        case 0: return "";
        case kSoundUnsupportedMode: return "The message is stored in a sound mode this program cannot decode.";
        case kSoundBadSize: return "The message's clusters do not fit its sound mode.";
        case kSoundBadUnitCode: return "The message's unit code gives no usable unit size.";
        case kExportNoMessage: return "The entry holds no message that can be exported.";
        case kExportCannotCreate: return "The file cannot be created.";
        case kExportShortWrite: return "The file could not be written completely.";
        case kExportNoBuffer: return "No memory for the cluster buffer.";
        default: return "The message cannot be exported.";
    }
}

}  // namespace zunova
