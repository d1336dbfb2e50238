// The message window beside another program: it reads its message as it opens and then
// leaves the player to others while the user listens.
#include "emulator/firmware_records.h"
#include "emulator/firmware_sound.h"
#include "emulator/flash_image.h"
#include "messages/wav_export.h"
#include "portio/player_lock.h"
#include "support/cli_run.h"
#include "test_player.h"
#include "ui/main_window.h"
#include "ui/message_window.h"

#include <gtest/gtest.h>

#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

namespace zunova {
namespace {

constexpr std::uint8_t kChip8MiB = 0xE6;

// The window with the message window's run replaced by whileOpen.
class ListeningWindow : public MainWindow {
public:
    using MainWindow::MainWindow;
    using MainWindow::m_nDetectState;

    // Called in place of the message window's run, with the message window already built; the test
    // sets it before opening a message.
    std::function<void(MessageWindow&)> whileOpen;

protected:
    void RunMessageWindow(MessageWindow& window) override { whileOpen(window); }
};

TEST(MessageWindowBesideCli, TheOpenWindowLeavesThePlayerToZunovaCli) {
    testing::TestPlayer player{kChip8MiB, std::nullopt};
    player.Format(kInternalMemory);
    emulator::FlashImage flash(player.Image(kInternalMemory), player.Port().Config(), kInternalMemory);
    std::string error;
    const auto volume = emulator::ReadSystemArea(flash, &error);
    ASSERT_TRUE(volume) << error;
    // The firmware records a three-second tone as the one message; RecordMessage returns 0 on
    // success.
    ASSERT_EQ(emulator::RecordMessage(flash, *volume, emulator::TestTone(3), &error), 0) << error;

    // A lock on the emulated player's lock file, handed to the window through holds; the test
    // reads Held() on it while the message is open.
    PlayerLock lock{{EmulatedPlayerLockFile(player.Path("player"))}, "zunova"};
    PlayerHolds holds{lock};
    ListeningWindow window(player.Port(), nullptr, &holds);
    window.OnDetect();
    // Detection must have loaded the volume, and the switch to messages must list the one recorded
    // message, before it can be opened.
    ASSERT_EQ(window.m_nDetectState, DetectState::Loaded);
    window.OnSwitchList();
    ASSERT_EQ(window.List()->topLevelItemCount(), 1);

    testing::ScratchDir files;
    const std::string wav = files / "cli.wav";
    int opened = 0;
    window.whileOpen = [&](MessageWindow& message) {
        ++opened;
        EXPECT_FALSE(lock.Held()) << "the window kept the player while the message was open";
        // Runs zunova-cli on the same player to export message 1 while the window is open; its
        // samples after the WAV header must equal what the window loaded.
        const testing::CliRun run = testing::RunCli(ZUNOVA_CLI, player.Path("player"), "export 1 -o " + wav, files);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string file = testing::ReadWholeFile(wav);
        ASSERT_GE(file.size(), kWavHeaderBytes);
        EXPECT_TRUE(message.Sound().samples == std::vector<std::uint8_t>(file.begin() + kWavHeaderBytes, file.end()))
            << "the window plays what zunova-cli exports";
    };
    window.List()->topLevelItem(0)->setSelected(true);
    // The double click on the selected row opens the message window, which has to reach whileOpen
    // exactly once.
    emit window.List()->itemDoubleClicked(window.List()->topLevelItem(0), 0);
    EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace zunova
