// The write-back journal on the emulated player: what it holds, how a cut write-back is
// completed from it, and that a journal that does not fit is never written.
#include "journal_fixture.h"

#include "volume/volume_check.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zunova::testing {
namespace {

using ::testing::IsEmpty;

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string Texts(const std::vector<CheckFinding>& findings) {
    std::string all;
    for (const CheckFinding& f : findings) all += f.text + "\n";
    return all;
}

TEST_F(JournalTest, AFinishedWriteBackLeavesItsJournalMarkedFinishedAndEqualToTheFlash) {
    EXPECT_FALSE(std::filesystem::exists(Pending()));
    ASSERT_TRUE(std::filesystem::exists(Finished()));
    EXPECT_FALSE(Journal().HasUnfinished(Device().LoadedVolume()));
    const std::optional<JournalImage> image = DecodeJournal(FileBytes(Finished()));
    ASSERT_TRUE(image.has_value());
    const VolumeGeometry& g = Device().LoadedVolume().Geometry();
    // Whole 8 KiB blocks from the play list sector's to the end of the root area.
    EXPECT_EQ(image->start, g.playListAddress - g.playListAddress % 8192);
    EXPECT_EQ(image->End(), g.rootAddress + g.RootAreaBytes());
    const auto flash = Flash().subspan(image->start, image->blocks.size());
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image->blocks.begin()));
    EXPECT_TRUE(std::equal(image->untouched.begin(), image->untouched.end(), Flash().begin()));
}

TEST_F(JournalTest, TheJournalChangesNothingOnTheFlash) {
    EmulatedPlayer twin(MakeConfig({k4MiBChip}));
    PlayerDevice plain(twin.Player());
    FormatForPlay(plain);
    for (std::uint8_t seed : {1, 2}) {
        SongEntry entry;
        const std::string name = "SONG" + std::to_string(seed);
        std::memcpy(entry.Bytes().data(), name.data(), name.size());
        entry.SetSize(static_cast<std::uint32_t>(songs_[seed - 1u].size()));
        const int index = plain.LoadedVolume().AddSong(entry, 128);
        plain.LoadedVolume().WriteSongData(index, songs_[seed - 1u].data(), entry.Size());
    }
    plain.LoadedVolume().update(PlayListBytes(0x21).data(), 512);
    const auto other = twin.Player().Memory(0);
    EXPECT_TRUE(std::equal(other.begin(), other.end(), Flash().begin()));
}

TEST_F(JournalTest, AWriteBackThatCannotBeJournaledWritesNothing) {
    std::filesystem::remove_all(Folder());
    std::ofstream(Folder()) << "a file where the folder should be";
    EXPECT_FALSE(Journal().Ready().empty());
    AddSong(1000, 3);
    const std::vector<std::uint8_t> before = FlashCopy();
    EXPECT_EQ(Device().LoadedVolume().update(nullptr, 0), kWriteBackNotJournaled);
    EXPECT_EQ(FlashCopy(), before);
    PlayerDevice reader(Player());
    reader.Detect();
    EXPECT_EQ(reader.LoadedVolume().SongDirectory().SongCount(), 2u);
}

// A third song is added and the write-back cut at a share of its port accesses.
class CutWriteBackTest : public JournalTest, public ::testing::WithParamInterface<double> {
protected:
    // Port accesses of the write-back after its journal, from an uncut run on a copy.
    std::uint64_t WriteBackAccesses() {
        const std::vector<std::uint8_t> before = FlashCopy();
        Device().LoadedVolume().update(PlayListBytes(0x42).data(), 512);
        const std::uint64_t total = Player().AccessCount() - Journal().journaledAt;
        std::copy(before.begin(), before.end(), Flash().begin());
        return total;
    }
};

TEST_P(CutWriteBackTest, IsCompletedFromTheJournalAfterTheQuestion) {
    AddSong(2 * ClusterBytes(), 3);
    const std::uint64_t total = WriteBackAccesses();
    Journal().cutAfter = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(GetParam() * static_cast<double>(total)));
    Device().LoadedVolume().update(PlayListBytes(0x42).data(), 512);
    EXPECT_TRUE(std::filesystem::exists(Pending()));

    PlugInAndDetect();
    const std::vector<std::uint8_t> detected = FlashCopy();
    PlugInAndDetect();  // a detection with a restore pending writes nothing
    EXPECT_EQ(FlashCopy(), detected);
    ASSERT_TRUE(Journal().FindUnfinished(Device().LoadedVolume()).has_value());

    EXPECT_EQ(Journal().ApplyJournal(Device().LoadedVolume()), kJournalApplied);
    EXPECT_FALSE(std::filesystem::exists(Pending()));
    EXPECT_EQ(Device().Detect() & 0x7, 0x7);
    EXPECT_THAT(Texts(CheckLoadedVolume(Device().LoadedVolume())), IsEmpty());
    EXPECT_EQ(PlayedSongs(), songs_);
    const auto list = Flash().subspan(Device().LoadedVolume().Geometry().playListAddress, 512);
    EXPECT_TRUE(std::all_of(list.begin(), list.end(), [](std::uint8_t b) { return b == 0x42; }));
}

// After its journal the write-back erases both blocks and programs them (about a third of its
// accesses, a byte costing one access); it ends reading every byte back (two accesses each).
INSTANTIATE_TEST_SUITE_P(CutPoints, CutWriteBackTest, ::testing::Values(0.02, 0.08, 0.15, 0.25));

// A cut before the erase leaves the old tables, one in the closing read-back the new ones:
// either way the detection asks nothing and the volume is whole.
TEST_F(CutWriteBackTest, CutBeforeTheEraseLeavesTheOldVolumeWithoutAQuestion) {
    AddSong(2 * ClusterBytes(), 3);
    Journal().cutAfter = 1;
    Device().LoadedVolume().update(PlayListBytes(0x42).data(), 512);
    EXPECT_TRUE(std::filesystem::exists(Pending()));
    EXPECT_EQ(PlugInAndDetect() & 0x7, 0x7);
    EXPECT_FALSE(Journal().FindUnfinished(Device().LoadedVolume()).has_value());
    EXPECT_THAT(Texts(CheckLoadedVolume(Device().LoadedVolume())), IsEmpty());
    EXPECT_EQ(PlayedSongs(), std::vector(songs_.begin(), songs_.begin() + 2));
}

TEST_F(CutWriteBackTest, CutInTheClosingReadBackLeavesTheNewVolumeWithoutAQuestion) {
    AddSong(2 * ClusterBytes(), 3);
    Journal().cutAfter = WriteBackAccesses() - 1;
    Device().LoadedVolume().update(PlayListBytes(0x42).data(), 512);
    EXPECT_EQ(PlugInAndDetect() & 0x7, 0x7);
    EXPECT_FALSE(Journal().FindUnfinished(Device().LoadedVolume()).has_value());
    EXPECT_THAT(Texts(CheckLoadedVolume(Device().LoadedVolume())), IsEmpty());
    EXPECT_EQ(PlayedSongs(), songs_);
}

TEST_F(CutWriteBackTest, FurtherWriteBacksIntoTheGonePlayerKeepTheJournalOfTheCutOne) {
    AddSong(2 * ClusterBytes(), 3);
    Journal().cutAfter = WriteBackAccesses() / 6;  // while it programs
    Device().LoadedVolume().update(PlayListBytes(0x42).data(), 512);
    const std::vector<std::uint8_t> journal = FileBytes(Pending());
    Device().LoadedVolume().update(nullptr, 0);  // the command goes on, not knowing the player is gone
    EXPECT_EQ(FileBytes(Pending()), journal);
    PlugInAndDetect();
    EXPECT_EQ(Journal().ApplyJournal(Device().LoadedVolume()), kJournalApplied);
    Device().Detect();
    EXPECT_EQ(PlayedSongs(), songs_);
}

class MismatchTest : public JournalTest {
protected:
    // Leaves an unfinished journal of a third song behind a write-back cut while programming.
    void CutAThirdSong() {
        AddSong(ClusterBytes(), 3);
        Journal().cutAfter = 8000;
        Device().LoadedVolume().update(PlayListBytes(0x42).data(), 512);
        PlugInAndDetect();
        ASSERT_TRUE(Journal().FindUnfinished(Device().LoadedVolume()).has_value());
    }

    void ExpectRefused() {
        const std::vector<std::uint8_t> before = FlashCopy();
        EXPECT_FALSE(Journal().FindUnfinished(Device().LoadedVolume()).has_value());
        EXPECT_EQ(Journal().ApplyJournal(Device().LoadedVolume()), kJournalNotMatching);
        EXPECT_EQ(FlashCopy(), before);
    }
};

TEST_F(MismatchTest, ChangedPartitionOrParameterBytesRefuseTheJournal) {
    CutAThirdSong();
    for (const std::uint32_t address : {446u, 512u + 3u, 768u + 31u}) {
        const std::uint8_t kept = Flash()[address];
        Flash()[address] = static_cast<std::uint8_t>(kept ^ 0x10);
        ExpectRefused();
        Flash()[address] = kept;
    }
    EXPECT_TRUE(Journal().FindUnfinished(Device().LoadedVolume()).has_value());
}

TEST_F(MismatchTest, BlocksHoldingOtherTablesRefuseTheJournal) {
    CutAThirdSong();
    const VolumeGeometry& g = Device().LoadedVolume().Geometry();
    // Tables written meanwhile by something else: the first block holds other bytes again.
    Flash()[g.fat1Address + 6] = 0x12;
    std::fill(Flash().begin() + g.rootAddress, Flash().begin() + g.rootAddress + 4096, std::uint8_t{0xCC});
    ExpectRefused();
}

TEST_F(MismatchTest, ADamagedJournalFileIsRefused) {
    CutAThirdSong();
    std::vector<std::uint8_t> bytes = FileBytes(Pending());
    bytes[bytes.size() - 700] ^= 0x04;
    ASSERT_TRUE(WriteFileAtomically(Pending(), bytes));
    ExpectRefused();
}

TEST_F(MismatchTest, AJournalFileLargerThanAnyWriteBackIsRefusedUnread) {
    CutAThirdSong();
    // The journal's bytes at its start, then far more than any write-back journals. Sparse:
    // the disk holds none of it, but a reader that took it whole would exhaust the memory.
    std::filesystem::resize_file(Pending(), std::uint64_t{64} << 30);
    EXPECT_FALSE(Journal().HasUnfinished(Device().LoadedVolume()));
    ExpectRefused();
    EXPECT_TRUE(std::filesystem::exists(Pending()));
}

TEST_F(MismatchTest, AJournalOfOtherChipsIsRefused) {
    CutAThirdSong();
    // The same file under the name another player's chips would look for.
    JournalImage image = *DecodeJournal(FileBytes(Pending()));
    image.identity.deviceCodes[1] = 0xE3;
    std::filesystem::remove(Pending());
    ASSERT_TRUE(WriteFileAtomically(Pending(), EncodeJournal(image)));
    ExpectRefused();
}

TEST(JournalFolderTest, FollowsXdgStateHomeThenHome) {
    const char* savedState = std::getenv("XDG_STATE_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string keptState = savedState != nullptr ? savedState : "";
    const std::string keptHome = savedHome != nullptr ? savedHome : "";
    setenv("HOME", "/home/user", 1);
    setenv("XDG_STATE_HOME", "/state", 1);
    EXPECT_EQ(WriteBackJournal::DefaultFolder(), "/state/zunova");
    setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
    EXPECT_EQ(WriteBackJournal::DefaultFolder(), "/home/user/.local/state/zunova");
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(WriteBackJournal::DefaultFolder(), "/home/user/.local/state/zunova");
    savedState != nullptr ? setenv("XDG_STATE_HOME", keptState.c_str(), 1) : unsetenv("XDG_STATE_HOME");
    savedHome != nullptr ? setenv("HOME", keptHome.c_str(), 1) : unsetenv("HOME");
}

TEST(AtomicFileTest, ReplacesTheWholeFileOrNothing) {
    ScratchDir dir;
    const std::filesystem::path path = dir.Path() / "journal";
    ASSERT_TRUE(WriteFileAtomically(path, std::vector<std::uint8_t>(100, 0xCC)));
    ASSERT_TRUE(WriteFileAtomically(path, std::vector<std::uint8_t>(10, 0x11)));
    EXPECT_EQ(FileBytes(path), std::vector<std::uint8_t>(10, 0x11));
    EXPECT_FALSE(WriteFileAtomically(dir.Path() / "missing" / "journal", std::vector<std::uint8_t>(10, 0x11)));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"journal"});
}

}  // namespace
}  // namespace zunova::testing
