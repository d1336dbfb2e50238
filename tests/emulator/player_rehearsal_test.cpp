// Rehearsing with the emulated player: zunova-emu unplug and plug act on a program that
// is using the player at that moment, and --access-ns slows every access to a real port's pace.
#include "emulator/player.h"
#include "player/player_device.h"
#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace zunova::testing {
namespace {

CliRun RunEmu(const std::string& arguments, const ScratchDir& scratch) {
    return RunProgram(ZUNOVA_EMU, arguments, scratch);
}

// The player looks at its cable no more often than every few thousand accesses and a
// few hundredths of a second of its cable clock, which this test drives.
constexpr std::uint64_t kCheckInterval = 4096;

// A clock that stands still until the test moves it on.
struct DrivenClock {
    std::chrono::steady_clock::time_point now{};

    // Moves on by more than the few hundredths between looks, so that the next look is due.
    void LetTheCableCheckFallDue() { now += std::chrono::seconds(1); }
};

// Runs presence tests until the player stops answering or accesses have been made since from.
bool AnswersThroughAccesses(PlayerDevice& device, const emulator::Player& player, std::uint64_t from,
                            std::uint64_t accesses) {
    while (device.IsConnected())
        if (player.AccessCount() - from >= accesses) return true;
    return false;
}

class RehearsalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RunEmu("create " + dir + " --internal 0xE3 --card none", scratch).status, 0);
    }

    ScratchDir scratch;
    std::string dir = scratch / "player";
};

TEST_F(RehearsalTest, UnplugAndPlugReachAProgramThatIsUsingThePlayer) {
    auto opened = emulator::Player::Open(dir);
    ASSERT_TRUE(opened) << opened.Error();
    std::unique_ptr<emulator::Player> player = *std::move(opened);
    DrivenClock clock;
    player->SetCableClock([&clock] { return clock.now; });
    PlayerDevice device(*player);
    ASSERT_EQ(device.Detect() & kInternalPresent, kInternalPresent);

    const CliRun unplug = RunEmu("unplug " + dir, scratch);
    ASSERT_EQ(unplug.status, 0) << unplug.err;
    EXPECT_NE(unplug.out.find("unplugged"), std::string::npos);
    // The marker is not looked for again before its time, however many accesses pass.
    EXPECT_TRUE(AnswersThroughAccesses(device, *player, player->AccessCount(), 3 * kCheckInterval))
        << "the cable was looked at before the clock made it due";
    clock.LetTheCableCheckFallDue();
    const std::uint64_t pulledAt = player->AccessCount();
    EXPECT_FALSE(AnswersThroughAccesses(device, *player, pulledAt, 10 * kCheckInterval));
    EXPECT_FALSE(device.IsConnected());
    EXPECT_LE(player->AccessCount() - pulledAt, kCheckInterval + 200) << "noticed too late";

    // Plugged back in, it has lost power: only a new detection, with its wake-up, finds it.
    ASSERT_EQ(RunEmu("plug " + dir, scratch).status, 0);
    clock.LetTheCableCheckFallDue();
    DetectFlags flags = kNoPlayer;
    for (int attempt = 0; attempt < 20 && flags == kNoPlayer; ++attempt) flags = device.Detect();
    EXPECT_EQ(flags & kInternalPresent, kInternalPresent);
    EXPECT_TRUE(device.IsConnected());
}

TEST_F(RehearsalTest, APlayerOpenedWhileUnpluggedAnswersNothingUntilPlugged) {
    ASSERT_EQ(RunEmu("unplug " + dir, scratch).status, 0);
    EXPECT_NE(RunEmu("show " + dir, scratch).out.find("Cable: unplugged"), std::string::npos);
    const CliRun detect = RunCli(ZUNOVA_CLI, dir, "detect", scratch);
    EXPECT_EQ(detect.status, 2) << detect.err;
    ASSERT_EQ(RunEmu("plug " + dir, scratch).status, 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir) / emulator::kUnpluggedFile));
    EXPECT_EQ(RunCli(ZUNOVA_CLI, dir, "detect", scratch).status, 0);
}

TEST_F(RehearsalTest, CableCommandsRefuseAFolderWithoutAPlayer) {
    for (const char* command : {"unplug", "plug"}) {
        const CliRun run = RunEmu(std::string(command) + " " + (scratch / "nothing"), scratch);
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_NE(run.err.find("player.conf"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(scratch / "nothing")) << command;
    }
}

TEST_F(RehearsalTest, AccessTimeIsKeptAndEveryAccessTakesAtLeastThatLong) {
    ASSERT_EQ(RunEmu("create " + dir + " --force --internal 0xE3 --card none --access-ns 50000", scratch).status, 0);
    EXPECT_NE(RunEmu("show " + dir, scratch).out.find("Time per port access: 50000 ns"), std::string::npos);
    auto opened = emulator::Player::Open(dir);
    ASSERT_TRUE(opened) << opened.Error();
    std::unique_ptr<emulator::Player> player = *std::move(opened);
    EXPECT_EQ(player->Config().accessNs, 50000u);
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) player->DlPortReadPortUchar(0x379);
    // A lower bound only: how much longer a loaded machine takes is no fault.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5));

    const CliRun refused = RunEmu("create " + (scratch / "other") + " --access-ns 2000000", scratch);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("access time"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace zunova::testing
