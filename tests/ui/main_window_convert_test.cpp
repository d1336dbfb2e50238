// Sound files and variable-bitrate MP3s dropped on the window: the bitrate dialog, the offer,
// and the info window's note on a song the player times by its first frame.
#include "support/firmware_play.h"
#include "support/mp3_synth.h"
#include "support/scripted_user.h"
#include "list_rows.h"
#include "test_player.h"
#include "ui/bitrate_dialog.h"
#include "ui/info_window.h"
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <string>
#include <vector>

namespace zunova {
namespace {

// Makes the detection state and the drop handler reachable from the tests.
class ConvertWindow : public MainWindow {
public:
    using MainWindow::MainWindow;
    using MainWindow::m_nDetectState;
    using MainWindow::OnDropFiles;
};

class WindowConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The memory is formatted before the window exists, so the window's first detection finds
        // an empty volume.
        player_.Format(kInternalMemory);
        window_ = std::make_unique<ConvertWindow>(player_.Port());
        window_->SetInteraction(&interaction_);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        // Each test starts only after detection has loaded the list, waiting up to five seconds.
        ASSERT_TRUE(QTest::qWaitFor([this] { return window_->m_nDetectState == DetectState::Loaded; }, 5000));
    }

    // A file made by sox; its path.
    QString Sox(const std::string& name, const std::string& format) {
        const std::string path = player_.Path(name);
        // sox -n synthesizes one second of a 440 Hz sine, with format setting rate, channels and
        // compression. The path is quoted and sox's output discarded. A failing sox fails the
        // test, but the path is still returned.
        const std::string command = "sox -n " + format + " '" + path + "' synth 1 sine 440 > /dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return QString::fromStdString(path);
    }
    QStringList Names() const { return testing::ListTexts(window_->List()); }
    // The bitrates of song index's frames as the player's firmware plays it.
    int FirstFrameKbps(int index) {
        const std::vector<std::uint8_t> bytes = testing::FirmwarePlayedBytes(player_.Port(), kInternalMemory, index);
        constexpr int kKbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1};
        // The bitrate index is the upper four bits of the third header byte; the result is -1 when
        // the played bytes are too short.
        return bytes.size() > 2 ? kKbps[bytes[2] >> 4] : -1;
    }

    testing::TestPlayer player_{0xE6, std::nullopt};
    testing::ScriptedInteraction interaction_;  // Yes to every question
    std::unique_ptr<ConvertWindow> window_;
};

TEST_F(WindowConvertTest, TheBitrateDialogIsAskedOnceAndEachSoundFileIsOffered) {
    // The real dialog, answered as a user would: 192 kbit/s, then OK.
    int dialogs = 0;
    const auto answer = [&dialogs] {
        auto* dialog = qobject_cast<BitrateDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        ++dialogs;
        // The dialog opens with 128 kbit/s chosen.
        EXPECT_TRUE(dialog->findChild<QRadioButton*>(QStringLiteral("kbps128"))->isChecked());
        QTest::mouseClick(dialog->findChild<QRadioButton*>(QStringLiteral("kbps192")), Qt::LeftButton);
        dialog->accept();
    };
    // Queued with zero delay, the answer runs inside the event loop of the modal dialog that the
    // first drop opens.
    QTimer::singleShot(0, answer);
    window_->OnDropFiles({Sox("tone.flac", "-r 48000 -c 2")});
    window_->OnDropFiles({Sox("voice.ogg", "-r 16000 -c 1")});
    EXPECT_EQ(dialogs, 1);
    // There is one question per file. The second names 192, so the first file's choice carries
    // over to the next drop without a second dialog.
    ASSERT_EQ(interaction_.questions.size(), 2u);
    EXPECT_TRUE(interaction_.questions[1].ends_with("voice.ogg is a sound file, not a MP3 file.\n"
                                                    "Convert to MP3 at 192 kbit/s?"))
        << interaction_.questions[1];
    EXPECT_EQ(Names(), (QStringList{"tone.mp3", "voice.mp3"}));
    // The firmware plays both songs at the chosen bitrate, so the conversion used that rate.
    EXPECT_EQ(FirstFrameKbps(0), 192);
    EXPECT_EQ(FirstFrameKbps(1), 192);
    EXPECT_TRUE(interaction_.messages.empty());
}

TEST_F(WindowConvertTest, AnUnreadableFormatIsNamedInOneMessage) {
    const std::string path = player_.Path("clip.m4a");
    // An MP4-style file type box followed by filler, 3000 bytes in all, which is neither MP3 nor
    // readable as sound.
    std::vector<std::uint8_t> bytes{0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'M', '4', 'A', ' '};
    bytes.resize(3000, 0xFB);
    testing::WriteBytes(path, bytes);
    window_->OnDropFiles({QString::fromStdString(path)});
    EXPECT_TRUE(Names().isEmpty());
    EXPECT_TRUE(interaction_.questions.empty());
    ASSERT_EQ(interaction_.messages.size(), 1u);
    // rfind at position 0 matches only at the start, so this checks that the message begins with
    // the text.
    EXPECT_EQ(interaction_.messages[0].rfind(path + " is neither MP3 nor a sound file that can be converted", 0), 0u)
        << interaction_.messages[0];
}

TEST_F(WindowConvertTest, TheInfoWindowSaysAVariableBitrateSongIsTimedByItsFirstFrame) {
    window_->SetBitrateChooser([](QWidget*, int) { return std::nullopt; });  // keeps it as it is
    // The first file is encoded at a variable bitrate and the second at a constant 128 kbit/s.
    window_->OnDropFiles({Sox("vbr.mp3", "-r 44100 -c 2 -C -2"), Sox("cbr.mp3", "-r 44100 -c 2 -C 128")});
    ASSERT_EQ(Names(), (QStringList{"vbr.mp3", "cbr.mp3"}));
    for (int row = 0; row < 2; ++row) {
        window_->List()->clearSelection();
        QTreeWidgetItem* item = window_->List()->topLevelItem(row);
        item->setSelected(true);
        // The double-click opens the info window on the selected song. Row 1 of its list holds the
        // time, and only the variable-bitrate row should carry the note.
        emit window_->List()->itemDoubleClicked(item, 0);
        const QString time = window_->Info()->List()->topLevelItem(1)->text(0);
        EXPECT_EQ(time.contains(QStringLiteral("the player times it by its first frame")), row == 0) << time.toStdString();
    }
}

}  // namespace
}  // namespace zunova
