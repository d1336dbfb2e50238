// Deleting and reordering songs on the emulated player, and the play list that follows.
#include "song_fixture.h"

#include <gmock/gmock.h>

namespace zunova::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Each;

class DeleteMoveTest : public SongDeviceTest {
protected:
    void SetUp() override { Open(kChip1MiB); }

    // Drops one MP3 per name: file i is 3000 + 4096 * i bytes of a pattern seeded with i + 1, so
    // the songs differ in both size and content. The paths stay in files for byte comparisons.
    void DropSongs(const std::vector<std::string>& names) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < names.size(); ++i)
            paths.push_back(Mp3File(names[i], 3000 + 4096 * i, static_cast<std::uint8_t>(i + 1)));
        ASSERT_EQ(Drop(paths).added, static_cast<int>(names.size()));
        files = paths;
    }
    // Display names in the order of the flash directory.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const SongEntry& song : FlashSongs()) names.push_back(Library().DisplayName(song));
        return names;
    }
    std::vector<std::string> files;
};

TEST_F(DeleteMoveTest, DeletingRowsOneAndThreeOfFive) {
    DropSongs({"A.mp3", "a long name for song B.mp3", "C.mp3", "a long name for song D.mp3", "E.mp3"});
    // Both long names share one cluster, so the test can check that it is released only after both
    // have left it.
    const ClusterNo names = FlashSongs().at(1).LongName().cluster;
    ASSERT_EQ(FlashSongs().at(3).LongName().cluster, names);
    const std::vector<SongRow> rows{{1, "a long name for song B.mp3"}, {3, "a long name for song D.mp3"}};
    // DeleteSongRows returns the number of songs deleted and reports one status for each, in row
    // order.
    EXPECT_EQ(Library().DeleteSongRows(rows, view_), 2);
    EXPECT_THAT(view_.statuses, ElementsAre("Deleting a long name for song B.mp3", "Deleting a long name for song D.mp3"));
    Reload();
    EXPECT_THAT(Names(), ElementsAre("A.mp3", "C.mp3", "E.mp3"));
    // After the two deletions, E is the third song and still plays its own bytes.
    EXPECT_EQ(PlayBack(2), FileBytes(files[4]));
    // Both names left their cluster, which was then released and erased.
    EXPECT_EQ(FlashTable(0).Get(names), 0);
    EXPECT_TRUE(IsErased(names));
    const FatTable forward = FlashTable(0);
    // Every song cluster the forward table marks free must read as erased.
    for (ClusterNo c = kFirstSongCluster; c < forward.EntryCount(); ++c) {
        if (forward.Get(c) == 0) {
            EXPECT_TRUE(IsErased(c)) << "free cluster " << c;
        }
    }
}

TEST_F(DeleteMoveTest, ARowWhoseTextNoLongerMatchesIsKept) {
    DropSongs({"A.mp3", "B.mp3", "C.mp3"});
    const std::vector<SongRow> rows{{0, "A.mp3"}, {1, "C.mp3"}};  // row 1 now stands for B
    // Row 1 holds B but is paired with C's text, so only A is deleted.
    EXPECT_EQ(Library().DeleteSongRows(rows, view_), 1);
    EXPECT_THAT(Names(), ElementsAre("B.mp3", "C.mp3"));
}

TEST_F(DeleteMoveTest, DeletingALongNameMovesTheOthersDown) {
    DropSongs({"first long song name.mp3", "second long song name.mp3"});
    EXPECT_EQ(Library().DeleteSongRows(std::vector<SongRow>{{0, "first long song name.mp3"}}, view_), 1);
    Reload();
    // After the reload, the surviving song's long-name reference reads offset 2.
    EXPECT_EQ(FlashSongs().at(0).LongName().offset, 2);
    EXPECT_THAT(Names(), ElementsAre("second long song name.mp3"));
}

// A damaged link must never lead a deletion into what another song owns.
struct DamageCase {
    const char* name;
    void (*damage)(PlayerDevice&);  // on the loaded tables, which are then written back
    int row;                        // the song deleted
    bool deleted;                   // false: refused with a message, nothing written
};

// The first cluster of a song, as the loaded directory gives it.
ClusterNo FirstOf(PlayerDevice& d, std::uint32_t song) { return d.LoadedVolume().SongDirectory().FirstClusterOf(song); }

// Only the first damage leaves the deletion possible: A's chain runs on into B's first cluster,
// yet A is deleted and B keeps every byte. The other three are refused.
const DamageCase kDamageCases[] = {
    {"LastClusterLinksOnIntoTheNextSong",
     [](PlayerDevice& d) { d.LoadedVolume().ForwardFat().Set(d.LoadedVolume().SongDirectory().LastClusterOf(0), FirstOf(d, 1)); }, 0, true},
    {"FirstClusterLinksIntoTheMiddleOfTheNextSong",
     [](PlayerDevice& d) { d.LoadedVolume().ForwardFat().Set(FirstOf(d, 0), d.LoadedVolume().ForwardFat().Get(FirstOf(d, 1))); }, 0, false},
    {"LongNamePointsIntoASong",
     [](PlayerDevice& d) {
         LongNameRef ref = d.LoadedVolume().SongDirectory().Entry(2).LongName();
         ref.cluster = FirstOf(d, 0);
         d.LoadedVolume().SongDirectory().Entry(2).SetLongName(ref);
     },
     2, false},
    // The chain runs through the name cluster of song C: erasing it would take C's name.
    {"FirstClusterLinksIntoALongNameCluster",
     [](PlayerDevice& d) { d.LoadedVolume().ForwardFat().Set(FirstOf(d, 0), d.LoadedVolume().SongDirectory().Entry(2).LongName().cluster); }, 0,
     false},
};

class DamagedDeleteTest : public DeleteMoveTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedDeleteTest, NeverReachesIntoAnotherSong) {
    const DamageCase& c = GetParam();
    // A and B each take 2 * ClusterBytes() plus a few bytes; C has a long name, whose cluster the
    // last case links A into.
    files = {Mp3File("A.mp3", 2 * ClusterBytes() + 10, 1), Mp3File("B.mp3", 2 * ClusterBytes() + 20, 2),
             Mp3File("a long name for song C.mp3", ClusterBytes(), 3)};
    ASSERT_EQ(Drop(files).added, 3);
    c.damage(Device());
    // Writes the damaged tables to the flash before the reload, so the deletion starts from them.
    Device().LoadedVolume().update(nullptr, 0);
    Reload();
    // A copy of the whole flash, to show that a refusal writes no byte.
    const std::vector<std::uint8_t> before(Flash().begin(), Flash().end());
    // The drop's messages are cleared, so only the deletion's messages are counted.
    interaction_.messages.clear();

    const std::string name = Library().DisplayName(FlashSongs().at(static_cast<std::size_t>(c.row)));
    EXPECT_EQ(Library().DeleteSongRows(std::vector<SongRow>{{c.row, name}}, view_), c.deleted ? 1 : 0);
    Reload();
    // When A is deleted, B moves up to index 0.
    const std::size_t songB = c.deleted ? 0 : 1;
    if (c.deleted) {
        EXPECT_THAT(interaction_.messages, ::testing::IsEmpty());
        EXPECT_EQ(FlashSongs().size(), 2u);
    } else {
        ASSERT_EQ(interaction_.messages.size(), 1u);
        // A refused deletion names the check command in its message.
        EXPECT_NE(interaction_.messages[0].find("zunova-cli check"), std::string::npos) << interaction_.messages[0];
        EXPECT_TRUE(std::equal(before.begin(), before.end(), Flash().begin())) << "a refusal wrote";
    }
    // In every case B still plays exactly the bytes of its file.
    EXPECT_EQ(PlayBack(static_cast<std::uint32_t>(songB)), FileBytes(files[1]));
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedDeleteTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A song whose first bytes read like a name cluster with room, named by a damaged long-name
// reference: the next long name must go elsewhere, and the song keeps every byte.
TEST_F(DeleteMoveTest, ANewLongNameNeverGoesIntoASongADamagedReferenceNames) {
    std::vector<std::uint8_t> bytes = Pattern(2 * ClusterBytes(), 9);
    bytes[0] = 0x00;  // free count 2048: half the cluster looks unused
    bytes[1] = 0x08;
    const std::string plain = files_ / "plain.bin";
    WriteBytes(plain, bytes);
    ASSERT_EQ(Drop({plain, Mp3File("a long name for the second song.mp3", 3000, 2)}).added, 2);
    // Song 1's long-name reference is turned to song 0's first cluster, whose leading bytes look
    // like a name cluster with free room.
    LongNameRef ref = Device().LoadedVolume().SongDirectory().Entry(1).LongName();
    ref.cluster = Device().LoadedVolume().SongDirectory().FirstClusterOf(0);
    Device().LoadedVolume().SongDirectory().Entry(1).SetLongName(ref);
    Device().LoadedVolume().update(nullptr, 0);
    Reload();

    ASSERT_EQ(Drop({Mp3File("a long name for the third song.mp3", 5000, 3)}).added, 1);
    Reload();
    // The third song's long name was stored elsewhere: song 0 plays byte for byte.
    EXPECT_EQ(PlayBack(0), bytes);
    EXPECT_EQ(Library().DisplayName(FlashSongs().at(2)), "a long name for the third song.mp3");
}

struct DragCase {
    int dragRow;
    int dropRow;  // -1: below the last row
    const char* result;
};

TEST_F(DeleteMoveTest, DraggingReordersTheDirectory) {
    // A drop onto a row places the song before that row's song, so 1 onto 2 and 2 onto 2 leave the
    // order as it is.
    const DragCase cases[] = {{0, 3, "BCAD"}, {3, 1, "ADBC"}, {1, -1, "ACDB"}, {2, 2, "ABCD"}, {1, 2, "ABCD"}};
    DropSongs({"A.mp3", "B.mp3", "C.mp3", "D.mp3"});
    const std::vector<std::vector<std::uint8_t>> bytes{FileBytes(files[0]), FileBytes(files[1]),
                                                       FileBytes(files[2]), FileBytes(files[3])};
    for (const DragCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.dragRow) + " onto " + std::to_string(c.dropRow));
        const std::vector<std::string> before = Names();
        Library().MoveSong(c.dragRow, c.dropRow, view_);
        std::string order;
        // Each name is one letter plus .mp3, so the first characters give the order.
        for (const std::string& name : Names()) order += name[0];
        EXPECT_EQ(order, c.result);
        // Each position plays the bytes of the file whose letter now stands there.
        for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(PlayBack(i), bytes[static_cast<std::size_t>(order[i] - 'A')]);
        // Back to A, B, C, D for the next case.
        for (int i = 0; i < 4; ++i) {
            const std::string name = std::string(1, static_cast<char>('A' + i)) + ".mp3";
            int from = 0;
            while (Names()[static_cast<std::size_t>(from)] != name) ++from;
            // Song i goes back to row i; the last one is dropped below the last row, -1.
            Library().MoveSong(from, i < 3 ? i : -1, view_);
        }
        ASSERT_EQ(Names(), before);
    }
    // There is no row 4 among four songs, so the move is refused with -1.
    EXPECT_EQ(Library().MoveSong(4, 0, view_), -1);
}

TEST_F(DeleteMoveTest, PlayListsForNoneTwoAndThreeSongs) {
    DropSongs({"A.mp3", "B.mp3", "C.mp3"});
    const std::vector<std::uint8_t> three = PlayListOnFlash();
    // Three songs make four bytes a round, so terminator 3 is at byte 3 and at byte 511, the end
    // of the 128th round.
    EXPECT_EQ(three[3], 3);
    EXPECT_EQ(three[511], 3);

    ASSERT_EQ(Library().DeleteSongRows(std::vector<SongRow>{{0, "A.mp3"}}, view_), 1);
    const std::vector<std::uint8_t> two = PlayListOnFlash();
    // Two songs make three bytes a round: terminator 2 is at every third byte up to 509, and bytes
    // 510 and 511 hold two different songs of a cut round.
    for (std::size_t round = 0; round < 170; ++round) EXPECT_EQ(two[round * 3 + 2], 2);
    EXPECT_LT(two[510], 2);
    EXPECT_LT(two[511], 2);
    EXPECT_NE(two[510], two[511]);

    ASSERT_EQ(Library().DeleteSongRows(std::vector<SongRow>{{0, "B.mp3"}, {1, "C.mp3"}}, view_), 2);
    // With no songs left, the play list is all zero.
    EXPECT_THAT(PlayListOnFlash(), Each(0));
}

TEST_F(DeleteMoveTest, EveryChangeWritesADifferentPlayList) {
    DropSongs({"A.mp3", "B.mp3", "C.mp3", "D.mp3"});
    const std::vector<std::uint8_t> first = PlayListOnFlash();
    Library().MoveSong(0, 2, view_);
    // Moving a song writes a new play list that differs from the one before.
    EXPECT_NE(PlayListOnFlash(), first);
}

}  // namespace
}  // namespace zunova::testing
