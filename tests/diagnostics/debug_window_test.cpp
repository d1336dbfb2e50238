/*
 * Drives the debug window over an emulated player with a formatted memory, through its edits,
 * buttons and combo boxes, and checks the rows, fields, status line and messages it gives. The
 * fixture builds the player, the device and a strict mock for the window's dialogs, and each test
 * calls Open to build the window once the memory is as it needs. A message a test does not expect
 * fails it. Subclasses change only which chips the player gets.
 */
#include "diagnostics/debug_dump.h"
#include "diagnostics/debug_window.h"
#include "emulator/player.h"
#include "support/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zunova {
namespace {

using ::testing::_;

constexpr std::uint8_t kChip4MiB = 0xE3;
constexpr std::uint8_t kChip16MiB = 0x73;  // 998 clusters of 16 KiB
// 4 × 1024 × 1024 bytes, the capacity the paging test expects of the internal memory.
constexpr std::int64_t k4MiB = 4194304;

// Stands in for the window's dialogs, so each question and message can be expected or forbidden
// without a real dialog.
class MockInteraction : public Interaction {
public:
    MOCK_METHOD(bool, AskYesNo, (Question question, const std::string& text), (override));
    MOCK_METHOD(void, ShowMessage, (const std::string& text), (override));
    MOCK_METHOD(void, ShowMessage, (const std::string& caption, const std::string& text), (override));
};

// A player with one internal chip (4 MiB unless told), formatted before the window opens,
// and an optional card left blank.
class DebugWindowTest : public ::testing::Test {
protected:
    // A single argument goes to card, not to internal: DebugWindowCardTest passes the 16 MiB chip
    // that way and keeps the 4 MiB internal one.
    explicit DebugWindowTest(std::optional<std::uint8_t> card = std::nullopt, std::uint8_t internal = kChip4MiB) {
        emulator::PlayerConfig config;
        config.internal[0] = internal;
        config.card = card;
        auto created = emulator::Player::Create(dir / "player", config);
        if (!created) throw std::runtime_error(created.Error());
        player = *std::move(created);
        device = std::make_unique<PlayerDevice>(*player);
        // Selecting the internal memory before Detect and InitializeVolume makes it the formatted
        // one; a card, if given, stays blank.
        device->SelectMemory(kInternalMemory);
        device->Detect();
        device->InitializeVolume(0);
        // Forbids every message by default; a test's own later EXPECT_CALL is tried first, as
        // gmock matches newer expectations before older ones, so it allows just the message it
        // names.
        EXPECT_CALL(interaction, ShowMessage(_)).Times(0);
        EXPECT_CALL(interaction, ShowMessage(_, _)).Times(0);
    }

    // The window already holds rows once built, so tests that change the flash do it before
    // calling this.
    void Open() {
        window = std::make_unique<DebugWindow>(*device, nullptr);
        window->SetInteraction(&interaction);
    }

    QTreeWidget* Dump() const { return window->DumpList(); }
    // Column 0 holds the address, 1 the hex bytes and 2 the characters of a row.
    QString Cell(int row, int column) const { return Dump()->topLevelItem(row)->text(column); }
    QLineEdit* Edit(const char* name) const { return window->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    QPushButton* Button(const char* name) const { return window->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QString Status() const { return window->findChild<QLabel*>(QStringLiteral("statusLine"))->text(); }
    void Click(const char* name) const { QTest::mouseClick(Button(name), Qt::LeftButton); }
    // Only sets the texts; nothing is read until a button is clicked.
    void SetRange(const char* from, const char* to) const {
        Edit("fromEdit")->setText(QString::fromLatin1(from));
        Edit("toEdit")->setText(QString::fromLatin1(to));
    }
    // setCurrentIndex does not emit activated, which Qt sends only on a user's choice, so it is
    // emitted here to run the window's handler.
    void ChooseView(int view) const {
        auto* views = window->findChild<QComboBox*>(QStringLiteral("viewCombo"));
        views->setCurrentIndex(view);
        emit views->activated(view);
    }

    testing::ScratchDir dir;
    std::unique_ptr<emulator::Player> player;
    std::unique_ptr<PlayerDevice> device;
    ::testing::StrictMock<MockInteraction> interaction;
    // Declared last so it is destroyed first, while the device, player and mock it was given still
    // exist.
    std::unique_ptr<DebugWindow> window;
};

// A freshly built window is hidden and shows the first 0x1000 bytes of the internal memory: 4096 /
// 16 gives 256 rows, the last starting at 0xff0.
TEST_F(DebugWindowTest, OpensOnTheFirstPageOfTheInternalMemory) {
    Open();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zunova Debug"));
    EXPECT_EQ(Status(), QStringLiteral("Internal memory"));
    EXPECT_EQ(Edit("fromEdit")->text(), QStringLiteral("0"));
    EXPECT_EQ(Edit("toEdit")->text(), QStringLiteral("fff"));
    EXPECT_EQ(Edit("clusterEdit")->text(), QStringLiteral("0"));
    EXPECT_EQ(Edit("fromEdit")->maxLength(), 10);
    EXPECT_TRUE(Button("memoryToggle")->isHidden());
    EXPECT_EQ(window->findChild<QComboBox*>(QStringLiteral("memoryCombo"))->currentText(), QStringLiteral("Main"));

    ASSERT_EQ(Dump()->topLevelItemCount(), 256);
    EXPECT_EQ(Cell(0, 0), QStringLiteral("[0000000000]"));
    EXPECT_EQ(Cell(255, 0), QStringLiteral("[0000000ff0]"));
    // The rows show the flash as the player holds it: the boot sector's signature ends row 31.
    const std::uint8_t* image = player->Memory(kInternalMemory).data();
    for (const int row : {0, 31, 200}) {
        // Row r covers bytes 16·r to 16·r + 15 of the image.
        const std::span<const std::uint8_t> bytes(image + row * 16, 16);
        EXPECT_EQ(Cell(row, 1), DumpHexText(bytes)) << row;
        EXPECT_EQ(Cell(row, 2), DumpAsciiText(bytes)) << row;
    }
    EXPECT_EQ(window->Dump().size(), 4096u);
}

// The range is inclusive: 0xff0 to 0x1003 is 20 bytes, a full row whose hex text is 16 × 3 = 48
// characters and a row of 4 with 12 hex and 4 text characters.
TEST_F(DebugWindowTest, RangeOfTwentyBytesGivesAFullRowAndAShortOne) {
    Open();
    SetRange("ff0", "1003");
    Click("updateButton");
    ASSERT_EQ(Dump()->topLevelItemCount(), 2);
    EXPECT_EQ(Cell(0, 0), QStringLiteral("[0000000ff0]"));
    EXPECT_EQ(Cell(1, 0), QStringLiteral("[0000001000]"));
    EXPECT_EQ(Cell(0, 1).size(), 48);
    EXPECT_EQ(Cell(1, 1).size(), 12);
    EXPECT_EQ(Cell(1, 2).size(), 4);
    EXPECT_EQ(window->DumpAddress(), 0xff0u);
}

// From 0x3ff000..0x3ff7ff, Next gives the last 0x800 bytes; a second Next leaves them there, and
// Prev goes back by the same 0x800.
TEST_F(DebugWindowTest, NextAndPrevStopAtTheEndOfA4MiBMemory) {
    Open();
    ASSERT_EQ(device->LoadedVolume().Geometry().capacityBytes, k4MiB);
    SetRange("3ff000", "3ff7ff");
    Click("nextButton");
    EXPECT_EQ(Edit("fromEdit")->text(), QStringLiteral("3ff800"));
    EXPECT_EQ(Edit("toEdit")->text(), QStringLiteral("3fffff"));
    EXPECT_EQ(window->DumpAddress(), 0x3ff800u);
    EXPECT_EQ(window->Dump().size(), 0x800u);
    Click("nextButton");
    EXPECT_EQ(Edit("fromEdit")->text(), QStringLiteral("3ff800")) << "the last page stays";
    Click("prevButton");
    EXPECT_EQ(Edit("fromEdit")->text(), QStringLiteral("3ff000"));
    EXPECT_EQ(Edit("toEdit")->text(), QStringLiteral("3ff7ff"));
    EXPECT_EQ(window->DumpAddress(), 0x3ff000u);
}

TEST_F(DebugWindowTest, LastAddressBelowTheFirstIsRefusedWithoutReading) {
    Open();
    // The message replaces the read: the window's dump is emptied while the list keeps its rows
    // from opening.
    EXPECT_CALL(interaction, ShowMessage("Cannot allocate mem -239"));
    SetRange("100", "10");
    Click("updateButton");
    EXPECT_TRUE(window->Dump().empty());
    EXPECT_EQ(Dump()->topLevelItemCount(), 256) << "the rows on show stay";
}

class DebugWindow16MiBTest : public DebugWindowTest {
protected:
    DebugWindow16MiBTest() : DebugWindowTest(std::nullopt, kChip16MiB) {}
};

TEST_F(DebugWindow16MiBTest, ClusterViewRefusesNumbersFromTheCountMinusOne) {
    Open();
    const VolumeGeometry& geometry = device->LoadedVolume().Geometry();
    ASSERT_EQ(geometry.clusterCount, 998u);
    ChooseView(DebugWindow::ClusterView);
    EXPECT_TRUE(Edit("fromEdit")->isHidden());
    EXPECT_TRUE(Edit("toEdit")->isHidden());
    EXPECT_FALSE(Edit("clusterEdit")->isHidden());
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("toLabel"))->text(), QStringLiteral("Cluster"));

    // 3e4 is hex for cluster 996, whose whole cluster is read from its address.
    Edit("clusterEdit")->setText(QStringLiteral("3e4"));
    Click("updateButton");
    EXPECT_EQ(window->DumpAddress(), geometry.ClusterAddress(996));
    EXPECT_EQ(window->Dump().size(), geometry.clusterBytes);
    EXPECT_EQ(Cell(0, 0), DumpAddressText(geometry.ClusterAddress(996)));

    // 997 is 998 − 1, the first number refused; the field still moves to 3e5 while the old rows
    // stay.
    EXPECT_CALL(interaction, ShowMessage("Invalid cluster number 997"));
    Click("nextButton");
    EXPECT_EQ(Edit("clusterEdit")->text(), QStringLiteral("3e5"));
    EXPECT_EQ(Cell(0, 0), DumpAddressText(geometry.ClusterAddress(996))) << "the rows on show stay";
}

// The save dialog is replaced by a chooser that records what it was offered: the proposed name is
// the range in hex as from-to.dat, the status names only the file, and the file holds exactly the
// 4096 bytes on show.
TEST_F(DebugWindowTest, SavePageWritesTheDumpExactlyUnderTheProposedName) {
    Open();
    QString proposed;
    QString filter;
    const std::string path = dir / "page.dat";
    window->SetSaveFileChooser([&](QWidget*, const QString& name, const QString& filters) {
        proposed = name;
        filter = filters;
        return QString::fromStdString(path);
    });
    Click("saveButton");
    EXPECT_EQ(proposed, QStringLiteral("0-fff.dat"));
    EXPECT_EQ(filter, QStringLiteral("Data files (*.dat);;All Files (*.*)"));
    EXPECT_EQ(Status(), QStringLiteral("Saving to page.dat."));
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> saved{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_EQ(saved.size(), 4096u);
    EXPECT_EQ(saved, std::vector<std::uint8_t>(player->Memory(kInternalMemory).begin(),
                                               player->Memory(kInternalMemory).begin() + 4096));

    // An empty name is taken as a cancelled dialog; removing the old file first lets the check
    // below tell whether anything was written.
    window->SetSaveFileChooser([](QWidget*, const QString&, const QString&) { return QString(); });
    std::filesystem::remove(path);
    Click("saveButton");
    EXPECT_FALSE(std::filesystem::exists(path)) << "a cancelled dialog writes nothing";
}

TEST_F(DebugWindowTest, AsciiColumnShowsTheBytesOfTheFlash) {
    // Bytes placed on the flash past the written system area.
    const std::uint8_t bytes[] = {0x41, 0x14, 0xC8};
    const std::uint32_t address = 0x3ff000;
    // Written after the fixture formats the volume and before Open, so the window's reads already
    // see them.
    std::copy(std::begin(bytes), std::end(bytes), player->Memory(kInternalMemory).begin() + address);
    Open();
    SetRange("3ff000", "3ff002");
    Click("updateButton");
    ASSERT_EQ(Dump()->topLevelItemCount(), 1);
    EXPECT_EQ(Cell(0, 1), QStringLiteral("41 14 c8 "));
    EXPECT_EQ(Cell(0, 2), QStringLiteral("A.."));
}

// show() is needed because isVisible is false for widgets of a window never shown. For each of
// these views the list and Save are hidden, only the sound view shows its panel, and the paging
// buttons change neither the range nor the dump address.
TEST_F(DebugWindowTest, RegisterAndSoundViewsHideTheDumpAndIgnorePaging) {
    Open();
    window->show();
    for (const int view : {DebugWindow::Register1View, DebugWindow::Register2View, DebugWindow::SoundView}) {
        // Reset each round so a button that did move the range would show in toEdit.
        SetRange("0", "fff");
        ChooseView(view);
        EXPECT_FALSE(Dump()->isVisible()) << view;
        EXPECT_FALSE(Button("saveButton")->isVisible()) << view;
        EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("soundPanel"))->isVisible(),
                  view == DebugWindow::SoundView);
        for (const char* button : {"nextButton", "prevButton", "updateButton"}) {
            QTest::mouseClick(Button(button), Qt::LeftButton);
        }
        EXPECT_EQ(Edit("toEdit")->text(), QStringLiteral("fff")) << view;
        EXPECT_EQ(window->DumpAddress(), 0u) << view;
    }
    ChooseView(DebugWindow::AddressView);
    EXPECT_TRUE(Dump()->isVisible());
    EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("soundPanel"))->isVisible());
}

// Close only hides and emits Hidden; shown again, the window still has the two rows of the last
// read.
TEST_F(DebugWindowTest, CloseButtonHidesAndKeepsTheState) {
    Open();
    window->show();
    SetRange("ff0", "1003");
    Click("updateButton");
    bool hidden = false;
    QObject::connect(window.get(), &DebugWindow::Hidden, [&] { hidden = true; });
    Click("closeButton");
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(hidden);
    window->show();
    EXPECT_EQ(Dump()->topLevelItemCount(), 2);
}

class DebugWindowCardTest : public DebugWindowTest {
protected:
    // Gives the player a 16 MiB card next to the 4 MiB internal chip.
    DebugWindowCardTest() : DebugWindowTest(kChip16MiB) {}

    // The song directory and the allocation tables the device holds now.
    std::vector<std::uint8_t> DirectoryImage() const {
        std::vector<std::uint8_t> image(device->LoadedVolume().SongDirectory().Count() * SongEntry::kSize);
        device->LoadedVolume().SongDirectory().Store(image);
        const VolumeGeometry& geometry = device->LoadedVolume().Geometry();
        // Cluster size in 4 KiB units: 16 KiB clusters give 16384 >> 12 = 4.
        image.push_back(static_cast<std::uint8_t>(geometry.clusterBytes >> 12));
        for (ClusterNo c = 0; c < geometry.clusterCount; ++c) {
            // Each forward allocation entry as two bytes, low byte first; equal images before and
            // after show the window left the device's volume alone.
            image.push_back(static_cast<std::uint8_t>(device->LoadedVolume().ForwardFat().Get(c)));
            image.push_back(static_cast<std::uint8_t>(device->LoadedVolume().ForwardFat().Get(c) >> 8));
        }
        return image;
    }
};

TEST_F(DebugWindowCardTest, TheCardIsShownWhileTheDeviceKeepsTheMemoryItHad) {
    // A card of other clusters than the internal memory, so that a cluster read with the
    // wrong memory's layout would show other bytes.
    device->SelectMemory(kCardMemory);
    // The card is formatted, then the device goes back to the internal memory and detects it
    // again, so the window opens with internal selected.
    device->Detect();
    device->InitializeVolume(0);
    device->SelectMemory(kInternalMemory);
    device->Detect();
    const std::vector<std::uint8_t> internalDirectory = DirectoryImage();
    Open();
    auto* memories = window->findChild<QComboBox*>(QStringLiteral("memoryCombo"));
    memories->setCurrentIndex(1);
    emit memories->activated(1);
    EXPECT_EQ(window->Memory(), kCardMemory);
    EXPECT_EQ(Status(), QStringLiteral("Card memory"));
    EXPECT_EQ(Cell(0, 1), DumpHexText(player->Memory(kCardMemory).first(16)));
    // The device is the main window's: its memory stays selected and loaded.
    EXPECT_EQ(device->Selection(), kInternalMemory);
    EXPECT_EQ(device->Port().MemoryBytes(), player->Memory(kInternalMemory).size());
    EXPECT_EQ(DirectoryImage(), internalDirectory);

    // Paging and the cluster view read the card, and give the device back again.
    SetRange("1000", "100f");
    Click("updateButton");
    EXPECT_EQ(Cell(0, 1), DumpHexText(player->Memory(kCardMemory).subspan(0x1000, 16)));
    ChooseView(DebugWindow::ClusterView);
    Edit("clusterEdit")->setText(QStringLiteral("5"));
    Click("updateButton");
    // A second device on the same player loads the card's own volume to give the reference address
    // of cluster 5, apart from the window.
    PlayerDevice card(*player);
    card.SelectMemory(kCardMemory);
    card.Port().ProbeAndIdentify();
    card.LoadedVolume().Read();
    const std::uint32_t address = card.LoadedVolume().ClusterAddress(5);
    EXPECT_EQ(window->DumpAddress(), address);
    EXPECT_EQ(window->Dump().size(), card.LoadedVolume().Geometry().clusterBytes);
    EXPECT_TRUE(std::equal(window->Dump().begin(), window->Dump().end(),
                           player->Memory(kCardMemory).begin() + address));
    EXPECT_EQ(device->Selection(), kInternalMemory);
    EXPECT_EQ(device->Port().MemoryBytes(), player->Memory(kInternalMemory).size());
    EXPECT_EQ(DirectoryImage(), internalDirectory);
}

// With no card in the player, choosing index 1 leaves the window, the device and the combo on the
// internal memory, and gives no message.
TEST_F(DebugWindowTest, ChoosingAnAbsentCardFallsBackToTheInternalMemory) {
    Open();
    auto* memories = window->findChild<QComboBox*>(QStringLiteral("memoryCombo"));
    memories->setCurrentIndex(1);
    emit memories->activated(1);
    EXPECT_EQ(window->Memory(), kInternalMemory);
    EXPECT_EQ(device->Selection(), kInternalMemory);
    EXPECT_EQ(memories->currentText(), QStringLiteral("Main"));
    EXPECT_EQ(Status(), QStringLiteral("Internal memory"));
}

}  // namespace
}  // namespace zunova
