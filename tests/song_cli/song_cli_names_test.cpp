// zunova-cli ls on names other programs stored: bytes that are not UTF-8 are shown as
// Windows-1252, and no name can break a line of the listing or send the terminal an escape.
#include "device/emulated_player.h"
#include "player/player_device.h"
#include "songs/song_library.h"
#include "support/cli_run.h"
#include "support/scratch_dir.h"
#include "support/scripted_user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace zunova {
namespace {

// Creates an emulated player with one chip, formats its volume and writes song entries whose names
// hold raw bytes, then runs the program's ls and checks each row. Short names go straight into the
// entry's 8.3 bytes, and long names go through the library's long-name store. The library's
// write-back puts everything on flash before the program opens the player from its folder. Each
// row must have its index, the escaped name and the size of 100 in separate tab-split columns.
constexpr std::uint8_t k8MiBChip = 0xE6;

struct StoredName {
    std::string bytes;  // name.ext for a short name, the whole name for a long one
    bool isLong;
    // The exact name column ls must print, with control bytes spelt as backslash escapes and
    // non-UTF-8 bytes shown as their UTF-8 form.
    std::string listed;
};

TEST(SongCliNamesTest, LsShowsStoredNamesReadablyOnOneLineEach) {
    const StoredName names[] = {
        {"CAF\xE9.MP3", false, "CAF\xC3\xA9.MP3"},
        {"ABCDEFG\xC3.MP3", false, "ABCDEFG\xC3\x83.MP3"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\xAD\x8C.mp3", true,
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\xAD\x8C.mp3"},
        {"TAB\tX.MP3", false, "TAB\\tX.MP3"},
        {"A\x81.MP3", false, "A\\u0081.MP3"},
        {"line\nbreak \x1B[31mred\x1B[0m and a \\ back slash.mp3", true,
         "line\\nbreak \\e[31mred\\e[0m and a \\\\ back slash.mp3"},
        {"csi \xC2\x9B" "2J clears the screen.mp3", true, "csi \\u009b2J clears the screen.mp3"},
    };
    testing::ScratchDir dir;
    const std::string playerDir = dir / "player";
    {
        auto created = emulator::Player::Create(playerDir, testing::MakeConfig({k8MiBChip}));
        ASSERT_TRUE(created) << created.Error();
        std::unique_ptr<emulator::Player> player = *std::move(created);
        PlayerDevice device(*player);
        device.Detect();
        ASSERT_EQ(device.InitializeVolume(0), 0);
        ASSERT_NE(device.Detect() & kInternalVolumeValid, 0);
        testing::ScriptedInteraction user;
        SongLibrary library(device, user);
        library.AttachVolume();
        for (const StoredName& name : names) {
            SongEntry entry;
            if (name.isLong) {
                // The mark byte must be set before StoreLongName so that the entry is treated as
                // long-named.
                entry.Bytes()[SongEntry::kLongNameMarkOffset] = kLongNameMark;
                ASSERT_EQ(library.StoreLongName(name.bytes, entry), 0);
            } else {
                // Up to 8 bytes before the last dot fill the name field, and 3 bytes after it fill
                // the extension. For "CAF\xE9.MP3" the dot is at 4, so 4 bytes are copied, then
                // "MP3".
                const std::size_t dot = name.bytes.rfind('.');
                std::memcpy(entry.Bytes().data(), name.bytes.data(), std::min<std::size_t>(dot, 8));
                std::memcpy(entry.Bytes().data() + SongEntry::kExtensionOffset, name.bytes.data() + dot + 1, 3);
            }
            entry.SetSize(100);
            const int index = device.LoadedVolume().AddSong(entry, 128);
            ASSERT_GE(index, 0);
            const std::vector<std::uint8_t> data(100, 0x5A);
            device.LoadedVolume().WriteSongData(index, data.data(), 100);
        }
        // Without this write-back the tables on flash would not list the added songs.
        library.WriteBack();
    }

    const testing::CliRun ls = testing::RunCli(ZUNOVA_CLI, playerDir, "ls", dir);
    ASSERT_EQ(ls.status, 0) << ls.err;
    // Any raw ESC byte in the output fails the test, wherever it came from.
    EXPECT_EQ(ls.out.find('\x1B'), std::string::npos) << "an escape reached the terminal";
    EXPECT_EQ(ls.out.find("\xC2\x9B"), std::string::npos) << "a C1 escape reached the terminal";
    std::vector<std::string> lines;
    std::istringstream text(ls.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // Only one row per name shows that an embedded newline did not split a row.
    ASSERT_EQ(lines.size(), std::size(names)) << ls.out;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        std::istringstream fields(lines[i]);
        std::string index;
        std::string name;
        std::string size;
        std::getline(fields, index, '\t');
        std::getline(fields, name, '\t');
        std::getline(fields, size, '\t');
        EXPECT_EQ(index, std::to_string(i));
        EXPECT_EQ(name, names[i].listed) << lines[i];
        // A size of 100 in the third field shows that a tab inside a name was escaped and did not
        // shift the columns.
        EXPECT_EQ(size, "100") << "the name kept to its own column";
    }
}

}  // namespace
}  // namespace zunova
