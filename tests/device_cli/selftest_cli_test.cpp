// zunova-cli selftest on emulated players: it changes nothing on the flash (with --write
// the cluster it used is left erased, as it was), and each fault it looks for shows as a
// FAIL line and exit status 1.
#include "device/chip_table.h"
#include "device/emulated_player.h"
#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zunova {
namespace {

using testing::CliRun;
using testing::MakeConfig;
using testing::ScratchDir;

// Each test gets a fresh fixture and scratch folder; with format set, the program itself formats
// the player before the test runs its selftests.
class SelftestCliTest : public ::testing::Test {
protected:
    void MakePlayer(const emulator::PlayerConfig& config, bool format = true) {
        ASSERT_EQ(emulator::Player::Create(dir / "player", config).Error(), "");
        // A failed format is reported here as a failed format, not later as a selftest fault.
        if (format) ASSERT_EQ(Run("--yes format").status, 0);
    }

    CliRun Run(const std::string& arguments) { return testing::RunCli(ZUNOVA_CLI, dir / "player", arguments, dir); }

    std::string Images() {
        // Both images are joined, so one comparison covers internal and card memory at once.
        return testing::ReadWholeFile(dir / "player/internal.img") + testing::ReadWholeFile(dir / "player/card.img");
    }

    ScratchDir dir;
};

// Every line of a selftest is one verdict and what it is about.
void ExpectOneVerdictPerLine(const std::string& out) {
    std::istringstream lines(out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // A verdict is the word followed by two spaces; any other line, blank ones included, fails
        // the check.
        EXPECT_TRUE(line.starts_with("PASS  ") || line.starts_with("FAIL  ") || line.starts_with("SKIP  ")) << line;
    }
    // Keeps empty output from passing, since the loop would then check no lines at all.
    EXPECT_GT(count, 0);
}

TEST_F(SelftestCliTest, AHealthyPlayerPassesAndKeepsEveryByteEvenWithTheWriteCycle) {
    MakePlayer(MakeConfig({0xE3, 0xE3}, 0x73));
    // The snapshot is taken after formatting, so both runs are measured against the formatted
    // volume.
    const std::string before = Images();
    const CliRun run = Run("selftest");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ExpectOneVerdictPerLine(run.out);
    for (const char* check : {"presence test: the player answered at 0x378", "internal chip 1: device code 0xE3",
                              "card chip: device code 0x73", "internal memory: partition, boot, table and directory",
                              "card memory: partition, boot", "reads erased", "accesses per second"})
        EXPECT_NE(run.out.find(check), std::string::npos) << check << " missing from:\n" << run.out;
    EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;
    // Using EXPECT_TRUE on the comparison keeps a failure from printing both whole images.
    EXPECT_TRUE(Images() == before) << "a read-only check changed the flash";

    const CliRun written = Run("selftest --write");
    EXPECT_EQ(written.status, 0) << written.out << written.err;
    EXPECT_NE(written.out.find("programmed and read back alike"), std::string::npos) << written.out;
    EXPECT_NE(written.out.find("erased again"), std::string::npos) << written.out;
    // This is the same snapshot taken before the read-only run, so the write cycle must leave
    // every byte of both memories as it found them.
    EXPECT_TRUE(Images() == before) << "the write cycle left its cluster other than erased";
}

TEST_F(SelftestCliTest, EachFaultIsAFailLineAndStatus1) {
    const struct {
        const char* what;
        emulator::PlayerConfig config;
        bool format;
        std::uint32_t dirtyAt;  // a byte of the first free cluster made 0x00; 0: none
        const char* fails;
    } cases[] = {
        {"no player on the port", MakeConfig({0xE3}, std::nullopt, std::nullopt), false, 0, "FAIL  presence test"},
        {"a chip the program does not know", MakeConfig({0xE3, 0x42}), true, 0,
         "FAIL  internal chip 1: device code 0x42 is not a known flash chip"},
        // Two 4 MiB chips: the first free cluster, 4, starts at 0xA000.
        {"a free cluster that is not erased", MakeConfig({0xE3, 0xE3}), true, 0xA000 + 100,
         "free cluster 4 (0xA000, 8192 bytes) is not erased"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new player. The no-player case is not formatted, since with no
        // port answering a format could not run.
        std::filesystem::remove_all(dir / "player");
        MakePlayer(c.config, c.format);
        // Offset 0 means no dirty byte. 0xA000 + 100 lies inside cluster 4, which spans 0xA000 to
        // 0xBFFF.
        if (c.dirtyAt != 0) {
            auto opened = emulator::Player::Open(dir / "player");
            ASSERT_TRUE(opened) << opened.Error();
            std::unique_ptr<emulator::Player> player = *std::move(opened);
            // The opened player is released at the end of this block, before the selftest run
            // opens the folder.
            player->Memory(kInternalMemory)[c.dirtyAt] = 0x00;
        }
        const CliRun run = Run("selftest");
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.out.find(c.fails), std::string::npos) << run.out;
        // A failing run still writes only verdict lines.
        ExpectOneVerdictPerLine(run.out);
    }
}

}  // namespace
}  // namespace zunova
