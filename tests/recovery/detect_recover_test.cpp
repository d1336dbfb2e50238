// The detection after which a memory is worked on, as one operation over the emulated player:
// which questions it asks in which order, what the answers change, and which questions it
// never asks.
#include "message_flows/flow_fixture.h"
#include "messages/detect_recover.h"
#include "support/firmware_play.h"
#include "support/scripted_user.h"
#include "write_back_journal/journal_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zunova::testing {
namespace {

using ::testing::ElementsAre;

// A front end that writes down what it was told, its questions answered by a script.
class RecordingFront : public RecoveryFront {
public:
    explicit RecordingFront(PlayerDevice& device) : device_(device) {}
    Interaction& Questions() override { return user; }
    DefragView& RepairView() override { return view_; }
    void Found(const Detection&) override { steps.push_back("found"); }
    void SongSystemInvalid() override { steps.push_back("song system invalid"); }
    void InitializeMemory() override { steps.push_back("initialize"); }
    void Loaded() override { steps.push_back("loaded"); }
    int CompactMessages() override {
        steps.push_back("compact");
        return normalize_fs(device_.LoadedVolume(), view_, true);
    }

    ScriptedInteraction user;
    std::vector<std::string> steps;

private:
    PlayerDevice& device_;
    QuietDefragView view_;
};

bool AsksToErase(const std::vector<Question>& asked) {
    return std::ranges::any_of(asked, [](Question q) {
        return q == Question::kInitializeFlash || q == Question::kInitializeRecords || q == Question::kRepairRecords;
    });
}

// A write-back adding a third song, cut while it programs the tables, its journal on this computer.
class PendingJournalRecovery : public JournalTest {
protected:
    void SetUp() override {
        JournalTest::SetUp();
        AddSong(2 * ClusterBytes(), 3);
        Journal().cutAfter = 3000;  // after the erase, inside the programming of the tables
        Device().LoadedVolume().update(PlayListBytes(0x42).data(), 512);
        ASSERT_TRUE(std::filesystem::exists(Pending()));
        PlugInAndDetect();
    }
};

TEST_F(PendingJournalRecovery, YesRestoresTheSongListBeforeAnythingElseIsAsked) {
    RecordingFront front(Device());
    const Recovery done = DetectAndRecover(Device(), kInternalMemory, front);
    EXPECT_EQ(done.outcome, RecoveryOutcome::kLoaded);
    EXPECT_THAT(front.user.asked, ElementsAre(Question::kRestoreSongList));
    // Restored, the memory is detected again before it is shown.
    EXPECT_THAT(front.steps, ElementsAre("found", "found", "loaded", "compact"));
    EXPECT_EQ(Device().LoadedVolume().SongDirectory().SongCount(), 3u);
    EXPECT_EQ(PlayedSongs(), songs_);
    EXPECT_FALSE(std::filesystem::exists(Pending()));
}

TEST_F(PendingJournalRecovery, NoLeavesTheCutTablesAndAsksNothingThatErases) {
    const std::vector<std::uint8_t> before = FlashCopy();
    RecordingFront front(Device());
    front.user.answer = [](const std::string&) { return false; };
    const Recovery done = DetectAndRecover(Device(), kInternalMemory, front);
    EXPECT_EQ(done.outcome, RecoveryOutcome::kJournalPending);
    EXPECT_THAT(front.user.asked, ElementsAre(Question::kRestoreSongList));
    EXPECT_THAT(front.steps, ElementsAre("found"));
    EXPECT_EQ(FlashCopy(), before);
    EXPECT_TRUE(std::filesystem::exists(Pending())) << "the journal is kept for a later restore";
}

// Three messages, the middle one's entry lost while its chain stays in the tables: the
// neighbours do not join and what lies between them is no free space, so the record system
// is not valid while the song volume is.
class DamagedRecordsRecovery : public MessageFlow {
protected:
    void SetUp() override {
        MessageFlow::SetUp();
        Record(1, kTop, 950, 1);
        Record(2, 950, 900, 2);
        Record(3, 900, 850, 3);
        Commit();
        device->LoadedVolume().Records().RemoveEntry(2);
        device->LoadedVolume().update(nullptr, 0);
    }
};

TEST_F(DamagedRecordsRecovery, OffersTheRepairFirstThenInitialisingWhenDeclined) {
    struct Case {
        const char* name;
        bool repair;
        bool initialize;
        std::vector<Question> asked;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases = {
        {"repaired, then detected again and compacted", true, false, {Question::kRepairRecords},
         {"found", "found", "loaded", "compact"}},
        {"both declined: shown as it is, not compacted", false, false,
         {Question::kRepairRecords, Question::kInitializeRecords}, {"found", "loaded"}},
        {"initialise accepted: the front's command runs", false, true,
         {Question::kRepairRecords, Question::kInitializeRecords}, {"found", "initialize", "loaded"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const std::vector<std::uint8_t> before(player->Memory(0).begin(), player->Memory(0).end());
        RecordingFront front(*device);
        front.user.answer = [&](const std::string& text) {
            return text == kRepairRecordSystemText ? c.repair : c.initialize;
        };
        const Recovery done = DetectAndRecover(*device, kInternalMemory, front);
        EXPECT_EQ(done.outcome, RecoveryOutcome::kLoaded);
        EXPECT_EQ(front.user.asked, c.asked);
        EXPECT_EQ(front.steps, c.steps);
        if (c.repair) {
            EXPECT_THAT(front.user.messages, ElementsAre("Record system repaired: 2 messages kept, 0 dropped."));
            EXPECT_TRUE(done.detection.Chosen().recordsValid);
            EXPECT_TRUE(CheckLoadedVolume(device->LoadedVolume()).empty());
        } else {
            EXPECT_EQ(front.user.questions.back(), "Fatal Record system error\nInit the flash?");
            EXPECT_TRUE(std::ranges::equal(player->Memory(0), before)) << "a declined question changed the flash";
        }
    }
}

// The player forgot the middle of three messages: a gap it left, which the detection takes as
// it is and its compaction closes, asking nothing.
TEST_F(MessageFlow, AGapThePlayerLeftIsClosedWithoutAQuestion) {
    Record(1, kTop, 950, 1);
    Record(2, 950, 900, 2);
    Record(3, 900, 850, 3);
    Commit();
    const std::vector<std::vector<std::uint8_t>> kept{Export(1), Export(3)};
    // The player clears bits of the entry's valid byte: 0xFA becomes 0x0A.
    player->Memory(0)[device->LoadedVolume().Geometry().recordDirectoryAddress + 2 * RecordEntry::kSize +
                      RecordEntry::kValidOffset] = kMessageDeleted;

    RecordingFront front(*device);
    const Recovery done = DetectAndRecover(*device, kInternalMemory, front);
    EXPECT_EQ(done.outcome, RecoveryOutcome::kLoaded);
    EXPECT_TRUE(front.user.asked.empty()) << ::testing::PrintToString(front.user.questions);
    EXPECT_THAT(front.steps, ElementsAre("found", "loaded", "compact", "found", "loaded", "compact"));
    EXPECT_EQ(RangeOf(1), std::make_pair(kTop, ClusterNo{950}));
    EXPECT_EQ(RangeOf(2), std::make_pair(ClusterNo{950}, ClusterNo{900}));
    EXPECT_EQ(Export(1), kept[0]);
    EXPECT_EQ(Export(2), kept[1]);
    EXPECT_TRUE(Check().empty()) << Texts(Check());
}

// The player pulled out at points spread over a detection: a memory it left half read looks
// damaged, but a player that no longer answers is never offered a question that erases.
TEST(UnpluggedRecovery, APlayerGoneDuringTheDetectionIsNeverAskedToErase) {
    std::uint64_t detection = 0;
    {
        EmulatedPlayer measured(MakeConfig({0xE3}));
        PlayerDevice device(measured.Player());
        FormatForPlay(device);
        const std::uint64_t start = measured.Player().AccessCount();
        device.Detect();
        detection = measured.Player().AccessCount() - start;
    }
    int goneWhileLoaded = 0;
    for (int share = 1; share < 16; ++share) {
        SCOPED_TRACE("cut after " + std::to_string(share) + "/16 of the detection");
        EmulatedPlayer emulated(MakeConfig({0xE3}));
        PlayerDevice device(emulated.Player());
        FormatForPlay(device);
        emulated.Player().UnplugAfter(detection * static_cast<std::uint64_t>(share) / 16);
        RecordingFront front(device);
        const Recovery done = DetectAndRecover(device, kInternalMemory, front);
        EXPECT_FALSE(AsksToErase(front.user.asked)) << ::testing::PrintToString(front.steps);
        if (done.outcome == RecoveryOutcome::kNotConnected) ++goneWhileLoaded;
    }
    EXPECT_GT(goneWhileLoaded, 0) << "no cut fell inside the load of the volume";
}

}  // namespace
}  // namespace zunova::testing
