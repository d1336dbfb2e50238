// The journal's files: never written through a planted link, never replacing another
// journal, never read from anything but a regular file, kept in a folder of the user's alone.
#include "support/scratch_dir.h"
#include "volume/journal_files.h"
#include "volume/write_back_journal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zunova::testing {
namespace {

// An unopened stream yields no characters, so a missing file reads as an empty string.
std::string Text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(JournalFilesTest, ALinkPlantedAtTheTemporaryNameIsReplacedNotFollowed) {
    ScratchDir dir;
    const std::filesystem::path victim = dir / "victim";
    std::ofstream(victim) << "precious";
    const std::filesystem::path journal = dir.Path() / "internal-e6-0123.pending";
    // The link sits at the journal path with ".tmp" appended; the checks below need the victim
    // still to hold "precious" and the link to be gone afterwards.
    std::filesystem::create_symlink(victim, journal.string() + ".tmp");
    ASSERT_TRUE(WriteFileAtomically(journal, std::vector<std::uint8_t>(10, 0xCC)));
    EXPECT_EQ(Text(victim), "precious");
    EXPECT_EQ(Text(journal), std::string(10, '\xCC'));
    EXPECT_FALSE(std::filesystem::exists(journal.string() + ".tmp"));
}

TEST(JournalFilesTest, WithoutReplaceAnotherFileAtThePathIsKept) {
    ScratchDir dir;
    const std::filesystem::path journal = dir.Path() / "journal";
    ASSERT_TRUE(WriteFileAtomically(journal, std::vector<std::uint8_t>(10, 0x11), false));
    // With replacing turned off, rewriting the same bytes still succeeds, while the different
    // bytes on the next line fail and the first content stays.
    EXPECT_TRUE(WriteFileAtomically(journal, std::vector<std::uint8_t>(10, 0x11), false));  // the same journal
    EXPECT_FALSE(WriteFileAtomically(journal, std::vector<std::uint8_t>(10, 0x22), false));
    EXPECT_EQ(Text(journal), std::string(10, '\x11'));
}

TEST(JournalFilesTest, OnlyRegularFilesAreReadAndAFifoDoesNotBlock) {
    ScratchDir dir;
    const std::filesystem::path fifo = dir.Path() / "fifo.pending";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(ReadFileBounded(fifo, 4096).has_value());  // a blocking open would hang here
    const std::filesystem::path real = dir.Path() / "real";
    std::ofstream(real) << "journal";
    std::filesystem::create_symlink(real, dir.Path() / "link");
    // A link to a regular file is refused even though its target is one, and a directory is
    // refused on the next line.
    EXPECT_FALSE(ReadFileBounded(dir.Path() / "link", 4096).has_value());
    EXPECT_FALSE(ReadFileBounded(dir.Path(), 4096).has_value());
    EXPECT_EQ(ReadFileBounded(real, 4096), std::vector<std::uint8_t>({'j', 'o', 'u', 'r', 'n', 'a', 'l'}));
    // The bound is the largest size accepted: the seven bytes of "journal" pass under 4096 but not
    // under 6.
    EXPECT_FALSE(ReadFileBounded(real, 6).has_value());
}

TEST(JournalFilesTest, TheFolderIsMadeForTheUserAloneAndOneOthersMayWriteToIsRefused) {
    ScratchDir dir;
    const std::filesystem::path folder = dir.Path() / "state" / "zunova";
    WriteBackJournal journal(folder);
    // An empty message from Ready means the folder is usable; the missing "state" and "zunova"
    // folders are created first.
    EXPECT_EQ(journal.Ready(), "");
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the room probe must leave nothing behind";

    ::chmod(folder.c_str(), 0777);
    // After opening the folder to everyone, Ready names the problem; a journal made with an empty
    // folder path reports that neither variable was found.
    EXPECT_NE(journal.Ready().find("writable by other users"), std::string::npos) << journal.Ready();
    EXPECT_NE(WriteBackJournal({}).Ready().find("neither XDG_STATE_HOME nor HOME"), std::string::npos);
}

}  // namespace
}  // namespace zunova::testing
