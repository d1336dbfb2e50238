// Compaction of the message ring on the emulated player: every message keeps its sound,
// the directory describes the new places and the volume stays consistent.
#include "flow_fixture.h"

#include "messages/defrag.h"

namespace zunova {
namespace {

using testing::MessageFlow;
using testing::Texts;
using Sound = std::vector<std::vector<std::uint8_t>>;
using Range = std::pair<ClusterNo, ClusterNo>;
using BarRange = std::pair<std::int32_t, std::int32_t>;
using testing::kTop;

// Fixture for normalize_fs. Its helper takes the ranges every message must hold after one
// compaction, as (start, end) pairs in entry order, with end the cluster where the next message
// starts.
class NormalizeFs : public MessageFlow {
protected:
    // Runs normalize_fs and checks what every compaction must leave behind.
    void CompactAndCheck(const std::vector<Range>& expected) {
        // The sound is read before the move, so the later comparison shows the clusters' contents
        // went along with their entries.
        std::vector<Sound> before;
        for (std::size_t i = 1; i <= expected.size(); ++i) before.push_back(GoodSound(static_cast<int>(i)));
        // normalize_fs gives 1 here when it moved messages; the tests below expect 0 when the ring
        // is already aligned or when it refuses.
        ASSERT_EQ(normalize_fs(device->LoadedVolume(), view, true), 1);
        for (std::size_t i = 1; i <= expected.size(); ++i) {
            EXPECT_EQ(RangeOf(static_cast<int>(i)), expected[i - 1]) << "entry " << i;
            EXPECT_TRUE(GoodSound(static_cast<int>(i)) == before[i - 1]) << "sound of entry " << i;
        }
        // The entry after the last message is the free slot: it starts where the last message ends
        // and has no end yet.
        const int slot = static_cast<int>(expected.size()) + 1;
        EXPECT_EQ(RangeOf(slot), (Range{expected.back().second, kNoCluster}));
        EXPECT_EQ(Check().size(), 0u) << Texts(Check());
        // Detect reads the volume back from the flash, so the ranges are checked as stored and not
        // only in memory.
        Detect();
        EXPECT_EQ(RangeOf(1), expected.front()) << "as read back from the flash";
        // A second run must find nothing to do, which shows that the first run left the ring in
        // its aligned form.
        EXPECT_EQ(normalize_fs(device->LoadedVolume(), view, true), 0) << "a second run finds the messages aligned";
    }
};

TEST_F(NormalizeFs, MovesAMessageToTheTopOfTheRing) {
    Record(1, 950, 900, 1);
    Commit();
    const std::vector<std::uint8_t> exported = Export(1);
    // 950 down to 900 is 50 clusters; aligned at the top they run from 997 to 997 - 50 = 947.
    CompactAndCheck({{997, 947}});
    EXPECT_TRUE(Export(1) == exported);
    EXPECT_EQ(view.events, (std::vector<std::string>{"defrag panel", "list panel"}));
    EXPECT_EQ(view.total.prefixes, (std::vector<std::string>{"Total - "}));
    EXPECT_EQ(view.total.ranges.front(), (BarRange{0, 1}));
    EXPECT_EQ(view.message.prefixes, (std::vector<std::string>{"Message # - 1"}));
    EXPECT_EQ(view.message.positions.back(), 100);
}

TEST_F(NormalizeFs, BadTopClusterCountsAsAligned) {
    // With kTop marked bad in both tables, alignment counts from 996: 50 clusters give 996 to 946.
    for (FatTable* fat : {&device->LoadedVolume().ForwardFat(), &device->LoadedVolume().BackwardFat()}) fat->Set(kTop, fat->BadMark());
    Record(1, 950, 900, 1);
    Commit();
    CompactAndCheck({{996, 946}});
}

TEST_F(NormalizeFs, BadBlockOfTheChipIsSteppedOver) {
    // Clusters are erase blocks, so the cluster's address divided by the cluster size is the chip
    // block that Make then fails on erase.
    const std::uint32_t block = device->LoadedVolume().ClusterAddress(996) / ClusterBytes();
    Make({block});
    ASSERT_TRUE(device->LoadedVolume().IsBadCluster(996)) << "the format marks the block that fails its erase";
    Record(1, 950, 900, 1);
    Commit();
    // The range spans 51 clusters because it takes in bad 996, and the chain links 997 straight to
    // 995.
    CompactAndCheck({{997, 946}});
    EXPECT_TRUE(device->LoadedVolume().ForwardFat().IsBad(996));
    EXPECT_EQ(device->LoadedVolume().ForwardFat().Get(997), 995);
}

TEST_F(NormalizeFs, WrappingMessageSwapsWithItsOwnSound) {
    // 10 clusters from 610 and 7 from 997 make 17, which the export size confirms; the destination
    // 997 to 980 overlaps the message's own top part.
    Record(1, 610, 990, 1);  // 610 down to 601, then 997 down to 991
    Commit();
    const std::vector<std::uint8_t> exported = Export(1);
    ASSERT_EQ(exported.size(), kWavHeaderBytes + 17 * ClusterBytes());
    CompactAndCheck({{997, 980}});
    EXPECT_TRUE(Export(1) == exported);
}

TEST_F(NormalizeFs, SeveralMessagesWithABadClusterBetweenThemStillJoin) {
    for (FatTable* fat : {&device->LoadedVolume().ForwardFat(), &device->LoadedVolume().BackwardFat()}) fat->Set(994, fat->BadMark());
    // Three clusters fill 997 to 995, bad 994 joins the tail, so the next message starts at 993: 7
    // clusters to 986, then 40 to 946.
    Record(1, 950, 947, 1);  // lands on 997 to 995; 994 is bad and stays in its range's tail
    Record(2, 947, 940, 2);
    Record(3, 940, 900, 3);  // overlaps its own destinations 986 to 947
    Commit();
    CompactAndCheck({{997, 993}, {993, 986}, {986, 946}});
}

TEST_F(NormalizeFs, LeavesAnEmptyOrAlignedRingAlone) {
    // An empty ring and one already at the top both give 0, whichever value the third argument
    // has, and no panel is shown.
    EXPECT_EQ(normalize_fs(device->LoadedVolume(), view, true), 0);
    Record(1, 997, 990, 1);
    Commit();
    EXPECT_EQ(normalize_fs(device->LoadedVolume(), view, true), 0);
    EXPECT_EQ(normalize_fs(device->LoadedVolume(), view, false), 0);
    EXPECT_TRUE(view.events.empty());
}

TEST_F(NormalizeFs, RefusesOverlappingMessagesWithoutMovingAnything) {
    Record(1, 950, 900, 1);
    Record(2, 900, 850, 2);
    Commit();
    // Entry 2 now starts inside entry 1's clusters; normalize_fs must give 0 and leave every
    // range, sound and view untouched.
    device->LoadedVolume().Records().SetEntryStart(2, 920);  // now claims clusters of entry 1
    const Sound first = GoodSound(1);
    EXPECT_EQ(normalize_fs(device->LoadedVolume(), view, true), 0);
    EXPECT_EQ(RangeOf(1), (Range{950, 900}));
    EXPECT_TRUE(GoodSound(1) == first);
    EXPECT_TRUE(view.events.empty());
}

// Fixture for Normalize_fs2, which closes gaps left by deleted messages.
class NormalizeFs2 : public MessageFlow {
protected:
    // Three joined messages from the top, then the middle one deleted as the delete command does.
    void RecordAndDeleteMiddle(std::pair<ClusterNo, ClusterNo> a, std::pair<ClusterNo, ClusterNo> x,
                               std::pair<ClusterNo, ClusterNo> b) {
        Record(1, a.first, a.second, 1);
        Record(2, x.first, x.second, 2);
        Record(3, b.first, b.second, 3);
        Commit();
        // The deletion runs first, then FreeSlotRepair supplies the free slot's range, which is
        // written back into the directory.
        MessageInfo info;
        info.index = 2;
        device->LoadedVolume().DeleteMessage(info);
        const std::optional<MessageRange> slot = FreeSlotRepair(device->LoadedVolume().Records());
        ASSERT_TRUE(slot.has_value());
        device->LoadedVolume().SetMessageRange(slot->index, slot->start, slot->end);
    }
};

// Deleting entry 2 leaves the old third message (900 to 850, 50 clusters) as entry 2 below a gap;
// it moves up to 950 to 900.
TEST_F(NormalizeFs2, MovesTheSecondMessageUpToTheFirst) {
    RecordAndDeleteMiddle({997, 950}, {950, 900}, {900, 850});
    const Sound a = GoodSound(1);
    const Sound b = GoodSound(2);
    const std::vector<std::uint8_t> exported = Export(2);
    // Normalize_fs2 gives 0 here even though it moved a message.
    EXPECT_EQ(Normalize_fs2(device->LoadedVolume(), view, true, true), 0);
    EXPECT_EQ(RangeOf(1), (Range{997, 950}));
    EXPECT_EQ(RangeOf(2), (Range{950, 900}));
    EXPECT_EQ(RangeOf(3), (Range{900, kNoCluster})) << "the free slot follows the last message";
    EXPECT_TRUE(GoodSound(1) == a);
    EXPECT_TRUE(GoodSound(2) == b);
    EXPECT_TRUE(Export(2) == exported);
    EXPECT_EQ(Check().size(), 0u) << Texts(Check());
    EXPECT_EQ(view.message.prefixes, (std::vector<std::string>{"Message # - 1"}));
    EXPECT_EQ(view.message.ranges, (std::vector<BarRange>{{0, 49}}));
    // One reset to 0, then the 50 positions 0 to 49 for 50 clusters, make 51.
    EXPECT_EQ(view.message.positions.size(), 51u);  // the reset to 0, then 0 to 49
    EXPECT_EQ(view.message.positions.back(), 49);
    EXPECT_EQ(view.total.positions, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(view.events, (std::vector<std::string>{"defrag panel", "refresh", "list panel"}));
    Detect();
    EXPECT_EQ(RangeOf(2), (Range{950, 900})) << "the directory on the flash joins again";
}

TEST_F(NormalizeFs2, SkipsBadDestinationsAndKeepsAllTheSoundInTheRange) {
    RecordAndDeleteMiddle({997, 950}, {950, 900}, {900, 850});
    for (FatTable* fat : {&device->LoadedVolume().ForwardFat(), &device->LoadedVolume().BackwardFat()})
        for (ClusterNo c : {949, 948}) fat->Set(c, fat->BadMark());
    device->LoadedVolume().update(nullptr, 0);
    const Sound b = GoodSound(2);
    EXPECT_EQ(Normalize_fs2(device->LoadedVolume(), view, true, true), 0);
    EXPECT_EQ(RangeOf(2), (Range{950, 898}));
    EXPECT_TRUE(GoodSound(2) == b);
    EXPECT_EQ(device->LoadedVolume().ForwardFat().Get(950), 947);
    EXPECT_EQ(Check().size(), 0u) << Texts(Check());
}

TEST_F(NormalizeFs2, BadClusterBelowTheMessageAboveStaysInItsRange) {
    RecordAndDeleteMiddle({997, 950}, {950, 900}, {900, 850});
    // Bad 950 stays in message 1's tail (997 to 949), so message 2 starts on the good 949 and its
    // 50 clusters end at 899.
    for (FatTable* fat : {&device->LoadedVolume().ForwardFat(), &device->LoadedVolume().BackwardFat()}) fat->Set(950, fat->BadMark());
    device->LoadedVolume().update(nullptr, 0);
    const Sound a = GoodSound(1);
    const Sound b = GoodSound(2);
    EXPECT_EQ(Normalize_fs2(device->LoadedVolume(), view, true, true), 0);
    EXPECT_EQ(RangeOf(1), (Range{997, 949}));
    EXPECT_EQ(RangeOf(2), (Range{949, 899})) << "no message starts on a bad cluster";
    EXPECT_TRUE(GoodSound(1) == a);
    EXPECT_TRUE(GoodSound(2) == b);
    EXPECT_EQ(Check().size(), 0u) << Texts(Check());
    Detect();
    EXPECT_EQ(RangeOf(2), (Range{949, 899}));
}

TEST_F(NormalizeFs2, HandsAWrappingMessageToNormalizeFs) {
    // The wrapping message holds 997 to 991; moving the plain one up first would overwrite it.
    RecordAndDeleteMiddle({610, 990}, {990, 900}, {900, 850});
    const Sound wrap = GoodSound(1);
    const Sound plain = GoodSound(2);
    EXPECT_EQ(Normalize_fs2(device->LoadedVolume(), view, true, true), 0);
    // The wrapping message's 17 clusters go to 997 to 980 first, then the 50 plain ones to 980 to
    // 930.
    EXPECT_EQ(RangeOf(1), (Range{997, 980}));
    EXPECT_EQ(RangeOf(2), (Range{980, 930}));
    EXPECT_TRUE(GoodSound(1) == wrap);
    EXPECT_TRUE(GoodSound(2) == plain);
    EXPECT_EQ(Check().size(), 0u) << Texts(Check());
}

TEST_F(NormalizeFs2, DoesNothingOutsideMessageMode) {
    RecordAndDeleteMiddle({997, 950}, {950, 900}, {900, 850});
    // With either flag false, nothing moves and no event is recorded.
    EXPECT_EQ(Normalize_fs2(device->LoadedVolume(), view, true, false), 0);
    EXPECT_EQ(Normalize_fs2(device->LoadedVolume(), view, false, true), 0);
    EXPECT_EQ(RangeOf(2), (Range{900, 850}));
    EXPECT_TRUE(view.events.empty());
}

}  // namespace
}  // namespace zunova
