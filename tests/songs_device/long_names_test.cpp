// Long names in name clusters, downloaded onto and read back from the emulated player.
#include "song_fixture.h"

#include "songs/long_name.h"
#include "volume/byte_order.h"
#include "volume/root_directory.h"

#include <gmock/gmock.h>

namespace zunova::testing {
namespace {

using ::testing::ElementsAre;

class LongNameTest : public SongDeviceTest {
protected:
    void SetUp() override { Open(kChip1MiB); }

    // A one-byte song under name, straight into the directory, its name stored first.
    int AddNamed(const std::string& name) {
        SongEntry entry;
        if (Library().StoreLongName(name, entry) != 0) return -1;
        entry.SetSize(1);
        return Device().LoadedVolume().AddSong(entry, 128);
    }
    std::uint16_t FreeCountOnFlash(ClusterNo c) { return LoadLe16(Flash(), Device().LoadedVolume().ClusterAddress(c)); }
    std::string Name(std::uint32_t i) { return Library().DisplayName(Device().LoadedVolume().SongDirectory().Entry(i)); }
};

struct NameCase {
    const char* file;
    bool longName;
    const char* shortName;  // name field and "." and extension as the entry holds them
};

TEST_F(LongNameTest, NamesUpToTwelveCharactersStayShortLongerOnesGoToANameCluster) {
    const NameCase cases[] = {
        {"Twelve.chars", false, "Twelve.cha"},
        {"Thirteen.char", true, ""},
        {"song.remix.mp3", true, ""},
        {"a.b.mp3", false, "a.b.mp3"},
        {"noextension", false, "noextens."},
    };
    std::vector<std::string> paths;
    for (const NameCase& c : cases) paths.push_back(Mp3File(c.file, 700));
    ASSERT_EQ(Drop(paths).added, 5);
    Reload();
    const std::vector<SongEntry> songs = FlashSongs();
    ASSERT_EQ(songs.size(), 5u);
    for (std::size_t i = 0; i < songs.size(); ++i) {
        SCOPED_TRACE(cases[i].file);
        EXPECT_EQ(songs[i].HasLongName(), cases[i].longName);
        const std::string shown = Library().DisplayName(songs[i]);
        EXPECT_EQ(shown, cases[i].longName ? std::string(cases[i].file) : std::string(cases[i].shortName));
        EXPECT_EQ(PlayBack(static_cast<std::uint32_t>(i)), FileBytes(paths[i]));
    }
}

TEST_F(LongNameTest, FirstLongNameTakesClusterFourAtOffsetTwo) {
    const std::string name = "a rather long song name.mp3";
    ASSERT_EQ(Drop({Mp3File(name, 5000)}).added, 1);
    const SongEntry song = FlashSongs().at(0);
    EXPECT_EQ(song.LongName(), (LongNameRef{4, 2, static_cast<std::uint32_t>(name.size())}));
    EXPECT_EQ(FreeCountOnFlash(4), ClusterBytes() - name.size() - 3);
    EXPECT_EQ(song.FirstCluster(), 5);  // the name cluster is taken before the song's chain
    EXPECT_EQ(FlashTable(0).Get(4), FlashTable(0).EndMark());
    EXPECT_EQ(FlashTable(1).Get(4), FlashTable(1).EndMark());
}

TEST_F(LongNameTest, NamesShareAClusterAndCompactWhenOneIsCleared) {
    const std::string first(20, 'f');
    const std::string second(30, 's');
    ASSERT_EQ(AddNamed(first), 0);
    ASSERT_EQ(AddNamed(second), 1);
    // A cluster holding names is never rewritten in place: both names moved to a fresh one,
    // and cluster 4 is free and erased.
    const ClusterNo shared = Device().LoadedVolume().SongDirectory().Entry(0).LongName().cluster;
    EXPECT_EQ(Device().LoadedVolume().SongDirectory().Entry(1).LongName(), (LongNameRef{shared, 23, 30}));
    EXPECT_NE(shared, 4);
    EXPECT_EQ(FlashTable(0).Get(4), 0);
    EXPECT_TRUE(IsErased(4));
    const std::uint16_t before = FreeCountOnFlash(shared);

    ASSERT_EQ(Library().clear_longfilename(0), 0);
    ASSERT_TRUE(Device().LoadedVolume().EraseAndDeleteSong(0));
    Library().WriteBack();
    Reload();
    const ClusterNo compacted = Device().LoadedVolume().SongDirectory().Entry(0).LongName().cluster;
    EXPECT_EQ(Device().LoadedVolume().SongDirectory().Entry(0).LongName(), (LongNameRef{compacted, 2, 30}));
    EXPECT_EQ(FreeCountOnFlash(compacted), before + 21);
    EXPECT_EQ(Name(0), second);
    EXPECT_TRUE(compacted == shared || IsErased(shared));

    // The last name gone, the cluster is free in both tables and erased for its next use.
    ASSERT_EQ(Library().clear_longfilename(0), 0);
    ASSERT_TRUE(Device().LoadedVolume().EraseAndDeleteSong(0));
    Library().WriteBack();
    EXPECT_EQ(FlashTable(0).Get(compacted), 0);
    EXPECT_EQ(FlashTable(1).Get(compacted), 0);
    EXPECT_TRUE(IsErased(compacted));
}

TEST_F(LongNameTest, ANameFitsWhenTheFreeCountExceedsItsLength) {
    // The first name leaves a free count of 100 in cluster 4.
    const std::size_t firstLength = ClusterBytes() - 3 - 100;
    ASSERT_EQ(AddNamed(std::string(firstLength, 'a')), 0);
    ASSERT_EQ(AddNamed(std::string(100, 'b')), 1);  // 100 does not fit in 100...
    EXPECT_EQ(Device().LoadedVolume().SongDirectory().Entry(1).LongName().cluster, 6);  // ...a new cluster (5 holds song 0)
    ASSERT_EQ(AddNamed(std::string(99, 'c')), 2);  // 99 + its zero fill the first name's cluster exactly
    const ClusterNo shared = Device().LoadedVolume().SongDirectory().Entry(0).LongName().cluster;  // moved there with it
    EXPECT_EQ(Device().LoadedVolume().SongDirectory().Entry(2).LongName(), (LongNameRef{shared, static_cast<std::uint16_t>(2 + firstLength + 1), 99}));
    EXPECT_EQ(FreeCountOnFlash(shared), 0);
    Library().WriteBack();
    Reload();
    EXPECT_EQ(Name(2), std::string(99, 'c'));
    EXPECT_EQ(Name(1), std::string(100, 'b'));
}

class LargeVolumeNameTest : public LongNameTest {
protected:
    void SetUp() override { Open(kChip8MiB); }
};

TEST_F(LargeVolumeNameTest, NoClusterWhoseNumberEndsInAZeroByteHoldsNames) {
    // Every cluster below 256 in use: the next free one is 256, whose reference would make
    // the entry's first byte zero and the song vanish.
    FatTable& forward = Device().LoadedVolume().ForwardFat();
    ASSERT_GT(forward.EntryCount(), 258u);
    for (ClusterNo c = kFirstSongCluster; c < 256; ++c) forward.Set(c, forward.EndMark());
    ASSERT_EQ(AddNamed("a name that needs a cluster.mp3"), 0);
    EXPECT_EQ(Device().LoadedVolume().SongDirectory().Entry(0).LongName().cluster, 257);
    // Left for songs, whose entries have no such weakness.
    EXPECT_EQ(Device().LoadedVolume().SongDirectory().Entry(0).FirstCluster(), 256);
    Library().WriteBack();
    Reload();
    ASSERT_EQ(Device().LoadedVolume().SongDirectory().SongCount(), 1u);
    EXPECT_EQ(Name(0), "a name that needs a cluster.mp3");
}

TEST_F(LongNameTest, RefusedFileGivesItsStoredNameBack) {
    const std::string big = Mp3File("far too large for this memory.mp3", 2 * 1024 * 1024);
    EXPECT_EQ(Drop({big}).end, DropEnd::NoSpace);
    EXPECT_THAT(interaction_.messages, ElementsAre("Insufficient space!"));
    EXPECT_EQ(FlashTable(0).Get(4), 0);
    EXPECT_EQ(FlashTable(1).Get(4), 0);
    EXPECT_TRUE(IsErased(4));
    EXPECT_TRUE(FlashSongs().empty());
}

}  // namespace
}  // namespace zunova::testing
