#pragma once

#include "device/emulated_player.h"
#include "player/player_device.h"
#include "songs/song_download.h"
#include "songs/song_library.h"
#include "support/mp3_synth.h"
#include "support/scratch_dir.h"
#include "support/scripted_user.h"
#include "volume/volume_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zunova::testing {

inline constexpr std::uint8_t kChip1MiB = 0x6E;  // 4096-byte clusters, 248 table entries
inline constexpr std::uint32_t kPlayListSectorBytes = 512;

// The seams through which a test changes a file while the download works on it, as another
// program on the desktop could: when the song is about to be added, and when its copy starts.
class SeamView : public SongView {
public:
    void SetBusy(bool busy) override {
        if (busy && onBusy) onBusy();
    }
    void PrepareTransfer(const std::string&) override {
        if (onTransfer) onTransfer();
    }
    std::function<void()> onBusy;
    std::function<void()> onTransfer;
};

// A formatted 1 MiB memory holding one song with a long name, loaded, with the song commands.
class BadInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        emulator::PlayerConfig config = MakeConfig({kChip1MiB});
        config.busyPolls = 0;
        emulated_ = std::make_unique<EmulatedPlayer>(config);
        device_ = std::make_unique<PlayerDevice>(emulated_->Player());
        device_->Detect();
        ASSERT_EQ(device_->InitializeVolume(0), 0);
        ASSERT_NE(device_->Detect() & kInternalVolumeValid, 0);
        library_ = std::make_unique<SongLibrary>(*device_, answers_);
        library_->AttachVolume();
        earlier_ = Mp3File("a song that was here before.mp3", 9000, 7);
        ASSERT_EQ(Drop({earlier_}).added, 1);
        freeBefore_ = device_->LoadedVolume().FreeSongBytes();
        answers_.messages.clear();
    }

    // An MP3 file of bytes bytes: one frame header, then a telling pattern.
    std::string Mp3File(const std::string& name, std::size_t bytes, std::uint8_t seed = 3) {
        std::vector<std::uint8_t> data = Pattern(bytes, seed);
        const std::vector<std::uint8_t> header = FrameHeader(Mp3Recipe{});
        std::copy_n(header.begin(), std::min(bytes, header.size()), data.begin());
        const std::string path = files_ / name;
        WriteBytes(path, data);
        return path;
    }

    DropOutcome Drop(const std::vector<std::string>& paths) {
        const std::vector<std::filesystem::path> list(paths.begin(), paths.end());
        QuietProgress progress;
        return SongDownload(*library_, progress, progress, view_).Run(list);
    }

    std::vector<std::uint8_t> Image() {
        const auto memory = emulated_->Player().Memory(kInternalMemory);
        return {memory.begin(), memory.end()};
    }

    // The flash equals before, except the play list sector, which the end of every drop
    // writes anew; the first differing address is named on failure.
    void ExpectOnlyThePlayListChanged(const std::vector<std::uint8_t>& before) {
        const std::vector<std::uint8_t> after = Image();
        ASSERT_EQ(after.size(), before.size());
        const std::uint32_t list = device_->LoadedVolume().Geometry().playListAddress;
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (i >= list && i < list + kPlayListSectorBytes) continue;
            ASSERT_EQ(after[i], before[i]) << "the flash changed at address 0x" << std::hex << i;
        }
    }

    // What the user had on the player is there as before: the same song with the same bytes,
    // the same free space, and a volume without inconsistencies. Where a refused file had
    // its long name stored on the way, the names already there may have moved to a fresh
    // name cluster, so the flash need not be the same byte for byte.
    void ExpectTheSongsAsBefore() {
        EXPECT_EQ(SongNamesOnFlash(), std::vector<std::string>{"a song that was here before.mp3"});
        EXPECT_EQ(SongBytes(0), FileBytes(earlier_));
        EXPECT_EQ(device_->LoadedVolume().FreeSongBytes(), freeBefore_);
        for (const CheckFinding& finding : CheckLoadedVolume(device_->LoadedVolume())) ADD_FAILURE() << finding.text;
        // Free clusters stay erased: the next song is programmed into them.
        const auto flash = Player().Memory(kInternalMemory);
        const VolumeGeometry& g = device_->LoadedVolume().Geometry();
        for (ClusterNo c = kFirstSongCluster; c < g.clusterCount; ++c) {
            if (device_->LoadedVolume().ForwardFat().Get(c) != 0) continue;
            const auto cluster = flash.subspan(g.ClusterAddress(c), g.clusterBytes);
            EXPECT_TRUE(std::all_of(cluster.begin(), cluster.end(), [](std::uint8_t b) { return b == 0xFF; }))
                << "free cluster " << c << " is not erased";
        }
    }

    // The songs as a fresh detection of the flash shows them: display names and whether
    // each plays back exactly the bytes of the file it came from.
    std::vector<std::string> SongNamesOnFlash() {
        PlayerDevice fresh(emulated_->Player());
        EXPECT_NE(fresh.Detect() & kInternalVolumeValid, 0);
        SongLibrary library(fresh, answers_);
        library.AttachVolume();
        std::vector<std::string> names;
        for (std::uint32_t i = 0; i < fresh.LoadedVolume().SongDirectory().SongCount(); ++i)
            names.push_back(library.DisplayName(fresh.LoadedVolume().SongDirectory().Entry(i)));
        EXPECT_NE(device_->Detect() & kInternalVolumeValid, 0);
        library_->AttachVolume();
        return names;
    }
    std::vector<std::uint8_t> SongBytes(int index) {
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(library_->ReadSongBytes(index, bytes), 0);
        return bytes;
    }
    static std::vector<std::uint8_t> FileBytes(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    PlayerDevice& Device() { return *device_; }
    SongLibrary& Library() { return *library_; }
    emulator::Player& Player() { return emulated_->Player(); }

    ScratchDir files_;
    ScriptedInteraction answers_;
    SeamView view_;
    std::string earlier_;
    std::uint32_t freeBefore_ = 0;

private:
    std::unique_ptr<EmulatedPlayer> emulated_;
    std::unique_ptr<PlayerDevice> device_;
    std::unique_ptr<SongLibrary> library_;
};

}  // namespace zunova::testing
