#include "player/player_device.h"

namespace zunova {

DetectFlags PlayerDevice::LoadSelected(MemorySelect memory, VolumeRead read) {
    const int result = read == VolumeRead::Load ? volume_.Load() : volume_.Read();
    return memory == kCardMemory ? result << 8 : result;
}

DetectFlags PlayerDevice::Detect(VolumeRead read, DetectScope scope) {
    const MemorySelect entry = Selection();
    port_.Io().NoteOperation(entry == kCardMemory ? "detect memory=card" : "detect memory=internal");
    DetectFlags flags = port_.ProbeAndIdentify();
    if (flags <= 0) return flags;

    // The other memory first, so that the entry memory's volume is the one left loaded.
    const MemorySelect other = OtherMemory(entry);
    if (scope == DetectScope::BothMemories && (flags & PresenceBit(other))) {
        SelectMemory(other);
        port_.ProbeAndIdentify();
        flags |= LoadSelected(other, read);
        // The entry memory's geometry again, which the other memory's identification replaced.
        SelectMemory(entry);
        port_.ProbeAndIdentify();
    }
    if (flags & PresenceBit(entry)) flags |= LoadSelected(entry, read);
    return flags;
}

int PlayerDevice::InitializeVolume(std::uint8_t quality) {
    if (quality > kLowestRecordingQuality) return kInitializeRefused;
    port_.ProbeAndIdentify();
    return volume_.Initialize(quality);
}

}  // namespace zunova
