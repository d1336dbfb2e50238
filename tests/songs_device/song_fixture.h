#pragma once

#include "device/emulated_player.h"
#include "player/player_device.h"
#include "songs/song_download.h"
#include "songs/song_library.h"
#include "support/firmware_play.h"
#include "support/mp3_synth.h"
#include "support/scratch_dir.h"
#include "support/scripted_user.h"
#include "volume/fat_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zunova::testing {

inline constexpr std::uint8_t kChip1MiB = 0x6E;  // 4096-byte clusters
inline constexpr std::uint8_t kChip8MiB = 0xE6;

class RecordingProgress : public Progress {
public:
    void SetRange(std::int32_t, std::int32_t) override {}
    std::int32_t SetPos(std::int32_t position) override {
        positions.push_back(position);
        return 0;
    }
    int SetPrefix(const std::string& prefix) override {
        prefixes.push_back(prefix);
        return 0;
    }
    std::vector<std::int32_t> positions;
    std::vector<std::string> prefixes;
};

// Counts the pumping; onPump may raise the cancel request as a click on "Cancel!" would.
class ScriptedPump : public MessagePump {
public:
    void PumpPendingMessages(bool) override {
        ++pumps;
        if (onPump) onPump(*this);
    }
    bool CancelRequested() const override { return cancel; }
    void ClearCancelRequest() override { cancel = false; }

    bool cancel = false;
    int pumps = 0;
    std::function<void(ScriptedPump&)> onPump;
};

class RecordingView : public SongView {
public:
    void ShowStatus(const std::string& text) override { statuses.push_back(text); }
    void DetectAgain() override { ++detections; }
    void RefreshList(bool) override { ++refreshes; }
    std::vector<std::string> statuses;
    int detections = 0;
    int refreshes = 0;
};

// A formatted memory of an emulated player, loaded, with the song commands on it.
class SongDeviceTest : public ::testing::Test {
protected:
    void Open(std::uint8_t chip) {
        emulated_ = std::make_unique<EmulatedPlayer>(MakeConfig({chip}, std::nullopt));
        device_ = std::make_unique<PlayerDevice>(Player());
        device_->Detect();
        ASSERT_EQ(device_->InitializeVolume(0), 0);
        ASSERT_GT(device_->Detect() & kInternalVolumeValid, 0);
        UploadSystemArea(*device_);
        Reload();
    }
    // Detects again and attaches the library to what was loaded, as the window does.
    void Reload() {
        ASSERT_GT(device_->Detect() & kInternalVolumeValid, 0);
        if (!library_) library_ = std::make_unique<SongLibrary>(*device_, interaction_);
        library_->AttachVolume();
    }

    emulator::Player& Player() { return emulated_->Player(); }
    PlayerDevice& Device() { return *device_; }
    SongLibrary& Library() { return *library_; }
    std::uint32_t ClusterBytes() const { return device_->LoadedVolume().Geometry().clusterBytes; }
    std::span<std::uint8_t> Flash() { return Player().Memory(0); }

    // An MP3 file of about bytes bytes (128 kbps frames, a body of a telling pattern).
    std::string Mp3File(const std::string& name, std::size_t bytes, std::uint8_t seed = 3) {
        std::vector<std::uint8_t> data = Pattern(bytes, seed);
        const std::vector<std::uint8_t> header = FrameHeader(Mp3Recipe{});
        std::copy(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(std::min(bytes, header.size())), data.begin());
        const std::string path = files_ / name;
        WriteBytes(path, data);
        return path;
    }
    std::vector<std::uint8_t> FileBytes(const std::string& path);

    DropOutcome Drop(const std::vector<std::string>& paths) {
        std::vector<std::filesystem::path> list(paths.begin(), paths.end());
        SongDownload download(*library_, progress_, pump_, view_);
        return download.Run(list);
    }

    // The song directory and both tables as the flash holds them now.
    std::vector<SongEntry> FlashSongs();
    FatTable FlashTable(int which);
    // Song i's bytes as the player's firmware plays them from the flash: forwards through
    // the first table, and the same clusters backwards through the second (a failure otherwise).
    std::vector<std::uint8_t> PlayBack(std::uint32_t i) { return FirmwarePlayedBytes(Player(), 0, static_cast<int>(i)); }
    bool IsErased(ClusterNo c);
    std::vector<std::uint8_t> PlayListOnFlash();

    ScratchDir files_;
    ScriptedInteraction interaction_;
    RecordingProgress progress_;
    ScriptedPump pump_;
    RecordingView view_;

private:
    std::unique_ptr<EmulatedPlayer> emulated_;
    std::unique_ptr<PlayerDevice> device_;
    std::unique_ptr<SongLibrary> library_;
};

}  // namespace zunova::testing
