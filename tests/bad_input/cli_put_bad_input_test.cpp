// zunova-cli put, run as a program, on files it cannot take: it says so, exits with 1, and
// leaves the flash as it was apart from the play list every download ends with.
#include "bad_input_fixture.h"

#include <gmock/gmock.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zunova::testing {
namespace {

using ::testing::HasSubstr;

// Reads the whole file in binary mode, so the captured error text reaches the test byte for byte.
std::string Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The program's exit code, or -1 when it did not exit normally (for instance when killed by a
// signal), and its standard error.
struct CliRun {
    int status;
    std::string err;
};

class CliPutTest : public ::testing::Test {
protected:
    // Each test starts from an emulated player stored in dir_, formatted through the program
    // itself and holding one song.
    void SetUp() override {
        emulator::PlayerConfig config = MakeConfig({kChip1MiB});
        config.busyPolls = 0;
        ASSERT_EQ(emulator::Player::Create(dir_ / "player", config).Error(), "");
        ASSERT_EQ(Run("-y format").status, 0);
        WriteBytes(dir_ / "kept song.mp3", Pattern(7000, 2));
        ASSERT_EQ(Run("put --force '" + (dir_ / "kept song.mp3") + "'").status, 0);
    }

    // Standard error goes to dir_/err, which each run overwrites, so err holds only this run's
    // text. Standard input is /dev/null, so a question gets end of input instead of waiting for a
    // terminal.
    CliRun Run(const std::string& arguments) {
        const std::string command = std::string(ZUNOVA_CLI) + " --port emulator:" + (dir_ / "player") + " " +
                                    arguments + " >/dev/null 2>" + (dir_ / "err") + " </dev/null";
        // std::system returns a wait status, not an exit code, so the code is taken out only when
        // the program exited normally.
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(dir_ / "err")};
    }

    std::vector<std::uint8_t> Image() {
        // Opens the player anew on each call, so the image is what the separate program process
        // left on disk. A failed open returns an empty image, which the size assertion then
        // catches.
        auto opened = emulator::Player::Open(dir_ / "player");
        EXPECT_TRUE(opened) << opened.Error();
        if (!opened) return {};
        const auto memory = (*opened)->Memory(kInternalMemory);
        return {memory.begin(), memory.end()};
    }

    // Detects the volume afresh to find the play list sector. Returns 0 when the player cannot be
    // opened.
    std::uint32_t PlayListAddress() {
        const auto player = emulator::Player::Open(dir_ / "player");
        if (!player) return 0;
        PlayerDevice device(**player);
        device.Detect();
        return device.LoadedVolume().Geometry().playListAddress;
    }

    ScratchDir dir_;
};

TEST_F(CliPutTest, FoldersMissingEmptyAndOversizedFilesAreRefusedAndTheFlashKept) {
    std::filesystem::create_directory(dir_ / "folder.mp3");
    WriteBytes(dir_ / "empty.mp3", {});
    WriteBytes(dir_ / "huge song with a long name.mp3", FrameHeader(Mp3Recipe{}));
    // The file is sparse: a frame header, then a hole up to 3 MiB, more than the 1 MiB memory
    // holds.
    std::filesystem::resize_file(dir_ / "huge song with a long name.mp3", 3u * kMiB);
    const std::vector<std::uint8_t> before = Image();

    const CliRun run = Run("put '" + (dir_ / "folder.mp3") + "' '" + (dir_ / "missing.mp3") + "' '" +
                           (dir_ / "empty.mp3") + "' '" + (dir_ / "huge song with a long name.mp3") + "'");

    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr(dir_ / "folder.mp3" + " is not a file that can be read; it is skipped."));
    EXPECT_THAT(run.err, HasSubstr(dir_ / "missing.mp3" + " is not a file that can be read; it is skipped."));
    EXPECT_THAT(run.err, HasSubstr(dir_ / "empty.mp3" + " is empty; it is skipped."));
    EXPECT_THAT(run.err, HasSubstr("Insufficient space!"));
    EXPECT_THAT(run.err, HasSubstr("0 of 4 file(s) downloaded."));
    const std::vector<std::uint8_t> after = Image();
    ASSERT_EQ(after.size(), before.size());
    const std::size_t list = PlayListAddress();
    // The play list sector is skipped because every put rewrites it, even when nothing was
    // downloaded.
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i >= list && i < list + kPlayListSectorBytes) continue;
        ASSERT_EQ(after[i], before[i]) << "the flash changed at address 0x" << std::hex << i;
    }
}

}  // namespace
}  // namespace zunova::testing
