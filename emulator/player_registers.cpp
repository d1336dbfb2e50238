/*
 * Keeps the values behind the player's own registers, with power-up values set by PowerUp. A
 * chip-select write is stored and passed to the NAND array, and the status register is answered
 * from the array on each read. PowerUp keeps only the low nibble of the version, while a write to
 * 0x09 stores all eight bits.
 */
#include "emulator/player_registers.h"

namespace zunova::emulator {

void PlayerRegisters::PowerUp(std::uint8_t version) {
    mode_ = 0;
    link_ = 0;
    version_ = version & 0x0F;
    scratch_ = 0;
    chip_ = 0;
    nand_.Reset();
}

void PlayerRegisters::Write(std::uint8_t reg, std::uint8_t value) {
    switch (reg) {
    case 0x00: mode_ = value; break;
    case 0x02: link_ = value; break;
    case 0x09: version_ = value; break;
    case 0x0A: scratch_ = value; break;
    case kChipSelect:
        chip_ = value;
        nand_.Select(value);
        break;
    default: break;
    }
}

std::uint8_t PlayerRegisters::Read(std::uint8_t reg) {
    switch (reg) {
    case 0x00: return mode_;
    case 0x02: return link_;
    case 0x09: return version_;
    case 0x0A: return scratch_;
    case kChipSelect: return chip_;
    // Each read calls PollReady on the array; ready reads as 0x01, busy as 0.
    case kStatus: return nand_.PollReady() ? kStatusReady : 0;
    default: return 0;
    }
}

}  // namespace zunova::emulator
