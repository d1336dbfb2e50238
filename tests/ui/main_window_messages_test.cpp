// The window's message commands on an emulated player whose own firmware recorded the
// messages: a double click opens a message in its window, the Delete key deletes the
// selected ones; and the volume commands wait while a download runs.
#include "emulator/firmware_records.h"
#include "emulator/flash_image.h"
#include "messages/message_export.h"
#include "messages/wav_export.h"
#include "songs/song_library.h"
#include "support/firmware_play.h"
#include "support/mp3_synth.h"
#include "test_player.h"
#include "ui/info_window.h"
#include "ui/main_window.h"
#include "ui/message_window.h"
#include "volume/volume_check.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace zunova {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kChip1MiB = 0x6E;

// Answers every question as told and keeps what was asked and shown.
class AnsweringInteraction : public Interaction {
public:
    bool AskYesNo(Question, const std::string& text) override {
        asked.push_back(text);
        return answer;
    }
    void ShowMessage(const std::string& text) override { shown.push_back(text); }
    void ShowMessage(const std::string&, const std::string& text) override { shown.push_back(text); }

    bool answer = true;
    std::vector<std::string> asked;
    std::vector<std::string> shown;
};

// The window with its state open to the tests. Every opening of a message window is
// recorded; with drive set, the real window runs and drive works it from inside its
// modal run (drive must end the run, as "Done" does).
class MessageCommandsWindow : public MainWindow {
public:
    using MainWindow::MainWindow;
    using MainWindow::m_bBusy;
    using MainWindow::m_cListMode;
    using MainWindow::m_cMemorySelect;
    using MainWindow::m_cPostDetectState;
    using MainWindow::m_nDetectState;
    using MainWindow::OnDropFiles;

    struct Opening {
        std::string prompt;
        int listNumber = 0;
        int entryIndex = 0;
        bool operator==(const Opening&) const = default;
    };
    std::vector<Opening> openings;
    std::function<void(MessageWindow&)> drive;

protected:
    void RunMessageWindow(MessageWindow& opened) override {
        openings.push_back({opened.Prompt().toStdString(), opened.ListNumber(), opened.EntryIndex()});
        if (!drive) return;
        QTimer::singleShot(0, this, [this] {
            auto* window = findChild<MessageWindow*>();
            ASSERT_NE(window, nullptr);
            drive(*window);
            if (window->isVisible()) {  // a drive that failed must not leave the run hanging
                ADD_FAILURE() << "the message window is still open";
                window->reject();
            }
        });
        MainWindow::RunMessageWindow(opened);
    }
};

// Samples of message `seed`: unlike those of every other message.
Bytes Samples(int seed, std::size_t count) {
    Bytes samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::uint8_t>(i * 3 + static_cast<std::size_t>(seed) * 41 + 7);
    return samples;
}

Bytes Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Bytes Exported(PlayerDevice& device, int entry) {
    Bytes bytes;
    const int result = ExportMessage(device.LoadedVolume(), entry, [&bytes](std::span<const std::uint8_t> part) {
        bytes.insert(bytes.end(), part.begin(), part.end());
        return true;
    });
    EXPECT_EQ(result, 0) << ExportErrorText(result);
    return bytes;
}

std::string Texts(const std::vector<CheckFinding>& findings) {
    std::string all;
    for (const CheckFinding& f : findings) all += f.text + "\n";
    return all;
}

// A 1 MiB player (4 KiB clusters) formatted in high quality, with one song and the given
// number of messages its firmware recorded, each 2.5 clusters long; the window on it,
// loaded and switched to its messages.
class WindowMessagesTest : public ::testing::Test {
protected:
    void Prepare(int messages) {
        {
            PlayerDevice device(player.Port());
            device.SelectMemory(kInternalMemory);
            testing::FormatForPlay(device);
            AddSong(device);
        }
        for (int m = 1; m <= messages; ++m) RecordOn(player, Samples(m, 10000));

        window = std::make_unique<MessageCommandsWindow>(player.Port());
        window->SetInteraction(&interaction);
        window->SetQualityChooser([this](QWidget*, const QString& heading) {
            headings << heading;
            return std::optional<int>(0);
        });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The start-up detection, so that its timer cannot fire in the middle of a test.
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->m_nDetectState == DetectState::Loaded; }, 5000));
        window->OnSwitchList();
        ASSERT_EQ(window->m_cListMode, ListMode::Messages);
        ASSERT_EQ(window->List()->topLevelItemCount(), messages);
    }

    // What the player's own recorder does with samples.
    static void RecordOn(testing::TestPlayer& on, const Bytes& samples) {
        emulator::FlashImage flash(on.Image(kInternalMemory), on.Port().Config(), kInternalMemory);
        std::string error;
        const auto volume = emulator::ReadSystemArea(flash, &error);
        ASSERT_TRUE(volume) << error;
        ASSERT_EQ(emulator::RecordMessage(flash, *volume, samples, &error), 0) << error;
    }

    static void AddSong(PlayerDevice& device) {
        SongEntry entry;
        std::memcpy(entry.Bytes().data(), "SONG    MP3", 11);
        entry.SetSize(5000);
        const int index = device.LoadedVolume().AddSong(entry, 128);
        ASSERT_EQ(index, 0);
        const Bytes data(5000, 0xCC);
        device.LoadedVolume().WriteSongData(index, data.data(), 5000);
        device.LoadedVolume().update(nullptr, 0);
    }

    PlayerDevice& Device() { return window->Device(); }

    void Select(std::initializer_list<int> rows) {
        window->List()->clearSelection();
        for (int row : rows) window->List()->topLevelItem(row)->setSelected(true);
    }
    void DoubleClick(int row) { emit window->List()->itemDoubleClicked(window->List()->topLevelItem(row), 0); }

    QStringList Names() const {
        QStringList names;
        for (int row = 0; row < window->List()->topLevelItemCount(); ++row) names << window->List()->topLevelItem(row)->text(0);
        return names;
    }

    // The middle of three messages deleted, its write-back made and the compaction never run,
    // and one of its clusters linked again as a chain of its own that no directory names.
    void DeleteMiddleLeavingAStrayChain() {
        Volume& volume = Device().LoadedVolume();
        const ClusterNo stray = volume.Records().Entry(2).StartCluster();
        MessageInfo middle;
        middle.index = 2;
        volume.DeleteMessage(middle);
        volume.RebuildRecordChains();
        volume.ForwardFat().Set(stray, volume.ForwardFat().EndMark());
        volume.update(nullptr, 0);
    }

    std::pair<ClusterNo, ClusterNo> RangeOf(int entry) {
        const RecordEntry& record = Device().LoadedVolume().Records().Entry(entry);
        return {record.StartCluster(), record.EndCluster()};
    }

    testing::TestPlayer player{kChip1MiB, std::nullopt};
    AnsweringInteraction interaction;
    QStringList headings;
    std::unique_ptr<MessageCommandsWindow> window;
};

TEST_F(WindowMessagesTest, DoubleClickOpensTheFirstSelectedMessageAndSaveMessageWritesIt) {
    Prepare(3);
    const std::string path = player.Path("saved.wav");
    QString prompt;
    QString formatLine;
    QString statusAfterSave;
    std::vector<QString> proposed;
    window->drive = [&](MessageWindow& opened) {
        prompt = opened.findChild<QLabel*>(QStringLiteral("promptLine"))->text();
        formatLine = opened.findChild<QLabel*>(QStringLiteral("formatLine"))->text();
        opened.SetSaveFileChooser([&](QWidget*, const QString& name, const QString&) {
            proposed.push_back(name);
            return QString::fromStdString(path);
        });
        QTest::mouseClick(opened.findChild<QPushButton*>(QStringLiteral("saveMessageButton")), Qt::LeftButton);
        statusAfterSave = opened.findChild<QLabel*>(QStringLiteral("promptLine"))->text();
        QTest::mouseClick(opened.findChild<QPushButton*>(QStringLiteral("doneButton")), Qt::LeftButton);
    };
    // Rows 2 and 1 selected; the double click lands on row 2, but the first selected row counts.
    Select({2, 1});
    DoubleClick(2);

    using Opening = MessageCommandsWindow::Opening;
    EXPECT_EQ(window->openings, (std::vector<Opening>{{"Message #2 (1, 2)", 2, 2}}));
    EXPECT_EQ(prompt, QStringLiteral("Message #2 (1, 2)"));
    EXPECT_EQ(formatLine, QString::fromStdString(MessageFormatLine(kMessageSampleRate, MessageSoundBytes(Device().LoadedVolume(), 2))));
    EXPECT_EQ(proposed, std::vector<QString>{QStringLiteral("message#2.wav")});
    EXPECT_EQ(statusAfterSave, QStringLiteral("Saved to saved.wav."));
    EXPECT_EQ(window->findChild<MessageWindow*>(), nullptr) << "\"Done\" ended the window";

    const Bytes saved = Slurp(path);
    EXPECT_EQ(saved.size(), kWavHeaderBytes + 3 * 4096u) << "10000 samples take three clusters";
    EXPECT_TRUE(saved == Exported(Device(), 2));
    EXPECT_FALSE(saved == Exported(Device(), 1));
    const Bytes recorded = Samples(2, 10000);
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), saved.begin() + kWavHeaderBytes))
        << "high quality exports the recorded samples unchanged";
    EXPECT_TRUE(interaction.shown.empty());
}

TEST_F(WindowMessagesTest, DoubleClickOpensNothingWithoutAMessageForTheRow) {
    Prepare(3);
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"no row selected", [&] { Select({}); }},
        {"a download runs", [&] { window->m_bBusy = true; }},
        {"no memory loaded", [&] { window->m_nDetectState = DetectState::SongSystemInvalid; }},
        // The list still shows three rows, but the directory lost its last message.
        {"a row the directory no longer holds", [&] { Device().LoadedVolume().Records().RemoveEntry(3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Select({2});
        c.arrange();
        DoubleClick(2);
        EXPECT_TRUE(window->openings.empty());
        window->m_bBusy = false;
        window->m_nDetectState = DetectState::Loaded;
    }
    Select({1});
    DoubleClick(1);
    EXPECT_EQ(window->openings.size(), 1u) << "the rows the directory still holds open";
}

TEST_F(WindowMessagesTest, DeleteKeyDeletesTheSelectedMessagesAndClosesTheGap) {
    Prepare(4);
    const Bytes first = Exported(Device(), 1);
    const Bytes fourth = Exported(Device(), 4);
    const ClusterNo top = Device().LoadedVolume().Records().RingTop();
    ASSERT_EQ(RangeOf(1).first, top);
    window->Info()->SetInfo(QStringLiteral("SONG.MP3"), QStringLiteral("00:00:01"), 5000);

    Select({1, 2});
    QTest::keyClick(window->List(), Qt::Key_Delete);

    EXPECT_EQ(interaction.asked, std::vector<std::string>{"Delete the selected files?"});
    EXPECT_EQ(Names(), (QStringList{"Message #1", "Message #2"}));
    EXPECT_TRUE(window->StatusText().endsWith(QStringLiteral("Contains 2 messages."))) << window->StatusText().toStdString();
    EXPECT_TRUE(window->List()->isVisible()) << "the list is back in place of the defragmentation panel";
    EXPECT_EQ(window->Info()->List()->topLevelItem(0)->text(0), QString());
    // The fourth message moved up behind the first, and the free slot follows it.
    EXPECT_EQ(RangeOf(1), (std::pair<ClusterNo, ClusterNo>{top, top - 3}));
    EXPECT_EQ(RangeOf(2), (std::pair<ClusterNo, ClusterNo>{top - 3, top - 6}));
    EXPECT_EQ(RangeOf(3), (std::pair<ClusterNo, ClusterNo>{top - 6, kNoCluster}));
    EXPECT_TRUE(Exported(Device(), 1) == first);
    EXPECT_TRUE(Exported(Device(), 2) == fourth);
    EXPECT_TRUE(CheckLoadedVolume(Device().LoadedVolume()).empty()) << Texts(CheckLoadedVolume(Device().LoadedVolume()));

    // The command wrote a new play list for the one song: rounds of 0 and the count 1.
    const std::span<std::uint8_t> image = player.Image(kInternalMemory);
    const std::uint32_t playList = Device().LoadedVolume().Geometry().playListAddress;
    for (std::uint32_t i = 0; i < 512; ++i) ASSERT_EQ(image[playList + i], i % 2) << "play list byte " << i;

    // What reached the flash: a new detection finds the same.
    window->OnDetect();
    EXPECT_EQ(Names(), (QStringList{"Message #1", "Message #2"}));
    EXPECT_TRUE(Exported(Device(), 2) == fourth);
    EXPECT_TRUE(CheckLoadedVolume(Device().LoadedVolume()).empty()) << Texts(CheckLoadedVolume(Device().LoadedVolume()));
    EXPECT_TRUE(interaction.shown.empty());
}

// The player records over free ring clusters without erasing them: those the compaction
// after a deletion vacated must come back erased.
TEST_F(WindowMessagesTest, ARecordingAfterTheDeleteKeyExportsAsOnAFreshPlayer) {
    const Bytes later = Samples(9, 20000);  // five clusters
    Bytes clean;
    {
        testing::TestPlayer fresh{kChip1MiB, std::nullopt};
        PlayerDevice device(fresh.Port());
        device.SelectMemory(kInternalMemory);
        testing::FormatForPlay(device);
        AddSong(device);
        RecordOn(fresh, later);
        device.Detect();
        clean = Exported(device, 1);
    }
    Prepare(3);
    Select({0});
    QTest::keyClick(window->List(), Qt::Key_Delete);
    ASSERT_EQ(Names(), (QStringList{"Message #1", "Message #2"}));
    RecordOn(player, later);
    window->OnDetect();
    ASSERT_EQ(window->List()->topLevelItemCount(), 3);
    EXPECT_TRUE(Exported(Device(), 3) == clean) << "the later recording came back garbled";
    EXPECT_TRUE(CheckLoadedVolume(Device().LoadedVolume()).empty()) << Texts(CheckLoadedVolume(Device().LoadedVolume()));
}

// The player forgets the middle message of three: a gap it leaves itself. The window asks
// nothing, lists the two messages left and its detection's compaction closes the gap.
TEST_F(WindowMessagesTest, AGapThePlayerLeftIsClosedByTheDetectionWithoutAQuestion) {
    Prepare(3);
    const Bytes first = Exported(Device(), 1);
    const Bytes third = Exported(Device(), 3);
    emulator::FlashImage flash(player.Image(kInternalMemory), player.Port().Config(), kInternalMemory);
    std::string error;
    const auto volume = emulator::ReadSystemArea(flash, &error);
    ASSERT_TRUE(volume) << error;
    ASSERT_EQ(emulator::ForgetMessage(flash, *volume, 2, &error), 0) << error;

    window->OnDetect();
    EXPECT_TRUE(interaction.asked.empty()) << ::testing::PrintToString(interaction.asked);
    EXPECT_TRUE(interaction.shown.empty()) << ::testing::PrintToString(interaction.shown);
    EXPECT_EQ(window->m_nDetectState, DetectState::Loaded);
    EXPECT_EQ(Names(), (QStringList{"Message #1", "Message #2"}));
    EXPECT_EQ(RangeOf(2).first, RangeOf(1).second) << "the gap is closed";
    EXPECT_TRUE(Exported(Device(), 1) == first);
    EXPECT_TRUE(Exported(Device(), 2) == third);
    EXPECT_TRUE(CheckLoadedVolume(Device().LoadedVolume()).empty()) << Texts(CheckLoadedVolume(Device().LoadedVolume()));
}

// The middle message deleted without the compaction after it, and a chain no directory names
// left in its place: the messages lie apart by more than free space. The song volume is
// valid, so the window first offers to mend the record system, and Yes keeps every song.
TEST_F(WindowMessagesTest, FatalRecordSystemErrorIsOfferedTheRepairFirstAndYesKeepsTheSongs) {
    Prepare(3);
    const Bytes first = Exported(Device(), 1);
    const Bytes third = Exported(Device(), 3);
    const auto songsBefore = testing::PlayAllOnFirmware(player.Port(), kInternalMemory);
    ASSERT_EQ(songsBefore.size(), 1u);
    DeleteMiddleLeavingAStrayChain();

    window->OnDetect();
    EXPECT_EQ(interaction.asked, std::vector<std::string>{kRepairRecordSystemText});
    EXPECT_EQ(interaction.shown, std::vector<std::string>{"Record system repaired: 2 messages kept, 0 dropped."});
    EXPECT_TRUE(headings.isEmpty()) << "nothing was formatted";
    EXPECT_EQ(window->m_nDetectState, DetectState::Loaded);
    EXPECT_EQ(Names(), (QStringList{"Message #1", "Message #2"}));
    EXPECT_TRUE(Exported(Device(), 1) == first);
    EXPECT_TRUE(Exported(Device(), 2) == third);
    EXPECT_TRUE(CheckLoadedVolume(Device().LoadedVolume()).empty()) << Texts(CheckLoadedVolume(Device().LoadedVolume()));
    const auto songsAfter = testing::PlayAllOnFirmware(player.Port(), kInternalMemory);
    ASSERT_EQ(songsAfter.size(), 1u);
    EXPECT_EQ(songsAfter[0].result, 0) << songsAfter[0].problem;
    EXPECT_TRUE(songsAfter[0].bytes == songsBefore[0].bytes);
}

// An erased record header (the player cut off while it rewrote its directory): Yes to the
// repair writes a new header for the ring above the song instead of formatting.
TEST_F(WindowMessagesTest, RecordSystemErrorRepairAnsweredYesWritesANewHeaderAndKeepsTheSong) {
    Prepare(2);
    const Bytes first = Exported(Device(), 1);
    const auto songsBefore = testing::PlayAllOnFirmware(player.Port(), kInternalMemory);
    const auto header = player.Image(kInternalMemory).subspan(Device().LoadedVolume().Geometry().recordDirectoryAddress, RecordEntry::kSize);
    std::fill(header.begin(), header.end(), std::uint8_t{0xFF});

    window->OnDetect();
    EXPECT_EQ(interaction.asked, std::vector<std::string>{kRepairRecordSystemText});
    EXPECT_EQ(interaction.shown,
              std::vector<std::string>{"Record system repaired with a new header: 2 messages kept, 0 dropped."});
    EXPECT_TRUE(headings.isEmpty()) << "nothing was formatted";
    EXPECT_EQ(Names(), (QStringList{"Message #1", "Message #2"}));
    EXPECT_TRUE(Exported(Device(), 1) == first);
    EXPECT_TRUE(CheckLoadedVolume(Device().LoadedVolume()).empty()) << Texts(CheckLoadedVolume(Device().LoadedVolume()));
    const auto songsAfter = testing::PlayAllOnFirmware(player.Port(), kInternalMemory);
    ASSERT_EQ(songsAfter.size(), 1u);
    EXPECT_TRUE(songsAfter[0].bytes == songsBefore[0].bytes);
}

// The repair declined, "Init the flash?" still does what it says: Yes leads to the quality
// and formats the memory; No leaves the songs and messages as they are.
TEST_F(WindowMessagesTest, RepairDeclinedAsksInitTheFlashAndYesInitializes) {
    for (const bool initialize : {true, false}) {
        SCOPED_TRACE(initialize ? "Init the flash? Yes" : "Init the flash? No");
        Prepare(3);
        DeleteMiddleLeavingAStrayChain();
        const Bytes before(player.Image(kInternalMemory).begin(), player.Image(kInternalMemory).end());
        headings.clear();
        class Script : public AnsweringInteraction {
        public:
            bool initialize = false;
            bool AskYesNo(Question question, const std::string& text) override {
                asked.push_back(text);
                return question == Question::kInitializeRecords && initialize;
            }
        } script;
        script.initialize = initialize;
        window->SetInteraction(&script);

        window->OnDetect();
        ASSERT_GE(script.asked.size(), 2u) << ::testing::PrintToString(script.asked);
        EXPECT_EQ(script.asked[0], kRepairRecordSystemText);
        EXPECT_EQ(script.asked[1], "Fatal Record system error\nInit the flash?");
        if (initialize) {
            EXPECT_EQ(headings, QStringList{QStringLiteral("Initialize Internal memory with:")});
            EXPECT_EQ(window->List()->topLevelItemCount(), 0) << "the formatted memory holds no message";
            EXPECT_TRUE(CheckLoadedVolume(Device().LoadedVolume()).empty()) << Texts(CheckLoadedVolume(Device().LoadedVolume()));
            EXPECT_EQ(Device().LoadedVolume().SongDirectory().SongCount(), 0u);
        } else {
            EXPECT_EQ(script.asked.size(), 2u);
            EXPECT_TRUE(headings.isEmpty());
            EXPECT_TRUE(std::equal(before.begin(), before.end(), player.Image(kInternalMemory).begin()))
                << "a declined question changed the flash";
        }
        window.reset();
    }
}

TEST_F(WindowMessagesTest, DeleteAnsweredNoChangesNothing) {
    Prepare(2);
    const Bytes before(player.Image(kInternalMemory).begin(), player.Image(kInternalMemory).end());
    interaction.answer = false;
    Select({0});
    QTest::keyClick(window->List(), Qt::Key_Delete);
    EXPECT_EQ(interaction.asked, std::vector<std::string>{"Delete the selected files?"});
    EXPECT_EQ(Names(), (QStringList{"Message #1", "Message #2"}));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), player.Image(kInternalMemory).begin()));
}

TEST_F(WindowMessagesTest, VolumeCommandsDoNothingWhileADownloadRuns) {
    Prepare(2);
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"Detect!", [&] { window->OnDetect(); }},
        {"list switch", [&] { QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("listSwitchButton")), Qt::LeftButton); }},
        {"memory switch", [&] { window->OnSwitchMemory(); }},
        {"Initialize!", [&] { window->OnInitialize(); }},
        {"Delete key", [&] { Select({0}); QTest::keyClick(window->List(), Qt::Key_Delete); }},
        {"double click", [&] { Select({0}); DoubleClick(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->m_bBusy = true;
        const std::uint64_t accesses = player.Port().AccessCount();
        const QString status = window->StatusText();
        c.act();
        window->m_bBusy = false;
        EXPECT_EQ(player.Port().AccessCount(), accesses) << "the player was not spoken to";
        EXPECT_EQ(window->m_cListMode, ListMode::Messages);
        EXPECT_EQ(window->m_cMemorySelect, kInternalMemory);
        EXPECT_EQ(window->StatusText(), status);
    }
    EXPECT_TRUE(headings.isEmpty());
    EXPECT_TRUE(interaction.asked.empty());
    EXPECT_TRUE(window->openings.empty());
}

TEST_F(WindowMessagesTest, TheFirstCompactionWaitsForAMoveOutsideADownload) {
    Prepare(1);
    ASSERT_EQ(window->m_cPostDetectState, PostDetectState::Pending);
    window->m_bBusy = true;
    const std::uint64_t accesses = player.Port().AccessCount();
    window->move(window->pos() + QPoint(7, 5));
    QTest::qWait(20);
    EXPECT_EQ(window->m_cPostDetectState, PostDetectState::Pending);
    EXPECT_EQ(player.Port().AccessCount(), accesses);
    window->m_bBusy = false;
    window->move(window->pos() + QPoint(7, 5));
    EXPECT_TRUE(QTest::qWaitFor([this] { return window->m_cPostDetectState == PostDetectState::Done; }, 2000));
}

TEST_F(WindowMessagesTest, ADetectionQueuedDuringADownloadLeavesTheSongWhole) {
    Prepare(1);
    window->OnSwitchList();  // back to the songs
    testing::Mp3Recipe recipe;
    recipe.frameCount = 60;  // about six clusters: the download pumps between them
    const Bytes mp3 = testing::SynthesizeMp3(recipe);
    const std::string path = player.Path("long.mp3");
    testing::WriteBytes(path, mp3);
    bool fired = false;
    bool busyWhenFired = false;
    QTimer::singleShot(0, window.get(), [&] {
        fired = true;
        busyWhenFired = window->m_bBusy;
        window->OnDetect();
    });
    window->Info()->SetInfo(QStringLiteral("SONG.MP3"), QStringLiteral("00:00:01"), 5000);
    window->OnDropFiles({QString::fromStdString(path)});
    ASSERT_TRUE(fired);
    ASSERT_TRUE(busyWhenFired) << "the detection arrived through the download's pumping";
    EXPECT_EQ(window->Info()->List()->topLevelItem(0)->text(0), QString()) << "the drop clears the song info";

    PlayerDevice check(player.Port());
    check.SelectMemory(kInternalMemory);
    ASSERT_NE(check.Detect() & kInternalRecordsValid, 0);
    EXPECT_TRUE(CheckLoadedVolume(check.LoadedVolume()).empty()) << Texts(CheckLoadedVolume(check.LoadedVolume()));
    SongLibrary songs(check, interaction);
    songs.AttachVolume();
    ASSERT_EQ(check.LoadedVolume().SongDirectory().SongCount(), 2u);
    Bytes bytes;
    ASSERT_EQ(songs.ReadSongBytes(1, bytes), 0);
    EXPECT_TRUE(bytes == mp3);
    EXPECT_TRUE(interaction.shown.empty());
}

}  // namespace
}  // namespace zunova
