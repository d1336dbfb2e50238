/*
 * Checks RecordDirectory: how InitRecords lays out a new header and its first free slot, and how
 * LoadRecords cleans a stored image and judges it valid. The cleaning drops deleted entries, moves
 * the song area end and places the free slot after the last message. Images come from RecordImage,
 * and walks go through GetMessageInfo and then repeated NextMessageCluster calls until kNoCluster.
 * The gap tests pass LoadRecords a function that reports how each cluster is used, and compare the
 * result with LoadUnchecked plus GapsAreFree, which read the same bytes without repair.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "record_image.h"
#include "volume/record_directory.h"

namespace zunova {
namespace {

using testing::RecordImage;

// GetMessageInfo sets the first cluster and NextMessageCluster each one after it until kNoCluster.
// The 70000 cap turns a walk that never reaches kNoCluster into a failing list instead of an
// endless loop.
std::vector<ClusterNo> WalkOf(const RecordDirectory& records, int index) {
    MessageInfo info;
    info.index = static_cast<std::uint8_t>(index);
    info.cluster_size = 16384;
    records.GetMessageInfo(info);
    std::vector<ClusterNo> clusters;
    for (; info.cluster != kNoCluster && clusters.size() < 70000; records.NextMessageCluster(info))
        clusters.push_back(info.cluster);
    return clusters;
}

std::vector<ClusterNo> Descending(ClusterNo from, ClusterNo to) {
    std::vector<ClusterNo> clusters;
    for (int c = from; c >= to; --c) clusters.push_back(static_cast<ClusterNo>(c));
    return clusters;
}

// Takes a by value so it can append to that copy and return it.
std::vector<ClusterNo> Join(std::vector<ClusterNo> a, const std::vector<ClusterNo>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(InitRecords, WritesTheHeaderAndTheFirstFreeSlot) {
    RecordDirectory records;
    records.InitRecords(1, 16384, 997);
    const RecordEntry& header = records.Entry(0);
    EXPECT_EQ(header.UnitCode(), 0x63);
    EXPECT_EQ(header.Valid(), 0xAA);
    EXPECT_EQ(header.Mark(), 0x55);
    EXPECT_EQ(header.ClusterTime(), 0x0455);
    EXPECT_EQ(header.EndCluster(), 4);
    EXPECT_EQ(header.StartCluster(), 997);
    // Bytes 28 to 31 of the header hold 0x17, the quality, 0x05 and the quality again, the same
    // layout RecordImage::Header writes.
    EXPECT_EQ(std::vector<std::uint8_t>(header.Bytes().begin() + 28, header.Bytes().end()),
              (std::vector<std::uint8_t>{0x17, 0x01, 0x05, 0x01}));
    EXPECT_EQ(header.TotalTime(), 0xFFFFFFFFu);
    // Entry 1 is the free slot: its valid byte and end are erased, and its start is the top, 997.
    const RecordEntry& slot = records.Entry(1);
    EXPECT_EQ(slot.Valid(), 0xFF);
    EXPECT_EQ(slot.UnitCode(), 0x63);
    EXPECT_EQ(slot.Mark(), 0x55);
    EXPECT_EQ(slot.StartCluster(), 997);
    EXPECT_EQ(slot.EndCluster(), 0xFFFF);
    EXPECT_TRUE(records.IsRecordValid());
    EXPECT_EQ(records.SongAreaLimit(), 997);
    for (int i = 2; i < kRecordEntryCount; ++i)
        for (std::uint8_t b : records.Entry(i).Bytes()) ASSERT_EQ(b, 0xFF);
}

struct QualityRow {
    std::uint8_t quality;
    std::uint32_t clusterBytes;
    std::uint8_t unitCode;
};

class RecordingQuality : public ::testing::TestWithParam<QualityRow> {};

TEST_P(RecordingQuality, GivesTheUnitCode) {
    RecordDirectory records;
    records.InitRecords(GetParam().quality, GetParam().clusterBytes, 500);
    EXPECT_EQ(records.Entry(0).UnitCode(), GetParam().unitCode);
    EXPECT_EQ(records.Entry(0).HeaderByte(RecordEntry::kSoundModeOffset), GetParam().quality);
}

// Each row equals UnitCode of quality plus cluster class, so quality 1 gives the code one cluster
// class higher. The 32768 and 2048 rows fall to class 0, as ClusterClass does.
INSTANTIATE_TEST_SUITE_P(Table, RecordingQuality,
                         ::testing::Values(QualityRow{0, 4096, 0xF0}, QualityRow{0, 8192, 0x01},
                                           QualityRow{0, 16384, 0x22}, QualityRow{1, 4096, 0x01},
                                           QualityRow{1, 8192, 0x22}, QualityRow{1, 16384, 0x63},
                                           QualityRow{0, 32768, 0xF0}, QualityRow{1, 2048, 0x01}));

// A default directory stores as all 0xFF over exactly kRecordDirectoryBytes and leaves the four
// 0xCC bytes past it untouched, and both calls refuse the 3071-byte span with -1.
TEST(RecordDirectory, FreshIsAllErasedAndNotValid) {
    RecordDirectory records;
    std::vector<std::uint8_t> image(kRecordDirectoryBytes + 4, 0xCC);
    ASSERT_EQ(records.StoreRecords(image), 0);
    for (std::size_t i = 0; i < kRecordDirectoryBytes; ++i) ASSERT_EQ(image[i], 0xFF) << i;
    EXPECT_EQ(image[kRecordDirectoryBytes], 0xCC);
    EXPECT_FALSE(records.IsRecordValid());
    EXPECT_EQ(records.ErrorLevel(), 0);
    EXPECT_EQ(records.StoreRecords(std::span(image).first(3071)), -1);
    EXPECT_EQ(records.LoadRecords(std::span(image).first(3071)), -1);
}

TEST(LoadRecords, DropsDeletedMessagesAndChecksTheJoin) {
    RecordImage image;
    // Entry 2 is deleted, so message 3 moves down to index 2 and still joins message 1 at 950; the
    // free slot then lands at index 3, starting at 900.
    image.Header(997, 600).Message(1, 997, 950).Entry(2, kMessageDeleted, 950, 940).Message(3, 950, 900);
    const RecordDirectory records = image.Load();
    EXPECT_EQ(records.Entry(1).Valid(), 0xFA);
    EXPECT_EQ(records.Entry(2).Valid(), 0xFA);
    EXPECT_EQ(records.Entry(2).StartCluster(), 950);
    EXPECT_EQ(records.ErrorLevel(), 0);
    EXPECT_TRUE(records.IsRecordValid());
    // The free slot after the last message starts where it ends.
    EXPECT_EQ(records.Entry(3).Valid(), 0xFF);
    EXPECT_EQ(records.Entry(3).StartCluster(), 900);
}

TEST(LoadRecords, MessagesThatDoNotJoinMakeTheDirectoryInvalid) {
    RecordImage image;
    // Message 2 starts at 949 although message 1 ended at 950, leaving 950 in a gap that
    // LoadRecords, with no cluster-use function, takes as damage.
    image.Header(997, 600).Message(1, 997, 950).Message(2, 949, 900).Message(3, 900, 850);
    const RecordDirectory records = image.Load();
    EXPECT_EQ(records.ErrorLevel(), 1);
    EXPECT_FALSE(records.IsRecordValid());
    EXPECT_EQ(records.Entry(2).StartCluster(), 950);  // overwritten by the free-slot step
}

TEST(LoadRecords, ALaterHeaderMovesTheRingsLowerEnd) {
    RecordImage image;
    // The header at entry 3 changes song area end to 700 and is removed, so message 4 moves to
    // index 3 and the free slot to index 4.
    image.Header(997, 600).Message(1, 997, 950).Message(2, 950, 900).Entry(3, kRecordHeader, 0, 700).Message(4, 900, 880);
    const RecordDirectory records = image.Load();
    EXPECT_EQ(records.SongAreaEnd(), 700);
    EXPECT_EQ(records.Entry(3).StartCluster(), 900);
    EXPECT_EQ(records.Entry(3).EndCluster(), 880);
    EXPECT_EQ(records.Entry(4).Valid(), 0xFF);
    EXPECT_EQ(records.ErrorLevel(), 0);
}

TEST(LoadRecords, EmptyDirectoryGetsItsFirstSlotAtTheTop) {
    RecordImage image;
    // No message precedes the free slot, so its junk start 0x1234 is replaced by the top, 997.
    image.Header(997, 4).Entry(1, kRecordFree, 0x1234, 0xFFFF);
    const RecordDirectory records = image.Load();
    EXPECT_EQ(records.Entry(1).StartCluster(), 997);
    EXPECT_TRUE(records.IsRecordValid());
}

TEST(LoadRecords, AFullTableWritesNoFreeSlot) {
    RecordImage image;
    image.Header(997, 4);
    // Every entry after the header is a message that starts where the one before ends, so no slot
    // is placed and entry 95 keeps 525 to 520.
    for (int i = 1; i < kRecordEntryCount; ++i)
        image.Message(i, static_cast<ClusterNo>(1000 - 5 * i), static_cast<ClusterNo>(995 - 5 * i));
    const RecordDirectory records = image.Load();
    EXPECT_EQ(records.ErrorLevel(), 0);
    EXPECT_EQ(records.Entry(95).StartCluster(), 1000 - 5 * 95);
    EXPECT_EQ(records.Entry(95).EndCluster(), 995 - 5 * 95);
}

TEST(LoadRecords, AnImageOfDeletedEntriesEnds) {
    RecordImage image;
    // Even the header is deleted. The load still has to finish, and it leaves every entry erased
    // and the directory invalid.
    for (int i = 0; i < kRecordEntryCount; ++i) image.Entry(i, kMessageDeleted, 10, 5);
    const RecordDirectory records = image.Load();
    EXPECT_FALSE(records.IsRecordValid());
    for (int i = 0; i < kRecordEntryCount; ++i) EXPECT_EQ(records.Entry(i).Valid(), 0xFF);
}

TEST(RemoveEntry, ShiftsDownAndErasesTheLastEntry) {
    RecordImage image;
    image.Header(997, 4).Message(1, 997, 990);
    image.Entry(95, kMessageValid, 20, 10);
    RecordDirectory records;
    records.LoadRecords(image.Bytes());
    // Removing the last entry erases it without touching earlier ones; removing entry 0 then
    // shifts message 1 into the header's place.
    records.RemoveEntry(95);
    for (std::uint8_t b : records.Entry(95).Bytes()) EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(records.Entry(1).StartCluster(), 997);
    records.RemoveEntry(0);
    EXPECT_EQ(records.Entry(0).Valid(), 0xFA);
    EXPECT_EQ(records.Entry(0).EndCluster(), 990);
}

struct WalkRow {
    const char* name;
    ClusterNo top, songAreaEnd, start, end;
    std::vector<ClusterNo> clusters;
};

class MessageWalk : public ::testing::TestWithParam<WalkRow> {};

TEST_P(MessageWalk, VisitsEachClusterOfTheMessageOnce) {
    const WalkRow& row = GetParam();
    RecordImage image;
    image.Header(row.top, row.songAreaEnd).Message(1, row.start, row.end);
    const RecordDirectory records = image.Load();
    EXPECT_EQ(WalkOf(records, 1), row.clusters);
    // The walk, MessageClusterCount and a total of count times 4096 have to agree.
    EXPECT_EQ(MessageClusterCount(row.start, row.end, row.top, row.songAreaEnd), row.clusters.size());
    MessageInfo info;
    info.index = 1;
    info.cluster_size = 4096;
    ASSERT_EQ(records.GetMessageInfo(info), 0);
    EXPECT_EQ(info.total, row.clusters.size() * 4096);
}

// A message ends before its end cluster and wraps from song area end up to the top. A start equal
// to its end covers the whole ring, 15 to 11 and then 20 to 16, while an end equal to the top
// stops at the wrap. A start or end outside the ring, a ring reaching cluster 1, an empty ring and
// an erased header all walk nothing.
INSTANTIATE_TEST_SUITE_P(
    Rings, MessageWalk,
    ::testing::Values(
        WalkRow{"plain", 997, 600, 900, 880, Descending(900, 881)},
        WalkRow{"wraps", 997, 600, 610, 990, Join(Descending(610, 601), Descending(997, 991))},
        WalkRow{"fillsTheRing", 20, 10, 15, 15, Join(Descending(15, 11), Descending(20, 16))},
        WalkRow{"endsAtSongAreaEnd", 997, 600, 605, 600, Descending(605, 601)},
        WalkRow{"fromTheTopToSongAreaEnd", 30, 10, 30, 10, Descending(30, 11)},
        WalkRow{"endsAtTheTop", 30, 10, 15, 30, Descending(15, 11)},
        WalkRow{"startAboveTheRing", 30, 10, 40, 20, {}},
        WalkRow{"startAtSongAreaEnd", 30, 10, 10, 5, {}},
        WalkRow{"endBelowTheRing", 30, 10, 20, 5, {}},
        WalkRow{"endAboveTheRing", 30, 10, 20, 31, {}},
        WalkRow{"ringOverTheSystemClusters", 30, 1, 5, 1, {}},
        WalkRow{"emptyRing", 30, 30, 30, 30, {}},
        WalkRow{"erasedHeader", 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageWalk, AWrappingMessageAlsoReportsItsCount) {
    // 610 down to 601 is 10 clusters and 997 down to 991 is 7, giving 17; 700 to 700 is the whole
    // ring, 997 - 600 = 397.
    EXPECT_EQ(MessageClusterCount(610, 990, 997, 600), 17u);
    EXPECT_EQ(MessageClusterCount(900, 880, 997, 600), 20u);
    EXPECT_EQ(MessageClusterCount(700, 700, 997, 600), 397u);
}

struct BufferRow {
    std::uint8_t soundMode;
    std::uint32_t clusterBytes;
    std::uint32_t bufLength;
};

class DecodedClusterBytes : public ::testing::TestWithParam<BufferRow> {};

TEST_P(DecodedClusterBytes, DependOnTheSoundMode) {
    RecordImage image;
    image.Header(997, 600, GetParam().soundMode).Message(1, 900, 880);
    const RecordDirectory records = image.Load();
    MessageInfo info;
    info.index = 1;
    info.cluster_size = GetParam().clusterBytes;
    ASSERT_EQ(records.GetMessageInfo(info), 0);
    // Sound mode 0 gives the cluster size; mode 1 gives 1023 bytes for every 512, so 4096 becomes
    // 8 * 1023 = 8184.
    EXPECT_EQ(info.buf_length, GetParam().bufLength);
    EXPECT_EQ(info.sampleRate, 9000);
    EXPECT_EQ(info.soundMode, GetParam().soundMode);
    EXPECT_EQ(info.headerBytes, (std::array<std::uint8_t, 3>{0x17, GetParam().soundMode, 0x05}));
    EXPECT_EQ(info.valid, 0xFA);
    EXPECT_EQ(info.cluster, 900);
}

INSTANTIATE_TEST_SUITE_P(Modes, DecodedClusterBytes,
                         ::testing::Values(BufferRow{0, 4096, 4096}, BufferRow{0, 16384, 16384},
                                           BufferRow{1, 4096, 8184}, BufferRow{1, 8192, 16368},
                                           BufferRow{1, 16384, 32736}));

TEST(GetMessageInfo, OnlyValidMessagesHaveATotalAndIndexesStayInTheTable) {
    RecordImage image;
    image.Header(997, 600).Message(1, 900, 880);
    const RecordDirectory records = image.Load();
    MessageInfo info;
    info.index = 2;  // the free slot
    info.cluster_size = 16384;
    ASSERT_EQ(records.GetMessageInfo(info), 0);
    EXPECT_EQ(info.total, 0u);
    info.index = 96;
    EXPECT_EQ(records.GetMessageInfo(info), -1);
}

TEST(SongAreaLimit, FollowsTheLowestMessage) {
    RecordImage plain;
    plain.Header(997, 600).Message(1, 997, 950).Message(2, 950, 900);
    // The limit is the end of the lowest message, here 900. The wrapping message 620 to 980 passes
    // song area end, so its limit is 600, and with no messages the limit is the top, 997.
    EXPECT_EQ(plain.Load().SongAreaLimit(), 900);

    RecordImage wrapping;
    wrapping.Header(997, 600).Message(1, 620, 980).Message(2, 980, 970);
    EXPECT_EQ(wrapping.Load().SongAreaLimit(), 600);

    RecordImage empty;
    empty.Header(997, 600);
    EXPECT_EQ(empty.Load().SongAreaLimit(), 997);

    // A gap the player left runs round the ring's lower end: the earlier message lies lowest.
    RecordImage gapRoundTheEnd;
    gapRoundTheEnd.Header(997, 600).Message(1, 700, 650).Message(2, 990, 950);
    RecordDirectory withGap;
    // Every cluster is reported free, so the gap from 650 round to 991 is accepted, and the
    // earlier message's end, 650, becomes the limit.
    withGap.LoadRecords(gapRoundTheEnd.Bytes(), [](ClusterNo) { return ClusterUse::Free; });
    ASSERT_TRUE(withGap.IsRecordValid());
    EXPECT_EQ(withGap.SongAreaLimit(), 650);
}

struct GapRow {
    const char* name;
    std::function<void(RecordImage&)> entries;  // besides the header: ring 997 down to 601
    std::map<ClusterNo, ClusterUse> uses;       // every other cluster is free
    // Whether both LoadRecords and GapsAreFree should find the directory valid.
    bool valid;
};

// gtest prints a parameter through any PrintTo it finds, so failures name the row instead of
// dumping the std::function's bytes.
void PrintTo(const GapRow& row, std::ostream* os) { *os << row.name; }

class LoadRecordsWithGaps : public ::testing::TestWithParam<GapRow> {};

// The player forgets messages of its own accord, and a compaction writes the directory after
// each message: messages apart only by clusters that hold nothing are a valid directory.
TEST_P(LoadRecordsWithGaps, TakesFreeGapsAsValidAndAnythingElseAsDamage) {
    const GapRow& row = GetParam();
    RecordImage image;
    image.Header(997, 600);
    row.entries(image);
    const ClusterUseOf use = [&row](ClusterNo c) {
        const auto found = row.uses.find(c);
        return found == row.uses.end() ? ClusterUse::Free : found->second;
    };
    RecordDirectory records;
    // LoadRecords returns 0 even for a directory it finds invalid; validity shows only in
    // IsRecordValid and ErrorLevel.
    ASSERT_EQ(records.LoadRecords(image.Bytes(), use), 0);
    EXPECT_EQ(records.IsRecordValid(), row.valid);
    // The entries as the player left them, before a load that refuses them moves one.
    RecordDirectory unchecked;
    unchecked.LoadUnchecked(image.Bytes());
    EXPECT_EQ(unchecked.GapsAreFree(use), row.valid);
    if (!row.valid) {
        EXPECT_EQ(records.ErrorLevel(), 1);
        return;
    }
    // The entries stay as the player wrote them; only the free slot follows the last message.
    int last = 0;
    // last follows the highest index still marked valid, starting from the header's 0, so the slot
    // check below reads the entry after the final message.
    for (int i = 1; records.Entry(i).Valid() == kMessageValid; last = i++) {
        EXPECT_EQ(records.Entry(i).StartCluster(), unchecked.Entry(i).StartCluster()) << i;
        EXPECT_EQ(records.Entry(i).EndCluster(), unchecked.Entry(i).EndCluster()) << i;
    }
    EXPECT_EQ(records.Entry(last + 1).StartCluster(), records.Entry(last).EndCluster());
}

// A gap passes when its clusters are free, or when they are linked but inside a range some deleted
// entry left, as 950 to 941 are in forgottenMessageStillLinked. A linked cluster outside every
// forgotten range fails, and so does a claimed one even inside a range. Overlapping or repeated
// starts and starts outside 997 to 601 also fail.
INSTANTIATE_TEST_SUITE_P(
    Rings, LoadRecordsWithGaps,
    ::testing::Values(
        GapRow{"freeGap", [](RecordImage& r) { r.Message(1, 997, 950).Message(2, 940, 900); }, {}, true},
        GapRow{"twoGaps", [](RecordImage& r) { r.Message(1, 997, 980).Message(2, 970, 960).Message(3, 950, 940); },
               {}, true},
        GapRow{"forgottenMessageStillLinked",
               [](RecordImage& r) { r.Message(1, 997, 950).Entry(2, kMessageDeleted, 950, 940).Message(3, 940, 900); },
               {{950, ClusterUse::Linked}, {945, ClusterUse::Linked}, {941, ClusterUse::Linked}}, true},
        GapRow{"gapRoundTheRingsLowerEnd", [](RecordImage& r) { r.Message(1, 700, 650).Message(2, 990, 950); }, {},
               true},
        GapRow{"endAtTheLowerEndThenTheTop", [](RecordImage& r) { r.Message(1, 700, 600).Message(2, 997, 990); }, {},
               true},
        GapRow{"linkedChainNobodyForgot", [](RecordImage& r) { r.Message(1, 997, 950).Message(2, 940, 900); },
               {{945, ClusterUse::Linked}}, false},
        GapRow{"forgottenRangeElsewhere",
               [](RecordImage& r) { r.Message(1, 997, 950).Message(2, 940, 900).Entry(3, kMessageDeleted, 900, 880); },
               {{945, ClusterUse::Linked}}, false},
        GapRow{"songInTheGap", [](RecordImage& r) { r.Message(1, 997, 950).Message(2, 940, 900); },
               {{941, ClusterUse::Claimed}}, false},
        GapRow{"forgottenRangeOverASong",
               [](RecordImage& r) { r.Message(1, 997, 950).Entry(2, kMessageDeleted, 950, 940).Message(3, 940, 900); },
               {{945, ClusterUse::Claimed}}, false},
        GapRow{"startsInsideTheMessageBefore", [](RecordImage& r) { r.Message(1, 997, 950).Message(2, 960, 900); },
               {}, false},
        GapRow{"sameStartAsTheMessageBefore", [](RecordImage& r) { r.Message(1, 997, 900).Message(2, 997, 950); },
               {}, false},
        GapRow{"overlapsAMessageAfterTheGap",
               [](RecordImage& r) { r.Message(1, 997, 950).Message(2, 940, 900).Message(3, 905, 880); }, {}, false},
        GapRow{"beyondTheRing", [](RecordImage& r) { r.Message(1, 997, 950).Message(2, 1200, 1100); }, {}, false},
        GapRow{"belowTheRing", [](RecordImage& r) { r.Message(1, 997, 950).Message(2, 590, 580); }, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadRecordsWithGaps, WithoutTheTablesEveryGapIsDamage) {
    RecordImage image;
    image.Header(997, 600).Message(1, 997, 950).Message(2, 940, 900);
    // RecordImage::Load passes no cluster-use function, so nothing can show clusters 950 to 941 to
    // be free.
    EXPECT_EQ(image.Load().ErrorLevel(), 1);
}

}  // namespace
}  // namespace zunova
