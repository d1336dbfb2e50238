// Compactions cut short by pulling the player out: the next detection completes them from
// the journal on this computer, so that every message keeps its sound.
#include "flow_fixture.h"

#include <filesystem>
#include <functional>

#include "messages/defrag.h"
#include "messages/message_delete.h"
#include "messages/record_repair.h"
#include "volume/message_move_journal.h"
#include "volume/write_back_journal.h"

namespace zunova {
namespace {

using testing::MessageFlow;
using testing::Texts;
using Sound = std::vector<std::vector<std::uint8_t>>;

TEST(MoveJournalFile, RoundTripsAndRefusesADamagedFile) {
    MessageMoveImage image;
    image.identity.memory = kCardMemory;
    image.identity.deviceCodes[kCardSlot] = 0x73;
    image.identity.clusterBytes = 4;
    image.before.assign(kRecordDirectoryBytes, 0x11);
    image.after.assign(kRecordDirectoryBytes, 0x22);
    image.clusters = {900, 7};
    image.sources = {850, 6};
    image.data = {1, 2, 3, 4, 5, 6, 7, 8};
    image.vacated = {600};
    std::vector<std::uint8_t> bytes = EncodeMoveJournal(image);
    const std::optional<MessageMoveImage> back = DecodeMoveJournal(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->identity, image.identity);
    EXPECT_EQ(back->clusters, image.clusters);
    EXPECT_EQ(back->sources, image.sources);
    EXPECT_EQ(back->data, image.data);
    EXPECT_EQ(back->vacated, image.vacated);
    EXPECT_EQ(back->after, image.after);
    for (const std::size_t at : {std::size_t{0}, bytes.size() / 2, bytes.size() - 1}) {
        std::vector<std::uint8_t> damaged = bytes;
        damaged[at] ^= 0x40;
        EXPECT_FALSE(DecodeMoveJournal(damaged).has_value()) << "byte " << at;
    }
    bytes.pop_back();
    EXPECT_FALSE(DecodeMoveJournal(bytes).has_value());
}

class CutCompaction : public MessageFlow {
protected:
    void TearDown() override { device->LoadedVolume().SetJournal(nullptr); }

    // True when some message of the directory holds exactly this sound.
    bool Held(const Sound& sound) {
        for (int i = 1; i < kRecordEntryCount && device->LoadedVolume().Records().Entry(i).Valid() == kMessageValid; ++i)
            if (GoodSound(i) == sound) return true;
        return false;
    }
};

TEST_F(CutCompaction, NoCutLosesOrGarblesAMessage) {
    struct Case {
        const char* name;
        std::vector<std::pair<ClusterNo, ClusterNo>> ranges;  // entries 1 on, joined
        std::function<void()> run;
        std::vector<int> kept;  // entries whose sound must be found afterwards
    };
    const Case cases[] = {
        // The wrapping message swaps with its own sound: the displaced cluster was once held
        // only in memory.
        {"normalize_fs with a swap", {{610, 990}, {990, 960}}, [&] { normalize_fs(device->LoadedVolume(), view, true); }, {1, 2}},
        // The third message moves up by 10 onto its own place, overwriting sound it has read.
        {"rm-message, then Normalize_fs2",
         {{testing::kTop, 990}, {990, 980}, {980, 960}, {960, 955}},
         [&] {
             const int second = 1;
             DeleteSelectedMessages(device->LoadedVolume(), std::span(&second, 1));
             Normalize_fs2(device->LoadedVolume(), view, true, true);
         },
         {1, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make({});
        for (std::size_t i = 0; i < c.ranges.size(); ++i)
            Record(static_cast<int>(i) + 1, c.ranges[i].first, c.ranges[i].second, static_cast<int>(i) + 1);
        Commit();
        std::vector<Sound> kept;
        for (const int i : c.kept) kept.push_back(GoodSound(i));
        const std::vector<std::uint8_t> image(player->Memory(0).begin(), player->Memory(0).end());
        WriteBackJournal journal(dir.Path() / "state");
        device->LoadedVolume().SetJournal(&journal);
        const std::uint64_t start = player->AccessCount();
        c.run();  // uncut, to learn its length
        const std::uint64_t length = player->AccessCount() - start;
        int cuts = 0;
        for (std::uint64_t cut = 1; cut < length; cut += std::max<std::uint64_t>(1, length / 60), ++cuts) {
            SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(length));
            std::copy(image.begin(), image.end(), player->Memory(0).begin());
            std::filesystem::remove_all(dir.Path() / "state");
            player->Plug();
            Detect();
            player->UnplugAfter(cut);
            c.run();
            player->Plug();
            // Detected again as the window does: a cut write-back restored, a refused record
            // system repaired (the user's Yes).
            DetectFlags flags = device->Detect();
            if (journal.FindUnfinished(device->LoadedVolume()) && journal.ApplyJournal(device->LoadedVolume()) == kJournalApplied) flags = device->Detect();
            ASSERT_NE(flags & kInternalVolumeValid, 0);
            if ((flags & kInternalRecordsValid) == 0) {
                ASSERT_EQ(RepairRecordSystem(device->LoadedVolume(), view).status, 0);
                Detect();
            }
            for (std::size_t k = 0; k < kept.size(); ++k) ASSERT_TRUE(Held(kept[k])) << "message " << c.kept[k];
            EXPECT_TRUE(Check().empty()) << Texts(Check());
        }
        EXPECT_GT(cuts, 30);
    }
}

TEST_F(CutCompaction, AMoveJournalLargerThanAnyCompactionIsRefusedUnread) {
    Record(1, 610, 990, 1);
    Commit();
    const std::span<std::uint8_t> flash = player->Memory(0);
    const std::vector<std::uint8_t> committed(flash.begin(), flash.end());
    WriteBackJournal journal(dir.Path() / "state");
    device->LoadedVolume().SetJournal(&journal);
    // A run that had yet to change the directory when it was cut: its journal rewrites
    // cluster 700, which the next detection completes when it reads the journal at all.
    const VolumeGeometry& g = device->LoadedVolume().Geometry();
    MessageMoveImage moves;
    moves.identity = IdentityOf(device->LoadedVolume());
    moves.before.assign(flash.begin() + g.recordDirectoryAddress,
                        flash.begin() + g.recordDirectoryAddress + kRecordDirectoryBytes);
    moves.after = moves.before;
    moves.clusters = {700};
    moves.sources = {650};  // free, and so erased: a source as the cut may have left it
    moves.data.assign(ClusterBytes(), 0xCC);
    for (const bool grown : {false, true}) {
        SCOPED_TRACE(grown ? "grown far beyond any compaction" : "as written");
        std::copy(committed.begin(), committed.end(), flash.begin());
        const std::optional<std::filesystem::path> written = WriteMoveJournal(journal.Folder(), moves);
        ASSERT_TRUE(written.has_value());
        const std::filesystem::path path = *written;
        // Sparse: the disk holds none of it, but a reader that took it whole would exhaust the memory.
        if (grown) std::filesystem::resize_file(path, std::uint64_t{64} << 30);
        Detect();
        if (grown) {
            EXPECT_TRUE(std::ranges::equal(flash, committed)) << "the refused journal wrote to the player";
            EXPECT_TRUE(std::filesystem::exists(path));
        } else {
            EXPECT_TRUE(std::ranges::equal(flash.subspan(g.ClusterAddress(700), ClusterBytes()), moves.data));
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
}

}  // namespace
}  // namespace zunova
