#pragma once

#include "emulator/player.h"
#include "player/player_device.h"
#include "support/firmware_play.h"
#include "support/scratch_dir.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace zunova::testing {

// An emulated player in a scratch folder: internal chip slot 0 and the card as given, at
// 0x378, or answering on no port address at all.
class TestPlayer {
public:
    TestPlayer(std::optional<std::uint8_t> internal, std::optional<std::uint8_t> card, bool answers = true) {
        emulator::PlayerConfig config;
        config.internal[0] = internal;
        config.card = card;
        if (!answers) config.base.reset();
        auto created = emulator::Player::Create(dir_ / "player", config);
        if (!created) throw std::runtime_error("cannot make the emulated player: " + created.Error());
        player_ = *std::move(created);
    }

    emulator::Player& Port() { return *player_; }
    std::span<std::uint8_t> Image(MemorySelect memory) { return player_->Memory(memory); }
    std::string Path(const std::string& name) const { return dir_ / name; }

    // Formats a memory with high quality through a device of its own, system area and skip
    // frame included, as the Initialize command of another run of the program would have.
    void Format(MemorySelect memory) {
        PlayerDevice device(*player_);
        device.SelectMemory(memory);
        device.Detect();
        if (device.InitializeVolume(0) != 0) return;
        device.Detect();
        UploadSystemArea(device);
    }

private:
    ScratchDir dir_;
    std::unique_ptr<emulator::Player> player_;
};

}  // namespace zunova::testing
