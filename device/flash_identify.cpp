// Which chips stand behind each memory: READ ID on every chip select, looked up in ChipTable.
#include "device/flash_port.h"

namespace zunova {

std::uint8_t FlashPort::ReadId() {
    SendCommand(kFlashReadId);
    SendAddress(0x00);
    ReadDataByte();  // maker code: every maker's chips of a size behave alike here
    return ReadDataByte();
}

std::uint8_t FlashPort::ReadChipId(std::uint8_t chip) {
    WriteRegister(kChipSelectRegister, chip);
    return ReadId();
}

// Reads one chip slot; true when the chip is listed.
bool FlashPort::IdentifyChip(std::uint8_t chip) {
    ChipSlot& slot = slots_[chip];
    slot = LookUpChip(ReadChipId(chip));
    memoryBytes_ += slot.sizeMb * kMiB;
    return slot.sizeMb != 0;
}

bool FlashPort::Identify() {
    Io().NoteOperation(selection_ == kCardMemory ? "identify memory=card" : "identify memory=internal");
    memoryBytes_ = 0;
    if (selection_ == kCardMemory) {
        IdentifyChip(kCardSlot);
    } else {
        // An unlisted chip takes no room; the chips after it still count.
        for (int chip = 0; chip < kInternalChipCount; ++chip)
            IdentifyChip(static_cast<std::uint8_t>(chip));
    }
    return memoryBytes_ != 0;
}

int FlashPort::ProbeAndIdentify() {
    if (Probe() < 0) return -1;
    const MemorySelect entry = selection_;
    const MemorySelect other = OtherMemory(entry);
    int found = 0;
    // The selected memory goes last so that its geometry is the one left in place.
    SelectMemory(other);
    if (Identify()) found |= PresenceBit(other);
    SelectMemory(entry);
    if (Identify()) found |= PresenceBit(entry);
    return found;
}

std::uint32_t FlashPort::SlotBytes(MemorySelect memory) const {
    if (memory == kCardMemory) return slots_[kCardSlot].sizeMb * kMiB;
    std::uint32_t bytes = 0;
    for (int chip = 0; chip < kInternalChipCount; ++chip) bytes += ChipSizeMb(chip) * kMiB;
    return bytes;
}

}  // namespace zunova
