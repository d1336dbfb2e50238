/*
 * Detects the player and picks a memory. DetectTwice asks the device, retrying once; FoundOn reads
 * one memory's bits out of the flags. DetectPlayer switches memory while the chosen one is absent,
 * until passes run out.
 */
#include "player/player_detection.h"

namespace zunova {

MemoryFound FoundOn(DetectFlags flags, MemorySelect memory) {
    // Negative flags leave every field false.
    if (flags < 0) return {};
    const DetectFlags present = PresenceBit(memory);
    // Each memory owns a presence bit, with the volume bit one above it and the records bit two
    // above.
    return {.present = (flags & present) != 0,
            .volumeValid = (flags & (present << 1)) != 0,
            .recordsValid = (flags & (present << 2)) != 0,
            .journalPending = (flags & (present * kLoadJournalPending)) != 0};
}

DetectFlags DetectTwice(PlayerDevice& device, MemorySelect memory, PlayerDevice::VolumeRead read,
                        PlayerDevice::DetectScope scope) {
    device.SelectMemory(memory);
    const DetectFlags flags = device.Detect(read, scope);
    // Retries once when the first answer is not positive.
    return flags > 0 ? flags : device.Detect(read, scope);
}

Detection DetectPlayer(PlayerDevice& device, MemorySelect wanted, int passesLeft, PlayerDevice::VolumeRead read,
                       PlayerDevice::DetectScope scope) {
    Detection found;
    found.memory = wanted;
    for (;;) {
        found.flags = DetectTwice(device, found.memory, read, scope);
        if (found.flags == kNoPlayer) {
            found.outcome = Detection::Outcome::kNoPlayer;
            return found;
        }
        if (found.flags == 0) {
            found.outcome = Detection::Outcome::kNoMemory;
            return found;
        }
        if (found.Chosen().present) {
            found.outcome = Detection::Outcome::kDetected;
            return found;
        }
        // Goes to internal memory when it is present, otherwise to the card; each switch counts as
        // a pass.
        found.memory = FoundOn(found.flags, kInternalMemory).present ? kInternalMemory : kCardMemory;
        if (++found.passes > passesLeft) {
            found.outcome = Detection::Outcome::kPassLimit;
            return found;
        }
    }
}

}  // namespace zunova
