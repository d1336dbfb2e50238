/*
 * Checks how message chains are rebuilt, freed and queried over two FAT tables, one linking
 * clusters forward and one backward, using record directories built with RecordImage. Most tests
 * start from the RingTables fixture. They load a directory whose header gives the ring's top and
 * song area end, call RebuildMessageChains, and then check both tables with ExpectChain and
 * ExpectSongAndSystemUntouched. FreeMessageChains, UnheldRingClusters and NewSongAreaEnd then run
 * on the tables that rebuild left. The ListSelection and FreeSlotRepair tests work on the
 * directory alone, with no tables.
 */
#include <gtest/gtest.h>

#include <vector>

#include "record_image.h"
#include "volume/message_chains.h"

namespace zunova {
namespace {

using testing::RecordImage;

constexpr std::uint32_t kEntries = 31;  // clusters 2 to 30; the ring's top is 30

// Lists the clusters from `from` down to `to`, both included; the int counter lets the loop end
// even when `to` is 0, since c can fall to -1.
std::vector<ClusterNo> Descending(ClusterNo from, ClusterNo to) {
    std::vector<ClusterNo> clusters;
    for (int c = from; c >= to; --c) clusters.push_back(static_cast<ClusterNo>(c));
    return clusters;
}

// Tables with a song in clusters 4 to 9, stale links inside the ring and a bad cluster 17.
class RingTables : public ::testing::Test {
protected:
    // Forward holds the song as 4 to 9, ending at 9, and LinkBackward gives backward the same
    // chain reversed. The 12 to 13 links and the end mark at 26 lie inside the ring that a header
    // of top 30 and song area end 10 covers, so a rebuild has to overwrite or clear them.
    void SetUp() override {
        for (FatTable* fat : {&forward, &backward}) fat->Reset(kEntries, 12, 4096);
        for (ClusterNo c = 4; c < 9; ++c) forward.Set(c, c + 1);
        forward.Set(9, forward.EndMark());
        LinkBackward(forward, backward, 4);
        forward.Set(12, 13);
        backward.Set(13, 12);
        forward.Set(26, forward.EndMark());
        // Both tables mark 17 bad, so a chain passing it has to step over it, and the mark has to
        // survive a rebuild.
        for (FatTable* fat : {&forward, &backward}) fat->Set(17, fat->BadMark());
    }

    // A chain counts only if both tables agree. Walking forward from first gives the list, walking
    // backward from its last cluster gives the same list reversed, and each walk reports complete.
    void ExpectChain(ClusterNo first, const std::vector<ClusterNo>& clusters) const {
        EXPECT_EQ(forward.Walk(first).clusters, clusters);
        EXPECT_TRUE(forward.Walk(first).complete);
        std::vector<ClusterNo> reversed(clusters.rbegin(), clusters.rend());
        EXPECT_EQ(backward.Walk(clusters.back()).clusters, reversed);
        EXPECT_TRUE(backward.Walk(clusters.back()).complete);
    }

    // SetUp never sets entries 0 to 3, so these values are whatever Reset left. A rebuild or a
    // free has to leave them, the song chain with its backward links, and the bad mark at 17 as
    // they were.
    void ExpectSongAndSystemUntouched() const {
        EXPECT_EQ(forward.Walk(4).clusters, (std::vector<ClusterNo>{4, 5, 6, 7, 8, 9}));
        EXPECT_EQ(backward.Get(4), 0xFFF);
        EXPECT_EQ(backward.Get(9), 8);
        for (const FatTable* fat : {&forward, &backward}) {
            EXPECT_EQ(fat->Get(0), 0x001);
            EXPECT_EQ(fat->Get(1), 0x002);
            EXPECT_EQ(fat->Get(2), 0xFFF);
            EXPECT_EQ(fat->Get(3), 0xFFF);
            EXPECT_TRUE(fat->IsBad(17));
        }
    }

    FatTable forward;
    FatTable backward;
};

// With top 30 and song area end 10 the ring is 30 down to 11. Message 1 covers 30 to 25 and
// message 2 covers 24 to 15, each stopping before its end cluster. So 26's stale end mark becomes
// a link, and 10 to 14, which no message holds, are cleared in both tables.
TEST_F(RingTables, RebuildClearsTheRingAndLinksEachMessage) {
    RecordImage image;
    image.Header(30, 10).Message(1, 30, 24).Message(2, 24, 14);
    const RecordDirectory records = image.Load();
    RebuildMessageChains(records, forward, backward);
    ExpectChain(30, Descending(30, 25));
    ExpectChain(24, {24, 23, 22, 21, 20, 19, 18, 16, 15});  // bad 17 stepped over
    for (ClusterNo c : {10, 11, 12, 13, 14}) {
        EXPECT_EQ(forward.Get(c), 0) << c;
        EXPECT_EQ(backward.Get(c), 0) << c;
    }
    ExpectSongAndSystemUntouched();
}

// Message 13 to 27 runs down to 11, the cluster above song area end, then continues from the top
// at 30 and stops before 27, whose entry stays zero.
TEST_F(RingTables, RebuildFollowsAMessageRoundTheRing) {
    RecordImage image;
    image.Header(30, 10).Message(1, 13, 27);
    RebuildMessageChains(image.Load(), forward, backward);
    ExpectChain(13, {13, 12, 11, 30, 29, 28});
    EXPECT_EQ(forward.Get(27), 0);
    ExpectSongAndSystemUntouched();
}

// An end of 10, equal to song area end, lets message 2 run all the way to 11 instead of wrapping
// to the top.
TEST_F(RingTables, RebuildEndsAMessageThatEndsAtSongAreaEnd) {
    RecordImage image;
    image.Header(30, 10).Message(1, 30, 20).Message(2, 20, 10);
    RebuildMessageChains(image.Load(), forward, backward);
    ExpectChain(30, Descending(30, 21));
    ExpectChain(20, {20, 19, 18, 16, 15, 14, 13, 12, 11});
    ExpectSongAndSystemUntouched();
}

// Top 500 lies past the 31-entry tables, so message 1 keeps only clusters 30 and 29 and nothing is
// written beyond the tables.
TEST_F(RingTables, RebuildOfARingBeyondTheTableStaysInsideIt) {
    RecordImage image;
    image.Header(500, 10).Message(1, 500, 28).Message(2, 28, 20);
    RebuildMessageChains(image.Load(), forward, backward);
    ExpectChain(30, {30, 29});
    ExpectChain(28, Descending(28, 21));
    ExpectSongAndSystemUntouched();
}

// Song area end 0 puts the ring over clusters 0 to 3 and the song, so the rebuild writes nothing:
// 26 keeps its stale mark and 30 stays unlinked.
TEST_F(RingTables, RebuildLeavesARingReachingTheSystemClustersAlone) {
    RecordImage image;
    image.Header(30, 0).Message(1, 30, 1);
    RebuildMessageChains(image.Load(), forward, backward);
    EXPECT_EQ(forward.Get(26), 0xFFF);  // stale, but not inside a ring that can be trusted
    EXPECT_EQ(forward.Get(30), 0);
    ExpectSongAndSystemUntouched();
}

TEST_F(RingTables, RebuildWithoutARecordHeaderLinksNothing) {
    RecordImage image;
    // Numbers of a ring over the song's clusters, but not a header the player writes.
    image.Entry(0, 0x55, 30, 3).Message(1, 9, 3);
    // The entry's valid byte is not kRecordHeader, so the directory has no header and the rebuild
    // leaves even the stale mark at 26.
    RebuildMessageChains(image.Load(), forward, backward);
    ExpectSongAndSystemUntouched();
    EXPECT_EQ(forward.Get(26), 0xFFF);
}

TEST_F(RingTables, DeletingAMessageFreesBothChainsAndListsItsClusters) {
    RecordImage image;
    image.Header(30, 10).Message(1, 30, 24).Message(2, 24, 14);
    const RecordDirectory records = image.Load();
    RebuildMessageChains(records, forward, backward);
    // The call returns message 2's clusters from 24 down to 15 in walk order and zeroes the good
    // ones in both tables, while message 1's chain stays linked.
    const std::vector<ClusterNo> freed = FreeMessageChains(records, 2, forward, backward);
    EXPECT_EQ(freed, Descending(24, 15));  // the bad cluster is erased too
    for (ClusterNo c : freed) {
        if (c == 17) continue;
        EXPECT_EQ(forward.Get(c), 0) << c;
        EXPECT_EQ(backward.Get(c), 0) << c;
    }
    ExpectChain(30, Descending(30, 25));
    ExpectSongAndSystemUntouched();
}

TEST_F(RingTables, ADamagedEntryPointingAtASongFreesNothing) {
    RecordImage image;
    image.Header(30, 10).Message(1, 30, 24).Message(2, 24, 14);
    RecordDirectory records = image.Load();
    RebuildMessageChains(records, forward, backward);
    records.SetEntryStart(2, 5);  // inside the song below the ring
    // A start of 5 lies in the song, outside the ring 30 to 11, so the entry is refused: nothing
    // is returned and message 2's chain stays.
    EXPECT_TRUE(FreeMessageChains(records, 2, forward, backward).empty());
    ExpectSongAndSystemUntouched();
    ExpectChain(24, {24, 23, 22, 21, 20, 19, 18, 16, 15});
}

TEST_F(RingTables, AMessageStartingOnABadClusterGetsItsBackwardLinksToo) {
    RecordImage image;
    image.Header(30, 10).Message(1, 30, 17).Message(2, 17, 12);
    RebuildMessageChains(image.Load(), forward, backward);
    // Message 2 starts on the bad 17, so its forward links begin at 16 and run to 13, the cluster
    // before its end 12.
    EXPECT_EQ(forward.Walk(16).clusters, (std::vector<ClusterNo>{16, 15, 14, 13}));
    // The chain is the bad start cluster and the good ones after it, backwards as well.
    EXPECT_EQ(backward.Get(16), 17);
    EXPECT_EQ(backward.Walk(13).clusters, (std::vector<ClusterNo>{13, 14, 15, 16, 17}));
    // Message 1 stops before 17 and so covers 30 down to 18.
    ExpectChain(30, Descending(30, 18));
    ExpectSongAndSystemUntouched();
}

TEST_F(RingTables, UnheldClustersAreTheFreeRingClustersNoMessageCovers) {
    RecordImage image;
    image.Header(30, 10).Message(1, 30, 24).Message(2, 24, 18);
    const RecordDirectory records = image.Load();
    RebuildMessageChains(records, forward, backward);
    // A song cluster, the skip frame, a message's, the bad one, one beyond the table and one
    // below the ring stay; the free ring clusters come back sorted, each once.
    const std::vector<ClusterNo> candidates{12, 5, 3, 27, 17, 11, 12, 40, 9, 18, 16, 10};
    // Message 2 ends at 18, which it does not cover, so 18 counts as free, and the duplicate 12
    // appears only once.
    EXPECT_EQ(UnheldRingClusters(records, forward, candidates), (std::vector<ClusterNo>{11, 12, 16, 18}));
    // Without a header nothing is the ring's to give away.
    EXPECT_TRUE(UnheldRingClusters(RecordDirectory{}, forward, candidates).empty());
}

TEST(RecordLoad, ForgottenMessagesAreRemovedAndTheirRangesKept) {
    RecordImage image;
    image.Header(30, 10).Message(1, 30, 24).Message(2, 24, 20).Message(3, 20, 14);
    // This overwrites entry 2 as deleted after Message set it, leaving message 3 to start where
    // the forgotten range 24 to 20 ends. The load removes the entry but keeps that range.
    image.Entry(2, kMessageDeleted, 24, 20);
    const RecordDirectory records = image.Load();
    EXPECT_EQ(records.ForgottenRanges(), (std::vector<std::pair<ClusterNo, ClusterNo>>{{24, 20}}));
    // RangeClusters walks like a message: the end is excluded, it wraps from song area end up to
    // the top, and it is empty when the start lies outside the ring, as 5 does below song area end
    // 10.
    EXPECT_EQ(RangeClusters(records, 24, 20, kEntries), Descending(24, 21));
    EXPECT_EQ(RangeClusters(records, 12, 28, kEntries), (std::vector<ClusterNo>{12, 11, 30, 29})) << "round the ring";
    EXPECT_TRUE(RangeClusters(records, 5, 3, kEntries).empty()) << "outside the ring";
}

TEST_F(RingTables, NewSongAreaEndIsOneAboveTheHighestUsedClusterBelowTheLimit) {
    RecordImage image;
    image.Header(30, 10).Message(1, 30, 24);
    const RecordDirectory records = image.Load();
    RebuildMessageChains(records, forward, backward);
    // The limit is message 1's end at 24. Below it the highest used cluster is song cluster 9, so
    // the result is 10.
    EXPECT_EQ(NewSongAreaEnd(records, forward), 10);
    forward.Set(20, forward.EndMark());
    forward.Set(23, forward.BadMark());
    // The end mark at 20 raises the result to 21, while the bad mark at 23, like the one at 17,
    // does not count as use.
    EXPECT_EQ(NewSongAreaEnd(records, forward), 21);
    forward.Set(24, forward.EndMark());  // the limit itself is not below it
    EXPECT_EQ(NewSongAreaEnd(records, forward), 21);
}

class ListSelection : public ::testing::Test {
protected:
    void SetUp() override {
        RecordImage image;
        image.Header(997, 600).Message(1, 997, 950).Message(2, 950, 900).Message(3, 900, 850).Message(4, 850, 800);
        records = image.Load();
    }
    RecordDirectory records;
};

TEST_F(ListSelection, PositionsCountTheMessagesLeftAfterEachDeletion) {
    // Items at list positions 1 and 3: the second and the fourth message.
    const int second = MessageIndexAtListPosition(records, 1, 0);
    ASSERT_EQ(second, 2);
    EXPECT_EQ(records.Entry(second).StartCluster(), 950);
    records.RemoveEntry(second);
    const int fourth = MessageIndexAtListPosition(records, 3, 1);
    ASSERT_EQ(fourth, 3);
    EXPECT_EQ(records.Entry(fourth).StartCluster(), 850);
    EXPECT_EQ(MessageIndexAtListPosition(records, 3, 0), -1);
    EXPECT_EQ(MessageIndexAtListPosition(records, 0, 1), -1);
}

TEST_F(ListSelection, FreeSlotRepairJoinsTheSlotToTheLastMessage) {
    records.RemoveEntry(4);
    // With message 4 removed, the last message is 3, which ends at 850, so the slot after it is
    // entry 4 starting at 850.
    EXPECT_EQ(FreeSlotRepair(records), (MessageRange{4, 850, kNoCluster}));
    // Removing from 3 down to 1 keeps each index on the message it names, since a removal shifts
    // only later entries down. With no messages left, the slot is entry 1 at the top, 997.
    for (int i = 3; i >= 1; --i) records.RemoveEntry(i);
    EXPECT_EQ(FreeSlotRepair(records), (MessageRange{1, 997, kNoCluster}));
}

TEST(FreeSlotRepair, NothingWithoutAFreeEntryOrAHeader) {
    RecordImage full;
    full.Header(997, 4);
    for (int i = 1; i < kRecordEntryCount; ++i)
        full.Message(i, static_cast<ClusterNo>(1000 - 5 * i), static_cast<ClusterNo>(995 - 5 * i));
    // Every entry after the header holds a message that starts where the one before ends (i = 1
    // runs 995 to 990, i = 2 runs 990 to 985), so no entry is free. A default directory has no
    // header at all.
    EXPECT_EQ(FreeSlotRepair(full.Load()), std::nullopt);
    EXPECT_EQ(FreeSlotRepair(RecordDirectory{}), std::nullopt);
}

}  // namespace
}  // namespace zunova
