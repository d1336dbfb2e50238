// The main window and the debug window share one player: whatever memory the debug window
// looks at, the main window's commands act on the memory the main window lists.
#include "diagnostics/debug_dump.h"
#include "diagnostics/debug_window.h"
#include "emulator/firmware_records.h"
#include "emulator/flash_image.h"
#include "support/firmware_play.h"
#include "support/mp3_synth.h"
#include "support/scripted_user.h"
#include "list_rows.h"
#include "test_player.h"
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstring>
#include <string>
#include <vector>

namespace zunova {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kChip1MiB = 0x6E;

// Exposes the list mode, detection state and the drag and drop handlers to the tests.
class SharedWindow : public MainWindow {
public:
    using MainWindow::MainWindow;
    using MainWindow::m_cListMode;
    using MainWindow::m_nDetectState;
    using MainWindow::OnBeginDrag;
    using MainWindow::OnDropFiles;
};

// Both memories formatted for play, each with three songs and two messages of its own; the
// main window on the internal memory and the debug window open on the card.
class TwoWindowsTest : public ::testing::Test {
protected:
    // Both memories are filled before the window exists, so its first detection already sees their
    // songs.
    void SetUp() override {
        Prepare(kInternalMemory, "INT");
        Prepare(kCardMemory, "CRD");
        window = std::make_unique<SharedWindow>(player.Port());
        window->SetInteraction(&interaction);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->m_nDetectState == DetectState::Loaded; }, 5000));
        ASSERT_EQ(Names(), (QStringList{"INT0.MP3", "INT1.MP3", "INT2.MP3"}));
    }

    void Prepare(MemorySelect memory, const char* prefix) {
        {
            // The device lives only in this block, so it is gone before the flash image of the
            // same memory is read below.
            PlayerDevice device(player.Port());
            device.SelectMemory(memory);
            testing::FormatForPlay(device);
            for (int i = 0; i < 3; ++i) {
                SongEntry entry;
                const std::string name = std::string(prefix) + std::to_string(i);
                // A three-letter prefix and a digit fill the name, such as INT0, which is listed
                // with the extension as INT0.MP3.
                std::memcpy(entry.Bytes().data(), name.data(), name.size());
                std::memcpy(entry.Bytes().data() + SongEntry::kExtensionOffset, "MP3", 3);
                entry.SetSize(3000);
                const int index = device.LoadedVolume().AddSong(entry, 128);
                // On a freshly formatted volume, each added song takes the next index.
                ASSERT_EQ(index, i);
                // Each song's fill byte differs by song and by memory: INT2 holds 0x30 plus the
                // internal memory's value.
                const Bytes data(3000, static_cast<std::uint8_t>(0x10 * (i + 1) + memory));
                device.LoadedVolume().WriteSongData(index, data.data(), 3000);
            }
            device.LoadedVolume().update(nullptr, 0);
        }
        // The messages are recorded straight into the memory's image through its system area: two
        // of 9000 bytes, filled with 1 and 2.
        emulator::FlashImage flash(player.Image(memory), player.Port().Config(), memory);
        std::string error;
        const auto volume = emulator::ReadSystemArea(flash, &error);
        ASSERT_TRUE(volume) << error;
        for (int m = 0; m < 2; ++m)
            ASSERT_EQ(emulator::RecordMessage(flash, *volume, Bytes(9000, static_cast<std::uint8_t>(m + 1)), &error), 0)
                << error;
    }

    // Ctrl+D, then "Card" in the debug window's memory choice.
    void LookAtTheCardInTheDebugWindow() {
        QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier);
        DebugWindow* debug = window->Debug();
        ASSERT_TRUE(debug->isVisible());
        // Side by side, so that a row dragged in the main window ends over its list.
        debug->move(0, 0);
        // The main window sits 10 pixels below the debug window's bottom edge.
        window->move(0, debug->frameGeometry().bottom() + 10);
        auto* memories = debug->findChild<QComboBox*>(QStringLiteral("memoryCombo"));
        // Setting the index alone does not emit activated, which Qt sends only when a user picks
        // an entry, so it is emitted here.
        memories->setCurrentIndex(1);
        emit memories->activated(1);
        ASSERT_EQ(debug->Memory(), kCardMemory);
        ASSERT_EQ(debug->findChild<QLabel*>(QStringLiteral("statusLine"))->text(), QStringLiteral("Card memory"));
        // The first dump row must show the card's first 16 bytes, so the debug window reads the
        // card before the command runs.
        ASSERT_EQ(debug->DumpList()->topLevelItem(0)->text(1), DumpHexText(player.Image(kCardMemory).first(16)));
        // The card is copied after the debug window has read it; the later check compares every
        // byte against this copy.
        card.assign(player.Image(kCardMemory).begin(), player.Image(kCardMemory).end());
    }

    // The card is as it was before the command, and the main window still lists the internal memory.
    void ExpectTheCardUntouchedAndTheInternalMemoryListed() {
        EXPECT_TRUE(Bytes(player.Image(kCardMemory).begin(), player.Image(kCardMemory).end()) == card)
            << "the main window's command changed the card";
        EXPECT_TRUE(window->StatusText().startsWith(QStringLiteral("Internal memory: "))) << window->StatusText().toStdString();
        EXPECT_EQ(window->Device().Selection(), kInternalMemory);
        EXPECT_TRUE(interaction.messages.empty());
        // The debug window still reads the card afterwards.
        DebugWindow* debug = window->Debug();
        // Update makes the debug window read the card again, and the main window's selection must
        // stay internal afterwards.
        QTest::mouseClick(debug->findChild<QPushButton*>(QStringLiteral("updateButton")), Qt::LeftButton);
        EXPECT_EQ(debug->DumpList()->topLevelItem(0)->text(1), DumpHexText(player.Image(kCardMemory).first(16)));
        EXPECT_EQ(window->Device().Selection(), kInternalMemory);
    }

    // What a new detection of the internal memory lists.
    QStringList NamesAfterDetection() {
        // OnDetect reads the volume from the player again, so the names reflect what was written
        // rather than the window's own list.
        window->OnDetect();
        return Names();
    }

    QStringList Names() const { return testing::ListTexts(window->List()); }
    void Select(int row) {
        window->List()->clearSelection();
        window->List()->topLevelItem(row)->setSelected(true);
    }

    testing::TestPlayer player{kChip1MiB, kChip1MiB};
    testing::ScriptedInteraction interaction;
    std::unique_ptr<SharedWindow> window;
    Bytes card;
};

TEST_F(TwoWindowsTest, DeleteOfASongActsOnTheListedMemory) {
    LookAtTheCardInTheDebugWindow();
    Select(1);
    // The Delete key asks one question, which the interaction answers Yes.
    QTest::keyClick(window->List(), Qt::Key_Delete);
    EXPECT_EQ(interaction.questions, std::vector<std::string>{"Delete the selected files?"});
    EXPECT_EQ(Names(), (QStringList{"INT0.MP3", "INT2.MP3"}));
    ExpectTheCardUntouchedAndTheInternalMemoryListed();
    EXPECT_EQ(NamesAfterDetection(), (QStringList{"INT0.MP3", "INT2.MP3"}));
    // Song index 1 is now the former INT2, whose data was filled with 0x30.
    EXPECT_EQ(testing::FirmwarePlayedBytes(player.Port(), kInternalMemory, 1), Bytes(3000, 0x30));
}

TEST_F(TwoWindowsTest, DeleteOfAMessageActsOnTheListedMemory) {
    // Switches the list to the two messages that Prepare recorded.
    window->OnSwitchList();
    ASSERT_EQ(Names(), (QStringList{"Message #1", "Message #2"}));
    LookAtTheCardInTheDebugWindow();
    Select(0);
    QTest::keyClick(window->List(), Qt::Key_Delete);
    // Messages are named by position, so the one left is Message #1.
    EXPECT_EQ(Names(), QStringList{"Message #1"});
    ExpectTheCardUntouchedAndTheInternalMemoryListed();
    EXPECT_EQ(NamesAfterDetection(), QStringList{"Message #1"});
}

TEST_F(TwoWindowsTest, ADroppedFileLandsOnTheListedMemory) {
    LookAtTheCardInTheDebugWindow();
    testing::Mp3Recipe recipe;
    // Four frames of the default recipe make 4 * 418 = 1672 bytes.
    recipe.frameCount = 4;
    const Bytes song = testing::SynthesizeMp3(recipe);
    const std::string path = player.Path("dropped.mp3");
    testing::WriteBytes(path, song);
    window->OnDropFiles({QString::fromStdString(path)});
    EXPECT_EQ(Names(), (QStringList{"INT0.MP3", "INT1.MP3", "INT2.MP3", "dropped.mp3"}));
    ExpectTheCardUntouchedAndTheInternalMemoryListed();
    EXPECT_EQ(NamesAfterDetection(), (QStringList{"INT0.MP3", "INT1.MP3", "INT2.MP3", "dropped.mp3"}));
    // The firmware plays back exactly the dropped file's bytes.
    EXPECT_EQ(testing::FirmwarePlayedBytes(player.Port(), kInternalMemory, 3), song);
}

TEST_F(TwoWindowsTest, ARowDragReordersTheListedMemory) {
    LookAtTheCardInTheDebugWindow();
    window->OnBeginDrag(0);
    // Row 0, released just above row 2's middle, lands between rows 1 and 2.
    testing::ReleaseDragOnRow(window.get(), window->List(), 2);
    EXPECT_EQ(Names(), (QStringList{"INT1.MP3", "INT0.MP3", "INT2.MP3"}));
    ExpectTheCardUntouchedAndTheInternalMemoryListed();
    EXPECT_EQ(NamesAfterDetection(), (QStringList{"INT1.MP3", "INT0.MP3", "INT2.MP3"}));
}

}  // namespace
}  // namespace zunova
