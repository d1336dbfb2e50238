// A command of zunova-cli works on the memory it is given alone: with a card in the slot,
// a command on the internal memory (and the other way round) neither reads nor writes the
// other memory, whose bytes stay as they were. Only the chips' identification, which the
// detection needs to find the chosen memory, reaches both.
#include "device/emulated_player.h"
#include "support/cli_run.h"
#include "support/mp3_synth.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zunova {
namespace {

using testing::CliRun;

constexpr std::uint8_t k8MiBChip = 0xE6;

class OneMemoryCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto created = emulator::Player::Create(PlayerDir(), testing::MakeConfig({k8MiBChip}, k8MiBChip));
        ASSERT_TRUE(created) << created.Error();
        testing::Mp3Recipe recipe;
        recipe.frameCount = 60;
        testing::WriteBytes(dir_ / "A.MP3", testing::SynthesizeMp3(recipe));
        testing::WriteBytes(dir_ / "B.MP3", testing::SynthesizeMp3(recipe));
        for (const char* memory : {"internal", "card"}) {
            const std::string on = std::string("--memory ") + memory + " ";
            ASSERT_EQ(Run(on + "--yes format").status, 0) << memory;
            const CliRun put = Run(on + "put '" + (dir_ / "A.MP3") + "' '" + (dir_ / "B.MP3") + "'");
            ASSERT_EQ(put.status, 0) << memory << ": " << put.err;
        }
    }

    std::string PlayerDir() const { return dir_ / "player"; }
    CliRun Run(const std::string& arguments) { return testing::RunCli(ZUNOVA_CLI, PlayerDir(), arguments, dir_); }
    std::string Image(const char* memory) { return testing::ReadWholeFile(PlayerDir() + "/" + memory + ".img"); }

    // The operations of a traced run that touched memory other than identifying its chips.
    std::vector<std::string> TouchedOperations(const std::string& arguments, const std::string& other) {
        const std::string trace = dir_ / "trace.txt";
        const CliRun run = Run("--trace '" + trace + "' " + arguments);
        EXPECT_EQ(run.status, 0) << arguments << ": " << run.err;
        std::vector<std::string> touched;
        std::istringstream lines(testing::ReadWholeFile(trace));
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("# op ") || line.find("memory=" + other) == std::string::npos) continue;
            if (line.starts_with("# op identify ")) continue;
            touched.push_back(line);
        }
        return touched;
    }

    testing::ScratchDir dir_;
};

TEST_F(OneMemoryCliTest, ACommandOnOneMemoryLeavesTheOtherUnreadAndUnwritten) {
    const struct {
        const char* memory;
        const char* other;
        const char* arguments;
    } cases[] = {
        {"internal", "card", "ls"},
        {"internal", "card", "info"},
        {"internal", "card", "messages"},
        {"internal", "card", "mv 0 1"},
        {"internal", "card", "rm 0"},
        {"internal", "card", "--yes format"},
        {"card", "internal", "mv 1 0"},
        {"card", "internal", "rm 1"},
    };
    for (const auto& c : cases) {
        const std::string arguments = std::string("--memory ") + c.memory + " " + c.arguments;
        SCOPED_TRACE(arguments);
        const std::string before = Image(c.other);
        EXPECT_EQ(TouchedOperations(arguments, c.other), std::vector<std::string>{});
        EXPECT_TRUE(Image(c.other) == before) << "the " << c.other << " memory's bytes changed";
    }
    // The commands did reach the memory they were given.
    const CliRun listed = Run("--memory card ls");
    EXPECT_NE(listed.err.find("1 song"), std::string::npos) << listed.err;
}

TEST_F(OneMemoryCliTest, APutOnOneMemoryLeavesTheOtherUnreadAndUnwritten) {
    const std::string before = Image("internal");
    EXPECT_EQ(TouchedOperations("--memory card put '" + (dir_ / "A.MP3") + "'", "internal"),
              std::vector<std::string>{});
    EXPECT_TRUE(Image("internal") == before);
    const CliRun listed = Run("--memory card ls");
    EXPECT_NE(listed.err.find("3 songs"), std::string::npos) << listed.err;
}

}  // namespace
}  // namespace zunova
