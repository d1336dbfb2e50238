// The window and another program on one player: the window holds the player only while a
// command works on it, is turned away (and told who has the player) while zunova-cli works,
// and notices when zunova-cli changed the player while the window was idle.
#include "device/emulated_player.h"
#include "portio/player_lock.h"
#include "support/cli_run.h"
#include "support/halted_program.h"
#include "support/mp3_synth.h"
#include "support/scripted_user.h"
#include "test_player.h"
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

namespace zunova {
namespace {

constexpr std::uint8_t kChip8MiB = 0xE6;
// Passed to SetProcessFault with ProcessFault::Stop in the first test, so the spawned zunova-cli
// halts partway through its put and is still at work on the player when the window is clicked.
constexpr std::uint64_t kHaltAccess = 20000;  // inside the download, after its detection

// Re-exports MainWindow's constructors and its m_nDetectState, so the tests can read the detection
// state without going through the user interface.
class OpenWindow : public MainWindow {
public:
    using MainWindow::MainWindow;
    using MainWindow::m_nDetectState;
};

// The members are built in the order they are declared: player, then lock on the player's folder,
// then holds over lock. The window is made last, in SetUp, from all three, so each test gets a
// fresh formatted player and a window that takes the player only through holds.
class WindowBesideCli : public ::testing::Test {
protected:
    void SetUp() override {
        // Formats internal memory before the window exists, so the window's first detection finds
        // a formatted volume.
        player.Format(kInternalMemory);
        window = std::make_unique<OpenWindow>(player.Port(), nullptr, &holds);
        // Sends the window's messages and questions to user instead of real boxes; the tests then
        // inspect user.messages, user.questions and user.asked.
        window->SetInteraction(&user);
    }

    // The emulator folder that zunova-cli reaches as "emulator:" followed by this path.
    std::string Dir() const { return player.Path("player"); }
    QPushButton* DetectButton() { return window->findChild<QPushButton*>(QStringLiteral("detectButton")); }
    QStringList Names() {
        QStringList names;
        for (int row = 0; row < window->List()->topLevelItemCount(); ++row)
            names << window->List()->topLevelItem(row)->text(0);
        return names;
    }
    // Writes 2 * 8192 + 7 = 16391 pattern bytes, overwrites their start with an MP3 frame header,
    // and returns the file's path for a "put" command.
    std::string Song(const std::string& name) {
        std::vector<std::uint8_t> bytes = testing::Pattern(2 * 8192 + 7, 5);
        const std::vector<std::uint8_t> header = testing::FrameHeader(testing::Mp3Recipe{});
        std::copy(header.begin(), header.end(), bytes.begin());
        testing::WriteBytes(files / name, bytes);
        return files / name;
    }
    // Matches a substring of any message, so the tests need not repeat a message's full wording.
    bool ToldOf(const std::string& text) const {
        return std::any_of(user.messages.begin(), user.messages.end(),
                           [&](const std::string& m) { return m.find(text) != std::string::npos; });
    }

    testing::TestPlayer player{kChip8MiB, std::nullopt};
    // The lock that holds takes for the window; lock.Held() lets the tests check that an idle
    // window has released it again.
    PlayerLock lock{{EmulatedPlayerLockFile(player.Path("player"))}, "zunova"};
    PlayerHolds holds{lock};
    testing::ScriptedInteraction user;
    testing::ScratchDir files;
    std::unique_ptr<OpenWindow> window;
};

TEST_F(WindowBesideCli, IsTurnedAwayWhileZunovaCliWorksAndDetectsOnceItHasFinished) {
    // The fault is set before the child starts, so the child's own run of put is the one that
    // halts.
    testing::SetProcessFault(Dir(), emulator::ProcessFault::Stop, kHaltAccess);
    testing::HaltedProgram cli = testing::HaltedProgram::Exec(
        ZUNOVA_CLI, {"--port", "emulator:" + Dir(), "put", Song("FROMCLI.MP3")}, files.Path());
    const bool halted = cli.WaitUntilHalted();
    // Cleared before ASSERT_TRUE, which returns from the test on failure, so the stop fault is
    // never left set.
    testing::SetProcessFault(Dir(), emulator::ProcessFault::None, 0);
    ASSERT_TRUE(halted);
    // Snapshot of the internal flash, so the test can show that the refused window wrote nothing
    // to it.
    const std::vector<std::uint8_t> before(player.Image(kInternalMemory).begin(), player.Image(kInternalMemory).end());

    QTest::mouseClick(DetectButton(), Qt::LeftButton);
    EXPECT_TRUE(ToldOf("zunova-cli (process " + std::to_string(cli.Pid()) + ")")) << ::testing::PrintToString(user.messages);
    EXPECT_EQ(window->StatusText(), QStringLiteral("Player in use by another program."));
    EXPECT_NE(window->m_nDetectState, DetectState::Loaded);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), player.Image(kInternalMemory).begin()))
        << "the window touched the flash while it was refused";

    // Lets the halted zunova-cli finish its put; files/err is printed if it did not exit with
    // status 0.
    const testing::ChildEnd end = cli.Finish();
    ASSERT_TRUE(end.exited && end.status == 0) << testing::ReadWholeFile(files / "err");
    // Cleared so that the emptiness check after the second click sees only messages that click
    // produced.
    user.messages.clear();
    QTest::mouseClick(DetectButton(), Qt::LeftButton);
    EXPECT_TRUE(user.messages.empty()) << ::testing::PrintToString(user.messages);
    EXPECT_EQ(window->m_nDetectState, DetectState::Loaded);
    EXPECT_EQ(Names(), QStringList{QStringLiteral("FROMCLI.MP3")});
    EXPECT_FALSE(lock.Held()) << "an idle window keeps the player";
}

TEST_F(WindowBesideCli, AnIdleWindowLetsZunovaCliWorkAndRereadsThePlayerBeforeItsNextCommand) {
    window->OnDetect();
    ASSERT_EQ(window->m_nDetectState, DetectState::Loaded);
    ASSERT_TRUE(Names().isEmpty());
    ASSERT_FALSE(lock.Held());

    // Runs zunova-cli to completion while the window is idle and holds no lock.
    const testing::CliRun put = testing::RunCli(ZUNOVA_CLI, Dir(), "put " + Song("FROMCLI.MP3"), files);
    ASSERT_EQ(put.status, 0) << put.err;

    // A command on the list read before the download would act on rows that are no longer
    // so: the window reads the player again instead and asks for the command anew.
    window->List()->selectAll();
    QTest::keyClick(window->List(), Qt::Key_Delete);
    EXPECT_TRUE(ToldOf("Another program worked on the player")) << ::testing::PrintToString(user.messages);
    EXPECT_TRUE(user.questions.empty()) << "the deletion went on: " << ::testing::PrintToString(user.questions);
    EXPECT_EQ(Names(), QStringList{QStringLiteral("FROMCLI.MP3")});
    // The window has released the player after reading it again, so zunova-cli can still get it.
    EXPECT_EQ(testing::RunCli(ZUNOVA_CLI, Dir(), "ls", files).status, 0);
}

TEST_F(WindowBesideCli, CommandsThatOnlyReadBesideAnIdleWindowLeaveItsNextCommandAlone) {
    ASSERT_EQ(testing::RunCli(ZUNOVA_CLI, Dir(), "put " + Song("FIRST.MP3"), files).status, 0);
    window->OnDetect();
    ASSERT_EQ(Names(), QStringList{QStringLiteral("FIRST.MP3")});

    // Each of these commands only reads, so none of them should count as a change seen by the
    // window.
    for (const char* reading : {"info", "ls", "detect", "check"}) {
        const testing::CliRun run = testing::RunCli(ZUNOVA_CLI, Dir(), reading, files);
        ASSERT_EQ(run.status, 0) << reading << ": " << run.err;
    }
    window->List()->selectAll();
    QTest::keyClick(window->List(), Qt::Key_Delete);
    EXPECT_TRUE(user.messages.empty()) << ::testing::PrintToString(user.messages);
    EXPECT_EQ(user.asked, std::vector<Question>{Question::kDeleteSongs});
    EXPECT_TRUE(Names().isEmpty());

    // The window's own deletion is a change for zunova-cli, not for the window itself.
    ASSERT_EQ(testing::RunCli(ZUNOVA_CLI, Dir(), "put " + Song("SECOND.MP3"), files).status, 0);
    // Nothing is selected, yet the Delete key still makes the window notice the put that
    // zunova-cli made after the window's own deletion.
    window->List()->clearSelection();
    QTest::keyClick(window->List(), Qt::Key_Delete);
    EXPECT_TRUE(ToldOf("Another program worked on the player")) << ::testing::PrintToString(user.messages);
}

}  // namespace
}  // namespace zunova
