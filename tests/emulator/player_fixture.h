#pragma once

#include "emulator/player.h"
#include "support/scratch_dir.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <memory>

namespace zunova::testing {

// A small player: a 4 MiB chip (512-byte pages, 8 KiB blocks) in slot 0, an unlisted chip
// in slot 1, slot 2 empty, a 1 MiB chip with 256-byte pages in slot 3, a 4 MiB card.
// Internal block 5 (on chip 0) and 512 + 7 (block 7 of chip 3) are bad, and card block 2.
inline emulator::PlayerConfig SmallConfig() {
    emulator::PlayerConfig config;
    config.internal[0] = 0xE3;
    config.internal[1] = 0x42;
    config.internal[3] = 0x6E;
    config.card = 0xE3;
    config.version = 5;
    config.badBlocksInternal = {5, 512 + 7};
    config.badBlocksCard = {2};
    return config;
}

inline constexpr std::uint32_t kChip0Bytes = 4u << 20;

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override { Make(SmallConfig()); }

    // Every test but those about malformed input must leave the player without complaints.
    void TearDown() override {
        if (player) {
            EXPECT_EQ(player->ProtocolErrors(), expectedErrors);
        }
    }

    void Make(const emulator::PlayerConfig& config) {
        auto created = emulator::Player::Create(dir.Path().string(), config);
        ASSERT_TRUE(created) << created.Error();
        player = *std::move(created);
        wire = std::make_unique<Wire>(*player, config.base.value_or(0x378));
    }

    void Reopen() {
        player.reset();
        auto opened = emulator::Player::Open(dir.Path().string());
        ASSERT_TRUE(opened) << opened.Error();
        player = *std::move(opened);
        wire = std::make_unique<Wire>(*player);
    }

    void Wake(std::uint8_t chip = 0) {
        wire->SetUpAndWake();
        wire->WriteRegister(0x00, 9);
        wire->WriteRegister(0x02, 2);
        wire->WriteRegister(0x0B, chip);
    }

    ScratchDir dir;
    std::unique_ptr<emulator::Player> player;
    std::unique_ptr<Wire> wire;
    std::uint64_t expectedErrors = 0;
};

}  // namespace zunova::testing
