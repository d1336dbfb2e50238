/*
 * Keeps the port and the chosen memory in step and turns the port's work into DetectFlags. Detect
 * identifies both memories and reads the volume of each present one, the entry memory last.
 * ReadChecked refuses ranges outside the identified memory before reading in pieces.
 */
#include "device/player_device.h"

#include <algorithm>

namespace zunova {

void PlayerDevice::SelectMemory(MemorySelect memory) {
    selection_ = memory;
    port_.SelectMemory(memory);
}

DetectFlags PlayerDevice::LoadSelected(MemorySelect memory, VolumeRead read) {
    const int result = read == VolumeRead::Load ? LoadVolume() : ReadVolume();
    // The shift moves validity bits into the card's byte: a result of 0x3 becomes 0x300.
    return memory == kCardMemory ? result << 8 : result;
}

DetectFlags PlayerDevice::Detect(VolumeRead read) {
    const MemorySelect entry = selection_;
    port_.Io().NoteOperation(entry == kCardMemory ? "detect memory=card" : "detect memory=internal");
    DetectFlags flags = port_.ProbeAndIdentify();
    if (flags <= 0) return flags;

    // The other memory first, so that the entry memory's volume is the one left loaded.
    const MemorySelect other = OtherMemory(entry);
    selection_ = other;
    if (flags & PresenceBit(other)) {
        port_.SelectMemory(other);
        // Identifies again after selecting, so the geometry in place is that of the memory whose
        // volume is read next.
        port_.ProbeAndIdentify();
        flags |= LoadSelected(other, read);
    }

    SelectMemory(entry);
    port_.ProbeAndIdentify();
    if (flags & PresenceBit(entry)) flags |= LoadSelected(entry, read);
    return flags;
}

bool PlayerDevice::IsConnected() {
    if (port_.BaseAddress() == 0) return false;  // never probed: there is no port to ask
    port_.Io().NoteOperation("presence test");
    return port_.PresenceTest();
}

int PlayerDevice::ReadChecked(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer) {
    const std::uint64_t total = port_.MemoryBytes();
    if (address > total) return kAddressBeyondMemory;
    if (length > total) return kLengthBeyondMemory;
    // Summed in 64 bits so the check cannot wrap: with 8 MiB, address 8 MiB-512 and length 1024
    // pass the first two tests and are refused here.
    if (std::uint64_t{address} + length > total) return kRangeBeyondMemory;
    for (std::uint32_t done = 0; done < length;) {
        // With 16384-byte pieces, a length of 40000 reads 16384, 16384 and 7232.
        const std::uint32_t piece = std::min(readPieceBytes_, length - done);
        port_.ReadRange(address + done, piece, buffer + done);
        done += piece;
    }
    return 0;
}

void PlayerDevice::WriteAt(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) {
    port_.WriteRange(address, length, data);
}

}  // namespace zunova
