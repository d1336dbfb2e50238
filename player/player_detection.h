#pragma once

#include "player/player_device.h"

namespace zunova {

// How many detections a command makes before it gives up on a player whose memories keep
// changing under it (a memory that vanishes, a compaction that keeps moving messages).
inline constexpr int kDetectPassLimit = 10;

// What a detection found on one memory.
struct MemoryFound {
    bool present = false;       // a known flash chip answered
    bool volumeValid = false;   // it holds a valid song volume
    bool recordsValid = false;  // and a valid record system
    bool journalPending = false;  // a cut write-back of it waits in its journal on this computer

    bool operator==(const MemoryFound&) const = default;
};

// The flags of a detection, read by name.
MemoryFound FoundOn(DetectFlags flags, MemorySelect memory);

// One detection of the player with memory selected, made once more when the first found
// nothing (the player may still have been waking up).
DetectFlags DetectTwice(PlayerDevice& device, MemorySelect memory,
                        PlayerDevice::VolumeRead read = PlayerDevice::VolumeRead::Load,
                        PlayerDevice::DetectScope scope = PlayerDevice::DetectScope::BothMemories);

// The window's detection: twice, and when the memory asked for is missing, again on the
// memory that answered, within passesLeft detections in all.
struct Detection {
    enum class Outcome {
        kNoPlayer,    // no player answered on any port
        kNoMemory,    // a player, but neither memory answered
        kPassLimit,   // the memories kept changing for passesLeft passes
        kDetected,    // memory is present and was loaded
    };
    Outcome outcome = Outcome::kNoPlayer;
    DetectFlags flags = kNoPlayer;  // of the last detection
    MemorySelect memory = kInternalMemory;  // the memory detected last: the one asked for, or the fallback
    int passes = 0;                 // detections that fell back to the other memory

    MemoryFound Found(MemorySelect m) const { return FoundOn(flags, m); }
    MemoryFound Chosen() const { return FoundOn(flags, memory); }
};
Detection DetectPlayer(PlayerDevice& device, MemorySelect wanted, int passesLeft = kDetectPassLimit,
                       PlayerDevice::VolumeRead read = PlayerDevice::VolumeRead::Load,
                       PlayerDevice::DetectScope scope = PlayerDevice::DetectScope::BothMemories);

}  // namespace zunova
