// States the player itself leaves, which check, the message commands and repair-messages must
// take as valid: recordings whose chains nothing has linked yet, a ring that takes in the bad
// clusters 2 and 3, a recording whose first cluster is bad. Each is made by the player's own
// firmware model on an emulated player on disk, and the commands run as a user runs them.
#include "emulator/firmware_records.h"
#include "emulator/firmware_volume.h"
#include "emulator/flash_image.h"
#include "emulator/player.h"
#include "support/cli_run.h"
#include "support/firmware_play.h"
#include "support/scratch_dir.h"
#include "volume/byte_order.h"
#include "volume/record_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zunova {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::CliRun;

constexpr ClusterNo kTop = 997;  // the last cluster of a 16 MiB memory, whose clusters are its erase blocks
constexpr const char* kClean = "No inconsistencies found.\n";

class PlayerStatesTest : public ::testing::Test {
protected:
    // A 16 MiB player whose listed erase blocks (= clusters) fail their erase, formatted as the
    // Initialize command leaves it.
    void Format(std::vector<std::uint32_t> badBlocks) {
        config_.internal[0] = 0x73;
        config_.card.reset();
        config_.badBlocksInternal = std::move(badBlocks);
        auto created = emulator::Player::Create(PlayerDir(), config_);
        ASSERT_TRUE(created) << created.Error();
        PlayerDevice device(**created);
        device.SelectMemory(kInternalMemory);
        testing::FormatForPlay(device, 0);
    }

    // Runs work on the flash as the player's firmware sees it, between two runs of the program.
    template <typename Work>
    void OnFirmware(Work work) {
        auto opened = emulator::Player::Open(PlayerDir());
        ASSERT_TRUE(opened) << opened.Error();
        emulator::FlashImage flash((*opened)->Memory(kInternalMemory), config_, kInternalMemory);
        std::string problem;
        const auto volume = emulator::ReadSystemArea(flash, &problem);
        ASSERT_TRUE(volume) << problem;
        work(flash, *volume, (*opened)->Memory(kInternalMemory));
    }

    // A recording of the player's own: sound and entry, no chain in the tables.
    void Record(std::uint32_t samples, std::uint8_t seed) {
        Bytes sound(samples);
        for (std::uint32_t i = 0; i < samples; ++i) sound[i] = static_cast<std::uint8_t>(60 + (i / 7 + seed * 11) % 120);
        OnFirmware([&](emulator::FlashImage& flash, const emulator::FirmwareVolume& volume, auto) {
            std::string problem;
            ASSERT_EQ(emulator::RecordMessage(flash, volume, sound, &problem), 0) << problem;
        });
    }

    // The player deletes a message of its own accord: its entry's valid byte alone changes.
    void Forget(int entry) {
        OnFirmware([entry](emulator::FlashImage& flash, const emulator::FirmwareVolume& volume, auto) {
            std::string problem;
            ASSERT_EQ(emulator::ForgetMessage(flash, volume, entry, &problem), 0) << problem;
        });
    }

    CliRun Run(const std::string& arguments) { return testing::RunCli(ZUNOVA_CLI, PlayerDir(), arguments, dir_); }

    // The WAV file export writes for slot; empty when it fails.
    std::string Exported(int slot) {
        const std::string file = dir_ / ("slot" + std::to_string(slot) + ".wav");
        const CliRun run = Run("export " + std::to_string(slot) + " -o " + file);
        EXPECT_EQ(run.status, 0) << "export " << slot << ": " << run.err;
        return run.status == 0 ? testing::ReadWholeFile(file) : std::string();
    }

    void ExpectCheckClean(const char* when) {
        const CliRun check = Run("check");
        EXPECT_EQ(check.out, kClean) << when;
        EXPECT_EQ(check.status, 0) << when << ": " << check.err;
    }

    std::string PlayerDir() const { return dir_ / "player"; }

    testing::ScratchDir dir_;
    emulator::PlayerConfig config_;
};

// The player records without linking chains; the program links them at its next load. Until
// then the recordings are sound, and a repair of a directory that no longer joins keeps them.
TEST_F(PlayerStatesTest, UnlinkedRecordingsPassCheckAndARepairKeepsThem) {
    Format({});
    for (std::uint8_t seed = 1; seed <= 3; ++seed) Record(40000, seed);
    ExpectCheckClean("fresh recordings");
    const std::vector<std::string> sound{Exported(1), Exported(2)};

    // Entry 3 damaged so that it claims the first message's clusters: the load refuses the
    // directory, and only that entry is unsound.
    OnFirmware([](auto&, const emulator::FirmwareVolume& volume, std::span<std::uint8_t> memory) {
        StoreLe16(memory, volume.recordDirectoryAddress + 3 * RecordEntry::kSize + RecordEntry::kStartClusterOffset, kTop);
    });
    EXPECT_NE(Run("messages").status, 0) << "the load must refuse a directory that does not join";
    const CliRun repair = Run("--yes repair-messages");
    ASSERT_EQ(repair.status, 0) << repair.err;
    EXPECT_EQ(repair.out, "Record system repaired: 2 messages kept, 1 dropped.\n");
    EXPECT_EQ(Exported(1), sound[0]);
    EXPECT_EQ(Exported(2), sound[1]);
    ExpectCheckClean("after the repair");
}

// A format that finds clusters 2 and 3 bad ends the ring above cluster 2: the player records
// there, and every message command works on it.
TEST_F(PlayerStatesTest, RingDownToTheBadClusters2And3IsValid) {
    Format({2, 3});
    ExpectCheckClean("the fresh format");
    Record(40000, 1);
    Record(60000, 2);
    ExpectCheckClean("two recordings");
    const CliRun listed = Run("messages");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.err.find("2 messages"), std::string::npos) << listed.err;
    const std::string second = Exported(2);
    ASSERT_FALSE(second.empty());

    const CliRun removed = Run("rm-message 1");  // then the gap is closed
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(Exported(1), second);
    EXPECT_EQ(Run("defrag").status, 0);
    ExpectCheckClean("after the deletion and the compaction");
}

// The player steps over a bad cluster at the top of the ring but starts its entry there; the
// chain the program links keeps the bad cluster's mark.
TEST_F(PlayerStatesTest, RecordingWhoseFirstClusterIsBadPassesCheckLinkedOrNot) {
    Format({kTop});
    Record(40000, 1);
    ExpectCheckClean("as the player recorded it");
    const std::string sound = Exported(1);
    EXPECT_EQ(Run("defrag").status, 0);  // a load: the chain is linked
    OnFirmware([](auto& flash, const emulator::FirmwareVolume& volume, auto) {
        EXPECT_NE(emulator::FatEntry(flash, volume, volume.fat1Address, kTop - 1), 0) << "the chain was not linked";
    });
    ExpectCheckClean("with its chain linked");
    EXPECT_EQ(Exported(1), sound);
}

// The player forgets the middle one of three 20 s messages: a gap opens in the ring. That is
// the player's own state: the messages are listed and checked as they stand, and defrag closes
// the gap, each message exporting as before. The forgotten message's chain may still stand in
// the tables, when a load linked it before the player forgot it.
TEST_F(PlayerStatesTest, AGapWhereThePlayerForgotAMessageIsValidAndDefragClosesIt) {
    for (const bool linkedFirst : {false, true}) {
        SCOPED_TRACE(linkedFirst ? "chains linked by a load before" : "chains as the player recorded them");
        std::filesystem::remove_all(PlayerDir());
        Format({});
        for (std::uint8_t seed = 1; seed <= 3; ++seed) Record(20 * 9000, seed);
        if (linkedFirst) {
            ASSERT_EQ(Run("defrag").status, 0);
        }
        const std::vector<std::string> kept{Exported(1), Exported(3)};
        Forget(2);

        const CliRun listed = Run("messages");
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.err, "Internal memory: 2 messages\n");
        ExpectCheckClean("with the gap");
        // The listing counts the forgotten message out already: the third is in slot 2.
        EXPECT_TRUE(Exported(1) == kept[0]);
        EXPECT_TRUE(Exported(2) == kept[1]) << "the message below the gap, where it lies";

        const CliRun moved = Run("defrag");
        EXPECT_EQ(moved.status, 0) << moved.err;
        EXPECT_EQ(moved.out, "Messages moved in 1 pass.\n");
        EXPECT_TRUE(Exported(1) == kept[0]);
        EXPECT_TRUE(Exported(2) == kept[1]) << "the message moved up into the gap";
        ExpectCheckClean("after defrag");
        OnFirmware([](emulator::FlashImage& flash, const emulator::FirmwareVolume& volume, auto) {
            const auto messages = emulator::ListMessages(flash, volume);
            ASSERT_EQ(messages.size(), 2u);
            EXPECT_EQ(messages[0].startCluster, kTop);
            EXPECT_EQ(messages[1].startCluster, messages[0].endCluster) << "the gap is closed";
        });
        EXPECT_EQ(Run("defrag").out, "No message was moved.\n");
    }
}

}  // namespace
}  // namespace zunova
