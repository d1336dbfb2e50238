#pragma once

#include "device/emulated_player.h"
#include "player/player_device.h"
#include "support/firmware_play.h"
#include "support/scratch_dir.h"
#include "volume/write_back_journal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zunova::testing {

inline constexpr std::uint8_t k4MiBChip = 0xE3;  // 8 KiB blocks: the tables span two of them

// A journal that pulls the player out a given number of port accesses after it has been
// written, which puts the cut inside the write-back's erase or programming.
class CuttingJournal : public WriteBackJournal {
public:
    CuttingJournal(std::filesystem::path folder, emulator::Player& player)
        : WriteBackJournal(std::move(folder)), player_(player) {}

    int BeginWriteBack(Volume& volume, std::uint32_t address, std::span<const std::uint8_t> bytes) override {
        const int result = WriteBackJournal::BeginWriteBack(volume, address, bytes);
        journaledAt = player_.AccessCount();
        if (cutAfter != 0) player_.UnplugAfter(cutAfter);
        cutAfter = 0;
        return result;
    }

    std::uint64_t cutAfter = 0;     // 0: no cut
    std::uint64_t journaledAt = 0;  // the player's access count when the last journal was on disk

private:
    emulator::Player& player_;
};

// A formatted 4 MiB emulated player with two songs of telling data, its device journaling
// into a scratch folder.
class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        emulated_ = std::make_unique<EmulatedPlayer>(MakeConfig({k4MiBChip}));
        journal_ = std::make_unique<CuttingJournal>(state_.Path() / "zunova", Player());
        device_ = std::make_unique<PlayerDevice>(Player());
        device_->LoadedVolume().SetJournal(journal_.get());
        FormatForPlay(*device_);
        AddSong(3 * ClusterBytes() + 100, 1);
        AddSong(ClusterBytes() / 2, 2);
        device_->LoadedVolume().update(PlayListBytes(0x21).data(), 512);
    }

    emulator::Player& Player() { return emulated_->Player(); }
    PlayerDevice& Device() { return *device_; }
    CuttingJournal& Journal() { return *journal_; }
    std::uint32_t ClusterBytes() const { return device_->LoadedVolume().Geometry().clusterBytes; }
    std::span<std::uint8_t> Flash() { return Player().Memory(0); }
    std::vector<std::uint8_t> FlashCopy() { return {Flash().begin(), Flash().end()}; }
    std::filesystem::path Folder() const { return journal_->Folder(); }
    // The one unfinished journal of the internal memory; a path that does not exist when none is.
    std::filesystem::path Pending() const {
        const std::vector<std::filesystem::path> pending = FilesNamed(Folder(), "internal-e3-", ".pending");
        return pending.size() == 1 ? pending.front() : Folder() / "none.pending";
    }
    std::filesystem::path Finished() const { return Folder() / "internal-e3.done"; }

    static std::vector<std::uint8_t> PlayListBytes(std::uint8_t seed) { return std::vector<std::uint8_t>(512, seed); }

    // Appends a song with a short name and telling data, in the tables only.
    void AddSong(std::uint32_t size, std::uint8_t seed) {
        SongEntry entry;
        const std::string name = "SONG" + std::to_string(seed);
        std::memcpy(entry.Bytes().data(), name.data(), name.size());
        entry.SetSize(size);
        const int index = device_->LoadedVolume().AddSong(entry, 128);
        ASSERT_GE(index, 0);
        const std::vector<std::uint8_t> data = Pattern(size, seed);
        device_->LoadedVolume().WriteSongData(index, data.data(), size);
        songs_.push_back(data);
    }

    // Every song as the player's firmware plays it from the flash; empty for a song it cannot play.
    std::vector<std::vector<std::uint8_t>> PlayedSongs() {
        std::vector<std::vector<std::uint8_t>> played;
        for (FirmwarePlayback& song : PlayAllOnFirmware(Player(), 0))
            played.push_back(song.result == 0 ? std::move(song.bytes) : std::vector<std::uint8_t>{});
        return played;
    }

    // The program after the player was pulled out and plugged in again: a new device on the
    // same journal, detecting.
    DetectFlags PlugInAndDetect() {
        Player().Plug();
        device_ = std::make_unique<PlayerDevice>(Player());
        device_->LoadedVolume().SetJournal(journal_.get());
        return device_->Detect();
    }

    ScratchDir state_;
    std::vector<std::vector<std::uint8_t>> songs_;

private:
    std::unique_ptr<EmulatedPlayer> emulated_;
    std::unique_ptr<CuttingJournal> journal_;
    std::unique_ptr<PlayerDevice> device_;
};

}  // namespace zunova::testing
