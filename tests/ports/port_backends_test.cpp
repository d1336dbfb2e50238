// The table of port backends checked row by row: each row owns its prefix, its forms are
// the ones help texts list and the refusal of an unknown setting names, and a setting the
// table refuses is never locked, opened or made.
#include "portio/fake_kernel.h"
#include "portio/player_lock.h"
#include "ports/port_backends.h"
#include "support/cli_run.h"
#include "support/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace zunova::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// "ppdev, ppdev:/dev/parportN" as its two forms.
std::vector<std::string> Forms(std::string_view help) {
    std::vector<std::string> forms;
    std::istringstream text{std::string(help)};
    for (std::string form; std::getline(text >> std::ws, form, ',');) forms.push_back(form);
    return forms;
}

TEST(PortBackends, EachRowOwnsItsPrefixAndTheFormsItsHelpLists) {
    std::set<std::string_view> names;
    for (const PortBackend& backend : PortBackends()) {
        SCOPED_TRACE(std::string(backend.name));
        EXPECT_TRUE(names.insert(backend.name).second) << "two rows claim one prefix";
        ASSERT_NE(backend.check, nullptr);
        ASSERT_NE(backend.open, nullptr);
        ASSERT_NE(backend.lockFiles, nullptr);
        if (backend.name.empty()) {
            EXPECT_TRUE(backend.help.empty()) << "the default is no form to type";
            continue;
        }
        const std::vector<std::string> forms = Forms(backend.help);
        ASSERT_FALSE(forms.empty());
        bool listsBare = false;
        for (const std::string& form : forms) {
            const std::optional<NamedBackend> named = FindPortBackend(form);
            ASSERT_TRUE(named) << form;
            EXPECT_EQ(&named->backend, &backend) << form;
            listsBare = listsBare || named->bare;
            EXPECT_EQ(named->bare ? form : std::string(backend.name) + ":" + named->argument, form);
        }
        EXPECT_EQ(listsBare, backend.bare) << "the help lists the bare name exactly when it is a setting";
        // The prefix alone names nothing to open.
        EXPECT_FALSE(PortSettingError(std::string(backend.name) + ":").empty());
    }
    EXPECT_TRUE(names.contains("")) << "no row for an empty setting";
    EXPECT_EQ(PortSettingForms(), "emulator:DIR, ppdev, ppdev:/dev/parportN, direct or direct:0xBASE");
}

TEST(PortBackends, TheHelpAndTheRefusalOfAnUnknownSettingListEveryForm) {
    ScratchDir scratch;
    const CliRun help = RunProgram(ZUNOVA_CLI, "--help", scratch);
    const std::string unknown = PortSettingError("lpt1");
    for (const PortBackend& backend : PortBackends())
        for (const std::string& form : Forms(backend.help)) {
            EXPECT_THAT(help.out, HasSubstr(form));
            EXPECT_THAT(unknown, HasSubstr(form));
        }
    EXPECT_THAT(help.out, HasSubstr("Port to use: " + PortSettingForms() + " (default: $ZUNOVA_PORT"));
}

TEST(PortBackends, ASettingTheTableRefusesLocksNothingAndMakesNoFolder) {
    ScratchDir scratch;
    FakePpdevState state;
    state.ports = {{"/dev/parport0", 0x378}};
    FakePpdev kernel(state);
    for (const char* setting : {"emulator:", "emulator", "ppdev:", "ppdev:foo", "ppdev:/dev/lp0", "direct:",
                                "direct:xyz", "direct:0x12345678", "lpt1", "ppdev:/dev/parport0x"}) {
        SCOPED_TRACE(setting);
        ASSERT_FALSE(PortSettingError(setting).empty());
        EXPECT_THAT(PlayerLockFiles(setting, kernel), IsEmpty());
        MakePlayerLockFolders(setting, {scratch.Path() / "made" / "x.lock"});
        EXPECT_FALSE(std::filesystem::exists(scratch / "made"));
    }
    // A named emulated player's folder is never made for its lock: a mistyped folder
    // would become a new player. The real ports' lock folder is.
    MakePlayerLockFolders("emulator:" + (scratch / "typo"), {scratch.Path() / "typo" / kPlayerLockFileName});
    EXPECT_FALSE(std::filesystem::exists(scratch / "typo"));
    MakePlayerLockFolders("ppdev", {scratch.Path() / "locks" / "zunova-port-0x378.lock"});
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "locks"));
}

}  // namespace
}  // namespace zunova::testing
