#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "messages/sound_codec.h"
#include "volume/record_directory.h"
#include "volume/volume.h"

namespace zunova {

// Export refusals, besides kSoundUnsupportedMode, kSoundBadSize and kSoundBadUnitCode.
inline constexpr int kExportNoMessage = -4;      // the entry is not a message with a range in the ring
inline constexpr int kExportCannotCreate = -5;   // the file cannot be created
inline constexpr int kExportShortWrite = -6;     // the header or a cluster was not written whole
inline constexpr int kExportNoBuffer = -7;       // no cluster buffer could be had

// Receives the bytes of an export in order; false when they could not all be taken.
using SoundSink = std::function<bool(std::span<const std::uint8_t> bytes)>;
// Receives the status lines of a save ("Saving to %s.", "Saved to %s.").
using StatusReport = std::function<void(const std::string& text)>;

// Reads the cluster at info.cluster of the loaded memory into info.buffer, steps the
// walk on and leaves buf_length bytes of 8-bit samples at the buffer's start. 0, or the
// codec's negative codes (kSoundBadSize also for a buffer shorter than buf_length and past
// the last cluster).
int ReadMessageCluster(Volume& volume, MessageInfo& info);

// Whether the message of a directory entry can be exported: 0, or kExportNoMessage,
// kSoundUnsupportedMode, kSoundBadSize or kSoundBadUnitCode. Reads nothing from the flash.
int CheckMessageExport(Volume& volume, int entryIndex);

// Bytes of samples the message of a directory entry exports: its clusters (wrap included)
// times the decoded size of one, less the erased tail of the last cluster
// (SamplesBeforeErasedTail), which it reads from the flash; 0 when it cannot be exported.
std::uint32_t MessageSoundBytes(Volume& volume, int entryIndex);

// Writes the 46-byte WAV header and the decoded clusters of a message in walk order to
// sink, the last one without its erased tail; the header's sizes count what follows.
// Returns 0; kExportNoMessage, kSoundUnsupportedMode, kSoundBadSize or kSoundBadUnitCode
// before anything is written; kExportNoBuffer; kExportShortWrite when sink refused bytes
// (the export stops there).
int ExportMessage(Volume& volume, int entryIndex, const SoundSink& sink);

// A message's sound read into memory: the samples ExportMessage writes behind its header.
struct MessageSound {
    int result = kExportNoMessage;  // 0, or the refusal of ExportMessage (samples empty then)
    std::uint32_t sampleRate = kMessageSampleRate;
    std::vector<std::uint8_t> samples;
};

// Reads the whole sound of a message, for those who keep it after the player is left to
// others (the message window plays and saves it from memory).
MessageSound ReadMessageSound(Volume& volume, int entryIndex);

// "Save Message": the export into a file at path, created or truncated, with the status
// lines "Saving to <name>." and "Saved to <name>." (name without its folder). Returns the
// results of ExportMessage, or kExportCannotCreate; the bytes written before a failure stay.
int SaveMessage(Volume& volume, int entryIndex, const std::string& path, const StatusReport& status);

// The same file and status lines from a sound read before: 0, sound.result when it is a
// refusal (no file is made), kExportCannotCreate or kExportShortWrite.
int SaveMessageSound(const MessageSound& sound, const std::string& path, const StatusReport& status);

// A sentence for a refusal of ExportMessage or SaveMessage; empty for 0.
std::string ExportErrorText(int result);

}  // namespace zunova
