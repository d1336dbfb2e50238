// The window where the player is not what it was: no usable port, a cable pulled during a
// detection or a download, a cable put back with zunova-emu plug; and a drop of a file whose
// name is not UTF-8.
#include "device/emulated_player.h"
#include "list_rows.h"
#include "portio/fake_kernel.h"
#include "ports/select.h"
#include "songs/song_download.h"
#include "support/mp3_synth.h"
#include "support/scratch_dir.h"
#include "support/scripted_user.h"
#include "test_player.h"
#include "ui/main_window.h"
#include "ui/text_progress_bar.h"
#include "volume/volume_check.h"

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <string>
#include <vector>

namespace zunova {
namespace {

constexpr std::uint8_t kChip8MiB = 0xE6;

class StateWindow : public MainWindow {
public:
    using MainWindow::MainWindow;
    using MainWindow::m_nDetectState;
    using MainWindow::OnDropFiles;
    // What the desktop's drop delivers to the window.
    void Drop(QDropEvent& event) { dropEvent(&event); }
};

// The player's port, pulling the cable when the program starts the operation named by cutAt
// ("read memory=internal", say): the player answered the detection's presence test, then stops.
class CableCutter : public PortIo {
public:
    explicit CableCutter(emulator::Player& player) : player_(player) {}
    void DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) override { player_.DlPortWritePortUchar(port, value); }
    std::uint8_t DlPortReadPortUchar(std::uint32_t port) override { return player_.DlPortReadPortUchar(port); }
    std::string Name() const override { return player_.Name(); }
    void NoteOperation(const std::string& what) override {
        if (!cutAt.empty() && what.starts_with(cutAt)) {
            player_.Unplug();
            cutAt.clear();
            cut = true;
        }
    }
    std::string cutAt;
    bool cut = false;

private:
    emulator::Player& player_;
};

class PlayerStateTest : public ::testing::Test {
protected:
    void Open(PortIo& port) {
        window = std::make_unique<StateWindow>(port);
        window->SetInteraction(&user);
        window->SetQualityChooser([this](QWidget*, const QString& heading) {
            headings << heading;
            return std::optional<int>(0);
        });
    }
    QPushButton* DetectButton() { return window->findChild<QPushButton*>(QStringLiteral("detectButton")); }
    QStringList Names() const { return testing::ListTexts(window->List()); }
    std::string Song(const std::string& name, std::size_t bytes) {
        std::vector<std::uint8_t> data = testing::Pattern(bytes, 9);
        const std::vector<std::uint8_t> header = testing::FrameHeader(testing::Mp3Recipe{});
        std::copy(header.begin(), header.end(), data.begin());
        testing::WriteBytes(files / name, data);
        return files / name;
    }

    testing::TestPlayer player{kChip8MiB, std::nullopt};
    testing::ScriptedInteraction user;
    QStringList headings;
    testing::ScratchDir files;
    std::unique_ptr<StateWindow> window;
};

TEST_F(PlayerStateTest, APrinterPortThatCannotBeUsedIsNamedInTheStatusLineAndAMessageBox) {
    testing::FakePpdevState kernel;
    kernel.ports = {{"/dev/parport0", 0x378}};
    kernel.ports[0].openError = EACCES;
    Result<OpenedPort> opened = OpenPort("", {std::make_unique<testing::FakePpdev>(kernel), nullptr});
    ASSERT_FALSE(opened) << "the default took " << opened->port->Name() << " in its place";

    NoPort none;
    Open(none);
    window->SetPortProblem(opened.Error());
    QTest::mouseClick(DetectButton(), Qt::LeftButton);
    EXPECT_EQ(window->StatusText(), QStringLiteral("Printer port not usable!"));
    EXPECT_EQ(user.messages, std::vector<std::string>{opened.Error()});
    EXPECT_NE(opened.Error().find("adduser"), std::string::npos) << opened.Error();
    QTest::mouseClick(DetectButton(), Qt::LeftButton);
    EXPECT_EQ(user.messages.size(), 1u) << "the message box comes once; the status line stays";
    EXPECT_EQ(window->StatusText(), QStringLiteral("Printer port not usable!"));
    EXPECT_TRUE(user.questions.empty());
}

// The presence test passed, then the reads found nothing: the memory looks unformatted, yet
// no question that erases may follow.
TEST_F(PlayerStateTest, APlayerPulledOutDuringTheDetectionIsNeverOfferedAnErasingQuestion) {
    player.Format(kInternalMemory);
    // The presence test passed, the first read of the volume finds the cable gone.
    CableCutter port(player.Port());
    Open(port);
    const std::vector<std::uint8_t> before(player.Image(kInternalMemory).begin(), player.Image(kInternalMemory).end());
    port.cutAt = "read memory=internal";
    QTest::mouseClick(DetectButton(), Qt::LeftButton);
    ASSERT_TRUE(port.cut) << "the detection never read the volume";
    EXPECT_TRUE(user.questions.empty()) << ::testing::PrintToString(user.questions);
    EXPECT_TRUE(headings.isEmpty());
    EXPECT_EQ(window->StatusText(), QStringLiteral("Not connected!!!!!"));
    EXPECT_EQ(window->m_nDetectState, DetectState::NotDetected);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), player.Image(kInternalMemory).begin()));
    // Plugged back, the same Detect! loads the memory as it was.
    player.Port().Plug();
    QTest::mouseClick(DetectButton(), Qt::LeftButton);
    EXPECT_EQ(window->m_nDetectState, DetectState::Loaded);
}


TEST_F(PlayerStateTest, OneDetectSeesTheCableOfZunovaEmuUnplugAndPlug) {
    player.Format(kInternalMemory);
    Open(player.Port());
    window->OnDetect();
    ASSERT_EQ(window->m_nDetectState, DetectState::Loaded);

    ASSERT_TRUE(emulator::Player::SetCableOut(player.Path("player"), true));
    QTest::mouseClick(DetectButton(), Qt::LeftButton);
    EXPECT_EQ(window->StatusText(), QStringLiteral("Not connected!!!!!"));
    ASSERT_TRUE(emulator::Player::SetCableOut(player.Path("player"), false));
    QTest::mouseClick(DetectButton(), Qt::LeftButton);
    EXPECT_EQ(window->m_nDetectState, DetectState::Loaded);
}

TEST_F(PlayerStateTest, ADownloadCutOffStopsAtOnceStoresNothingAndSaysSo) {
    player.Format(kInternalMemory);
    Open(player.Port());
    window->OnDetect();
    ASSERT_EQ(window->m_nDetectState, DetectState::Loaded);
    const std::string song = Song("LONG.MP3", 12 * 8192);
    // About two clusters into the copy of twelve.
    player.Port().UnplugAfter(60000);
    window->OnDropFiles({QString::fromStdString(song)});
    EXPECT_LT(window->TransferProgress()->Pos(), 100) << "the copy ran on after the cable went";
    EXPECT_EQ(user.messages, std::vector<std::string>{kNotStoredText});
    EXPECT_NE(window->m_nDetectState, DetectState::Loaded);

    player.Port().Plug();
    QTest::mouseClick(DetectButton(), Qt::LeftButton);
    ASSERT_EQ(window->m_nDetectState, DetectState::Loaded);
    EXPECT_TRUE(Names().isEmpty()) << "half a song was stored";
    EXPECT_TRUE(CheckLoadedVolume(window->Device().LoadedVolume()).empty());
}

TEST_F(PlayerStateTest, ADroppedFileWhoseNameIsNotUtf8IsDownloaded) {
    player.Format(kInternalMemory);
    Open(player.Port());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->m_nDetectState == DetectState::Loaded; }, 5000));
    // "café.mp3" as Latin-1 bytes, as an old file system or archive leaves it.
    const std::string name = "caf\xE9.mp3";
    Song(name, 2 * 8192);
    QMimeData data;
    data.setUrls({QUrl::fromEncoded("file://" + QUrl::toPercentEncoding(QString::fromStdString(files.Path().string()), "/") +
                                    "/caf%E9.mp3")});
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    window->Drop(drop);
    EXPECT_TRUE(user.messages.empty()) << ::testing::PrintToString(user.messages);
    EXPECT_EQ(Names().size(), 1) << window->StatusText().toStdString() << " " << ::testing::PrintToString(user.questions)
                                 << " " << data.urls().front().toString().toStdString();
}

}  // namespace
}  // namespace zunova
