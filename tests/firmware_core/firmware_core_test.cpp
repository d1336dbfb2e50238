// The cross-check: what the PC side writes, the player's firmware plays; what the firmware
// records and forgets, the PC side reads back.
#include "device/emulated_player.h"
#include "emulator/firmware_records.h"
#include "emulator/firmware_songs.h"
#include "emulator/firmware_sound.h"
#include "messages/message_export.h"
#include "player/player_device.h"
#include "songs/song_download.h"
#include "songs/song_library.h"
#include "support/firmware_play.h"
#include "support/mp3_synth.h"
#include "support/scratch_dir.h"
#include "support/scripted_user.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace zunova::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One 8 MiB chip (8 KiB clusters), initialised by the PC side for quality with its system
// area uploaded, as the "Initialize!" command leaves it.
class FirmwareCoreTest : public ::testing::Test {
protected:
    // Formats through the PC side, then reads the system area back the way the firmware boots it.
    // The result is kept in volume for the emulator calls that follow. An ASSERT here only leaves
    // this helper, so a failed read leaves volume as it was.
    void Format(std::uint8_t quality) {
        FormatForPlay(device, quality);
        std::string problem;
        auto booted = emulator::ReadSystemArea(flash, &problem);
        ASSERT_TRUE(booted) << problem;
        volume = *booted;
    }

    // The frame header is copied over the start of the pattern, not inserted, so the file keeps
    // exactly the given byte count. The count must be at least the header's size; the 100-byte
    // song depends on that.
    std::string Mp3File(const std::string& name, std::size_t bytes, std::uint8_t seed) {
        Bytes data = Pattern(bytes, seed);
        const Bytes header = FrameHeader(Mp3Recipe{});
        std::copy(header.begin(), header.end(), data.begin());
        WriteBytes(files / name, data);
        return files / name;
    }

    // Collects every chunk the exporter hands over, then drops the first 46 bytes, which hold the
    // WAV header, leaving only the sound. An export of 46 bytes or fewer gives an empty result.
    Bytes Export(int entry) {
        Bytes wav;
        const int result = ExportMessage(device.LoadedVolume(), entry, [&](std::span<const std::uint8_t> bytes) {
            wav.insert(wav.end(), bytes.begin(), bytes.end());
            return true;
        });
        EXPECT_EQ(result, 0) << ExportErrorText(result);
        return wav.size() > 46 ? Bytes(wav.begin() + 46, wav.end()) : Bytes{};
    }

    // Every member is built on the same emulated player. The flash image reads memory 0 of the
    // player the device talks to, so writes on one side are seen by the other.
    EmulatedPlayer emulated{MakeConfig({0xE6})};
    PlayerDevice device{emulated.Port()};
    emulator::FlashImage flash{emulated.Player().Memory(0), emulated.Player().Config(), 0};
    emulator::FirmwareVolume volume;
    ScratchDir files;
};

TEST_F(FirmwareCoreTest, TheFirmwarePlaysWhatThePcDownloaded) {
    Format(0);
    // The sizes are chosen against the 8 KiB cluster. 3 * 8192 + 17 = 24593 bytes fills three
    // clusters and spills 17 bytes into a fourth; 8192 bytes is exactly one cluster; 100 bytes is
    // less than one.
    const std::vector<std::filesystem::path> paths = {
        Mp3File("short.mp3", 3 * 8192 + 17, 5), Mp3File("A song with a long name.mp3", 8192, 6),
        Mp3File("Another long-named song.mp3", 100, 7)};
    YesUser user;
    SongLibrary library(device, user);
    library.AttachVolume();
    SongView view;
    // YesUser answers both roles, and all three songs must be added, or comparing by index below
    // would pair the wrong files.
    ASSERT_EQ(SongDownload(library, user, user, view).Run(paths).added, 3);

    // The firmware's list must keep download order, since entry i is checked against paths[i].
    const auto songs = emulator::ListSongs(flash, volume);
    ASSERT_EQ(songs.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(songs[i].name, paths[i].filename().string());
        EXPECT_TRUE(songs[i].complete);
        Bytes played;
        std::string problem;
        ASSERT_EQ(emulator::ReadSong(flash, volume, static_cast<int>(i), &played, &problem), 0) << problem;
        std::ifstream file(paths[i], std::ios::binary);
        EXPECT_EQ(played, Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>())) << i;
    }
}

TEST_F(FirmwareCoreTest, ThePcReadsBackWhatTheFirmwareRecordsAndForgets) {
    // Format runs again for each quality, so the second pass starts from an empty record system
    // rather than from the first pass's messages.
    for (std::uint8_t quality : {0, 1}) {
        Format(quality);
        const Bytes tone = emulator::TestTone(2);
        const Bytes other = emulator::TestTone(1);
        std::string problem;
        ASSERT_EQ(emulator::RecordMessage(flash, volume, tone, &problem), 0) << problem;
        ASSERT_EQ(emulator::RecordMessage(flash, volume, other, &problem), 0) << problem;

        // Detect reloads the volume so that the PC side sees what the firmware wrote directly to
        // flash.
        ASSERT_NE(device.Detect() & kInternalRecordsValid, 0) << int{quality};
        EXPECT_EQ(device.LoadedVolume().ErrorLevel(), 0);
        const Bytes first = Export(1);
        // An export may be longer than the tone, because the recorder fills whole units, so only
        // the leading tone.size() samples are compared.
        ASSERT_GE(first.size(), tone.size());
        EXPECT_EQ(Bytes(first.begin(), first.begin() + tone.size()), tone) << int{quality};
        const Bytes second = Export(2);
        ASSERT_GE(second.size(), other.size());
        EXPECT_EQ(Bytes(second.begin(), second.begin() + other.size()), other) << int{quality};

        ASSERT_EQ(emulator::ForgetMessage(flash, volume, 2, &problem), 0) << problem;
        // The loaded volume still holds the records from before the firmware forgot slot 2, so it
        // must be detected again before checking.
        device.Detect();
        EXPECT_EQ(device.LoadedVolume().Records().Entry(1).Valid(), 0xFA);
        EXPECT_EQ(device.LoadedVolume().Records().Entry(2).Valid(), 0xFF) << "the forgotten message is gone";
    }
}

}  // namespace
}  // namespace zunova::testing
