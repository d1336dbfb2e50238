// zunova-cli ls, put, rm, mv and get, run as a program against an emulated player on disk;
// after every change the player's own firmware plays the songs and check finds the volume clean.
#include "device/emulated_player.h"
#include "player/player_device.h"
#include "songs/play_list.h"
#include "support/cli_run.h"
#include "support/firmware_play.h"
#include "support/halted_program.h"
#include "support/mp3_synth.h"
#include "support/play_list_check.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zunova {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::CliRun;

constexpr std::uint8_t k8MiBChip = 0xE6;  // 8 KiB clusters
constexpr std::uint32_t kBlockBytes = 8192;  // its erase blocks

// A player with one 8 MiB chip, formatted with its system area as "format" leaves it. The
// player is closed between steps, so that the program opens it from its folder as a user's
// run would.
class SongCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto created = emulator::Player::Create(PlayerDir(), testing::MakeConfig({k8MiBChip}));
        ASSERT_TRUE(created) << created.Error();
        std::unique_ptr<emulator::Player> player = *std::move(created);
        PlayerDevice device(*player);
        device.Detect();
        ASSERT_EQ(device.InitializeVolume(0), 0);
        ASSERT_NE(device.Detect() & kInternalVolumeValid, 0);
        testing::UploadSystemArea(device);
        playListAddress_ = device.LoadedVolume().Geometry().playListAddress;
        fat1Address_ = device.LoadedVolume().Geometry().fat1Address;
    }

    CliRun Run(const std::string& arguments) { return testing::RunCli(ZUNOVA_CLI, PlayerDir(), arguments, dir_); }

    // An MP3 file of size bytes at bitrate index (MPEG-1 layer III) whose body is a telling
    // pattern of seed; its path.
    std::string Mp3(const std::string& name, std::size_t size, std::uint8_t seed, int bitrateIndex = 9) {
        testing::Mp3Recipe recipe;
        recipe.bitrateIndex = bitrateIndex;
        Bytes bytes = testing::Pattern(size, seed);
        const Bytes header = testing::FrameHeader(recipe);
        std::copy(header.begin(), header.end(), bytes.begin());
        testing::WriteBytes(dir_ / name, bytes);
        return dir_ / name;
    }
    std::string Quoted(const std::string& path) const { return "'" + path + "'"; }

    // The name column of ls, in order.
    std::vector<std::string> ListedNames() {
        const CliRun run = Run("ls");
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> names;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            const auto tab = line.find('\t');
            if (tab != std::string::npos) names.push_back(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
        }
        return names;
    }

    // What a changing command must leave: ls lists the files' names in order (or listed, where
    // given), the player's firmware plays each song as its file, the play list fits the songs
    // and check finds nothing.
    void ExpectSongs(const std::vector<std::string>& names, const std::vector<std::string>& listed = {}) {
        EXPECT_EQ(ListedNames(), listed.empty() ? names : listed);
        auto opened = emulator::Player::Open(PlayerDir());
        ASSERT_TRUE(opened) << opened.Error();
        std::unique_ptr<emulator::Player> player = *std::move(opened);
        const auto played = testing::PlayAllOnFirmware(*player, kInternalMemory);
        ASSERT_EQ(played.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(played[i].result, 0) << names[i] << ": " << played[i].problem;
            EXPECT_EQ(played[i].bytes, FileBytes(names[i])) << names[i];
        }
        const auto list = player->Memory(kInternalMemory).subspan(playListAddress_, kPlayListBytes);
        EXPECT_TRUE(testing::IsPlayListOf(list, static_cast<int>(names.size())));
        player.reset();
        const CliRun check = Run("check");
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_EQ(check.out, "No inconsistencies found.\n");
    }
    Bytes FileBytes(const std::string& name) const {
        const std::string text = testing::ReadWholeFile(dir_ / name);
        return Bytes(text.begin(), text.end());
    }

    std::string PlayerDir() const { return dir_ / "player"; }

    // Marks song entry index abandoned on the flash, as the player's own deletion leaves it.
    void MarkAbandoned(std::uint32_t index) {
        auto opened = emulator::Player::Open(PlayerDir());
        ASSERT_TRUE(opened) << opened.Error();
        PlayerDevice device(**opened);
        ASSERT_NE(device.Detect(PlayerDevice::VolumeRead::ReadOnly) & kInternalVolumeValid, 0);
        (*opened)->Memory(kInternalMemory)[device.LoadedVolume().Geometry().rootAddress + index * SongEntry::kSize + 12] = kSongAbandoned;
    }

    // From now on the erase block of the first table fails every erase, as a worn one does.
    void WearOutTableBlock() {
        const std::string conf = PlayerDir() + "/player.conf";
        std::string text = testing::ReadWholeFile(conf);
        const std::size_t line = text.find("bad-internal");
        ASSERT_NE(line, std::string::npos) << text;
        text.insert(line + std::string("bad-internal").size(), " " + std::to_string(fat1Address_ / kBlockBytes));
        std::ofstream(conf) << text;
    }

    testing::ScratchDir dir_;
    std::uint32_t playListAddress_ = 0;
    std::uint32_t fat1Address_ = 0;
};

TEST_F(SongCliTest, PutThenLsListsIndexNameSizePlayTimeAndUnitCode) {
    const CliRun empty = Run("ls");
    ASSERT_EQ(empty.status, 0) << empty.err;
    const std::string prefix = "Internal memory: ";
    ASSERT_EQ(empty.err.rfind(prefix, 0), 0u) << empty.err;
    const int freeKiB = std::stoi(empty.err.substr(prefix.size()));
    EXPECT_EQ(empty.err, prefix + std::to_string(freeKiB) + " KiB free, 0 songs\n");
    EXPECT_EQ(empty.out, "") << "the summary is no row";

    const std::string shortName = Mp3("short.mp3", 40000, 1);
    const std::string longName = Mp3("A song with a long name.mp3", 3 * 8192 + 5, 2, 5);
    const CliRun put = Run("put " + shortName + " " + Quoted(longName));
    ASSERT_EQ(put.status, 0) << put.err;
    EXPECT_NE(put.err.find("2 of 2 file(s) downloaded."), std::string::npos) << put.err;

    // 40000 bytes at 128 kbps play 2.5 s, and an 8 KiB cluster holds one play unit (0xF0);
    // 24581 bytes at 64 kbps play 3.07 s, and a cluster holds two units (0x01).
    const CliRun ls = Run("ls");
    ASSERT_EQ(ls.status, 0) << ls.err;
    EXPECT_EQ(ls.out, "0\tshort.mp3\t40000\t00:00:02\t0xF0\n"
                      "1\tA song with a long name.mp3\t24581\t00:00:03\t0x01\n");
    EXPECT_EQ(ls.err, "Internal memory: " + std::to_string(freeKiB - 10 * 8) + " KiB free, 2 songs\n")
        << "5 and 4 clusters of 8 KiB for the songs, one for the long name";
    ExpectSongs({"short.mp3", "A song with a long name.mp3"});
}

// A name longer than 12 bytes is kept whole, whatever its first character; a shorter one is
// stored in the entry's 8.3 bytes, cut short of a UTF-8 character that does not fit whole.
TEST_F(SongCliTest, PutKeepsLongDotNamesWholeAndCutsShortNamesBetweenCharacters) {
    struct Name {
        const char* file;
        const char* listed;
    };
    const Name names[] = {
        {".a_very_long_hidden_name_without_other_dots", ".a_very_long_hidden_name_without_other_dots"},
        {".a_very_long_hidden_name.mp3", ".a_very_long_hidden_name.mp3"},
        {"a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.mp", "a\xC3\xA9\xC3\xA9\xC3\xA9.mp"},
        {"a.\xC3\xA9\xE2\x82\xAC", "a.\xC3\xA9"},
    };
    std::vector<std::string> files;
    std::vector<std::string> listed;
    std::string arguments = "put";
    for (const Name& name : names) {
        arguments += " " + Quoted(Mp3(name.file, 5000 + 100 * files.size(), static_cast<std::uint8_t>(files.size() + 1)));
        files.emplace_back(name.file);
        listed.emplace_back(name.listed);
    }
    const CliRun put = Run(arguments);
    ASSERT_EQ(put.status, 0) << put.err;
    ExpectSongs(files, listed);
}

TEST_F(SongCliTest, PutRefusesAFileThatIsNotMp3UnlessForced) {
    const std::string song = Mp3("song.mp3", 5000, 3);
    const std::string notes = dir_ / "notes.txt";
    testing::WriteBytes(notes, Bytes(3000, 'n'));
    const CliRun refused = Run("put " + song + " " + notes);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("refused (use --force to download it anyway): " + notes), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("1 of 2 file(s) downloaded."), std::string::npos) << refused.err;
    ExpectSongs({"song.mp3"});

    const CliRun forced = Run("put --force " + notes);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(forced.err.find("downloaded anyway (--force)"), std::string::npos) << forced.err;
    ExpectSongs({"song.mp3", "notes.txt"});
}

// Each move works on the order the previous one left, as a drag of row FROM onto row TO would.
TEST_F(SongCliTest, MvMovesASongAsADragOfItsRowWould) {
    const CliRun put = Run("put " + Mp3("A.mp3", 9000, 1) + " " + Mp3("B.mp3", 20000, 2) + " " +
                           Mp3("C.mp3", 700, 3) + " " + Mp3("D.mp3", 8192, 4));
    ASSERT_EQ(put.status, 0) << put.err;
    struct Move {
        const char* arguments;
        std::vector<std::string> order;
    };
    const Move moves[] = {
        {"0 3", {"B.mp3", "C.mp3", "A.mp3", "D.mp3"}},
        {"3 1", {"B.mp3", "D.mp3", "C.mp3", "A.mp3"}},
        {"0 4", {"D.mp3", "C.mp3", "A.mp3", "B.mp3"}},  // below the last row: to the end
        {"1 2", {"D.mp3", "C.mp3", "A.mp3", "B.mp3"}},  // onto the row below: the place it left
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.arguments);
        const CliRun run = Run(std::string("mv ") + move.arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        ExpectSongs(move.order);
    }
}

TEST_F(SongCliTest, RmDeletesTheGivenIndexesOfTheOrderBeforeTheCommand) {
    const CliRun put = Run("put " + Mp3("A.mp3", 3000, 1) + " " + Quoted(Mp3("Bee with a long name.mp3", 9000, 2)) +
                           " " + Mp3("C.mp3", 4000, 3) + " " + Quoted(Mp3("Dee with a long name.mp3", 5000, 4)) +
                           " " + Quoted(Mp3("Eee with a long name.mp3", 6000, 5)));
    ASSERT_EQ(put.status, 0) << put.err;
    const CliRun rm = Run("rm 3 1");
    EXPECT_EQ(rm.status, 0) << rm.err;
    EXPECT_EQ(rm.out, "Deleted 1: Bee with a long name.mp3\nDeleted 3: Dee with a long name.mp3\n");
    ExpectSongs({"A.mp3", "C.mp3", "Eee with a long name.mp3"});
}

TEST_F(SongCliTest, GetWritesTheSongsExactBytes) {
    const std::string first = Mp3("first.mp3", 2 * 8192 + 77, 6);
    const std::string second = Mp3("The second song, long-named.mp3", 8192, 7);
    ASSERT_EQ(Run("put " + first + " " + Quoted(second)).status, 0);
    for (const auto& [index, name] : {std::pair{0, "first.mp3"}, std::pair{1, "The second song, long-named.mp3"}}) {
        const std::string out = dir_ / ("got" + std::to_string(index));
        const CliRun get = Run("get " + std::to_string(index) + " -o " + out);
        EXPECT_EQ(get.status, 0) << get.err;
        EXPECT_EQ(testing::ReadWholeFile(out), testing::ReadWholeFile(dir_ / name)) << index;
    }
}

TEST_F(SongCliTest, BadIndexesAreRefusedWithStatus1AndChangeNothing) {
    ASSERT_EQ(Run("put " + Mp3("A.mp3", 3000, 1) + " " + Mp3("B.mp3", 4000, 2)).status, 0);
    const std::string out = dir_ / "got";
    for (const std::string& arguments : {"get 2 -o " + out, std::string("rm 1 5"), std::string("mv 0 3"),
                                        std::string("mv 7 0"), std::string("mv 0 -1"), std::string("mv -1 0")}) {
        const CliRun run = Run(arguments);
        EXPECT_EQ(run.status, 1) << arguments;
        EXPECT_NE(run.err.find("There is no song "), std::string::npos) << arguments << ": " << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
    ExpectSongs({"A.mp3", "B.mp3"});
}

// Song entries marked abandoned are removed by the window's detection; commands that only
// report what is there must leave them, and every other byte, as they are, while they show
// the songs as that detection leaves them.
TEST_F(SongCliTest, ReadingCommandsLeaveEveryByteOfTheFlash) {
    std::vector<std::string> names;
    std::string files;
    for (int i = 0; i < 5; ++i) {
        names.push_back("s" + std::to_string(i) + ".mp3");
        files += " " + Mp3(names.back(), 5000 + 3000 * static_cast<std::size_t>(i), static_cast<std::uint8_t>(i + 1));
    }
    ASSERT_EQ(Run("put" + files).status, 0);
    Bytes before;
    {
        auto opened = emulator::Player::Open(PlayerDir());
        ASSERT_TRUE(opened) << opened.Error();
        std::unique_ptr<emulator::Player> player = *std::move(opened);
        PlayerDevice device(*player);
        ASSERT_NE(device.Detect(PlayerDevice::VolumeRead::ReadOnly) & kInternalVolumeValid, 0);
        const std::span<std::uint8_t> flash = player->Memory(kInternalMemory);
        for (std::uint32_t i = 0; i < 2; ++i) flash[device.LoadedVolume().Geometry().rootAddress + i * SongEntry::kSize + 12] = kSongAbandoned;
        before.assign(flash.begin(), flash.end());
    }
    for (const std::string& arguments : {std::string("ls"), "get 0 -o " + (dir_ / "got"), std::string("detect"),
                                        std::string("info"), std::string("check")}) {
        const CliRun run = Run(arguments);
        EXPECT_NE(run.status, -1) << arguments;
        auto opened = emulator::Player::Open(PlayerDir());
        ASSERT_TRUE(opened) << opened.Error();
        std::unique_ptr<emulator::Player> player = *std::move(opened);
        const std::span<const std::uint8_t> flash = player->Memory(kInternalMemory);
        EXPECT_TRUE(std::equal(flash.begin(), flash.end(), before.begin(), before.end())) << arguments << " wrote";
    }
    EXPECT_EQ(ListedNames(), std::vector<std::string>(names.begin() + 2, names.end()));
    EXPECT_EQ(testing::ReadWholeFile(dir_ / "got"), testing::ReadWholeFile(dir_ / "s2.mp3"));
}

// The load drops abandoned songs from the head of the directory, so a command that only reads
// must number the songs as it leaves them: rm and mv then act on the song ls listed at that
// index, and say which one by the index given and the name as ls shows it.
TEST_F(SongCliTest, EveryCommandNumbersTheSongsAsTheLoadLeavesThem) {
    const std::string odd = "C\x1F" "D.mp3";  // a control character, shown escaped
    ASSERT_EQ(Run("put " + Mp3("A.mp3", 3000, 1) + " " + Mp3("B.mp3", 9000, 2) + " " + Quoted(Mp3(odd, 5000, 3)) +
                  " " + Mp3("E.mp3", 6000, 4))
                  .status,
              0);
    MarkAbandoned(0);
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"B.mp3", "C\\x1fD.mp3", "E.mp3"}));
    const std::string got = dir_ / "got";
    EXPECT_EQ(Run("get 0 -o " + got).status, 0);
    EXPECT_EQ(testing::ReadWholeFile(got), testing::ReadWholeFile(dir_ / "B.mp3"));

    const CliRun rm = Run("rm 1");
    EXPECT_EQ(rm.status, 0) << rm.err;
    EXPECT_EQ(rm.out, "Deleted 1: C\\x1fD.mp3\n");
    ExpectSongs({"B.mp3", "E.mp3"});
    const struct {
        const char* arguments;
        const char* said;
    } moves[] = {{"mv 0 2", "Moved 0: B.mp3 to 1.\n"}, {"mv 0 1", "Left 0: E.mp3 where it is.\n"}};
    for (const auto& move : moves) {
        const CliRun mv = Run(move.arguments);
        EXPECT_EQ(mv.status, 0) << mv.err;
        EXPECT_EQ(mv.out, move.said);
    }
    ExpectSongs({"E.mp3", "B.mp3"});
}

// A size field that promises more than the song's chain holds must not size a buffer.
TEST_F(SongCliTest, GetRefusesASizeBeyondTheChain) {
    ASSERT_EQ(Run("put " + Mp3("A.mp3", 3000, 1)).status, 0);
    for (const std::uint32_t size : {0xFFFFFFFFu, 2u * 8192u}) {
        {
            auto opened = emulator::Player::Open(PlayerDir());
            ASSERT_TRUE(opened) << opened.Error();
            std::unique_ptr<emulator::Player> player = *std::move(opened);
            PlayerDevice device(*player);
            ASSERT_NE(device.Detect(PlayerDevice::VolumeRead::ReadOnly) & kInternalVolumeValid, 0);
            std::uint8_t* field = player->Memory(kInternalMemory).data() + device.LoadedVolume().Geometry().rootAddress + 28;
            for (int b = 0; b < 4; ++b) field[b] = static_cast<std::uint8_t>(size >> (8 * b));
        }
        const std::string out = dir_ / "got";
        const CliRun get = Run("get 0 -o " + out);
        EXPECT_EQ(get.status, 1) << size << ": " << get.err;
        EXPECT_NE(get.err.find("shorter than its size"), std::string::npos) << get.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// A worn block fails its erase and takes the new tables ANDed into the old ones: the command
// must fail instead of reporting a download that the next one would overwrite.
TEST_F(SongCliTest, PutOverAWornTableBlockFailsAndKeepsItsJournalPending) {
    ASSERT_EQ(Run("put " + Mp3("A.mp3", 3000, 1)).status, 0);
    WearOutTableBlock();

    const CliRun put = Run("put " + Mp3("B.mp3", 20000, 2));
    EXPECT_EQ(put.status, 1) << put.err;
    EXPECT_NE(put.err.find("did not keep the song list"), std::string::npos) << put.err;
    bool pending = false;
    for (const auto& file : std::filesystem::recursive_directory_iterator(dir_ / "state"))
        pending = pending || file.path().extension() == ".pending";
    EXPECT_TRUE(pending) << "the journal of a write-back that did not read back must stay pending";
}

// Formatting over a worn block of the system area must say the memory cannot hold a file
// system instead of reporting success.
TEST_F(SongCliTest, FormatOverAWornSystemAreaBlockSaysSo) {
    WearOutTableBlock();

    const CliRun format = Run("--yes format");
    EXPECT_EQ(format.status, 1) << format.out << format.err;
    EXPECT_NE(format.err.find("cannot hold a song file system"), std::string::npos) << format.err;
    const CliRun ls = Run("ls");
    EXPECT_EQ(ls.status, 1) << ls.out;  // no signatures: not taken for a volume
}

TEST_F(SongCliTest, WithoutAPlayerEveryCommandExitsWith2) {
    const std::string absent = dir_ / "absent";
    ASSERT_EQ(emulator::Player::Create(absent, testing::MakeConfig({k8MiBChip}, std::nullopt, std::nullopt)).Error(), "");
    const std::string song = Mp3("song.mp3", 3000, 1);
    for (const std::string& arguments : {std::string("ls"), "put " + song, std::string("rm 0"), std::string("mv 0 1"),
                                        "get 0 -o " + (dir_ / "got")}) {
        const CliRun run = testing::RunCli(ZUNOVA_CLI, absent, arguments, dir_);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_NE(run.err.find("No player answered"), std::string::npos) << arguments << ": " << run.err;
    }
}

// Ctrl+C or SIGTERM during the copy cancels as the window's Cancel does: the song being
// copied is rolled back, its clusters erased, and the program says so with status 130.
TEST_F(SongCliTest, ASignalDuringACopyRollsTheSongBackAndExits130) {
    ASSERT_EQ(Run("put " + Mp3("FIRST.MP3", 8192 + 100, 1)).status, 0);
    const std::string song = Mp3("SECOND.MP3", 6 * 8192, 2);
    const auto erasedDataClusters = [this] {
        auto opened = emulator::Player::Open(PlayerDir());
        EXPECT_TRUE(opened) << opened.Error();
        std::vector<bool> erased;
        if (!opened) return erased;
        std::unique_ptr<emulator::Player> player = *std::move(opened);
        PlayerDevice device(*player);
        EXPECT_NE(device.Detect() & kInternalVolumeValid, 0);
        const VolumeGeometry& g = device.LoadedVolume().Geometry();
        for (std::uint32_t c = 4; c < g.clusterCount; ++c) {
            const auto cluster = player->Memory(0).subspan(g.ClusterAddress(c), g.clusterBytes);
            erased.push_back(std::ranges::all_of(cluster, [](std::uint8_t b) { return b == 0xFF; }));
        }
        return erased;
    };
    constexpr std::uint64_t kInsideTheSecondCluster = 30000;  // a detection takes a few thousand
    const testing::ScratchDir log;
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        const std::vector<bool> erasedBefore = erasedDataClusters();
        testing::SetProcessFault(PlayerDir(), emulator::ProcessFault::Stop, kInsideTheSecondCluster);
        testing::HaltedProgram put =
            testing::HaltedProgram::Exec(ZUNOVA_CLI, {"--port", "emulator:" + PlayerDir(), "put", song}, log.Path());
        ASSERT_TRUE(put.WaitUntilHalted());
        testing::SetProcessFault(PlayerDir(), emulator::ProcessFault::None, 0);
        ASSERT_EQ(::kill(put.Pid(), signal), 0);
        const testing::ChildEnd end = put.Finish();
        const std::string err = testing::ReadWholeFile(log / "err");
        ASSERT_TRUE(end.exited) << "ended by signal " << end.signal;
        EXPECT_EQ(end.status, 130) << err;
        EXPECT_NE(err.find("0 of 1 file(s) downloaded; cancelled."), std::string::npos) << err;
        EXPECT_EQ(ListedNames(), std::vector<std::string>{"FIRST.MP3"});
        // Free clusters stay erased: the player programs its recordings without an erase.
        const std::vector<bool> erasedAfter = erasedDataClusters();
        ASSERT_EQ(erasedAfter.size(), erasedBefore.size());
        for (std::size_t c = 0; c < erasedBefore.size(); ++c)
            EXPECT_TRUE(!erasedBefore[c] || erasedAfter[c]) << "cluster " << c + 4 << " was left programmed";
    }
}

}  // namespace
}  // namespace zunova
