// The progress line of zunova-cli's long commands: drawn on a terminal, redrawn only when its
// text changes, ended before the summary, and absent when stderr is not a terminal.
#include "cli_output/terminal_run.h"
#include "device/chip_table.h"
#include "device/emulated_player.h"
#include "emulator/firmware_records.h"
#include "emulator/flash_image.h"
#include "emulator/player.h"
#include "support/cli_run.h"
#include "support/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace zunova {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint8_t k16MiBChip = 0x73;

struct ProgressCase {
    const char* arguments;
    const char* doing;  // the start of the line, what is being done
    bool gap = false;   // needs a message forgotten by the player above the others, to compact
};

// A formatted 16 MiB player with one song and one recorded message, so that every long
// command has work to show.
class CliProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        config = testing::MakeConfig({k16MiBChip});
        ASSERT_EQ(emulator::Player::Create(dir / "player", config).Error(), "");
        ASSERT_EQ(Run("--yes format").status, 0);
        std::ofstream song(dir / "song.bin", std::ios::binary);
        song << std::string(200 * 1024, '\xCC');
        song.close();
        ASSERT_EQ(Run("put --force " + (dir / "song.bin")).status, 0);
        auto opened = emulator::Player::Open(dir / "player");
        ASSERT_TRUE(opened) << opened.Error();
        Record(**opened, false);
    }

    // Records a message as the player does and, with forgetFirst, then forgets the first
    // entry, leaving a gap at the ring's top for the next compaction to close.
    void Record(emulator::Player& player, bool forgetFirst) {
        emulator::FlashImage flash(player.Memory(kInternalMemory), config, kInternalMemory);
        std::string problem;
        const auto volume = emulator::ReadSystemArea(flash, &problem);
        ASSERT_TRUE(volume) << problem;
        const std::vector<std::uint8_t> samples(3 * 16384, 0x90);
        ASSERT_EQ(emulator::RecordMessage(flash, *volume, samples, &problem), 0) << problem;
        if (forgetFirst) ASSERT_EQ(emulator::ForgetMessage(flash, *volume, 1, &problem), 0) << problem;
    }
    void MakeGap() {
        auto opened = emulator::Player::Open(dir / "player");
        ASSERT_TRUE(opened) << opened.Error();
        Record(**opened, true);
    }

    std::string Command(const std::string& arguments) const {
        return "XDG_STATE_HOME=" + (dir / "state") + " " + ZUNOVA_CLI + " --port emulator:" + (dir / "player") + " " +
               arguments;
    }
    testing::CliRun Run(const std::string& arguments) {
        return testing::RunCli(ZUNOVA_CLI, dir / "player", arguments, dir);
    }

    testing::ScratchDir dir;
    emulator::PlayerConfig config;
};

TEST_F(CliProgressTest, LongCommandsDrawOneLineOnATerminalAndNothingElsewhere) {
    const ProgressCase cases[] = {
        {"put --force SONG", "Downloading "},
        {"get 1 -o OUT", "Reading song 1 (song.bin): "},
        {"read 0 0x40000 -o OUT", "Reading the Internal memory at 0x0: "},
        {"export 1 -o OUT", "Exporting message 1: "},
        {"defrag", "Moving messages: ", true},
        {"selftest", "Timing the port: "},
        {"--yes format", "Erasing the Internal memory: "},
    };
    // The finished line tells the whole amount done: "200 of 200 KiB", "6 of 6 steps".
    const std::regex finished(".*: ([0-9.]+) of \\1 [A-Za-z]+$");
    for (const ProgressCase& c : cases) {
        std::string arguments = c.arguments;
        arguments = std::regex_replace(arguments, std::regex("SONG"), dir / "song.bin");
        arguments = std::regex_replace(arguments, std::regex("OUT"), dir / "copy");
        SCOPED_TRACE(arguments);
        if (c.gap) MakeGap();
        const testing::CliRun quiet = Run(arguments);
        ASSERT_EQ(quiet.status, 0) << quiet.err;
        EXPECT_THAT(quiet.err, Not(HasSubstr("\r")));
        EXPECT_THAT(quiet.err, Not(HasSubstr(c.doing)));

        if (c.gap) MakeGap();
        const testing::CliRun shown = testing::RunOnTerminal(Command(arguments), dir);
        ASSERT_EQ(shown.status, 0) << shown.err;
        std::vector<std::string> redraws;
        for (const std::string& text : testing::ProgressRedraws(shown.err))
            if (!text.empty()) redraws.push_back(text);  // an empty one takes the line away for a message
        ASSERT_FALSE(redraws.empty()) << shown.err;
        for (std::size_t i = 1; i < redraws.size(); ++i)
            EXPECT_NE(redraws[i], redraws[i - 1]) << "drawn again without a change";
        EXPECT_THAT(redraws.back(), ::testing::StartsWith(c.doing));
        EXPECT_TRUE(std::regex_match(redraws.back(), finished)) << redraws.back();
        // The summary or the prompt that follows starts on a line of its own.
        const std::string last = "\r" + redraws.back() + "\x1b[K";
        const std::size_t at = shown.err.rfind(last);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(shown.err.substr(at + last.size(), 2), "\r\n") << shown.err.substr(at);
    }
}

}  // namespace
}  // namespace zunova
