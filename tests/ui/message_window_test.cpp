// The message window on messages the emulated player's own firmware recorded.
#include "ui/message_window.h"

#include "emulator/firmware_records.h"
#include "emulator/firmware_sound.h"
#include "emulator/flash_image.h"
#include "emulator/player.h"
#include "messages/message_export.h"
#include "messages/wav_export.h"
#include "ui/sound_output.h"
#include "support/firmware_play.h"
#include "support/scratch_dir.h"
#include "volume/byte_order.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace zunova {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps every question and message text in order and answers every question with no, so tests can
// check what the window reported.
class RecordingInteraction : public Interaction {
public:
    bool AskYesNo(Question, const std::string& text) override {
        messages.push_back(text);
        return false;
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void ShowMessage(const std::string&, const std::string& text) override { messages.push_back(text); }

    std::vector<std::string> messages;
};

// The four play controls, checked together for enabling and tooltips.
constexpr const char* kPlayButtons[] = {"stopButton", "playButton", "forwardButton", "backButton"};

// A sound device the test plays on by hand: PlayOn stands for the time that passes.
class HandPlayedOutput : public SoundOutput {
public:
    // An empty string means the output can play; any other text is the reason it cannot.
    QString Unavailable() const override { return unavailable; }
    // Loading keeps a copy of the samples and resets to a stopped output at sample 0.
    void Load(std::span<const std::uint8_t> samples, std::uint32_t sampleRate) override {
        loaded.assign(samples.begin(), samples.end());
        rate = sampleRate;
        position = 0;
        playing = false;
    }
    // Play does nothing when unavailable or already at the end, so starting again from the end
    // needs a Seek first.
    void Play() override { playing = unavailable.isEmpty() && position < loaded.size(); }
    void Pause() override { playing = false; }
    // Clamps to the number of loaded samples, so a seek past the end lands on the end.
    void Seek(std::uint32_t sample) override { position = std::min<std::uint32_t>(sample, loaded.size()); }
    std::uint32_t Position() const override { return position; }
    bool IsPlaying() const override { return playing; }

    // Advances by samples only while playing and stops at the end: at 9000 of 10000 samples,
    // PlayOn(2000) leaves 10000 and not playing.
    void PlayOn(std::uint32_t samples) {
        if (!playing) return;
        position = std::min<std::uint32_t>(position + samples, loaded.size());
        playing = position < loaded.size();
    }

    QString unavailable;
    Bytes loaded;
    std::uint32_t rate = 0;
    std::uint32_t position = 0;
    bool playing = false;
};

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
Bytes Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A player with one 16 MiB chip (16 KiB clusters), formatted in the given quality, and one
// message its firmware recorded from samples.
class MessageWindowTest : public ::testing::Test {
protected:
    // Can run more than once in a test: the device is dropped before the player it was built on,
    // and each call makes a new directory, player1, player2 and so on, so no call reuses an
    // earlier image.
    void Prepare(std::uint8_t quality, const Bytes& samples) {
        device.reset();
        player.reset();
        emulator::PlayerConfig config;
        config.internal[0] = 0x73;
        // No card: only the internal memory exists.
        config.card.reset();
        std::string error;
        auto created = emulator::Player::Create(dir / ("player" + std::to_string(++made)), config);
        ASSERT_TRUE(created) << created.Error();
        player = *std::move(created);
        device = std::make_unique<PlayerDevice>(*player);
        device->SelectMemory(kInternalMemory);
        // Formatted through the device in the given quality, before the firmware records into the
        // same flash.
        testing::FormatForPlay(*device, quality);
        emulator::FlashImage flash(player->Memory(kInternalMemory), config, kInternalMemory);
        const auto volume = emulator::ReadSystemArea(flash, &error);
        ASSERT_TRUE(volume) << error;
        ASSERT_EQ(emulator::RecordMessage(flash, *volume, samples, &error), 0) << error;
        // Detect must report the internal records valid, so the loaded volume holds the recorded
        // message.
        ASSERT_NE(device->Detect() & kInternalRecordsValid, 0);
    }

    std::unique_ptr<MessageWindow> OpenWindow() {
        // Opens message 1 with the given prompt; the chooser is replaced so the test answers
        // through chosen, an empty chosen meaning a cancelled save, while offered and filters keep
        // what the window proposed.
        auto window = std::make_unique<MessageWindow>("Message #1 (0, 1)", *device, 1, 1, &answers);
        window->SetSaveFileChooser([this](QWidget*, const QString& proposed, const QString& filter) {
            offered.push_back(proposed);
            filters = filter;
            return chosen;
        });
        window->show();
        return window;
    }

    static QString Line(const MessageWindow& window, const char* name) {
        return window.findChild<QLabel*>(QString::fromLatin1(name))->text();
    }

    // The window's output replaced by one played by hand; it stays the window's.
    static HandPlayedOutput& PlayByHand(MessageWindow& window, const QString& unavailable = {}) {
        // The window takes ownership; kept refers into the object it now owns and stays valid only
        // while that window lives.
        auto output = std::make_unique<HandPlayedOutput>();
        output->unavailable = unavailable;
        HandPlayedOutput& kept = *output;
        window.SetSoundOutput(std::move(output));
        return kept;
    }

    static QPushButton* Button(const MessageWindow& window, const char* name) {
        return window.findChild<QPushButton*>(QString::fromLatin1(name));
    }

    static void ClickSave(MessageWindow& window) { QTest::mouseClick(Button(window, "saveMessageButton"), Qt::LeftButton); }

    // The bytes ExportMessage gives for message 1, WAV header included, gathered part by part; the
    // sink returns true for each part, and the export must return 0.
    Bytes Exported() {
        Bytes bytes;
        EXPECT_EQ(ExportMessage(device->LoadedVolume(), 1,
                                [&bytes](std::span<const std::uint8_t> part) {
                                    bytes.insert(bytes.end(), part.begin(), part.end());
                                    return true;
                                }),
                  0);
        return bytes;
    }

    testing::ScratchDir dir;
    // Counts the players made, naming each new directory.
    int made = 0;
    std::unique_ptr<emulator::Player> player;
    std::unique_ptr<PlayerDevice> device;
    RecordingInteraction answers;
    // What the chooser returns; empty until a test sets it.
    QString chosen;
    std::vector<QString> offered;
    QString filters;
};

TEST_F(MessageWindowTest, OpensWithThePromptTheFormatLineAndThePlayControls) {
    struct Case {
        std::uint8_t quality;
        std::uint32_t seconds;
        const char* formatLine;
    };
    // The size exported, which ends with the recorded units: 2 s high, 5 units of 4096
    // samples; 72 s low, 159 units of 4092 samples.
    for (const Case c : {Case{0, 2, "9000 Hz 8bit Mono, 20480(20526)bytes"},
                         Case{1, 72, "9000 Hz 8bit Mono, 650628(650674)bytes"}}) {
        SCOPED_TRACE(c.formatLine);
        Prepare(c.quality, emulator::TestTone(c.seconds));
        const auto window = OpenWindow();
        EXPECT_EQ(Line(*window, "promptLine"), QStringLiteral("Message #1 (0, 1)"));
        EXPECT_EQ(Line(*window, "formatLine"), QString::fromLatin1(c.formatLine));
        // The data size at offset 42 plus the 46 header bytes must equal the RIFF size at offset 4
        // plus 8, since both give the file length: 20480 + 46 = 20526 in the first case.
        EXPECT_EQ(LoadLe32(window->Header(), 42) + 46, LoadLe32(window->Header(), 4) + 8);
        EXPECT_TRUE(window->findChild<QSlider*>(QStringLiteral("positionSlider"))->isVisible());
        for (const char* name : kPlayButtons) EXPECT_TRUE(Button(*window, name)->isVisible()) << name;
        EXPECT_TRUE(window->findChild<QPushButton*>(QStringLiteral("saveMessageButton"))->isVisible());
        EXPECT_TRUE(window->findChild<QPushButton*>(QStringLiteral("doneButton"))->isDefault());
    }
}

// The same export bytes land under either name, and the prompt reports the file name. For a
// three-second low-quality tone that is 46 header bytes plus 7 units of 4092 samples, 46 + 28644 =
// 28690.
TEST_F(MessageWindowTest, SaveMessageWritesTheExportUnderEitherFileType) {
    Prepare(1, emulator::TestTone(3));
    const auto window = OpenWindow();
    const Bytes expected = Exported();
    ASSERT_EQ(expected.size(), 46u + 7 * 4092u);
    for (const char* name : {"message#1.wav", "message#1.ovw"}) {
        chosen = QString::fromStdString(dir / name);
        ClickSave(*window);
        EXPECT_EQ(Slurp(dir / name), expected) << name;
        EXPECT_EQ(Line(*window, "promptLine"), QStringLiteral("Saved to %1.").arg(QString::fromLatin1(name)));
    }
    // Both saves proposed the same name, message#1.wav, whatever was saved before.
    EXPECT_EQ(offered, std::vector<QString>(2, QStringLiteral("message#1.wav")));
    EXPECT_TRUE(filters.contains(QStringLiteral("Wave (*.wav)")) && filters.contains(QStringLiteral("Orvane wave (*.ovw)")));
    EXPECT_TRUE(answers.messages.empty());
}

TEST_F(MessageWindowTest, CancelledSaveLeavesEverythingAsItWas) {
    Prepare(0, emulator::TestTone(1));
    const auto window = OpenWindow();
    ClickSave(*window);  // the chooser answers with an empty path
    EXPECT_EQ(offered.size(), 1u);
    EXPECT_EQ(Line(*window, "promptLine"), QStringLiteral("Message #1 (0, 1)"));
    // The scratch dir holds only player1, the player this test made, so no file was written.
    for (const auto& item : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(item.path().filename(), "player1") << "nothing but the player was written";
    EXPECT_TRUE(answers.messages.empty());
}

// Each case changes one byte of a record entry after Prepare; the window then shows 0 data bytes
// behind a 46-byte header, and every play button's tooltip names the cause.
TEST_F(MessageWindowTest, AMessageThatCannotBeDecodedIsRefusedBeforeTheFileDialog) {
    struct Case {
        const char* name;
        std::uint8_t quality;
        int entry;
        std::size_t offset;
        std::uint8_t value;
        const char* said;
    };
    for (const Case c : {Case{"sound mode 3", 0, 0, RecordEntry::kSoundModeOffset, 3, "sound mode"},
                         Case{"256 units a cluster", 1, 1, RecordEntry::kUnitCodeOffset, 0x68, "unit code"}}) {
        SCOPED_TRACE(c.name);
        Prepare(c.quality, emulator::TestTone(1));
        // Writes straight into the loaded volume's record entry, which the window opened next
        // reads.
        device->LoadedVolume().Records().Entry(c.entry).Bytes()[c.offset] = c.value;
        answers.messages.clear();
        offered.clear();
        chosen = QString::fromStdString(dir / "refused.wav");
        const auto window = OpenWindow();
        EXPECT_EQ(Line(*window, "formatLine"), QStringLiteral("9000 Hz 8bit Mono, 0(46)bytes"));
        PlayByHand(*window);
        for (const char* name : kPlayButtons) {
            EXPECT_FALSE(Button(*window, name)->isEnabled()) << name;
            EXPECT_NE(Button(*window, name)->toolTip().indexOf(QString::fromLatin1(c.said)), -1) << name;
        }
        // Saving is refused with one message naming the cause before any chooser is offered, and
        // no file appears.
        ClickSave(*window);
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_NE(answers.messages[0].find(c.said), std::string::npos) << answers.messages[0];
        EXPECT_TRUE(offered.empty());
        EXPECT_FALSE(std::filesystem::exists(dir / "refused.wav"));
    }
}

// The directory in the chosen path does not exist, so one message reports that the file cannot be
// created, and the prompt still shows the name it was saving to.
TEST_F(MessageWindowTest, AFileThatCannotBeCreatedIsReported) {
    Prepare(0, emulator::TestTone(1));
    const auto window = OpenWindow();
    chosen = QString::fromStdString(dir / "missing/m.wav");
    ClickSave(*window);
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_NE(answers.messages[0].find("cannot be created"), std::string::npos) << answers.messages[0];
    EXPECT_EQ(Line(*window, "promptLine"), QStringLiteral("Saving to m.wav."));
}

// For both qualities the output gets exactly the exported samples with the header removed, at 9000
// Hz, and every play button is enabled.
TEST_F(MessageWindowTest, HandsItsSoundOutputTheExportedSamples) {
    for (std::uint8_t quality : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(quality));
        Prepare(quality, emulator::TestTone(3));
        const auto window = OpenWindow();
        const HandPlayedOutput& output = PlayByHand(*window);
        const Bytes exported = Exported();
        ASSERT_GT(exported.size(), kWavHeaderBytes);
        EXPECT_TRUE(output.loaded == Bytes(exported.begin() + kWavHeaderBytes, exported.end()));
        EXPECT_EQ(output.rate, 9000u);
        for (const char* name : kPlayButtons) EXPECT_TRUE(Button(*window, name)->isEnabled()) << name;
    }
}

// A seven-second low-quality tone gives at least 63000 samples, more than the seeks below need.
// The slider's maximum is the loaded sample count, so its values are sample positions.
TEST_F(MessageWindowTest, PlayPauseStopAndSeekingMoveThePosition) {
    Prepare(1, emulator::TestTone(7));
    const auto window = OpenWindow();
    HandPlayedOutput& output = PlayByHand(*window);
    auto* slider = window->findChild<QSlider*>(QStringLiteral("positionSlider"));
    const auto end = static_cast<std::uint32_t>(output.loaded.size());
    ASSERT_EQ(slider->maximum(), static_cast<int>(end));
    const auto click = [&](const char* name) { QTest::mouseClick(Button(*window, name), Qt::LeftButton); };
    // The slider follows the output from the event loop, so its value is waited for rather than
    // read at once.
    const auto sliderShows = [&](std::uint32_t sample) {
        return QTest::qWaitFor([&] { return slider->value() == static_cast<int>(sample); }, 2000);
    };

    click("playButton");
    EXPECT_TRUE(output.playing);
    EXPECT_EQ(Button(*window, "playButton")->toolTip(), QStringLiteral("Pause"));
    // One second's worth of samples at 9000 Hz.
    output.PlayOn(9000);
    EXPECT_TRUE(sliderShows(9000)) << "the slider follows the sound";

    click("playButton");
    EXPECT_FALSE(output.playing) << "the second press pauses";
    // While paused PlayOn moves nothing, so the position stays 9000.
    output.PlayOn(9000);
    EXPECT_EQ(output.position, 9000u);
    click("forwardButton");
    // Forward moves 18000 samples here: 9000 + 18000 = 27000, and the slider shows it at once.
    EXPECT_EQ(output.position, 27000u);
    EXPECT_EQ(slider->value(), 27000);
    click("backButton");
    click("backButton");
    // Two back presses from 27000 reach 0 and go no further.
    EXPECT_EQ(output.position, 0u) << "back stops at the start";
    slider->triggerAction(QAbstractSlider::SliderPageStepAdd);  // a click on the groove
    // One page step of the slider is 9000 samples, one second.
    EXPECT_EQ(output.position, 9000u);
    slider->setValue(static_cast<int>(end) - 100);  // a drag
    EXPECT_EQ(output.position, end - 100);

    // Playing from 100 before the end, PlayOn(100) reaches it; the window notices while the event
    // loop runs and turns the button back to Play, with the slider at the end.
    click("playButton");
    output.PlayOn(100);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Button(*window, "playButton")->toolTip() == QStringLiteral("Play"); }, 2000))
        << "the end stops the playing";
    EXPECT_EQ(slider->value(), static_cast<int>(end));
    // Play at the end seeks to 0 before playing, since the output itself will not play from the
    // end.
    click("playButton");
    EXPECT_TRUE(output.playing);
    EXPECT_EQ(output.position, 0u) << "play at the end starts again";
    output.PlayOn(500);
    // Stop pauses and returns to the start, and the slider shows 0.
    click("stopButton");
    EXPECT_FALSE(output.playing);
    EXPECT_EQ(output.position, 0u);
    EXPECT_EQ(slider->value(), 0);
}

// With an unavailable output every play control and the slider are disabled with the reason as
// tooltip; OnPlayPause called directly still leaves it stopped, while saving writes the export as
// usual.
TEST_F(MessageWindowTest, WithoutASoundOutputThePlayControlsAreDisabledAndSayWhy) {
    Prepare(0, emulator::TestTone(1));
    const auto window = OpenWindow();
    const QString why = QStringLiteral("No sound output: no audio device or sound server was found.");
    HandPlayedOutput& output = PlayByHand(*window, why);
    for (const char* name : kPlayButtons) {
        EXPECT_FALSE(Button(*window, name)->isEnabled()) << name;
        EXPECT_EQ(Button(*window, name)->toolTip(), why) << name;
    }
    EXPECT_FALSE(window->findChild<QSlider*>(QStringLiteral("positionSlider"))->isEnabled());
    window->OnPlayPause();
    EXPECT_FALSE(output.playing);
    chosen = QString::fromStdString(dir / "m.wav");
    ClickSave(*window);
    EXPECT_EQ(Slurp(dir / "m.wav"), Exported()) << "saving needs no sound output";
}

}  // namespace
}  // namespace zunova
