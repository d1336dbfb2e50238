// Printer ports at any address (PCI cards at 0xD010 and the like) through the port
// settings ppdev, ppdev:/dev/parportN and direct:0xBASE, over the fake kernels with the
// emulated player on the port's lines; and the settings that are no port at all.
#include "device/emulated_player.h"
#include "player/player_device.h"
#include "portio/fake_kernel.h"
#include "ports/select.h"
#include "support/cli_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace zunova::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A player wired at the given base; ECP mode unless the test asks for another.
emulator::PlayerConfig CardPlayerAt(std::uint32_t base, emulator::PortMode mode = emulator::PortMode::kEcp) {
    emulator::PlayerConfig config = MakeConfig({0x75}, 0x73, base);
    config.portMode = mode;
    return config;
}

// Detects through port and tells where the player was found.
std::uint32_t DetectAt(PortIo& port, DetectFlags* flags = nullptr) {
    // Returns 0 when nothing is detected, so callers compare against 0 to mean not found.
    PlayerDevice device(port);
    const DetectFlags found = device.Detect();
    if (flags != nullptr) *flags = found;
    return found == kNoPlayer ? 0 : device.Port().BaseAddress();
}

// True if the fake kernel recorded an open of that device at any point.
bool Opened(const std::vector<std::string>& calls, const std::string& device) {
    return std::find(calls.begin(), calls.end(), device + " open") != calls.end();
}

// parport0 has no peer, so its reads float at 0xFF; the player can only be found on the PCI card
// listed second. Name() after detection reports the device where it was found.
TEST(PortAtAnyAddress, TheDefaultOpensAPciCardTheKernelListsAndFindsThePlayerThere) {
    EmulatedPlayer player(CardPlayerAt(0xD010));
    FakePpdevState kernel;
    // An on-board port without a player, then the PCI card the player hangs on.
    kernel.ports = {{"/dev/parport0", 0x378}, {"/dev/parport1", 0xD010}};
    kernel.ports[1].peer = &player.Port();
    Result<OpenedPort> opened = OpenPort("", {std::make_unique<FakePpdev>(kernel), nullptr});
    ASSERT_TRUE(opened) << opened.Error();
    EXPECT_THAT(opened->notice, HasSubstr("/dev/parport1"));
    EXPECT_THAT(opened->port->ProbeBases(), ElementsAre(0x378u, 0xD010u));
    DetectFlags flags = 0;
    EXPECT_EQ(DetectAt(*opened->port, &flags), 0xD010u);
    EXPECT_EQ(flags & (kInternalPresent | kCardPresent), kInternalPresent | kCardPresent);
    EXPECT_EQ(opened->port->Name(), "/dev/parport1");
    EXPECT_EQ(player.Player().ProtocolErrors(), 0u);
}

// Naming a device limits the port to that device alone: its base is the only probe base, and
// parport0 never appears in the calls.
TEST(PortAtAnyAddress, PpdevWithADeviceOpensThatPortAloneWhateverItsAddress) {
    EmulatedPlayer player(CardPlayerAt(0xE000));
    FakePpdevState kernel;
    kernel.ports = {{"/dev/parport0", 0x378}, {"/dev/parport1", 0xE000}};
    kernel.ports[1].peer = &player.Port();
    Result<OpenedPort> opened = OpenPort("ppdev:/dev/parport1", {std::make_unique<FakePpdev>(kernel), nullptr});
    ASSERT_TRUE(opened) << opened.Error();
    EXPECT_THAT(opened->port->ProbeBases(), ElementsAre(0xE000u));
    EXPECT_EQ(DetectAt(*opened->port), 0xE000u);
    EXPECT_TRUE(Opened(kernel.calls, "parport1"));
    EXPECT_FALSE(Opened(kernel.calls, "parport0")) << "only the named port is touched";
    // Nothing but the named port's registers reaches the kernel.
    EXPECT_THAT(kernel.calls, Not(Contains(HasSubstr("parport0"))));
}

// An unlisted device is refused before any listed port is opened.
TEST(PortAtAnyAddress, PpdevWithADeviceTheKernelDoesNotListSaysHowToGetIt) {
    FakePpdevState kernel;
    kernel.ports = {{"/dev/parport0", 0x378}};
    Result<OpenedPort> opened = OpenPort("ppdev:/dev/parport3", {std::make_unique<FakePpdev>(kernel), nullptr});
    EXPECT_FALSE(opened);
    EXPECT_THAT(opened.Error(), HasSubstr("/dev/parport3"));
    EXPECT_THAT(opened.Error(), HasSubstr("modprobe"));
    EXPECT_FALSE(Opened(kernel.calls, "parport0"));
}

// The ioperm ranges are derived from the base: three registers at 0xD010 and one at 0xD010 + 0x402
// = 0xD412. Closing gives both ranges back, in the same order.
TEST(PortAtAnyAddress, DirectWithABaseAsksForThatRangeAndFindsThePlayerThere) {
    EmulatedPlayer player(CardPlayerAt(0xD010));
    FakeDirectState io;
    io.peer = &player.Port();
    Result<OpenedPort> opened = OpenPort("direct:0xD010", {nullptr, std::make_unique<FakeDirectIo>(io)});
    ASSERT_TRUE(opened) << opened.Error();
    EXPECT_THAT(io.calls, ElementsAre("ioperm d010 3 on", "ioperm d412 1 on"));
    EXPECT_EQ(DetectAt(*opened->port), 0xD010u);
    // The probe switched the card to byte mode through its extended control register.
    EXPECT_THAT(io.calls, Contains("outb d412 35"));
    EXPECT_THAT(io.calls, Not(Contains(HasSubstr(" 378"))));
    io.calls.clear();
    opened->port.reset();
    EXPECT_THAT(io.calls, ElementsAre("ioperm d010 3 off", "ioperm d412 1 off"));
}

// When ioperm for the 0xD412 range fails with EINVAL, the port still opens. Detection then depends
// on the port mode: a PS/2 port reverses without that register, but an ECP port left in standard
// mode is not found.
TEST(PortAtAnyAddress, AnExtendedControlRegisterOutOfReachDoesNotFailABidirectionalPort) {
    const struct {
        const char* what;
        emulator::PortMode mode;
        std::uint32_t found;  // where the probe finds the player; 0: nowhere
    } cases[] = {
        {"a PS/2 port: bidirectional without the register", emulator::PortMode::kPs2, 0xD010},
        {"an ECP port left in standard mode cannot turn its lines", emulator::PortMode::kEcp, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EmulatedPlayer player(CardPlayerAt(0xD010, c.mode));
        FakeDirectState io;
        io.peer = &player.Port();
        io.refuse[0xD412] = EINVAL;  // the card keeps its ECP registers in a second range
        Result<OpenedPort> opened = OpenPort("direct:0xD010", {nullptr, std::make_unique<FakeDirectIo>(io)});
        ASSERT_TRUE(opened) << opened.Error();
        EXPECT_EQ(DetectAt(*opened->port), c.found);
        EXPECT_THAT(io.calls, Not(Contains("outb d412 35"))) << "a register not granted is never touched";
    }
}

// Unlike EINVAL above, EPERM at the extended register refuses the whole port with the capability
// message.
TEST(PortAtAnyAddress, ARefusalOfRightsAtTheExtendedControlRegisterIsStillARefusal) {
    FakeDirectState io;
    io.refuse[0xD412] = EPERM;
    Result<OpenedPort> opened = OpenPort("direct:0xD010", {nullptr, std::make_unique<FakeDirectIo>(io)});
    EXPECT_FALSE(opened);
    EXPECT_THAT(opened.Error(), HasSubstr("CAP_SYS_RAWIO"));
}

// Taken with the accepted list below: a base needs a 0x prefix and may not be zero. 0xfffd is
// accepted while 0xFFFF is not, and 0xfffd is the highest base whose three registers end at
// 0xFFFF.
const char* const kWrongForms[] = {"ppdev:foo", "ppdev:/dev/lp0", "ppdev:", "direct:0x12345678", "direct:xyz",
                                   "direct:378", "direct:0x", "direct:0x0", "direct:0xFFFF", "lpt1"};

TEST(PortSetting, WrongFormsAreRefusedWithOneSentenceBeforeAnythingIsTouched) {
    for (const char* setting : kWrongForms) {
        SCOPED_TRACE(setting);
        FakePpdevState kernel;
        kernel.ports = {{"/dev/parport0", 0x378}};
        FakeDirectState io;
        // PortSettingError alone decides whether a setting is valid; OpenPort must return exactly
        // that text and record no call in either fake.
        const std::string error = PortSettingError(setting);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_THAT(error, HasSubstr(std::string("\"") + setting + "\""));
        Result<OpenedPort> opened =
            OpenPort(setting, {std::make_unique<FakePpdev>(kernel), std::make_unique<FakeDirectIo>(io)});
        EXPECT_FALSE(opened);
        EXPECT_EQ(opened.Error(), error);
        EXPECT_THAT(kernel.calls, ElementsAre());
        EXPECT_THAT(io.calls, ElementsAre());
    }
    for (const char* setting : {"", "ppdev", "direct", "ppdev:/dev/parport0", "ppdev:/dev/parport12", "direct:0xD010",
                             "direct:0x378", "direct:0xfffd", "emulator:/tmp/p"})
        EXPECT_EQ(PortSettingError(setting), "") << setting;
}

TEST(PortSetting, TheCommandLineProgramRefusesWrongFormsWithOneLineAndStatus2) {
    ScratchDir scratch;
    for (const char* setting : {"ppdev:foo", "direct:0x12345678", "direct:xyz"}) {
        for (const bool fromEnvironment : {false, true}) {
            SCOPED_TRACE(std::string(setting) + (fromEnvironment ? " in ZUNOVA_PORT" : " in --port"));
            // Data is redirected into the scratch folder, so the final check can tell whether a
            // default player was created.
            const std::string data = "XDG_DATA_HOME=" + (scratch / "data") + " ";
            // In the --port runs, ZUNOVA_PORT is set empty, so only the option carries the
            // setting.
            const CliRun run =
                fromEnvironment
                    ? RunProgram(data + "ZUNOVA_PORT='" + setting + "' " ZUNOVA_CLI, "info", scratch)
                    : RunProgram(data + "ZUNOVA_PORT= " ZUNOVA_CLI, "--port '" + std::string(setting) + "' info", scratch);
            // A wrong setting must exit with status 2, print exactly one line on stderr, and print
            // nothing on stdout.
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_THAT(run.err, HasSubstr(setting));
            EXPECT_EQ(run.out, "");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(scratch / "data")) << "no default player is made for a wrong setting";
}

}  // namespace
}  // namespace zunova::testing
