// zunova-cli format, info and check, run as a program against an emulated player on disk.
#include "support/cli_run.h"
#include "volume_device/formatted_player.h"

#include <gtest/gtest.h>

#include <memory>

namespace zunova {
namespace {

using testing::CliRun;
using testing::MakeConfig;
using testing::ScratchDir;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class VolumeCliTest : public ::testing::Test {
protected:
    // Each test starts from an unformatted player with one 16 MiB internal chip whose block 100 is
    // bad, and no card.
    void SetUp() override {
        auto config = MakeConfig({testing::k16MiBChip});
        config.badBlocksInternal = {100};
        ASSERT_EQ(emulator::Player::Create(dir / "player", config).Error(), "");
    }

    CliRun Run(const std::string& arguments) { return testing::RunCli(ZUNOVA_CLI, dir / "player", arguments, dir); }

    // The player as the program left it; only one process holds it at a time.
    std::unique_ptr<emulator::Player> Open() {
        // When the folder cannot be opened, a test failure is recorded and nullptr is returned.
        auto opened = emulator::Player::Open(dir / "player");
        EXPECT_TRUE(opened) << opened.Error();
        return opened ? *std::move(opened) : nullptr;
    }

    // Copies the whole internal memory so a later image can be compared byte for byte; the player
    // is released again on return.
    std::string Image() {
        const auto player = Open();
        const auto memory = player->Memory(kInternalMemory);
        return {memory.begin(), memory.end()};
    }

    ScratchDir dir;
};

TEST_F(VolumeCliTest, FormatRefusesWhenNobodyCanConfirm) {
    const std::string before = Image();
    // Without --yes and with no one to confirm, format must exit 1, name the missing flag, and
    // leave every byte as it was.
    const CliRun run = Run("format --quality low");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "--yes")) << run.err;
    EXPECT_EQ(Image(), before);
}

TEST_F(VolumeCliTest, FormatWritesVolumeConfigurationAndSkipFrame) {
    const CliRun run = Run("format --quality low --yes");
    ASSERT_EQ(run.status, 0) << run.err;
    // The one bad block set up in SetUp shows in the format summary.
    EXPECT_TRUE(Contains(run.out, "1 bad")) << run.out;

    auto player = Open();
    PlayerDevice device(*player);
    EXPECT_EQ(device.Detect(), 0x007);
    EXPECT_EQ(device.LoadedVolume().Records().Entry(0).HeaderByte(31), 1) << "low quality";
    const std::uint8_t* flash = player->Memory(kInternalMemory).data();
    // The volume map on the flash starts at byte 512 and matches what the in-process detection
    // loaded.
    EXPECT_TRUE(std::equal(device.LoadedVolume().VolumeMap().Bytes().begin(), device.LoadedVolume().VolumeMap().Bytes().end(), flash + 512));
    // The value at byte 799 (768 + 31) is the 100 given as a bad block in SetUp.
    EXPECT_EQ(LoadLe16(std::span(flash + 768 + 31, 2), 0), 100) << "bad-cluster list";
    EXPECT_EQ(LoadLe16(std::span(flash + 831, 2), 0), 4042) << "configuration data";
    // The skip-frame cluster begins with 0xFF and carries 0x90 two bytes in.
    EXPECT_EQ(flash[device.LoadedVolume().ClusterAddress(kSkipFrameCluster)], 0xFF);
    EXPECT_EQ(flash[device.LoadedVolume().ClusterAddress(kSkipFrameCluster) + 2], 0x90);
}

TEST_F(VolumeCliTest, InfoShowsTheVolumeAndWritesNothing) {
    ASSERT_EQ(Run("format --yes").status, 0);
    {
        // An abandoned song at the head: a detection would remove it and write the volume back;
        // info shows the volume as that detection leaves it, without writing.
        auto player = Open();
        // The block closes the player before the CLI opens it. Inside it, the song is added,
        // marked abandoned in place, and the volume is written back.
        PlayerDevice device(*player);
        device.Detect();
        SongEntry song;
        song.Bytes()[0] = 'A';
        song.SetSize(100);
        ASSERT_EQ(device.LoadedVolume().AddSong(song, 128), 0);
        device.LoadedVolume().SongDirectory().Entry(0).Bytes()[SongEntry::kMarkerOffset] = kSongAbandoned;
        device.LoadedVolume().update(nullptr, 0);
    }
    // The snapshot is taken after the abandoned song is written, so info must leave that state,
    // not the formatted one, untouched.
    const std::string before = Image();
    const CliRun run = Run("info");
    EXPECT_EQ(run.status, 0) << run.err;
    // Songs: 0 shows the abandoned song already dropped from the view, though the flash still
    // holds it.
    for (const char* line : {"Internal memory: 16 MiB", "FAT12, 998 table entries, 16384-byte clusters",
                             "File system: valid", "Free song space: 16269312 bytes", "Songs: 0",
                             "Bad clusters: 1 (100)", "Record system: valid", "Messages: 0"})
        EXPECT_TRUE(Contains(run.out, line)) << line << " missing from:\n" << run.out;
    EXPECT_EQ(Image(), before);
}

TEST_F(VolumeCliTest, CheckReportsFindingsAndExitsFourWithoutWriting) {
    ASSERT_EQ(Run("format --yes").status, 0);
    const CliRun clean = Run("check");
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
    {
        auto player = Open();
        PlayerDevice device(*player);
        device.Detect();
        SongEntry song;
        song.Bytes()[0] = 'A';
        // 49151 bytes is one short of three 16384-byte clusters, so the song takes three clusters.
        song.SetSize(3 * 16384 - 1);
        ASSERT_EQ(device.LoadedVolume().AddSong(song, 128), 0);
        device.LoadedVolume().ForwardFat().Set(6, 4);  // a cycle
        device.LoadedVolume().update(nullptr, 0);
    }
    const std::string before = Image();
    const CliRun damaged = Run("check");
    EXPECT_EQ(damaged.status, 4) << "damage found, told apart from a check that could not run";
    EXPECT_FALSE(damaged.out.empty());
    // Check reports the damage without repairing it, so the image is unchanged.
    EXPECT_EQ(Image(), before);
}

TEST_F(VolumeCliTest, MissingMemoryOrPlayerIsAnError) {
    // Asking for card memory on a player that has none is refused with status 1, for info and
    // format alike.
    EXPECT_EQ(Run("--memory card info").status, 1);
    EXPECT_EQ(Run("--memory card format --yes").status, 1);
    auto config = MakeConfig({testing::k16MiBChip}, std::nullopt, std::nullopt);
    ASSERT_EQ(emulator::Player::Create(dir / "player2", config).Error(), "");
    // A second player in the same scratch folder is made without a port, so nothing answers and
    // info exits 2.
    EXPECT_EQ(testing::RunCli(ZUNOVA_CLI, dir / "player2", "info", dir).status, 2);
}

}  // namespace
}  // namespace zunova
