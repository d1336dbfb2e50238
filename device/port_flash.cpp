#include "device/port_flash.h"

namespace zunova {

std::array<ChipSlot, kChipSlotCount> PortFlash::ChipSlots() const {
    std::array<ChipSlot, kChipSlotCount> slots{};
    for (int i = 0; i < kChipSlotCount; ++i) slots[static_cast<std::size_t>(i)] = port_.Slot(i);
    return slots;
}

bool PortFlash::IsConnected() {
    if (port_.BaseAddress() == 0) return false;  // never probed: there is no port to ask
    port_.Io().NoteOperation("presence test");
    return port_.PresenceTest();
}

}  // namespace zunova
