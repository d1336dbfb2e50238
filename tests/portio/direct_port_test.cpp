// The direct port I/O backend over fake port instructions: what it asks the kernel for,
// what reaches the instructions, and why it is refused.
#include "device/emulated_player.h"
#include "player/player_device.h"
#include "portio/fake_kernel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zunova::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Open asks for each of the three probe bases 0x378, 0x278 and 0x3BC: three registers from the
// base and one at base+0x402 (0x378+0x402 = 0x77A); destroying the port gives all six ranges back
// in the same order.
TEST(DirectOpen, GrantsTheRegistersOfTheThreeProbeAddressesAndGivesThemBack) {
    FakeDirectState state;
    Result<std::unique_ptr<DirectPort>> opened = DirectPort::Open(std::make_unique<FakeDirectIo>(state));
    ASSERT_TRUE(opened) << opened.Error();
    EXPECT_THAT(state.calls, ElementsAre("ioperm 378 3 on", "ioperm 77a 1 on", "ioperm 278 3 on",
                                         "ioperm 67a 1 on", "ioperm 3bc 3 on", "ioperm 7be 1 on"));
    state.calls.clear();
    opened->reset();
    EXPECT_THAT(state.calls, ElementsAre("ioperm 378 3 off", "ioperm 77a 1 off", "ioperm 278 3 off",
                                         "ioperm 67a 1 off", "ioperm 3bc 3 off", "ioperm 7be 1 off"));
}

TEST(DirectPort, OnlyGrantedRegistersReachThePortInstructions) {
    FakeDirectState state;
    Result<std::unique_ptr<DirectPort>> opened = DirectPort::Open(std::make_unique<FakeDirectIo>(state));
    ASSERT_TRUE(opened) << opened.Error();
    PortIo& port = **opened;
    state.calls.clear();
    // Granted accesses: 0x378 and 0x27A lie within a three-register range, 0x3BC+0x402 = 0x7BE is
    // a single upper register, and 0x3BD is inside the 0x3BC range.
    port.DlPortWritePortUchar(0x378, 0xA5);
    port.DlPortWritePortUchar(0x27A, 0x2C);
    port.DlPortWritePortUchar(0x3BC + 0x402, 0x35);
    port.DlPortReadPortUchar(0x3BD);
    // Registers outside the grant would fault the process: they float instead.
    for (std::uint32_t address : {0x37Bu, 0x377u, 0x77Bu, 0x80u}) {
        port.DlPortWritePortUchar(address, 0x00);
        EXPECT_EQ(port.DlPortReadPortUchar(address), 0xFF) << std::hex << address;
    }
    EXPECT_THAT(state.calls, ElementsAre("outb 378 a5", "outb 27a 2c", "outb 7be 35", "inb 3bd"));
}

TEST(DirectOpen, RefusesWithASentenceThatNamesTheCause) {
    // Each case refuses one grant with an errno and sets the lockdown mode the fake reports; the
    // error text must name the cause and, where listed, the ppdev alternative.
    const struct {
        const char* what;
        std::uint32_t refusedAt;
        int error;
        const char* lockdown;
        std::vector<const char*> mentions;
    } cases[] = {
        {"not root", 0x378, EPERM, "none", {"root", "CAP_SYS_RAWIO", "ppdev"}},
        {"lockdown unknown", 0x378, EPERM, "", {"root", "CAP_SYS_RAWIO"}},
        {"integrity lockdown", 0x378, EPERM, "integrity", {"lockdown", "integrity", "ppdev"}},
        {"confidentiality lockdown", 0x278 + 0x402, EPERM, "confidentiality", {"lockdown", "confidentiality"}},
        {"no port instructions", 0x3BC, ENOSYS, "none", {"not possible", "ppdev"}},
    };
    for (const auto& c : cases) {
        FakeDirectState state;
        // The refusal lands on the first, fourth or fifth range; in every case, even when nothing
        // was granted yet, the last call expected is the release of the sixth range at 0x7BE.
        state.refuse[c.refusedAt] = c.error;
        state.lockdown = c.lockdown;
        Result<std::unique_ptr<DirectPort>> opened = DirectPort::Open(std::make_unique<FakeDirectIo>(state));
        EXPECT_FALSE(opened) << c.what;
        for (const char* mention : c.mentions) EXPECT_THAT(opened.Error(), HasSubstr(mention)) << c.what;
        // Whatever was granted before the refusal is given back.
        EXPECT_EQ(state.calls.back(), "ioperm 7be 1 off") << c.what;
    }
}

TEST(DirectPort, ADetectionMakesOnePortInstructionPerAccess) {
    // A player on base 0x3BC with no card, reached through the fake instructions via peer, so the
    // detection has to find it at 0x3BC.
    EmulatedPlayer player(MakeConfig({0x73}, std::nullopt, 0x3BC));
    FakeDirectState state;
    state.peer = &player.Port();
    Result<std::unique_ptr<DirectPort>> opened = DirectPort::Open(std::make_unique<FakeDirectIo>(state));
    ASSERT_TRUE(opened) << opened.Error();
    state.calls.clear();
    // RecordingPort logs each access that the player transport makes.
    RecordingPort transportSide(**opened);
    PlayerDevice device(transportSide);
    EXPECT_EQ(device.Detect() & (kInternalPresent | kCardPresent), kInternalPresent);
    EXPECT_EQ(device.Port().BaseAddress(), 0x3BCu);
    // Equal counts mean each access became exactly one inb or outb, and equal traces mean the
    // player saw those same accesses.
    EXPECT_EQ(state.calls.size(), transportSide.Trace().size());
    EXPECT_TRUE(player.Trace() == transportSide.Trace());
}

}  // namespace
}  // namespace zunova::testing
