// zunova-cli messages, export, rm-message, defrag and read --cluster, run as a program against
// emulated players whose messages their own firmware recorded.
#include "emulator/firmware_records.h"
#include "emulator/firmware_sound.h"
#include "emulator/flash_image.h"
#include "emulator/player.h"
#include "messages/message_export.h"
#include "messages/wav_export.h"
#include "player/player_device.h"
#include "portio/player_lock.h"
#include "support/cli_run.h"
#include "support/firmware_play.h"
#include "support/mp3_synth.h"
#include "support/scratch_dir.h"
#include "volume/byte_order.h"
#include "volume/volume_check.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zunova {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::CliRun;
using testing::ScratchDir;

constexpr ClusterNo kTop = 997;  // the last cluster of a 16 MiB memory: the ring's top
constexpr std::uint32_t kClusterBytes = 16384;

Bytes Slurp(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    const std::string bytes = text.str();
    return Bytes(bytes.begin(), bytes.end());
}

// A player with one 16 MiB chip, formatted as the Initialize command leaves it, and a way to
// record on it as the player itself does. The player is closed between steps, so that the
// program opens it from its folder as a user's run would.
class MessageCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        config.internal[0] = 0x73;
        config.card.reset();
    }

    void Format(std::uint8_t quality) {
        auto created = emulator::Player::Create(PlayerDir(), config);
        ASSERT_TRUE(created) << created.Error();
        std::unique_ptr<emulator::Player> player = *std::move(created);
        PlayerDevice device(*player);
        device.SelectMemory(kInternalMemory);
        testing::FormatForPlay(device, quality);
    }

    // What the player's recorder does with samples (9000 Hz), in the header's sound mode.
    void Record(const Bytes& samples) {
        auto player = Open();
        emulator::FlashImage flash(player->Memory(kInternalMemory), config, kInternalMemory);
        std::string problem;
        const auto volume = emulator::ReadSystemArea(flash, &problem);
        ASSERT_TRUE(volume) << problem;
        ASSERT_EQ(emulator::RecordMessage(flash, *volume, samples, &problem), 0) << problem;
    }

    void Forget(int index) {
        auto player = Open();
        emulator::FlashImage flash(player->Memory(kInternalMemory), config, kInternalMemory);
        std::string problem;
        const auto volume = emulator::ReadSystemArea(flash, &problem);
        ASSERT_TRUE(volume) << problem;
        ASSERT_EQ(emulator::ForgetMessage(flash, *volume, index, &problem), 0) << problem;
    }

    CliRun Run(const std::string& arguments) { return testing::RunCli(ZUNOVA_CLI, PlayerDir(), arguments, dir); }

    std::unique_ptr<emulator::Player> Open() {
        auto opened = emulator::Player::Open(PlayerDir());
        EXPECT_TRUE(opened) << opened.Error();
        return opened ? *std::move(opened) : nullptr;
    }

    // Every file of the player's folder, to show that a command wrote nothing.
    // The player's files; the lock file, which every run takes and records itself in, is
    // the programs' and not the player's.
    std::map<std::string, Bytes> PlayerFiles() const {
        std::map<std::string, Bytes> files;
        for (const auto& item : std::filesystem::directory_iterator(PlayerDir()))
            if (item.path().filename() != kPlayerLockFileName) files[item.path().filename().string()] = Slurp(item.path());
        return files;
    }

    // Something the program itself does, run on the player between two of its runs.
    template <typename Work>
    void WithDevice(Work work) {
        auto player = Open();
        ASSERT_TRUE(player);
        PlayerDevice device(*player);
        device.SelectMemory(kInternalMemory);
        ASSERT_NE(device.Detect() & kInternalRecordsValid, 0);
        work(device, *player);
    }

    Bytes Export(PlayerDevice& device, int slot) {
        Bytes bytes;
        const int result = ExportMessage(device.LoadedVolume(), slot, [&bytes](std::span<const std::uint8_t> part) {
            bytes.insert(bytes.end(), part.begin(), part.end());
            return true;
        });
        EXPECT_EQ(result, 0) << ExportErrorText(result);
        return bytes;
    }

    std::string PlayerDir() const { return dir / "player"; }

    ScratchDir dir;
    emulator::PlayerConfig config;
};

// A tone unlike the firmware's test tone, slow enough for the 4-bit differences to keep it.
Bytes Ramp(std::uint32_t count, std::uint8_t seed) {
    Bytes samples(count);
    int value = 100 + seed;
    int step = 3;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (value + step > 220 || value + step < 30) step = -step;
        value += step;
        samples[i] = static_cast<std::uint8_t>(value);
    }
    return samples;
}

TEST_F(MessageCliTest, MessagesListsSlotSizePlayTimeAndSoundModeAndWritesNothing) {
    Format(0);
    Record(emulator::TestTone(2));  // 18000 samples: 2 clusters
    Record(emulator::TestTone(4));  // 36000 samples: 3 clusters
    const auto before = PlayerFiles();
    const CliRun run = Run("messages");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "1\t32768\t00:00:02\thigh\n"
                       "2\t49152\t00:00:04\thigh\n");
    EXPECT_EQ(run.err, "Internal memory: 2 messages\n");
    EXPECT_EQ(PlayerFiles(), before);
}

TEST_F(MessageCliTest, MessagesRefusesAMemoryWithoutRecordSystem) {
    ASSERT_EQ(emulator::Player::Create(PlayerDir(), config).Error(), "");
    const CliRun blank = Run("messages");
    EXPECT_EQ(blank.status, 1);
    EXPECT_NE(blank.err.find("no valid file system"), std::string::npos) << blank.err;
    EXPECT_EQ(blank.out, "");
}

TEST_F(MessageCliTest, ExportWritesTheRecordedSamplesBehindTheHeaderInBothQualities) {
    struct Case {
        std::uint8_t quality;
        std::uint32_t unitSamples;  // the player records whole units: 4 of 4096 bytes, or 8 of 4 blocks
    };
    for (const Case c : {Case{0, 4096}, Case{1, 4 * 1023}}) {
        SCOPED_TRACE(static_cast<int>(c.quality));
        Format(c.quality);
        const Bytes sound = Ramp(40000, c.quality);  // more than one cluster in both modes
        Record(sound);
        const CliRun run = Run("export 1 -o " + (dir / "m.wav"));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "Saving to m.wav.\nSaved to m.wav.\n");
        const Bytes file = Slurp(dir / "m.wav");
        // The sound ends with the recorded units, not with the erased rest of the last cluster.
        const std::uint32_t dataSize = (40000 + c.unitSamples - 1) / c.unitSamples * c.unitSamples;
        ASSERT_EQ(file.size(), dataSize + kWavHeaderBytes);
        EXPECT_EQ(LoadLe32(file, 4), dataSize + 38);
        EXPECT_EQ(LoadLe32(file, 24), 9000u);
        EXPECT_EQ(LoadLe32(file, 42), dataSize);
        // The player pads the last unit with the last sample; the recording itself comes back whole.
        EXPECT_TRUE(std::equal(sound.begin(), sound.end(), file.begin() + kWavHeaderBytes));
        WithDevice([&](PlayerDevice& device, emulator::Player&) { EXPECT_EQ(Export(device, 1), file); });
    }
}

TEST_F(MessageCliTest, ExportRefusesClearlyAndKeepsNoFile) {
    Format(0);
    Record(emulator::TestTone(1));
    const std::string wav = dir / "m.wav";
    const CliRun empty = Run("export 5 -o " + wav);
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("Slot 5 holds no message"), std::string::npos) << empty.err;

    const CliRun folder = Run("export 1 -o " + (dir / "missing/m.wav"));
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find("Cannot create"), std::string::npos) << folder.err;

    // A sound mode the player's recorder never writes.
    WithDevice([](PlayerDevice& device, emulator::Player& player) {
        player.Memory(kInternalMemory)[device.LoadedVolume().Geometry().recordDirectoryAddress + RecordEntry::kSoundModeOffset] = 3;
    });
    const CliRun mode = Run("export 1 -o " + wav);
    EXPECT_EQ(mode.status, 1);
    EXPECT_NE(mode.err.find("sound mode"), std::string::npos) << mode.err;
    EXPECT_FALSE(std::filesystem::exists(wav));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// A write error must not take away what the command did not make: a device node named as
// the output stays (as root it would otherwise be deleted), and so does a file the user had.
TEST_F(MessageCliTest, ExportAfterAWriteErrorRemovesOnlyAFileItMade) {
    if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    Format(0);
    Record(emulator::TestTone(1));
    const std::string full = dir / "full";  // the node of /dev/full: every write fails with ENOSPC
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << std::strerror(errno);
    const CliRun run = Run("export 1 -o " + full);
    EXPECT_EQ(run.status, 1) << run.err;
    struct stat node {};
    ASSERT_EQ(lstat(full.c_str(), &node), 0) << "the device node was removed";
    EXPECT_TRUE(S_ISCHR(node.st_mode));
}

TEST_F(MessageCliTest, RmMessageDeletesAndCompactsKeepingTheOtherSounds) {
    Format(1);
    for (std::uint8_t seed : {1, 2, 3, 4}) Record(Ramp(30000 + seed * 20000u, seed));
    std::vector<Bytes> kept;
    WithDevice([&](PlayerDevice& device, emulator::Player&) { kept = {Export(device, 2), Export(device, 4)}; });

    const CliRun run = Run("rm-message 3 1 3");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "2 messages deleted.\n");
    WithDevice([&](PlayerDevice& device, emulator::Player&) {
        const RecordDirectory& records = device.LoadedVolume().Records();
        EXPECT_EQ(records.Entry(1).StartCluster(), kTop) << "the gaps are closed from the ring's top";
        EXPECT_EQ(records.Entry(1).EndCluster(), records.Entry(2).StartCluster());
        EXPECT_NE(records.Entry(3).Valid(), kMessageValid);
        EXPECT_EQ(Export(device, 1), kept[0]);
        EXPECT_EQ(Export(device, 2), kept[1]);
        const auto findings = CheckLoadedVolume(device.LoadedVolume());
        EXPECT_TRUE(findings.empty()) << findings.front().text;
    });
    EXPECT_EQ(Run("messages").out.substr(0, 2), "1\t");
}

TEST_F(MessageCliTest, RmMessageOfAnEmptySlotDeletesNothing) {
    Format(0);
    Record(emulator::TestTone(1));
    for (const char* slots : {"1 2", "0", "96"}) {
        const CliRun run = Run(std::string("rm-message ") + slots);
        EXPECT_EQ(run.status, 1) << slots;
        EXPECT_NE(run.err.find("holds no message"), std::string::npos) << run.err;
    }
    const CliRun messages = Run("messages");
    EXPECT_EQ(messages.out, "1\t16384\t00:00:01\thigh\n");
    EXPECT_EQ(messages.err, "Internal memory: 1 message\n");
}

// A worn block takes the new tables ANDed into the old ones: the deletion must not be reported
// as done when the tables did not read back as written.
TEST_F(MessageCliTest, RmMessageOverAWornTableBlockFailsAndSaysSo) {
    Format(1);
    for (std::uint8_t seed : {1, 2}) Record(Ramp(30000 + seed * 20000u, seed));
    std::uint32_t wornBlock = 0;
    WithDevice([&](PlayerDevice& device, emulator::Player&) {
        const std::uint32_t fat1 = device.LoadedVolume().Geometry().fat1Address;
        wornBlock = fat1 / device.Port().BlockBytesAt(fat1);
    });
    const std::string conf = PlayerDir() + "/player.conf";
    std::string text = testing::ReadWholeFile(conf);
    const std::size_t line = text.find("bad-internal");
    ASSERT_NE(line, std::string::npos) << text;
    text.insert(line + std::string("bad-internal").size(), " " + std::to_string(wornBlock));
    std::ofstream(conf) << text;

    const CliRun run = Run("rm-message 1");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "") << "a deletion the flash did not keep is not reported as done";
    EXPECT_NE(run.err.find("did not keep"), std::string::npos) << run.err;
}

TEST_F(MessageCliTest, DefragMovesAMessageLeftBelowTheTopAndThenFindsNothingToMove) {
    Format(0);
    Record(emulator::TestTone(3));
    Record(Ramp(50000, 9));
    Bytes second;
    WithDevice([&](PlayerDevice& device, emulator::Player&) { second = Export(device, 2); });
    Forget(1);  // the player forgets the first: the second now lies below a gap

    const CliRun moved = Run("defrag");
    ASSERT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(moved.out, "Messages moved in 1 pass.\n");
    WithDevice([&](PlayerDevice& device, emulator::Player&) {
        EXPECT_EQ(device.LoadedVolume().Records().Entry(1).StartCluster(), kTop);
        EXPECT_EQ(Export(device, 1), second);
        const auto findings = CheckLoadedVolume(device.LoadedVolume());
        EXPECT_TRUE(findings.empty()) << findings.front().text;
    });
    const CliRun again = Run("defrag");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "No message was moved.\n");
}

TEST_F(MessageCliTest, ReadClusterDumpsOrSavesOneClusterOfTheVolume) {
    Format(0);
    Record(Ramp(20000, 5));
    std::uint32_t address = 0;
    Bytes raw;
    WithDevice([&](PlayerDevice& device, emulator::Player& player) {
        address = device.LoadedVolume().ClusterAddress(kTop);
        raw.assign(player.Memory(0).begin() + address, player.Memory(0).begin() + address + kClusterBytes);
    });
    const CliRun dump = Run("read --cluster 0x3e5");
    ASSERT_EQ(dump.status, 0) << dump.err;
    char first[16];
    std::snprintf(first, sizeof first, "%08x ", address);
    EXPECT_EQ(dump.out.rfind(first, 0), 0u) << dump.out.substr(0, 80);
    EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), kClusterBytes / 16);

    const CliRun saved = Run("read --cluster 997 -o " + (dir / "c.bin"));
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(Slurp(dir / "c.bin"), raw);

    const CliRun beyond = Run("read --cluster 998");
    EXPECT_EQ(beyond.status, 1);
    EXPECT_NE(beyond.err.find("Invalid cluster number 998"), std::string::npos) << beyond.err;
    EXPECT_NE(Run("read --cluster 5 0 16").status, 0) << "a cluster and a range at once";
    EXPECT_NE(Run("read").status, 0);
}

// The player records into free ring clusters without erasing them, so whatever a command
// leaves free must be erased: a recording made afterwards exports exactly as the same
// recording on a freshly formatted player.
TEST_F(MessageCliTest, ARecordingAfterACommandExportsAsOnAFreshPlayer) {
    const Bytes later = Ramp(20 * 9000, 7);
    Format(0);
    Record(later);
    Bytes clean;
    WithDevice([&](PlayerDevice& device, emulator::Player&) { clean = Export(device, 1); });
    ASSERT_FALSE(clean.empty());

    struct Case {
        const char* name;
        std::function<void()> act;
        int slot;  // where the later recording lands
    };
    const Case cases[] = {
        {"defrag after the player forgot the first message",
         [&] {
             Forget(1);
             const CliRun run = Run("defrag");
             ASSERT_EQ(run.status, 0) << run.err;
         },
         3},
        {"rm-message of the first message",
         [&] {
             const CliRun run = Run("rm-message 1");
             ASSERT_EQ(run.status, 0) << run.err;
         },
         3},
        {"a detection dropping the last message, which the player forgot",
         [&] {
             Forget(3);
             WithDevice([](PlayerDevice& device, emulator::Player&) {
                 EXPECT_NE(device.LoadedVolume().Records().Entry(3).Valid(), kMessageValid);
             });
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Format(0);
        for (std::uint32_t seconds : {3u, 20u, 4u}) Record(Ramp(seconds * 9000, static_cast<std::uint8_t>(seconds)));
        c.act();
        Record(later);
        WithDevice([&](PlayerDevice& device, emulator::Player&) {
            EXPECT_TRUE(Export(device, c.slot) == clean) << "the later recording came back garbled";
            const auto findings = CheckLoadedVolume(device.LoadedVolume());
            EXPECT_TRUE(findings.empty()) << findings.front().text;
        });
    }
}

// The first message moved up to the top, as a compaction's first step leaves it, and a chain
// that no song, message or forgotten entry explains in the gap below it: the messages lie
// apart by more than free space, and the load refuses the record system. repair-messages asks
// first, then keeps the songs and every message.
TEST_F(MessageCliTest, RepairMessagesKeepsTheSongsAndEverySoundMessage) {
    Format(0);
    testing::Mp3Recipe recipe;
    recipe.frameCount = 120;  // three clusters
    const std::string song = dir / "song.mp3";
    testing::WriteBytes(song, testing::SynthesizeMp3(recipe));
    ASSERT_EQ(Run("put " + song).status, 0);
    for (std::uint32_t seconds : {3u, 20u, 4u}) Record(Ramp(seconds * 9000, static_cast<std::uint8_t>(seconds)));
    Forget(1);
    std::vector<Bytes> kept;
    WithDevice([&](PlayerDevice& device, emulator::Player&) {
        kept = {Export(device, 1), Export(device, 2)};
        // The first step of the compaction: the first message moves up to the top ...
        const ClusterNo start = device.LoadedVolume().Records().Entry(1).StartCluster();
        const auto count = static_cast<ClusterNo>(start - device.LoadedVolume().Records().Entry(1).EndCluster());
        Bytes buffer(kClusterBytes);
        for (ClusterNo k = 0; k < count; ++k) device.LoadedVolume().MoveCluster(start - k, kTop - k, buffer.data());
        device.LoadedVolume().SetMessageRange(1, kTop, kTop - count);
        // ... and the gap holds a cluster linked by nothing the directories name.
        device.LoadedVolume().ForwardFat().Set(kTop - count, device.LoadedVolume().ForwardFat().EndMark());
        device.LoadedVolume().update(nullptr, 0);
    });
    std::vector<Bytes> songs;
    {
        auto player = Open();
        for (const auto& played : testing::PlayAllOnFirmware(*player, kInternalMemory)) songs.push_back(played.bytes);
    }
    ASSERT_EQ(songs.size(), 1u);
    const CliRun refused = Run("messages");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("repair-messages"), std::string::npos) << refused.err;

    const auto before = PlayerFiles();
    const CliRun unanswered = Run("repair-messages");
    EXPECT_EQ(unanswered.status, 1);
    EXPECT_NE(unanswered.err.find("--yes"), std::string::npos) << unanswered.err;
    EXPECT_EQ(PlayerFiles(), before) << "nobody answered, so nothing may change";

    const CliRun repaired = Run("--yes repair-messages");
    ASSERT_EQ(repaired.status, 0) << repaired.err;
    EXPECT_EQ(repaired.out, "Record system repaired: 2 messages kept, 0 dropped.\n");
    WithDevice([&](PlayerDevice& device, emulator::Player& player) {
        EXPECT_EQ(device.LoadedVolume().Records().Entry(1).StartCluster(), kTop);
        EXPECT_TRUE(Export(device, 1) == kept[0]);
        EXPECT_TRUE(Export(device, 2) == kept[1]);
        const auto findings = CheckLoadedVolume(device.LoadedVolume());
        EXPECT_TRUE(findings.empty()) << findings.front().text;
        const auto played = testing::PlayAllOnFirmware(player, kInternalMemory);
        ASSERT_EQ(played.size(), 1u);
        EXPECT_TRUE(played[0].bytes == songs[0]) << "the song changed";
    });
    const CliRun again = Run("--yes repair-messages");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "The record system of the Internal memory is sound; nothing to repair.\n");
}

// An entry whose stored start lies a cluster below where its chain begins: the load refuses the
// directory, since a chain runs through the cluster between two messages. The repair keeps
// the message as its entry says and erases that cluster with the rest of the ring; it names
// the message it shortened and what it lost.
TEST_F(MessageCliTest, RepairMessagesNamesTheMessageItShortened) {
    Format(0);
    for (std::uint8_t seed = 1; seed <= 5; ++seed) Record(Ramp(3 * 9000, seed));  // two clusters each
    ASSERT_EQ(Run("defrag").status, 0);  // a load links the chains
    std::vector<Bytes> before;
    WithDevice([&](PlayerDevice& device, emulator::Player& player) {
        for (int slot = 1; slot <= 5; ++slot) before.push_back(Export(device, slot));
        const Volume& volume = device.LoadedVolume();
        StoreLe16(player.Memory(kInternalMemory),
                  volume.Geometry().recordDirectoryAddress + 3 * RecordEntry::kSize + RecordEntry::kStartClusterOffset,
                  static_cast<std::uint16_t>(volume.Records().Entry(3).StartCluster() - 1));
    });
    EXPECT_EQ(Run("messages").status, 1);

    const CliRun repaired = Run("--yes repair-messages");
    ASSERT_EQ(repaired.status, 0) << repaired.err;
    EXPECT_EQ(repaired.out, "Record system repaired: 5 messages kept, 0 dropped, 1 shortened: slot 3 lost 1 cluster "
                            "(16384 bytes) of sound.\n");
    WithDevice([&](PlayerDevice& device, emulator::Player&) {
        for (const int slot : {1, 2, 4, 5}) EXPECT_TRUE(Export(device, slot) == before[slot - 1]) << slot;
        // What is left of the third: its last cluster's sound.
        const Bytes third = Export(device, 3);
        ASSERT_GE(third.size(), kWavHeaderBytes);
        EXPECT_TRUE(Bytes(third.begin() + kWavHeaderBytes, third.end()) ==
                    Bytes(before[2].begin() + kWavHeaderBytes + kClusterBytes, before[2].end()));
        const auto findings = CheckLoadedVolume(device.LoadedVolume());
        EXPECT_TRUE(findings.empty()) << findings.front().text;
    });
}

}  // namespace
}  // namespace zunova
