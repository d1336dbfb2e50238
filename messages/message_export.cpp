#include "messages/message_export.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "device/flash_buffer.h"
#include "messages/wav_export.h"

namespace zunova {

namespace {

// The message of an entry, ready to walk from its start, and whether it can be decoded.
int PrepareMessage(PlayerDevice& device, int entryIndex, MessageInfo& info) {
    if (entryIndex <= 0 || entryIndex >= kRecordEntryCount) return kExportNoMessage;
    info.index = static_cast<std::uint8_t>(entryIndex);
    device.GetMessageInfo(info);
    if (info.valid != kMessageValid || info.cluster == kNoCluster) return kExportNoMessage;
    if (DecodedClusterBytes(info.cluster_size, info.soundMode) == 0) return kSoundUnsupportedMode;
    if (info.buf_length != DecodedClusterBytes(info.cluster_size, info.soundMode)) return kSoundBadSize;
    if (info.soundMode != kSoundMode8Bit && info.cluster_size % kSoundBlockBytes != 0) return kSoundBadSize;
    // The last cluster is blanked by units; a unit count of 2^8 or more gives no unit size.
    if (info.soundMode != kSoundMode8Bit && (info.UnitCode & 0x0F) >= 8) return kSoundBadUnitCode;
    return 0;
}

std::uint32_t ClusterCount(const MessageInfo& info) {
    return info.cluster_size == 0 ? 0 : info.total / info.cluster_size;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

int ReadMessageCluster(PlayerDevice& device, MessageInfo& info) {
    if (info.cluster == kNoCluster || info.cluster_size > info.buf_length || info.buffer.size() < info.buf_length) return kSoundBadSize;
    std::uint8_t* stored = info.buffer.data() + (info.buf_length - info.cluster_size);
    Volume& volume = device.LoadedVolume();
    volume.Flash().ReadRange(volume.ClusterAddress(info.cluster), info.cluster_size, stored);
    volume.Records().NextMessageCluster(info);
    return DecodeMessageCluster(info);
}

int CheckMessageExport(PlayerDevice& device, int entryIndex) {
    MessageInfo info;
    return PrepareMessage(device, entryIndex, info);
}

std::uint32_t MessageSoundBytes(PlayerDevice& device, int entryIndex) {
    MessageInfo info;
    if (PrepareMessage(device, entryIndex, info) != 0) return 0;
    return WavDataSize(ClusterCount(info), info.buf_length);
}

int ExportMessage(PlayerDevice& device, int entryIndex, const SoundSink& sink) {
    MessageInfo info;
    if (const int refusal = PrepareMessage(device, entryIndex, info); refusal != 0) return refusal;
    std::optional<std::vector<std::uint8_t>> buffer = ObtainBuffer(info.buf_length, LargestMemoryBytes());
    if (!buffer) return kExportNoBuffer;
    info.buffer = *buffer;
    const WavHeader header = BuildWavHeader(WavDataSize(ClusterCount(info), info.buf_length), info.sampleRate);
    if (!sink(header)) return kExportShortWrite;
    while (info.cluster != kNoCluster) {
        if (const int result = ReadMessageCluster(device, info); result != 0) return result;
        if (!sink(info.buffer)) return kExportShortWrite;
    }
    return 0;
}

int SaveMessage(PlayerDevice& device, int entryIndex, const std::string& path, const StatusReport& status) {
    MessageInfo info;
    if (const int refusal = PrepareMessage(device, entryIndex, info); refusal != 0) return refusal;
    const std::string name = std::filesystem::path(path).filename().string();
    if (status) status("Saving to " + name + ".");
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return kExportCannotCreate;
    const int result = ExportMessage(device, entryIndex, [&file](std::span<const std::uint8_t> bytes) {
        return std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    });
    if (result != 0) return result;
    // Bytes still buffered in the stream may fail to reach the file only now.
    if (std::fclose(file.release()) != 0) return kExportShortWrite;
    if (status) status("Saved to " + name + ".");
    return 0;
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
