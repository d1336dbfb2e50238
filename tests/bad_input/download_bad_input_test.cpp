// Files a download cannot take as they are: each is refused with a message, or taken whole,
// and a refusal leaves the flash as it was apart from the play list every drop ends with.
#include "bad_input_fixture.h"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace zunova::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint64_t kBeyond32Bits = 0x100000000ull + 4096;

// A bad file and what the download must say about it.
struct RefusedFile {
    const char* what;
    std::function<std::string(BadInputTest&, const std::string& path)> make;  // returns the path to drop
    const char* message;  // %s: the path
    DropEnd end;
};

std::string Folder(BadInputTest&, const std::string& path) {
    std::filesystem::create_directory(path);
    return path;
}

std::string Fifo(BadInputTest&, const std::string& path) {
    // Opening a pipe for reading waits for a writer that never comes: never opened at all.
    EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
    return path;
}

std::string Missing(BadInputTest&, const std::string& path) { return path; }

// A regular file that cannot be opened for reading; "" where none can be had. Permission
// bits do not stop root, so there the name links to a write-only kernel setting instead.
std::string WithoutReadPermission(BadInputTest&, const std::string& path) {
    WriteBytes(path, FrameHeader(Mp3Recipe{}));
    std::filesystem::permissions(path, std::filesystem::perms::none);
    if (access(path.c_str(), R_OK) != 0) return path;
    std::filesystem::remove(path);
    std::error_code error;
    std::filesystem::create_symlink("/proc/sys/vm/compact_memory", path, error);
    if (!error && std::filesystem::is_regular_file(path, error) && access(path.c_str(), R_OK) != 0) return path;
    return {};
}

std::string Empty(BadInputTest&, const std::string& path) {
    WriteBytes(path, {});
    return path;
}

// A sparse file: an MP3 frame header, then a hole up to size bytes.
std::string Sparse(const std::string& path, std::uint64_t size) {
    WriteBytes(path, FrameHeader(Mp3Recipe{}));
    std::filesystem::resize_file(path, size);
    return path;
}

std::string TwiceTheMemory(BadInputTest&, const std::string& path) { return Sparse(path, 2u * kMiB); }
std::string Beyond32Bits(BadInputTest&, const std::string& path) { return Sparse(path, kBeyond32Bits); }

class RefusedFileTest : public BadInputTest, public ::testing::WithParamInterface<std::tuple<RefusedFile, const char*>> {};

TEST_P(RefusedFileTest, IsToldAboutAndLeavesTheFlashAsItWas) {
    const auto& [file, name] = GetParam();
    const std::string path = file.make(*this, files_ / name);
    if (path.empty()) GTEST_SKIP() << "no file here refuses to be read";
    const std::vector<std::uint8_t> before = Image();

    const DropOutcome outcome = Drop({path});

    EXPECT_EQ(outcome.added, 0);
    EXPECT_EQ(outcome.end, file.end);
    EXPECT_THAT(answers_.messages, ElementsAre(FormatText(file.message, path)));
    EXPECT_THAT(answers_.questions, IsEmpty());
    ExpectOnlyThePlayListChanged(before);
    EXPECT_THAT(SongNamesOnFlash(), ElementsAre("a song that was here before.mp3"));
}

const RefusedFile kRefusedFiles[] = {
    {"Folder", Folder, "%s is not a file that can be read; it is skipped.", DropEnd::Done},
    {"Fifo", Fifo, "%s is not a file that can be read; it is skipped.", DropEnd::Done},
    {"Missing", Missing, "%s is not a file that can be read; it is skipped.", DropEnd::Done},
    {"WithoutReadPermission", WithoutReadPermission, "%s is not a file that can be read; it is skipped.", DropEnd::Done},
    {"Empty", Empty, "%s is empty; it is skipped.", DropEnd::Done},
    {"TwiceTheMemory", TwiceTheMemory, "Insufficient space!", DropEnd::NoSpace},
    {"Beyond32Bits", Beyond32Bits, "Insufficient space!", DropEnd::NoSpace},
};

INSTANTIATE_TEST_SUITE_P(ShortAndLongNames, RefusedFileTest,
                         ::testing::Combine(::testing::ValuesIn(kRefusedFiles),
                                            ::testing::Values("bad.mp3", "a bad file with a long name.mp3")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).what) +
                                    (std::string(std::get<1>(info.param)).size() > 12 ? "LongName" : "ShortName");
                         });

class VanishingFileTest : public BadInputTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(VanishingFileTest, GoneOnceItsEntryWasMadeIsSkippedWithAMessage) {
    const std::string path = Mp3File(GetParam(), 10000);
    const std::string next = Mp3File("next.mp3", 5000, 9);
    view_.onBusy = [&] {
        std::filesystem::remove(path);
        view_.onBusy = nullptr;
    };

    const DropOutcome outcome = Drop({path});

    EXPECT_EQ(outcome.added, 0);
    EXPECT_EQ(outcome.skipped, 1);
    EXPECT_THAT(answers_.messages, ElementsAre(path + " is not a file that can be read; it is skipped."));
    ExpectTheSongsAsBefore();

    // The drop goes on with the files after it.
    Mp3File(GetParam(), 10000);
    view_.onBusy = [&] {
        std::filesystem::remove(path);
        view_.onBusy = nullptr;
    };
    EXPECT_EQ(Drop({path, next}).added, 1);
    EXPECT_THAT(SongNamesOnFlash(), ElementsAre("a song that was here before.mp3", "next.mp3"));
    EXPECT_EQ(SongBytes(1), FileBytes(next));
}

TEST_P(VanishingFileTest, CutShortDuringTheCopyIsTakenOutAgainWithAMessage) {
    const std::string path = Mp3File(GetParam(), 5 * 4096 + 100);
    view_.onTransfer = [&] { std::filesystem::resize_file(path, 4096 + 10); };

    const DropOutcome outcome = Drop({path});

    EXPECT_EQ(outcome.added, 0);
    EXPECT_THAT(answers_.messages, ElementsAre(path + " could not be read to its end; it is skipped."));
    ExpectTheSongsAsBefore();
}

INSTANTIATE_TEST_SUITE_P(ShortAndLongNames, VanishingFileTest, ::testing::Values("gone.mp3", "a song that goes away.mp3"),
                         [](const auto& info) { return std::string(info.param).size() > 12 ? "LongName" : "ShortName"; });

TEST_F(BadInputTest, GoneWhileTheUserIsAskedEndsTheDropWithAMessage) {
    const std::string path = files_ / "a file that is not mp3 and goes.mp3";
    WriteBytes(path, Pattern(3000, 1));
    answers_.answer = [&](const std::string&) {
        std::filesystem::remove(path);
        return true;
    };
    const std::vector<std::uint8_t> before = Image();

    const DropOutcome outcome = Drop({path});

    EXPECT_EQ(outcome.end, DropEnd::EntryFailed);
    EXPECT_THAT(answers_.questions, ElementsAre(FormatText(kNotMp3Text, path)));
    EXPECT_THAT(answers_.messages, ElementsAre(path + " can no longer be read; the download stops."));
    ExpectOnlyThePlayListChanged(before);
}

// Names the desktop allows that an 8.3 entry does not hold: they come back whole from the
// flash, and the song's bytes with them.
class UnusualNameTest : public BadInputTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnusualNameTest, ComesBackWholeWithTheSong) {
    const std::string& name = GetParam();
    const std::string path = Mp3File(name, 6000, 4);

    const DropOutcome outcome = Drop({path});

    EXPECT_EQ(outcome.added, 1);
    EXPECT_THAT(answers_.messages, IsEmpty());
    EXPECT_THAT(SongNamesOnFlash(), ElementsAre("a song that was here before.mp3", name));
    EXPECT_EQ(SongBytes(1), FileBytes(path));
}

INSTANTIATE_TEST_SUITE_P(Names, UnusualNameTest,
                         ::testing::Values(std::string(251, 'n') + ".mp3",  // the longest name a folder holds
                                           "Grüße.mp3",                     // short in characters and in bytes
                                           "Süße Grüße aus 東京.mp3",
                                           "ÄÖÜäöüß.mp3"));  // 11 characters, 18 bytes

TEST_F(BadInputTest, PathOf260CharactersAndMoreIsTakenWhole) {
    std::filesystem::path folder = files_.Path();
    while (folder.string().size() < 300) folder /= std::string(40, 'd');
    std::filesystem::create_directories(folder);
    const std::string name = "deep inside.mp3";
    const std::string path = (folder / name).string();
    WriteBytes(path, FileBytes(Mp3File("source.mp3", 7000, 5)));
    ASSERT_GT(path.size(), 260u);

    EXPECT_EQ(Drop({path}).added, 1);
    EXPECT_THAT(answers_.messages, IsEmpty());
    EXPECT_THAT(SongNamesOnFlash(), ElementsAre("a song that was here before.mp3", name));
    EXPECT_EQ(SongBytes(1), FileBytes(path));
}

TEST_F(BadInputTest, The129thSongLeavesTheFlashAsItWas) {
    std::vector<std::string> paths;
    for (int i = 1; i < 128; ++i) paths.push_back(Mp3File("s" + std::to_string(i) + ".mp3", 1, static_cast<std::uint8_t>(i)));
    ASSERT_EQ(Drop(paths).added, 127);
    const std::string last = Mp3File("the one hundred and twenty-ninth.mp3", 5000);
    const std::vector<std::uint8_t> before = Image();

    const DropOutcome outcome = Drop({last});

    EXPECT_EQ(outcome.added, 0);
    EXPECT_EQ(outcome.end, DropEnd::NotAdded);
    ExpectOnlyThePlayListChanged(before);  // the long name it stored on the way is gone again
}

}  // namespace
}  // namespace zunova::testing
