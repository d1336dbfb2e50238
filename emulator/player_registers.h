#pragma once

#include "emulator/nand_array.h"

#include <cstdint>

namespace zunova::emulator {

// The player's own registers as the PC reads and writes them.
class PlayerRegisters {
public:
    static constexpr std::uint8_t kChipSelect = 0x0B;
    static constexpr std::uint8_t kStatus = 0x34;
    static constexpr std::uint8_t kStatusReady = 0x01;

    explicit PlayerRegisters(NandArray& nand) : nand_(nand) {}

    // Power-up values: register 0x09 carries the device version in its low nibble.
    void PowerUp(std::uint8_t version);
    // Registers the player does not have ignore writes and read as 0.
    void Write(std::uint8_t reg, std::uint8_t value);
    std::uint8_t Read(std::uint8_t reg);

private:
    NandArray& nand_;
    std::uint8_t mode_ = 0;     // 0x00
    std::uint8_t link_ = 0;     // 0x02
    std::uint8_t version_ = 0;  // 0x09
    std::uint8_t scratch_ = 0;  // 0x0A
    std::uint8_t chip_ = 0;     // 0x0B
};

}  // namespace zunova::emulator
