// A player's folder seen by the programs a user runs on it: zunova-cli never makes a new
// player over images whose configuration is gone, and zunova-emu create replaces nothing
// without --force.
#include "emulator/player.h"
#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace zunova::testing {
namespace {

// Passes the arguments to RunProgram with the ZUNOVA_EMU program path; the tests read the status,
// out and err fields of the result.
CliRun RunEmu(const std::string& arguments, const ScratchDir& scratch) {
    return RunProgram(ZUNOVA_EMU, arguments, scratch);
}

class PlayerFolderCliTest : public ::testing::Test {
protected:
    // A player with one 4 MiB chip inside and a card, its images carrying a pattern, then
    // its configuration file taken away as a careless clean-up would.
    void SetUp() override {
        emulator::PlayerConfig config;
        // Only internal slot 0 and the card get a chip, so the internal image should be exactly
        // one chip long, as the check at the end of SetUp expects.
        config.internal[0] = 0xE3;
        config.card = 0xE3;
        auto created = emulator::Player::Create(dir, config);
        ASSERT_TRUE(created) << created.Error();
        std::unique_ptr<emulator::Player> player = *std::move(created);
        // Memory 0 is filled first, then memory 1; every 511th byte gets i * 7 + memory cut to a
        // byte, so the two images differ: i = 511 in memory 1 gives 3578, stored as 250.
        for (int memory = 0; memory < 2; ++memory)
            for (std::size_t i = 0; i < player->Memory(memory).size(); i += 511)
                player->Memory(memory)[i] = static_cast<std::uint8_t>(i * 7 + memory);
        // The player is released before player.conf is removed and the images are read, so the
        // saved copies are the files as the player left them.
        player.reset();
        std::filesystem::remove(std::filesystem::path(dir) / "player.conf");
        // These copies are what ExpectImagesKept compares the files against after each command.
        internal = ReadWholeFile(dir + "/internal.img");
        card = ReadWholeFile(dir + "/card.img");
        // 4u << 20 is 4194304 bytes, the size of the single 4 MiB chip.
        ASSERT_EQ(internal.size(), 4u << 20);
    }

    // Compares both images byte for byte and also checks that no command wrote a new player.conf.
    void ExpectImagesKept() {
        EXPECT_TRUE(ReadWholeFile(dir + "/internal.img") == internal) << "internal.img changed";
        EXPECT_TRUE(ReadWholeFile(dir + "/card.img") == card) << "card.img changed";
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir) / "player.conf"));
    }

    ScratchDir scratch;
    // Declared after scratch, so scratch already exists when this path is built from it.
    std::string dir = scratch / "player";
    std::string internal;
    std::string card;
};

TEST_F(PlayerFolderCliTest, EveryCommandRefusesImagesWithoutTheirConfigurationAndKeepsThem) {
    // "read 0 16" reaches the program as one command with two arguments.
    for (const char* command : {"info", "detect", "ls", "read 0 16"}) {
        SCOPED_TRACE(command);
        const CliRun run = RunCli(ZUNOVA_CLI, dir, command, scratch);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find("player.conf is missing"), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        // This runs inside the loop, so a command that changed an image fails under its own trace.
        ExpectImagesKept();
    }
}

TEST_F(PlayerFolderCliTest, AMistypedFolderIsAnErrorAndIsNotMade) {
    const std::string typo = scratch / "plyer";
    const CliRun run = RunCli(ZUNOVA_CLI, typo, "info", scratch);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("There is no folder " + typo), std::string::npos) << run.err;
    // The folder must still not exist, so the error was not preceded by making it.
    EXPECT_FALSE(std::filesystem::exists(typo));
}

TEST_F(PlayerFolderCliTest, CreateReplacesTheImagesOnlyWithForce) {
    // Without --force, create must stop at the existing images, exit with status 1 and name the
    // option that would let it go on.
    const CliRun refused = RunEmu("create " + dir + " --internal 0xE3", scratch);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    ExpectImagesKept();

    // With --force, internal.img is rebuilt as an erased 4 MiB image of 0xFF bytes, so the pattern
    // from SetUp is gone.
    const CliRun forced = RunEmu("create " + dir + " --internal 0xE3 --force", scratch);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadWholeFile(dir + "/internal.img"), std::string(4u << 20, '\xFF'));
    // Detect can only succeed if the forced create also wrote a new player.conf.
    const CliRun info = RunCli(ZUNOVA_CLI, dir, "detect", scratch);
    EXPECT_EQ(info.status, 0) << info.err;
}

}  // namespace
}  // namespace zunova::testing
