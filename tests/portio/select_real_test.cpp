// Choosing a real printer port: the settings "ppdev" and "direct", the default's
// fallback to the emulated player, and the kernel side of the ppdev backend on a
// /proc and /dev laid out in a scratch folder.
#include "portio/fake_kernel.h"
#include "portio/select.h"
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
    // Saves the old value only if the variable was set, then overwrites it (the 1 passed to
    // setenv).
    explicit ScopedDataHome(const std::filesystem::path& dir) {
        if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    // Puts the old value back, or removes the variable if it was unset before the test.
    ~ScopedDataHome() { old_ ? setenv("XDG_DATA_HOME", old_->c_str(), 1) : unsetenv("XDG_DATA_HOME"); }

private:
    // Empty means XDG_DATA_HOME was unset when the test began.
    std::optional<std::string> old_;
};

// Creates any missing folders first. The stream is a temporary, so the text is flushed and the
// file closed at the end of this statement.
void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A /proc/sys/dev/parport as the kernel lays it out, and an empty /dev.
struct ScratchKernel {
    // /dev stays empty, so opening any listed device fails with ENOENT unless a test creates the
    // file.
    ScratchKernel() { std::filesystem::create_directories(dev); }
    void ListPort(const std::string& name, const std::string& baseAddr) {
        WriteText(proc / name / "base-addr", baseAddr);
    }
    // Only the ppdev side is real here; the direct-I/O system is null.
    PortSystems Systems() const {
        return {std::make_unique<LinuxPpdevSystem>(dev.string(), proc.string()), nullptr};
    }

    ScratchDir root;
    std::filesystem::path proc = root.Path() / "proc";
    std::filesystem::path dev = root.Path() / "dev";
};

// base-addr holds decimal numbers and only the first one is used: 888 is 0x378, 632 is 0x278 and
// 956 is 0x3BC. parport10 must come after parport2, so the sort is numeric, not by text.
TEST(LinuxPpdevSystem, ListsThePortsOfProcInTheOrderOfTheirNumbers) {
    ScratchKernel kernel;
    kernel.ListPort("parport10", "956\t0\n");
    kernel.ListPort("parport1", "632\t1656\n");
    kernel.ListPort("parport0", "888\t1912\n");
    kernel.ListPort("parport2", "");
    // A folder without base-addr, such as default, is not listed: four entries, not five.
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
    // An empty base-addr gives 0, which never equals a probe address.
    EXPECT_EQ(entries[2].base, 0u);  // unreadable: matches no probe address
    EXPECT_EQ(entries[3].device, dev + "/parport10");
    EXPECT_EQ(entries[3].base, 0x3BCu);
    // The device is listed, but no file exists for it in the scratch /dev, so Open returns
    // -ENOENT.
    EXPECT_EQ(system.Open(dev + "/parport0"), -ENOENT);
}

// An empty regular file opens, so the refusal has to come from the first ioctl, and the message
// names both the device and that ioctl.
TEST(LinuxPpdevSystem, AFileThatIsNotAPortIsRefusedAtItsFirstIoctl) {
    ScratchKernel kernel;
    kernel.ListPort("parport0", "888\t1912\n");
    WriteText(kernel.dev / "parport0", "");
    Result<OpenedPort> opened = OpenPort("ppdev", kernel.Systems());
    EXPECT_FALSE(opened);
    EXPECT_THAT(opened.Error(), HasSubstr("parport0 (PPGETMODES)"));
}

// An empty setting with no listed port falls back to an emulated player created under
// XDG_DATA_HOME/zunova/player. The notice is built from that port's Name().
TEST(OpenRealPort, DefaultFallsBackToTheEmulatedPlayerWhenTheKernelListsNoPort) {
    ScratchKernel kernel;
    ScopedDataHome data(kernel.root.Path());
    Result<OpenedPort> opened = OpenPort("", kernel.Systems());
    ASSERT_TRUE(opened) << opened.Error();
    EXPECT_EQ(opened->notice, "Using the " + opened->port->Name() + ".");
    EXPECT_THAT(opened->notice, HasSubstr((kernel.root.Path() / "zunova" / "player").string()));
}

// The listed port has no device file, so the default falls back. Its single-line notice still
// names the port and the modprobe command.
TEST(OpenRealPort, DefaultFallsBackAndSaysWhyWhenAListedPortCannotBeOpened) {
    ScratchKernel kernel;
    kernel.ListPort("parport0", "888\t1912\n");
    ScopedDataHome data(kernel.root.Path());
    Result<OpenedPort> opened = OpenPort("", kernel.Systems());
    ASSERT_TRUE(opened) << opened.Error();
    EXPECT_THAT(opened->notice, StartsWith("Using the emulated player in "));
    EXPECT_THAT(opened->notice, HasSubstr("parport0"));
    EXPECT_THAT(opened->notice, HasSubstr("modprobe -a parport_pc ppdev"));
    EXPECT_EQ(opened->notice.find('\n'), std::string::npos);
}

// When a port opens, the default uses it and no emulated player folder is created.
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

// Settings that name a backend fail outright instead of falling back: neither failure may create
// the emulated player's folder.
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
    // Each standard base is granted as three registers at base plus one at base + 0x402: 0x378
    // with 0x77A, 0x278 with 0x67A, 0x3BC with 0x7BE.
    EXPECT_THAT(granted.calls, ElementsAre("ioperm 378 3 on", "ioperm 77a 1 on", "ioperm 278 3 on",
                                           "ioperm 67a 1 on", "ioperm 3bc 3 on", "ioperm 7be 1 on"));
}

}  // namespace
}  // namespace zunova::testing
