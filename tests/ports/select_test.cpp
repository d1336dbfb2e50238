// Choosing a port backend from a port setting.
#include "emulator/player.h"
#include "player/player_device.h"
#include "portio/fake_kernel.h"
#include "ports/select.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

namespace zunova::testing {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // A null value removes the variable for the test instead of setting it.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // Restores the earlier value, or removes the variable when it had none.
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    // Only the pointer is stored, so the name must outlive the object; every caller here passes a
    // literal.
    const char* name_;
    std::optional<std::string> old_;
};

// An existing empty folder is turned into a player with the default configuration the first time,
// and the second open finds the same player and reports no notice.
TEST(OpenPort, EmulatorSettingMakesAPlayerInAnEmptyFolderOnceThenOpensIt) {
    ScratchDir scratch;
    const std::string dir = scratch / "player";
    std::filesystem::create_directory(dir);
    Result<OpenedPort> first = OpenPort("emulator:" + dir);
    ASSERT_TRUE(first) << first.Error();
    auto* player = dynamic_cast<emulator::Player*>(first->port.get());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->Config(), emulator::PlayerConfig::Default());
    // 64u << 20 is 67108864 bytes, 64 MiB; the card memory is 16 MiB.
    EXPECT_EQ(player->Memory(0).size(), 64u << 20);
    EXPECT_EQ(player->Memory(1).size(), 16u << 20);
    EXPECT_NE(first->port->Name().find(dir), std::string::npos);
    player->Memory(0)[100] = 0x42;
    // The port is released before the second open, so the 0x42 read back there must have been kept
    // across the close.
    first->port.reset();

    Result<OpenedPort> again = OpenPort("emulator:" + dir);
    ASSERT_TRUE(again) << again.Error();
    EXPECT_EQ(dynamic_cast<emulator::Player&>(*again->port).Memory(0)[100], 0x42);
    EXPECT_TRUE(again->notice.empty());
}

// Every file below dir with its whole content, to show that a refused folder was not touched.
std::map<std::string, std::string> FolderContent(const std::filesystem::path& dir) {
    // Keys are paths relative to dir, and folders map to "<folder>". A missing dir gives an empty
    // map, so a folder that never appears compares equal before and after.
    std::map<std::string, std::string> content;
    if (!std::filesystem::exists(dir)) return content;
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
        std::ifstream in(item.path(), std::ios::binary);
        content[item.path().lexically_relative(dir).string()] =
            item.is_directory() ? "<folder>" : std::string(std::istreambuf_iterator<char>(in), {});
    }
    return content;
}

// A small player whose images carry a pattern, then its configuration taken away.
void MakeOrphanedImages(const std::filesystem::path& dir) {
    emulator::PlayerConfig config;
    config.internal[0] = 0xE3;
    config.card = 0xE3;
    auto created = emulator::Player::Create(dir.string(), config);
    ASSERT_TRUE(created) << created.Error();
    std::unique_ptr<emulator::Player> player = *std::move(created);
    // Every 4093rd byte gets i / 4093 + memory, so byte 8186 of memory 1 holds 3. The cast keeps
    // only the low 8 bits once the count passes 255.
    for (int memory = 0; memory < 2; ++memory)
        for (std::size_t i = 0; i < player->Memory(memory).size(); i += 4093)
            player->Memory(memory)[i] = static_cast<std::uint8_t>(i / 4093 + memory);
    // The player is closed before player.conf is removed, leaving images with no configuration
    // beside them.
    player.reset();
    std::filesystem::remove(dir / "player.conf");
}

TEST(OpenPort, AFolderThatIsNotAPlayerIsRefusedAndLeftAsItWas) {
    const struct {
        const char* name;
        void (*prepare)(const std::filesystem::path&);
        bool asDefault;  // the folder is the default player's in the data folder
        const char* mentions;
    } cases[] = {
        {"images without player.conf", MakeOrphanedImages, false, "player.conf is missing beside its memory images"},
        {"the default player's images without player.conf", MakeOrphanedImages, true, "player.conf"},
        {"only the card image left",
         [](const std::filesystem::path& dir) {
             MakeOrphanedImages(dir);
             std::filesystem::remove(dir / "internal.img");
         },
         false, "player.conf"},
        {"a folder of other files",
         [](const std::filesystem::path& dir) {
             std::filesystem::create_directories(dir / "music");
             std::ofstream(dir / "notes.txt") << "keep me";
         },
         false, "not empty"},
        {"a mistyped folder that does not exist", [](const std::filesystem::path&) {}, false, "There is no folder"},
        {"a file, not a folder",
         [](const std::filesystem::path& dir) { std::ofstream(dir) << "a file"; }, false, "not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        // ZUNOVA_PORT is removed so that a value in the environment cannot change which player the
        // default setting reaches.
        ScopedEnv data("XDG_DATA_HOME", scratch.Path().c_str());
        ScopedEnv port("ZUNOVA_PORT", nullptr);
        const std::filesystem::path dir = c.asDefault ? scratch.Path() / "zunova" / "player" : scratch.Path() / "p";
        if (c.asDefault) std::filesystem::create_directories(dir.parent_path());
        c.prepare(dir);
        // In a named case the snapshot covers all of scratch, so a folder created at p would also
        // show up as a change.
        const auto before = FolderContent(c.asDefault ? dir : scratch.Path());
        // A kernel that lists no printer port: the default falls back to the data folder.
        FakePpdevState kernel;
        kernel.listPorts = false;
        Result<OpenedPort> opened = c.asDefault
                                        ? OpenPort("", PortSystems{std::make_unique<FakePpdev>(kernel), nullptr})
                                        : OpenPort("emulator:" + dir.string());
        EXPECT_FALSE(opened);
        EXPECT_NE(opened.Error().find(c.mentions), std::string::npos) << opened.Error();
        EXPECT_EQ(opened.Error().find('\n'), std::string::npos) << opened.Error();
        EXPECT_EQ(FolderContent(c.asDefault ? dir : scratch.Path()), before);
    }
}

// Without a setting the player is created under the data folder, and the one-line notice names
// that folder.
TEST(OpenPort, DefaultIsThePlayerInTheDataFolderAndSaysSo) {
    ScratchDir scratch;
    ScopedEnv data("XDG_DATA_HOME", scratch.Path().c_str());
    Result<OpenedPort> opened = OpenPort("");
    ASSERT_TRUE(opened) << opened.Error();
    EXPECT_TRUE(std::filesystem::exists(scratch.Path() / "zunova" / "player" / "player.conf"));
    EXPECT_NE(opened->notice.find(scratch / "zunova/player"), std::string::npos) << opened->notice;
    EXPECT_EQ(opened->notice.find('\n'), std::string::npos);
}

// "lpt1" matches no backend, so the refusal lists the forms, emulator:DIR among them; a bare
// "emulator:" names no folder.
TEST(OpenPort, RefusesUnknownSettingsWithASentence) {
    const struct {
        const char* setting;
        const char* mentions;
    } cases[] = {{"lpt1", "emulator:DIR"}, {"emulator:", "folder"}};
    for (const auto& c : cases) {
        Result<OpenedPort> opened = OpenPort(c.setting);
        EXPECT_FALSE(opened) << c.setting;
        EXPECT_NE(opened.Error().find(c.mentions), std::string::npos) << opened.Error();
    }
}

TEST(OpenPort, TheWindowsPortIsTracedToTheFileZunovaTraceNames) {
    ScratchDir scratch;
    const std::string dir = scratch / "player";
    std::filesystem::create_directory(dir);
    const std::string trace = scratch / "trace.txt";
    {
        ScopedEnv traced("ZUNOVA_TRACE", trace.c_str());
        Result<OpenedPort> opened = OpenPort("emulator:" + dir);
        ASSERT_TRUE(opened) << opened.Error();
        PlayerDevice device(*opened->port);
        EXPECT_NE(device.Detect(), kNoPlayer);
    }
    std::ifstream in(trace);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Operation lines start with "# op"; the R and W lines show port reads and writes with hex
    // addresses and values.
    for (const char* line : {"\n# op detect memory=internal\n# op probe base=0x378\nR 37a -> ", "\nW 378 ff\n",
                             "\n# op identify memory=card\n", "\n# op read memory=internal address=0x0 length=512\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    // A trace that cannot be written is an error: the user asked for it.
    ScopedEnv unwritable("ZUNOVA_TRACE", (scratch / "no/such/folder/t.txt").c_str());
    // The trace folder does not exist, so opening fails and the error names the path.
    Result<OpenedPort> refused = OpenPort("emulator:" + dir);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.Error().find("no/such/folder/t.txt"), std::string::npos) << refused.Error();
}

// The setting is ZUNOVA_PORT as it stands, or an empty string when the variable is unset.
TEST(OpenPort, SettingComesFromTheEnvironment) {
    {
        ScopedEnv port("ZUNOVA_PORT", "emulator:/somewhere");
        EXPECT_EQ(PortSettingFromEnvironment(), "emulator:/somewhere");
    }
    ScopedEnv none("ZUNOVA_PORT", nullptr);
    EXPECT_EQ(PortSettingFromEnvironment(), "");
}

}  // namespace
}  // namespace zunova::testing
