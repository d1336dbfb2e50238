#pragma once

#include "emulator/player.h"
#include "portio/recording_port.h"
#include "support/scratch_dir.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zunova::testing {

using ChipList = std::initializer_list<std::optional<std::uint8_t>>;

// A player configuration with the given internal chip slots (nullopt: empty slot) and card.
inline emulator::PlayerConfig MakeConfig(ChipList internal, std::optional<std::uint8_t> card = std::nullopt,
                                         std::optional<std::uint32_t> base = 0x378) {
    emulator::PlayerConfig config;
    std::copy(internal.begin(), internal.end(), config.internal.begin());
    config.card = card;
    config.base = base;
    return config;
}

// An emulated player in a scratch folder, seen through a recording port.
class EmulatedPlayer {
public:
    explicit EmulatedPlayer(const emulator::PlayerConfig& config, const std::string& name = "player") {
        auto created = emulator::Player::Create(dir_ / name, config);
        if (!created) throw std::runtime_error("cannot make the emulated player: " + created.Error());
        player_ = *std::move(created);
        recorder_ = std::make_unique<RecordingPort>(*player_);
    }

    emulator::Player& Player() { return *player_; }
    RecordingPort& Port() { return *recorder_; }
    const std::vector<PortAccess>& Trace() const { return recorder_->Trace(); }
    std::string Dir() const { return player_->Dir(); }

    // The raw image of a memory, bypassing the NAND rules.
    std::uint8_t* Image(int memory) { return player_->Memory(memory).data(); }

private:
    ScratchDir dir_;
    std::unique_ptr<emulator::Player> player_;
    std::unique_ptr<RecordingPort> recorder_;
};

// Bytes that differ from their neighbours and from the erased and fresh values.
inline std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed = 3) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
        if (bytes[i] == 0xFF || bytes[i] == 0x00) bytes[i] = 0x5A;
    }
    return bytes;
}

// How often the exact access sequence occurs in trace.
inline std::size_t CountSequence(const std::vector<PortAccess>& trace, const std::vector<PortAccess>& sequence) {
    std::size_t count = 0;
    for (auto it = trace.begin();; ++it) {
        it = std::search(it, trace.end(), sequence.begin(), sequence.end());
        if (it == trace.end()) return count;
        ++count;
    }
}

inline std::vector<PortAccess> DataWrites(std::uint32_t base, std::initializer_list<std::uint8_t> bytes) {
    std::vector<PortAccess> writes;
    for (std::uint8_t b : bytes) writes.push_back({base, b, true});
    return writes;
}

}  // namespace zunova::testing
