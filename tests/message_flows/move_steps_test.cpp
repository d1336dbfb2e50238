// A compaction writes the directory after every message, journaled step by step: a cut run
// leaves the flash naming every message's place, the journal of the step in flight is
// applied only to the player whose flash shows that very cut, and what the messages left is
// erased. Also who owns a ring cluster: deletions and loads never take another's.
#include "flow_fixture.h"

#include <filesystem>
#include <functional>

#include "emulator/firmware_records.h"
#include "emulator/firmware_volume.h"
#include "messages/defrag.h"
#include "messages/record_repair.h"
#include "support/firmware_play.h"
#include "volume/message_move_journal.h"
#include "volume/write_back_journal.h"

namespace zunova {
namespace {

using testing::kTop;
using testing::MessageFlow;
using testing::RecordingDefragView;
using testing::Texts;
using Sound = std::vector<std::vector<std::uint8_t>>;

// A bar that calls back at every position, to act in the middle of a run.
class HookedBar : public testing::RecordingBar {
public:
    std::int32_t SetPos(std::int32_t position) override {
        if (onPos) onPos(position);
        return RecordingBar::SetPos(position);
    }
    std::function<void(std::int32_t)> onPos;
};

class HookedView : public testing::RecordingDefragView {
public:
    Progress& TotalBar() override { return hookedTotal; }
    HookedBar hookedTotal;
};

class MoveSteps : public MessageFlow {
protected:
    // With the system area the player's firmware needs to record and forget.
    void SetUp() override {
        MessageFlow::SetUp();
        testing::UploadSystemArea(*device);
        Detect();
    }
    void TearDown() override { device->LoadedVolume().SetJournal(nullptr); }

    // Two messages of 20 clusters below a gap of 20 at the ring's top, as the deletion of
    // the first message leaves them: compaction moves the first into the gap and the second
    // into what the first left.
    void RecordBelowAGap() {
        Record(1, 977, 957, 1);
        Record(2, 957, 937, 2);
        Commit();
    }

    bool Erased(ClusterNo c) {
        return std::all_of(Flash(c), Flash(c) + ClusterBytes(), [](std::uint8_t b) { return b == 0xFF; });
    }

    // True when some message of the directory holds exactly this sound.
    bool Held(const Sound& sound) {
        for (int i = 1; i < kRecordEntryCount && device->LoadedVolume().Records().Entry(i).Valid() == kMessageValid; ++i)
            if (GoodSound(i) == sound) return true;
        return false;
    }

    // The ring clusters that no message holds and that are not erased.
    std::vector<ClusterNo> ProgrammedFreeRingClusters() {
        std::vector<bool> held(kTop + 1u, false);
        for (ClusterNo c : MessageHeldClusters(device->LoadedVolume().Records(), kTop + 1u)) held[c] = true;
        std::vector<ClusterNo> programmed;
        for (ClusterNo c = device->LoadedVolume().Records().SongAreaEnd() + 1u; c <= kTop; ++c)
            if (!held[c] && !Erased(c)) programmed.push_back(c);
        return programmed;
    }

    // A detection as the window makes it with journals in folder: a cut write-back restored,
    // a refused record system repaired (the user's Yes). False when the volume is not valid,
    // or the record directory is gone: a write-back cut short that only its journal completes.
    bool NextRun(WriteBackJournal& journal) {
        device->LoadedVolume().SetJournal(&journal);
        DetectFlags flags = device->Detect();
        if (journal.FindUnfinished(device->LoadedVolume()) &&
            journal.ApplyJournal(device->LoadedVolume()) == kJournalApplied)
            flags = device->Detect();
        if ((flags & kInternalVolumeValid) == 0 || device->LoadedVolume().Records().Entry(0).Valid() != kRecordHeader) return false;
        if ((flags & kInternalRecordsValid) == 0) {
            EXPECT_EQ(RepairRecordSystem(device->LoadedVolume(), view).status, 0);
            Detect();
        }
        return true;
    }

    // The player's firmware records a short message into the free ring; its sound, nothing
    // when the player finds no record system to record into (a cut inside a write-back).
    Sound PlayerRecords() {
        emulator::FlashImage flash(player->Memory(0), player->Config(), 0);
        std::string problem;
        const auto volume = emulator::ReadSystemArea(flash, &problem);
        if (!volume) return {};
        std::vector<std::uint8_t> samples(20000);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(100 + i % 50);
        if (emulator::RecordMessage(flash, *volume, samples, &problem) != 0) return {};
        const emulator::FirmwareMessage last = emulator::ListMessages(flash, *volume).back();
        Sound sound;
        for (ClusterNo c = last.startCluster; c != last.endCluster; c = c - 1u == device->LoadedVolume().Records().SongAreaEnd() ? kTop : c - 1u)
            sound.emplace_back(Flash(c), Flash(c) + ClusterBytes());
        return sound;
    }
};

TEST_F(MoveSteps, ACutRunThenTheNextRunGarblesNoMessage) {
    struct Case {
        const char* name;
        bool playerRecords;  // the player records a message before the next run
        bool otherFolder;    // a run with another state folder (no journal) comes first
    };
    const Case cases[] = {{"the player records, then the next run", true, false},
                          {"a run with another state folder, then this computer's", false, true}};
    RecordBelowAGap();
    const Sound first = GoodSound(1);
    const Sound second = GoodSound(2);
    const std::vector<std::uint8_t> image(player->Memory(0).begin(), player->Memory(0).end());
    WriteBackJournal journal(dir.Path() / "state");
    WriteBackJournal otherJournal(dir.Path() / "other-state");
    device->LoadedVolume().SetJournal(&journal);
    const std::uint64_t start = player->AccessCount();
    ASSERT_EQ(normalize_fs(device->LoadedVolume(), view, true), 1);
    const std::uint64_t length = player->AccessCount() - start;
    int refusedRecordings = 0;  // cuts that left the player nothing to record into
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint64_t cut = length / 50; cut < length; cut += length / 25) {
            SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(length));
            std::copy(image.begin(), image.end(), player->Memory(0).begin());
            std::filesystem::remove_all(journal.Folder());
            std::filesystem::remove_all(otherJournal.Folder());
            player->Plug();
            device->LoadedVolume().SetJournal(&journal);
            Detect();
            player->UnplugAfter(cut);
            normalize_fs(device->LoadedVolume(), view, true);
            player->Plug();
            std::vector<Sound> kept{first, second};
            if (c.playerRecords) {
                if (Sound recorded = PlayerRecords(); !recorded.empty()) kept.push_back(std::move(recorded));
                else ++refusedRecordings;
            }
            if (c.otherFolder && NextRun(otherJournal)) {
                for (std::size_t k = 0; k < kept.size(); ++k) ASSERT_TRUE(Held(kept[k])) << "message " << k + 1;
            }
            ASSERT_TRUE(NextRun(journal));
            for (std::size_t k = 0; k < kept.size(); ++k) ASSERT_TRUE(Held(kept[k])) << "message " << k + 1;
            EXPECT_EQ(ProgrammedFreeRingClusters(), std::vector<ClusterNo>{});
            EXPECT_TRUE(Check().empty()) << Texts(Check());
        }
    }
    EXPECT_LT(refusedRecordings, 5) << "the player recorded after too few cuts";
}

TEST_F(MoveSteps, AJournalIsAppliedOnlyToThePlayerWhoseCutItShows) {
    RecordBelowAGap();
    const Sound first = GoodSound(1);
    const Sound second = GoodSound(2);
    const std::vector<std::uint8_t> image(player->Memory(0).begin(), player->Memory(0).end());
    // Player B: the same chip, the same messages in the same places, other sound.
    testing::ScratchDir dirB;
    auto createdB = emulator::Player::Create(dirB.Path().string(), player->Config());
    ASSERT_TRUE(createdB) << createdB.Error();
    std::unique_ptr<emulator::Player> playerB = *std::move(createdB);
    const std::span<std::uint8_t> flashB = playerB->Memory(0);
    std::copy(image.begin(), image.end(), flashB.begin());
    for (ClusterNo c = 977; c > 937; --c)
        for (std::uint32_t i = 0; i < ClusterBytes(); ++i) flashB[device->LoadedVolume().ClusterAddress(c) + i] ^= 0x5A;

    WriteBackJournal journal(dir.Path() / "state");
    device->LoadedVolume().SetJournal(&journal);
    // Where the first message's moves begin and end, from the start of the run.
    const std::uint64_t start = player->AccessCount();
    std::vector<std::uint64_t> marks;
    HookedView measured;
    measured.hookedTotal.onPos = [&](std::int32_t) { marks.push_back(player->AccessCount() - start); };
    ASSERT_EQ(normalize_fs(device->LoadedVolume(), measured, true), 1);
    ASSERT_GE(marks.size(), 2u);
    std::copy(image.begin(), image.end(), player->Memory(0).begin());
    Detect();
    player->UnplugAfter((marks[0] + marks[1]) / 2);
    normalize_fs(device->LoadedVolume(), view, true);
    const JournalIdentity identity = IdentityOf(device->LoadedVolume());
    ASSERT_EQ(MoveJournalFiles(journal.Folder(), identity).size(), 1u);
    const std::filesystem::path journalOfA = MoveJournalFiles(journal.Folder(), identity).front();

    // The card comes out and B's goes in: B is detected and compacted with the same folder.
    PlayerDevice deviceB(*playerB);
    deviceB.SelectMemory(kInternalMemory);
    deviceB.LoadedVolume().SetJournal(&journal);
    const std::vector<std::uint8_t> beforeB(flashB.begin(), flashB.end());
    ASSERT_NE(deviceB.Detect() & kInternalRecordsValid, 0);
    EXPECT_TRUE(std::ranges::equal(flashB, beforeB)) << "A's journal was applied to B";
    EXPECT_TRUE(std::filesystem::exists(journalOfA));
    RecordingDefragView viewB;
    const Sound firstB = [&] {
        Sound sound;
        for (ClusterNo c = 977; c > 957; --c)
            sound.emplace_back(flashB.begin() + deviceB.LoadedVolume().ClusterAddress(c), flashB.begin() + deviceB.LoadedVolume().ClusterAddress(c) + ClusterBytes());
        return sound;
    }();
    ASSERT_EQ(normalize_fs(deviceB.LoadedVolume(), viewB, true), 1);
    EXPECT_TRUE(std::filesystem::exists(journalOfA)) << "work on B removed A's journal";
    EXPECT_EQ(MoveJournalFiles(journal.Folder(), identity).size(), 1u) << "B's own steps left journals";
    Sound movedB;
    for (ClusterNo c : MessageClusters(deviceB.LoadedVolume().Records(), 1, kTop + 1u))
        movedB.emplace_back(flashB.begin() + deviceB.LoadedVolume().ClusterAddress(c), flashB.begin() + deviceB.LoadedVolume().ClusterAddress(c) + ClusterBytes());
    EXPECT_TRUE(movedB == firstB) << "B's first message lost its sound";
    deviceB.LoadedVolume().SetJournal(nullptr);

    // A comes back: its journal completes the cut step.
    player->Plug();
    ASSERT_TRUE(NextRun(journal));
    EXPECT_TRUE(Held(first));
    EXPECT_TRUE(Held(second));
    EXPECT_FALSE(std::filesystem::exists(journalOfA));
}

TEST_F(MoveSteps, AStepCutAfterItsDirectoryWasWrittenErasesWhatTheMessageLeft) {
    Record(1, 960, 940, 1);
    Commit();
    const std::vector<std::uint8_t> exported = Export(1);
    const std::vector<std::uint8_t> image(player->Memory(0).begin(), player->Memory(0).end());
    WriteBackJournal journal(dir.Path() / "state");
    device->LoadedVolume().SetJournal(&journal);
    const JournalIdentity identity = IdentityOf(device->LoadedVolume());
    // The step's journal as it stands once the message is written, before the directory.
    const std::filesystem::path kept = dir.Path() / "kept.moves.pending";
    std::filesystem::path journalFile;
    HookedView hooked;
    hooked.hookedTotal.onPos = [&](std::int32_t position) {
        if (position != 1) return;
        ASSERT_EQ(MoveJournalFiles(journal.Folder(), identity).size(), 1u);
        journalFile = MoveJournalFiles(journal.Folder(), identity).front();
        std::filesystem::copy_file(journalFile, kept);
    };
    ASSERT_EQ(normalize_fs(device->LoadedVolume(), hooked, true), 1);
    ASSERT_EQ(RangeOf(1), (std::pair<ClusterNo, ClusterNo>{997, 977}));
    // A cut after the directory's write and before the erase: the old place still sounds.
    for (ClusterNo c = 960; c > 940; --c)
        std::copy_n(image.begin() + device->LoadedVolume().ClusterAddress(c), ClusterBytes(), Flash(c));
    std::filesystem::copy_file(kept, journalFile);
    Detect();
    for (ClusterNo c = 960; c > 940; --c) EXPECT_TRUE(Erased(c)) << "cluster " << c;
    EXPECT_TRUE(Export(1) == exported);
    EXPECT_FALSE(std::filesystem::exists(journalFile));
}

TEST_F(MoveSteps, TheRingTopIsErasedWhenTheMessageThatHeldItGoes) {
    Record(1, kTop, 980, 1);
    Record(2, 980, 960, 2);
    Commit();
    const std::vector<std::uint8_t> second = Export(2);
    emulator::FlashImage flash(player->Memory(0), player->Config(), 0);
    std::string problem;
    const auto volume = emulator::ReadSystemArea(flash, &problem);
    ASSERT_TRUE(volume) << problem;
    ASSERT_EQ(emulator::ForgetMessage(flash, *volume, 1, &problem), 0) << problem;
    Detect();  // drops the forgotten message and erases its clusters
    for (ClusterNo c = kTop; c > 980; --c) EXPECT_TRUE(Erased(c)) << "cluster " << c;
    EXPECT_TRUE(Export(1) == second);
}

TEST_F(MoveSteps, ASongCrossLinkedIntoTheFirstMessageIsNotDeletedThroughIt) {
    Record(1, kTop, 980, 1);
    Commit();
    const std::vector<std::uint8_t> message = Export(1);
    const std::vector<std::uint8_t> top(Flash(kTop), Flash(kTop) + ClusterBytes());
    // A damaged entry whose chain runs into the message's ring chain at its first cluster.
    SongEntry cross;
    const char name[] = "CROSS";
    std::copy(name, name + 5, cross.Bytes().begin());
    cross.SetFirstCluster(kTop);
    cross.SetSize(100);
    cross.MarkComplete();
    const int index = device->LoadedVolume().SongDirectory().Append(cross);
    ASSERT_GE(index, 0);
    EXPECT_FALSE(device->LoadedVolume().EraseAndDeleteSong(index));
    EXPECT_TRUE(std::equal(top.begin(), top.end(), Flash(kTop))) << "the message's first cluster was erased";
    EXPECT_TRUE(Export(1) == message);
}

}  // namespace
}  // namespace zunova
