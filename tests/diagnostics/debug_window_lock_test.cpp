// The debug window reads the player only while no other program holds it.
#include "diagnostics/debug_window.h"
#include "emulator/player.h"
#include "player/player_device.h"
#include "portio/player_lock.h"
#include "support/scratch_dir.h"
#include "support/scripted_user.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <unistd.h>

namespace zunova {
namespace {

// The window and a second lock share one lock file in this process; the window holds its lock only
// during each read, so another holder blocks reads until it lets go.
TEST(DebugWindowLock, ReadsNothingWhileAnotherProgramHoldsThePlayerAndReadsAgainAfter) {
    testing::ScratchDir dir;
    emulator::PlayerConfig config;
    config.internal[0] = 0xE3;
    auto created = emulator::Player::Create(dir / "player", config);
    ASSERT_TRUE(created) << created.Error();
    std::unique_ptr<emulator::Player> player = *std::move(created);
    PlayerDevice device(*player);
    device.SelectMemory(kInternalMemory);
    device.Detect();
    ASSERT_EQ(device.InitializeVolume(0), 0);
    const std::vector<std::filesystem::path> files{EmulatedPlayerLockFile(dir.Path() / "player")};
    PlayerLock lock(files, "zunova");
    PlayerHolds holds(lock);
    DebugWindow window(device, nullptr, &holds);
    testing::ScriptedInteraction user;
    window.SetInteraction(&user);
    ASSERT_EQ(window.Dump().size(), 4096u);
    ASSERT_FALSE(lock.Held()) << "the window keeps the player between its reads";

    PlayerLock cli(files, "zunova-cli");
    ASSERT_TRUE(cli.Take());
    // The emulator's count of port accesses shows whether the refused click touched the player at
    // all.
    const std::uint64_t accesses = player->AccessCount();
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("nextButton")), Qt::LeftButton);
    EXPECT_EQ(player->AccessCount(), accesses) << "the window drove the port while another program held the player";
    ASSERT_EQ(user.messages.size(), 1u);
    // The message names the holder and its process id, which is this test's own because both locks
    // live in it.
    EXPECT_NE(user.messages[0].find("zunova-cli (process " + std::to_string(::getpid()) + ")"), std::string::npos)
        << user.messages[0];
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("statusLine"))->text(),
              QStringLiteral("Player in use by another program."));

    cli.Release();
    // Update re-reads once the lock is free, and the page it shows starts at 0x1000, where the
    // refused Next had moved the range.
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("updateButton")), Qt::LeftButton);
    EXPECT_GT(player->AccessCount(), accesses);
    EXPECT_EQ(window.DumpAddress(), 0x1000u);
    // The successful read adds no message.
    EXPECT_EQ(user.messages.size(), 1u);
}

}  // namespace
}  // namespace zunova
