// The window's song commands on an emulated player: files dropped on it, a row dragged.
#include "support/firmware_play.h"
#include "support/mp3_synth.h"
#include "list_rows.h"
#include "test_player.h"
#include "ui/main_window.h"
#include "ui/text_progress_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

namespace zunova {
namespace {

// Answers every question with Yes and keeps the messages.
class YesInteraction : public Interaction {
public:
    // Answering Yes lets any confirmation the window asks go ahead. The kept messages let tests
    // require that none was shown.
    bool AskYesNo(Question, const std::string&) override { return true; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void ShowMessage(const std::string&, const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

// Re-exports the drop and drag slots, so tests call them directly instead of producing a desktop
// drag and drop.
class SongWindow : public MainWindow {
public:
    using MainWindow::MainWindow;
    using MainWindow::m_nDetectState;
    using MainWindow::OnBeginDrag;
    using MainWindow::OnDropFiles;
};

class WindowSongsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Formats before the window exists, so its start-up detection finds an empty volume.
        player_.Format(kInternalMemory);
        window_ = std::make_unique<SongWindow>(player_.Port());
        window_->SetInteraction(&interaction_);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        // The start-up detection, so that its timer cannot fire in the middle of a test.
        ASSERT_TRUE(QTest::qWaitFor([this] { return window_->m_nDetectState == DetectState::Loaded; }, 5000));
    }
    QStringList Names() const { return testing::ListTexts(window_->List()); }
    // Writes a synthesized MP3 of the given frame count into the player's folder and returns its
    // path in the form a drop passes. Different frame counts give the files different lengths.
    QString Mp3(const std::string& name, std::uint8_t frames) {
        testing::Mp3Recipe recipe;
        recipe.frameCount = frames;
        const std::string path = player_.Path(name);
        testing::WriteBytes(path, testing::SynthesizeMp3(recipe));
        return QString::fromStdString(path);
    }
    std::vector<std::uint8_t> FileBytes(const std::string& name) const {
        QFile file(QString::fromStdString(player_.Path(name)));
        // An unreadable file yields no bytes, so a comparison with played bytes fails instead of
        // passing.
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QByteArray bytes = file.readAll();
        return {bytes.begin(), bytes.end()};
    }
    // Song index as the player's firmware plays it from the flash.
    std::vector<std::uint8_t> Played(int index) { return testing::FirmwarePlayedBytes(player_.Port(), kInternalMemory, index); }

    testing::TestPlayer player_{0x6E, std::nullopt};
    YesInteraction interaction_;
    std::unique_ptr<SongWindow> window_;
};

// The list keeps the drop order, the progress bar is hidden once the copy ends, and the firmware
// must play each file byte for byte.
TEST_F(WindowSongsTest, DroppedFilesAreDownloadedAndListed) {
    window_->OnDropFiles({Mp3("one.mp3", 3), Mp3("a song with a long name.mp3", 30)});
    EXPECT_EQ(Names(), (QStringList{"one.mp3", "a song with a long name.mp3"}));
    EXPECT_TRUE(interaction_.messages.empty());
    EXPECT_TRUE(window_->StatusText().contains(QStringLiteral("Contains 2 songs.")));
    EXPECT_FALSE(window_->TransferProgress()->isVisible());
    EXPECT_EQ(Played(0), FileBytes("one.mp3"));
    EXPECT_EQ(Played(1), FileBytes("a song with a long name.mp3"));
}

// Moving over row 2 shows the pending move in the status line. Releasing on row 3 leaves A at
// index 2, between C and D.
TEST_F(WindowSongsTest, DraggingARowOntoAnotherReordersTheSongs) {
    window_->OnDropFiles({Mp3("A.mp3", 1), Mp3("B.mp3", 2), Mp3("C.mp3", 3), Mp3("D.mp3", 4)});
    ASSERT_EQ(Names().size(), 4);
    window_->OnBeginDrag(0);
    testing::SendMouse(window_.get(), QEvent::MouseMove, testing::RowCentre(window_->List(), 2));
    EXPECT_EQ(window_->StatusText(), QStringLiteral("[0] -> [2]"));
    testing::ReleaseDragOnRow(window_.get(), window_->List(), 3);
    EXPECT_EQ(Names(), (QStringList{"B.mp3", "C.mp3", "A.mp3", "D.mp3"}));

    // The order reached the flash: a new detection lists it the same way.
    window_->OnDetect();
    EXPECT_EQ(Names(), (QStringList{"B.mp3", "C.mp3", "A.mp3", "D.mp3"}));
    // Each row must play the file named in it, which shows that entries and their data moved
    // together.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Played(i), FileBytes(Names()[i].toStdString())) << i;
}

// A separate active window stands for the program the files come from. After the drop, the main
// window must become active within two seconds and hold the focus.
TEST_F(WindowSongsTest, ADropTakesTheKeyboardSoThatEscapeCanCancel) {
    QWidget fileManager;
    fileManager.resize(200, 100);
    fileManager.show();
    fileManager.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fileManager));
    window_->OnDropFiles({Mp3("dropped.mp3", 3)});
    EXPECT_EQ(Names(), QStringList{"dropped.mp3"});
    EXPECT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == window_.get(); }, 2000));
    EXPECT_TRUE(window_->hasFocus());
}

}  // namespace
}  // namespace zunova
