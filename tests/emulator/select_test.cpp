// Choosing a port backend from a port setting.
#include "emulator/player.h"
#include "portio/select.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace zunova::testing {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // The old value is saved only if the variable was set; a null value unsets the variable
    // instead of setting it.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // Restores the saved value, or unsets the variable if it was not set before.
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(OpenPort, EmulatorSpecCreatesTheDefaultPlayerOnceThenOpensIt) {
    ScratchDir scratch;
    const std::string dir = scratch / "player";
    // The first open finds no player, so it creates one with PlayerConfig::Default(): 64 MiB of
    // internal memory and a 16 MiB card.
    OpenedPort first = OpenPort("emulator:" + dir);
    ASSERT_NE(first.port, nullptr) << first.error;
    auto* player = dynamic_cast<emulator::Player*>(first.port.get());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->Config(), emulator::PlayerConfig::Default());
    EXPECT_EQ(player->Memory(0).size(), 64u << 20);
    EXPECT_EQ(player->Memory(1).size(), 16u << 20);
    EXPECT_NE(first.port->Name().find(dir), std::string::npos);
    // A byte written through Memory, then the port closed, must be there at the next open, so the
    // player was opened again and not rebuilt.
    player->Memory(0)[100] = 0x42;
    first.port.reset();

    OpenedPort again = OpenPort("emulator:" + dir);
    ASSERT_NE(again.port, nullptr) << again.error;
    EXPECT_EQ(dynamic_cast<emulator::Player&>(*again.port).Memory(0)[100], 0x42);
    // Opening with an explicit spec gives no notice, unlike the default open in the next test.
    EXPECT_TRUE(again.notice.empty());
}

TEST(OpenPort, DefaultIsThePlayerInTheDataFolderAndSaysSo) {
    ScratchDir scratch;
    // XDG_DATA_HOME points at the scratch folder, so the default player must appear under
    // scratch/zunova/player.
    ScopedEnv data("XDG_DATA_HOME", scratch.Path().c_str());
    OpenedPort opened = OpenPort("");
    ASSERT_NE(opened.port, nullptr) << opened.error;
    EXPECT_TRUE(std::filesystem::exists(scratch.Path() / "zunova" / "player" / "player.conf"));
    EXPECT_NE(opened.notice.find(scratch / "zunova/player"), std::string::npos) << opened.notice;
    // The notice names the folder on a single line.
    EXPECT_EQ(opened.notice.find('\n'), std::string::npos);
}

TEST(OpenPort, RefusesUnknownSpecsWithASentence) {
    const struct {
        const char* spec;
        const char* mentions;
    } cases[] = {{"lpt1", "emulator:DIR"}, {"emulator:", "folder"}};
    for (const auto& c : cases) {
        OpenedPort opened = OpenPort(c.spec);
        EXPECT_EQ(opened.port, nullptr) << c.spec;
        EXPECT_NE(opened.error.find(c.mentions), std::string::npos) << opened.error;
    }
}

TEST(OpenPort, SpecComesFromTheEnvironment) {
    {
        ScopedEnv port("ZUNOVA_PORT", "emulator:/somewhere");
        EXPECT_EQ(PortSpecFromEnvironment(), "emulator:/somewhere");
    }
    // A null value unsets ZUNOVA_PORT, and then the spec read from the environment is empty.
    ScopedEnv none("ZUNOVA_PORT", nullptr);
    EXPECT_EQ(PortSpecFromEnvironment(), "");
}

}  // namespace
}  // namespace zunova::testing
