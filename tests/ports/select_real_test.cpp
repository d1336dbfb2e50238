// Choosing a real printer port: the settings "ppdev" and "direct", the default's
// fallback to the emulated player, and the kernel side of the ppdev backend on a
// /proc and /dev laid out in a scratch folder.
#include "portio/fake_kernel.h"
#include "portio/player_lock.h"
#include "ports/select.h"
#include "support/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace zunova::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Points XDG_DATA_HOME at a scratch folder for one test, so the default player lands there.
class ScopedDataHome {
public:
    // Keeps the earlier value only when XDG_DATA_HOME was set, then overwrites it for the test;
    // the flag 1 makes setenv replace any value already there.
    explicit ScopedDataHome(const std::filesystem::path& dir) {
        if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    // Puts back the saved value, or removes the variable when there was none, so a run that
    // started without XDG_DATA_HOME ends without it too.
    ~ScopedDataHome() { old_ ? setenv("XDG_DATA_HOME", old_->c_str(), 1) : unsetenv("XDG_DATA_HOME"); }

private:
    std::optional<std::string> old_;
};

// Creates the missing parent folders first, so a file such as proc/parport0/base-addr can be
// written into a tree that does not exist yet; the temporary stream replaces any earlier content.
void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A /proc/sys/dev/parport as the kernel lays it out, and an empty /dev.
struct ScratchKernel {
    // Only /dev is made here; the proc tree appears with the first listed port, so a kernel with
    // no ListPort call has no proc folder at all.
    ScratchKernel() { std::filesystem::create_directories(dev); }
    // The first number in base-addr is read as the port's base, in decimal: "888\t1912" gives 888,
    // which is 0x378.
    void ListPort(const std::string& name, const std::string& baseAddr) {
        WriteText(proc / name / "base-addr", baseAddr);
    }
    // Gives the ppdev system over the scratch /dev and /proc, and no second system, so only the
    // ppdev backend can be reached.
    PortSystems Systems() const {
        return {std::make_unique<LinuxPpdevSystem>(dev.string(), proc.string()), nullptr};
    }

    // Declared before proc and dev, because members are built in declaration order and both paths
    // are computed from root.Path().
    ScratchDir root;
    std::filesystem::path proc = root.Path() / "proc";
    std::filesystem::path dev = root.Path() / "dev";
};

// The order is numeric, not by name: parport10 comes after parport2. The folder "default" is not
// counted, so five folders give four ports.
TEST(LinuxPpdevSystem, ListsThePortsOfProcInTheOrderOfTheirNumbers) {
    ScratchKernel kernel;
    // 956 is 0x3BC and 632 is 0x278, which are the bases checked below.
    kernel.ListPort("parport10", "956\t0\n");
    kernel.ListPort("parport1", "632\t1656\n");
    kernel.ListPort("parport0", "888\t1912\n");
    kernel.ListPort("parport2", "");
    std::filesystem::create_directories(kernel.proc / "default");
    LinuxPpdevSystem system(kernel.dev.string(), kernel.proc.string());
    const std::vector<ParportEntry> entries = system.ListPorts();
    ASSERT_EQ(entries.size(), 4u);
    const std::string dev = kernel.dev.string();
    EXPECT_EQ(entries[0].device, dev + "/parport0");
    EXPECT_EQ(entries[0].base, 0x378u);
    EXPECT_EQ(entries[1].device, dev + "/parport1");
    EXPECT_EQ(entries[1].base, 0x278u);
    EXPECT_EQ(entries[2].device, dev + "/parport2");
    EXPECT_EQ(entries[2].base, 0u);  // unreadable: matches no probe address
    EXPECT_EQ(entries[3].device, dev + "/parport10");
    EXPECT_EQ(entries[3].base, 0x3BCu);
    // Open reports failure as a negative errno; the scratch /dev holds no parport0 file.
    EXPECT_EQ(system.Open(dev + "/parport0"), -ENOENT);
}

// An empty plain file opens, so the refusal comes from the first ioctl, and the error names both
// the device and PPGETMODES.
TEST(LinuxPpdevSystem, AFileThatIsNotAPortIsRefusedAtItsFirstIoctl) {
    ScratchKernel kernel;
    kernel.ListPort("parport0", "888\t1912\n");
    WriteText(kernel.dev / "parport0", "");
    Result<OpenedPort> opened = OpenPort("ppdev", kernel.Systems());
    EXPECT_FALSE(opened);
    EXPECT_THAT(opened.Error(), HasSubstr("parport0 (PPGETMODES)"));
}

// With no proc tree, the default setting creates a player under XDG_DATA_HOME/zunova/player, and
// the notice is built from the port's own Name(), which contains that path.
TEST(OpenRealPort, DefaultFallsBackToTheEmulatedPlayerWhenTheKernelListsNoPort) {
    ScratchKernel kernel;
    ScopedDataHome data(kernel.root.Path());
    Result<OpenedPort> opened = OpenPort("", kernel.Systems());
    ASSERT_TRUE(opened) << opened.Error();
    EXPECT_EQ(opened->notice, "Using the " + opened->port->Name() + ".");
    EXPECT_THAT(opened->notice, HasSubstr((kernel.root.Path() / "zunova" / "player").string()));
}

// Each listed failure must end the default setting with its remedy and a pointer to the emulator:
// form, on one line, without creating a fallback player.
TEST(OpenRealPort, DefaultFailsWithTheReasonWhenAListedPortCannotBeUsed) {
    const struct {
        const char* name;
        int openError;
        int claimError;
        std::uint32_t base;
        const char* remedy;
    } cases[] = {
        {"modules missing", ENODEV, 0, 0x378, "modprobe -a parport_pc ppdev"},
        {"not in the group lp", EACCES, 0, 0x378, "sudo adduser $USER lp"},
        {"held by the printer driver", 0, EBUSY, 0x378, "modprobe -r lp"},
        {"no readable address", 0, 0, 0, "ppdev:/dev/parportN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        ScopedDataHome data(scratch.Path());
        FakePpdevState kernel;
        kernel.ports = {{"/dev/parport0", c.base}};
        // A value of 0 lets that step succeed, so each case fails at exactly one point.
        kernel.ports[0].openError = c.openError;
        kernel.ports[0].claimError = c.claimError;
        Result<OpenedPort> opened = OpenPort("", {std::make_unique<FakePpdev>(kernel), nullptr});
        // The streamed message is built only when the assertion fails, which is the one case where
        // opened holds a port.
        ASSERT_FALSE(opened) << "fell back to " << opened->port->Name();
        EXPECT_THAT(opened.Error(), HasSubstr(c.remedy));
        EXPECT_THAT(opened.Error(), HasSubstr("emulator:"));
        EXPECT_EQ(opened.Error().find('\n'), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "zunova")) << "a stand-in player was made";
    }
}

// The lock files follow the setting: a printer port with a readable base is locked by its address,
// one without a readable base by its device name, and an emulated player by its folder.
TEST(PlayerLockFiles, LockWhatTheSettingOpens) {
    ScratchDir scratch;
    ScopedDataHome data(scratch.Path());
    const std::filesystem::path ownPlayer = EmulatedPlayerLockFile(scratch.Path() / "zunova" / "player");
    FakePpdevState none;
    none.listPorts = false;
    FakePpdev noPorts(none);
    // Without a printer port the default reaches this user's own emulated player alone, so
    // two users each on their default player do not shut each other out.
    EXPECT_THAT(PlayerLockFiles("", noPorts), ElementsAre(ownPlayer));
    EXPECT_TRUE(PlayerLockFiles("ppdev", noPorts).empty());

    FakePpdevState card;
    // parport1 has base 0, so its lock is named "zunova-parport1.lock" rather than by an address.
    card.ports = {{"/dev/parport0", 0xD010}, {"/dev/parport1", 0}};
    FakePpdev cardPorts(card);
    const std::vector<std::filesystem::path> listed{PrinterPortLockFile(0xD010),
                                                    PortLockFolder() / "zunova-parport1.lock"};
    // Once ports are listed, the default locks those ports and not this user's own player.
    EXPECT_EQ(PlayerLockFiles("", cardPorts), listed);
    EXPECT_EQ(PlayerLockFiles("ppdev", cardPorts), listed);
    EXPECT_EQ(PlayerLockFiles("direct:0xD010", cardPorts), std::vector{PrinterPortLockFile(0xD010)});
    EXPECT_EQ(PlayerLockFiles("emulator:/somewhere", cardPorts),
              std::vector{EmulatedPlayerLockFile("/somewhere")});
}

// When a listed port opens, the default uses it and does not create a player folder.
TEST(OpenRealPort, DefaultTakesAPrinterPortThatOpens) {
    ScratchDir scratch;
    ScopedDataHome data(scratch.Path());
    FakePpdevState state;
    state.ports = {{"/dev/parport0", 0x378}};
    Result<OpenedPort> opened = OpenPort("", {std::make_unique<FakePpdev>(state), nullptr});
    ASSERT_TRUE(opened) << opened.Error();
    EXPECT_NE(dynamic_cast<PpdevPort*>(opened->port.get()), nullptr);
    EXPECT_EQ(opened->notice, "Using the printer port /dev/parport0.");
    EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "zunova"));
}

// Neither a named ppdev setting nor a named direct setting falls back to the emulator; ppdev finds
// no port in the empty proc, and direct is refused at 0x378.
TEST(OpenRealPort, NamedRealPortsNeverFallBack) {
    ScratchKernel kernel;
    ScopedDataHome data(kernel.root.Path());
    FakeDirectState refused;
    refused.refuse[0x378] = EPERM;
    Result<OpenedPort> ppdev = OpenPort("ppdev", kernel.Systems());
    Result<OpenedPort> direct = OpenPort("direct", {nullptr, std::make_unique<FakeDirectIo>(refused)});
    EXPECT_FALSE(ppdev);
    EXPECT_THAT(ppdev.Error(), HasSubstr("No printer port found"));
    EXPECT_FALSE(direct);
    EXPECT_THAT(direct.Error(), HasSubstr("CAP_SYS_RAWIO"));
    EXPECT_FALSE(std::filesystem::exists(kernel.root.Path() / "zunova"));

    FakeDirectState granted;
    Result<OpenedPort> opened = OpenPort("direct", {nullptr, std::make_unique<FakeDirectIo>(granted)});
    ASSERT_TRUE(opened) << opened.Error();
    EXPECT_NE(dynamic_cast<DirectPort*>(opened->port.get()), nullptr);
    // Each base is probed in the order 0x378, 0x278, 0x3BC: three ports at the base, then one at
    // base plus 0x402. For example, 0x378 + 0x402 = 0x77A.
    EXPECT_THAT(granted.calls, ElementsAre("ioperm 378 3 on", "ioperm 77a 1 on", "ioperm 278 3 on",
                                           "ioperm 67a 1 on", "ioperm 3bc 3 on", "ioperm 7be 1 on"));
}

}  // namespace
}  // namespace zunova::testing
