/*
 * Sets up an emulated player whose first internal chip holds a HandVolume, optionally with bad
 * blocks. HandVolume and FlashImage both work on memory 0, so what the volume writes is what Boot
 * reads; Boot parses the system area and throws with the reported problem on failure. Telling
 * gives reproducible filler bytes per seed.
 */
#pragma once

#include "emulator/firmware_volume.h"
#include "emulator/player.h"
#include "hand_volume.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zunova::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Telling(std::size_t count, std::uint8_t seed) {
    Bytes bytes(count);
    // As 512 × 31 is a multiple of 256, byte i and byte i + 512 share the sum's low byte but
    // differ in the low bit of i >> 9, so each byte differs from the one 512 further on.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) ^ (i >> 9));
    return bytes;
}

// A player with one 4 MiB internal chip (8 KiB blocks) holding a hand-made volume.
class FirmwareFixture {
public:
    explicit FirmwareFixture(int fatBits, std::vector<std::uint32_t> badBlocks = {}) {
        emulator::PlayerConfig config;
        config.internal[0] = 0xE3;
        config.badBlocksInternal = std::move(badBlocks);
        auto created = emulator::Player::Create(dir / "player", config);
        if (!created) throw std::runtime_error(created.Error());
        player = *std::move(created);
        volume = std::make_unique<HandVolume>(player->Memory(0), fatBits);
        flash = std::make_unique<emulator::FlashImage>(player->Memory(0), config, 0);
    }

    emulator::FirmwareVolume Boot() {
        std::string problem;
        auto booted = emulator::ReadSystemArea(*flash, &problem);
        if (!booted) throw std::runtime_error(problem);
        return *booted;
    }

    ScratchDir dir;
    std::unique_ptr<emulator::Player> player;
    std::unique_ptr<HandVolume> volume;
    std::unique_ptr<emulator::FlashImage> flash;
};

}  // namespace zunova::testing
