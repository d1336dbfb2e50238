// zunova-cli detect and read, run as a program against an emulated player in a scratch folder.
#include "device/chip_table.h"
#include "device/emulated_player.h"
#include "support/cli_run.h"

#include <gtest/gtest.h>


namespace zunova {
namespace {

using testing::MakeConfig;
using testing::CliRun;
using testing::Pattern;
using testing::ScratchDir;

class CliTest : public ::testing::Test {
protected:
    // Makes the player on disk and lets it go, so that the program finds it as a user would.
    void MakePlayer(const emulator::PlayerConfig& config, std::uint32_t at = 0,
                    const std::vector<std::uint8_t>& bytes = {}) {
        auto created = emulator::Player::Create(dir / "player", config);
        ASSERT_TRUE(created) << created.Error();
        std::unique_ptr<emulator::Player> player = *std::move(created);
        // The bytes go into internal memory starting at offset at; with the default empty vector
        // nothing is copied and the image stays as Create made it.
        std::copy(bytes.begin(), bytes.end(), player->Memory(kInternalMemory).data() + at);
    }

    CliRun Run(const std::string& arguments) { return testing::RunCli(ZUNOVA_CLI, dir / "player", arguments, dir); }

    ScratchDir dir;
};

// The --stats flag is part of this run only; the listing is expected on standard output and the
// port access counts on standard error.
TEST_F(CliTest, DetectShowsPortVersionChipsAndFlags) {
    // Three internal chips, a card with device code 0x73, and the player answering on port 0x278,
    // as the Port line checks.
    auto config = MakeConfig({0xE3, 0x42, 0xE6}, 0x73, 0x278);
    config.version = 3;
    MakePlayer(config);
    const CliRun run = Run("detect --stats");
    EXPECT_EQ(run.status, 0) << run.err;
    // 12 MiB is the 4 MiB of 0xE3 plus the 8 MiB of 0xE6, so the 0x42 in slot 1 adds nothing. The
    // trailing newlines pin the version and the flags to exactly those values.
    for (const char* line : {"Port: 0x278", "Device version: 3\n", "Internal memory: 12 MiB",
                             "chip 0: device code 0xE3, 4 MiB", "chip 2: device code 0xE6, 8 MiB",
                             "Card memory: 16 MiB", "card: device code 0x73, 16 MiB", "Detect flags: 0x0101\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " missing from:\n" << run.out;
    EXPECT_EQ(run.out.find("chip 1:"), std::string::npos) << "unlisted chips are not shown";
    EXPECT_NE(run.err.find("Port accesses: "), std::string::npos) << run.err;
}

TEST_F(CliTest, DetectWithoutAPlayerExitsWith2) {
    // With neither card nor port given, nothing answers, and exit status 2 sets this apart from
    // the status 1 refusals of read.
    MakePlayer(MakeConfig({0xE3}, std::nullopt, std::nullopt));
    const CliRun run = Run("detect");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("No player answered"), std::string::npos) << run.err;
}

TEST_F(CliTest, ReadDumpsOrSavesTheRawBytes) {
    const std::vector<std::uint8_t> bytes{'Z', 'u', 'n', 'o', 0x00, 0x01, 0xFE, 0x7F,
                                          'v', 'a', 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0xAB};
    MakePlayer(MakeConfig({0xE3}), 0x1230, bytes);
    const CliRun dump = Run("read 0x1230 17");
    EXPECT_EQ(dump.status, 0) << dump.err;
    // Each line holds an eight-digit hex address, two groups of eight bytes, and the bytes as text
    // with unprintable ones shown as dots. The one-byte last line is padded so its text column
    // lines up.
    EXPECT_EQ(dump.out,
              "00001230  5a 75 6e 6f 00 01 fe 7f  76 61 10 20 30 40 50 60  |Zuno....va. 0@P`|\n"
              "00001240  ab                                                |.|\n");

    // 4656 is 0x1230 in decimal, so both number forms name the same start, and -o writes exactly
    // the seventeen raw bytes to the file.
    const CliRun save = Run("read 4656 17 -o " + (dir / "bytes.bin"));
    EXPECT_EQ(save.status, 0) << save.err;
    EXPECT_EQ(testing::ReadWholeFile(dir / "bytes.bin"), std::string(bytes.begin(), bytes.end()));
}

struct ReadRefusal {
    const char* arguments;
    int status;
    const char* message;
};

TEST_F(CliTest, ReadRefusesWhatItCannotRead) {
    MakePlayer(MakeConfig({0xE3}));
    // With one 0xE3 chip the internal memory is 4194304 bytes (0x400000). A start of 0x400001 lies
    // past it, a length of 0x400001 exceeds it, and 0x3FFFF0 plus 0x20 ends at 0x400010.
    const ReadRefusal refusals[] = {
        {"read 0x400001 1", 1, "lies beyond the end of the Internal memory (4194304 bytes)"},
        {"read 0 0x400001", 1, "is larger than the Internal memory"},
        {"read 0x3FFFF0 0x20", 1, "runs past the end of the Internal memory"},
        {"read 12x 4", 1, "must be numbers"},
        {"--memory card read 0 4", 1, "no Card memory"},
        {"read 0 4 -o /nonexistent-folder/x.bin", 1, "Cannot write /nonexistent-folder/x.bin"},
    };
    for (const ReadRefusal& r : refusals) {
        const CliRun run = Run(r.arguments);
        EXPECT_EQ(run.status, r.status) << r.arguments;
        EXPECT_NE(run.err.find(r.message), std::string::npos) << r.arguments << ": " << run.err;
        // A refusal puts nothing on standard output, only its message on standard error.
        EXPECT_TRUE(run.out.empty()) << r.arguments;
    }
}

}  // namespace
}  // namespace zunova
