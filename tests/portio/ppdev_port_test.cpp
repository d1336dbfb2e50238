// The ppdev backend over a fake kernel: which calls each port access becomes, which
// /dev/parportN each probe address reaches, and every way a port can be refused.
#include "device/emulated_player.h"
#include "player/player_device.h"
#include "portio/fake_kernel.h"
#include "portio/recording_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zunova::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Opens the backend over a FakePpdev that holds a reference to state, so state must outlive the
// returned port. A failure is only an EXPECT, not an ASSERT, and yields nullptr, so each caller
// asserts non-null before use. Checking that Error() is empty on success makes sure a usable port
// carries no leftover message.
std::unique_ptr<PpdevPort> OpenOrFail(FakePpdevState& state) {
    Result<std::unique_ptr<PpdevPort>> opened = PpdevPort::Open(std::make_unique<FakePpdev>(state));
    EXPECT_TRUE(opened) << opened.Error();
    EXPECT_EQ(opened.Error(), "");
    return opened ? *std::move(opened) : nullptr;
}

// The listing order is 0xE000, 0xD010, 0x278, 0x378, but 0x378 and then 0x278 are expected first.
// The other two follow in listing order, which is what ProbeBases reports and what Name joins.
TEST(PpdevOpen, ClaimsEveryListedPortExclusivelyTheUsualAddressesFirstAndReleasesThemAtTheEnd) {
    FakePpdevState state;
    state.ports = {{"/dev/parport0", 0xE000}, {"/dev/parport1", 0xD010}, {"/dev/parport2", 0x278},
                   {"/dev/parport3", 0x378}};
    std::unique_ptr<PpdevPort> port = OpenOrFail(state);
    ASSERT_NE(port, nullptr);
    std::vector<std::string> expected;
    // Each port is expected to get its full open sequence (open, PPGETMODES, PPEXCL, PPCLAIM,
    // PPRCONTROL) before the next port is opened, with no calls interleaved.
    for (const char* device : {"parport3", "parport2", "parport0", "parport1"})
        for (const char* call : {" open", " PPGETMODES", " PPEXCL", " PPCLAIM", " PPRCONTROL"})
            expected.push_back(std::string(device) + call);
    EXPECT_EQ(state.calls, expected);
    EXPECT_THAT(port->ProbeBases(), ElementsAre(0x378u, 0x278u, 0xE000u, 0xD010u));
    EXPECT_EQ(port->Name(), "/dev/parport3, /dev/parport2, /dev/parport0, /dev/parport1");
    // Clearing the calls leaves only what the destructor does; release goes in the same order as
    // opening, each PPRELEASE just before its close.
    state.calls.clear();
    port.reset();
    EXPECT_THAT(state.calls, ElementsAre("parport3 PPRELEASE", "parport3 close", "parport2 PPRELEASE",
                                         "parport2 close", "parport0 PPRELEASE", "parport0 close",
                                         "parport1 PPRELEASE", "parport1 close"));
    // Every file the fake opened must have been closed again, so the count returns to zero.
    EXPECT_EQ(state.openFiles, 0);
}

// Routing goes by the base the kernel lists, not by the device number: 0x378 is listed for
// parport2, so 0x378 must reach parport2.
TEST(PpdevPort, EachProbeAddressReachesTheDeviceTheKernelReportsForIt) {
    FakePpdevState state;
    state.ports = {{"/dev/parport0", 0x278}, {"/dev/parport1", 0x3BC}, {"/dev/parport2", 0x378}};
    std::unique_ptr<PpdevPort> port = OpenOrFail(state);
    ASSERT_NE(port, nullptr);
    const struct {
        std::uint32_t base;
        const char* device;
    } cases[] = {{0x378, "parport2"}, {0x278, "parport0"}, {0x3BC, "parport1"}};
    for (const auto& c : cases) {
        state.calls.clear();
        // A write at the base becomes PPWDATA and a read at base+1 becomes PPRSTATUS on the
        // matching device, one call each.
        port->DlPortWritePortUchar(c.base, 0x5A);
        port->DlPortReadPortUchar(c.base + 1);
        EXPECT_THAT(state.calls, ElementsAre(std::string(c.device) + " PPWDATA 5a",
                                             std::string(c.device) + " PPRSTATUS"));
        // After an access, Name() is expected to give the device just reached, not the joined list
        // it gives right after Open.
        EXPECT_EQ(port->Name(), "/dev/" + std::string(c.device));
    }
    // Nothing answers between and beyond the ports: the bus floats and no call is made.
    state.calls.clear();
    // These addresses are just past a port's three registers (0x37B, 0x3BF), 0x400 above a base
    // (0x778), unrelated (0x100), or a base this kernel does not list (0xD010). Writes there must
    // be dropped and reads must give 0xFF.
    for (std::uint32_t address : {0x37Bu, 0x3BFu, 0x100u, 0x778u, 0xD010u}) {
        port->DlPortWritePortUchar(address, 0x00);
        EXPECT_EQ(port->DlPortReadPortUchar(address), 0xFF) << std::hex << address;
    }
    EXPECT_THAT(state.calls, ElementsAre());
}

// Traced through the writes below: each write whose bit 5 differs from the previous value (0x2C
// after 0x0C, and so on) becomes one PPDATADIR and nothing else. Every other write becomes a
// PPWCONTROL of its low four bits, even when those bits are unchanged, as the first and sixth
// writes show.
TEST(PpdevPort, DirectionBitGoesThroughDataDirOnlyWhenItChanges) {
    FakePpdevState state;
    state.ports = {{"/dev/parport0", 0x378}};
    std::unique_ptr<PpdevPort> port = OpenOrFail(state);
    ASSERT_NE(port, nullptr);
    // The first value comes from the PPRCONTROL made while opening: the fake's 0x0C masked to its
    // low four bits.
    EXPECT_EQ(port->DlPortReadPortUchar(0x37A), 0x0C);  // the kernel's lines, bit 5 clear
    state.calls.clear();
    const std::uint8_t writes[] = {0x0C, 0x2C, 0x24, 0x2C, 0x0C, 0x0C, 0x2C};
    std::vector<std::uint8_t> readBack;
    for (std::uint8_t value : writes) {
        port->DlPortWritePortUchar(0x37A, value);
        readBack.push_back(port->DlPortReadPortUchar(0x37A));
    }
    // 0x378 + 0x402 = 0x77A is the port's extended control register; under ppdev a write there
    // must produce no call at all.
    port->DlPortWritePortUchar(0x378 + 0x402, 0x35);  // no ppdev call for the ECP register
    EXPECT_THAT(state.calls,
                ElementsAre("parport0 PPWCONTROL 0c", "parport0 PPDATADIR 1", "parport0 PPWCONTROL 04",
                            "parport0 PPWCONTROL 0c", "parport0 PPDATADIR 0", "parport0 PPWCONTROL 0c",
                            "parport0 PPDATADIR 1"));
    // Reads of the control register come from the backend's copy, bit 5 included.
    EXPECT_EQ(readBack, std::vector<std::uint8_t>(std::begin(writes), std::end(writes)));
    // A port left reversed is turned forward before it is given back.
    state.calls.clear();
    // The last write left bit 5 set, so closing must first issue PPDATADIR 0 and only then release
    // and close.
    port.reset();
    EXPECT_THAT(state.calls, ElementsAre("parport0 PPDATADIR 0", "parport0 PPRELEASE", "parport0 close"));
}

// A player on parport0 at 0x378, behind the ppdev backend, with the transport's own
// accesses and the accesses reaching the player both recorded.
class PlayerBehindPpdev : public ::testing::Test {
protected:
    // The peer is wired before opening, so the kernel's byte-mode write at claim time reaches the
    // player as it would on real hardware. Both recordings are then cleared, so each test sees
    // only its own accesses.
    PlayerBehindPpdev() {
        state_.ports = {{"/dev/parport0", 0x378}};
        state_.ports[0].peer = &player_.Port();
        port_ = OpenOrFail(state_);
        transportSide_ = std::make_unique<RecordingPort>(*port_);
        player_.Port().Clear();
        state_.calls.clear();
    }

    // Members are destroyed in reverse order. port_ therefore goes before state_, which its
    // FakePpdev refers to, and before player_, which its closing writes may still reach.
    EmulatedPlayer player_{MakeConfig({0x75, std::nullopt, 0x73}, 0x73)};
    FakePpdevState state_;
    std::unique_ptr<PpdevPort> port_;
    std::unique_ptr<RecordingPort> transportSide_;
};

// This checks how many calls each transaction costs, not what its bytes mean.
TEST_F(PlayerBehindPpdev, RegisterTransactionsCostOneCallPerPortAccess) {
    FlashTransport transport(*transportSide_);
    ASSERT_EQ(transport.Probe(), 0);
    EXPECT_EQ(transport.BaseAddress(), 0x378u);
    // The expected control writes during a read are derived from the transport's saved control
    // with bit 3 set: bit 3 is cleared to read and set again afterwards.
    const std::uint8_t lines = transport.SavedControl() | 0x08;
    state_.calls.clear();

    // A register write is four PPWDATA calls and nothing else: no control or direction call.
    transport.WriteRegister(0x0B, 8);
    EXPECT_THAT(state_.calls, ElementsAre("parport0 PPWDATA ff", "parport0 PPWDATA fe", "parport0 PPWDATA 0b",
                                          "parport0 PPWDATA 08"));
    state_.calls.clear();

    // A read is four data writes, then a turn to reverse and a control write with bit 3 cleared,
    // one PPRDATA, the control restored, and a turn back forward: nine calls in all.
    EXPECT_EQ(transport.ReadRegister(0x09), transport.DeviceVersion());
    EXPECT_THAT(state_.calls,
                ElementsAre("parport0 PPWDATA ff", "parport0 PPWDATA fd", "parport0 PPWDATA 09",
                            "parport0 PPWDATA ff", "parport0 PPDATADIR 1",
                            "parport0 PPWCONTROL " + HexByte(lines & 0x07), "parport0 PPRDATA",
                            "parport0 PPWCONTROL " + HexByte(lines & 0x0F), "parport0 PPDATADIR 0"));
}

// What the player should see of the transport's accesses: everything but the ECP mode
// write (the kernel's business under ppdev) and the control reads (the backend's copy).
std::vector<PortAccess> ExpectedAtPlayer(const std::vector<PortAccess>& transport) {
    // Drops writes to 0x77A, the ECP register the kernel handles, and reads of 0x37A, which the
    // backend answers from its own copy. Every other access must reach the player unchanged and in
    // order.
    std::vector<PortAccess> expected;
    for (const PortAccess& access : transport) {
        if (access.write && access.port == 0x378 + 0x402) continue;
        if (!access.write && access.port == 0x37A) continue;
        expected.push_back(access);
    }
    return expected;
}

// (32 + 16) << 20 is 48 MiB. The range starts 700 bytes below the 32 MiB mark and runs 1400 bytes,
// so 700 bytes fall on each side.
TEST_F(PlayerBehindPpdev, ThePlayerSeesExactlyTheTransportsAccessesAndNoCallIsSpare) {
    PlayerDevice device(*transportSide_);
    EXPECT_EQ(device.Detect() & (kInternalPresent | kCardPresent), kInternalPresent | kCardPresent);
    FlashPort& flash = device.Port();
    ASSERT_EQ(flash.MemoryBytes(), (32u + 16u) << 20);
    // A range over two pages and across the chips, then read back.
    const std::uint32_t address = (32u << 20) - 700;
    const std::vector<std::uint8_t> data = Pattern(1400);
    flash.WriteRange(address, static_cast<std::uint32_t>(data.size()), data.data());
    // Filling with 0xCC means any byte ReadRange leaves untouched shows up as a mismatch rather
    // than a lucky match.
    std::vector<std::uint8_t> back(data.size(), 0xCC);
    flash.ReadRange(address, static_cast<std::uint32_t>(back.size()), back.data());
    EXPECT_EQ(back, data);
    EXPECT_FALSE(flash.ReadyFault());

    const std::vector<PortAccess> expected = ExpectedAtPlayer(transportSide_->Trace());
    // On a mismatch, std::mismatch gives the index of the first access where the two traces part.
    EXPECT_TRUE(expected == player_.Trace()) << "first difference at access "
                                             << std::mismatch(expected.begin(), expected.end(),
                                                              player_.Trace().begin(), player_.Trace().end())
                                                        .first -
                                                    expected.begin();
    // One ioctl per access the player sees: a direction change alone is one PPDATADIR.
    EXPECT_EQ(state_.calls.size(), expected.size());
}

// Each case is one port, and each must be refused with a one-line message holding every listed
// phrase. Whatever step fails, the fake must end with no file open.
TEST(PpdevOpen, RefusesWithASentenceThatNamesTheFix) {
    const struct {
        const char* what;
        std::uint32_t base;
        int openError;
        unsigned modes;
        int claimError;
        const char* group;
        std::vector<const char*> mentions;
    } cases[] = {
        {"no access", 0x378, EACCES, 0x0B, 0, "lp", {"/dev/parport0", "permission denied", "group lp", "adduser"}},
        {"group unknown", 0x378, EACCES, 0x0B, 0, "", {"usually lp"}},
        {"no device file", 0x378, ENOENT, 0x0B, 0, "lp", {"parport_pc", "ppdev", "modprobe"}},
        {"busy on open", 0x378, EBUSY, 0x0B, 0, "lp", {"held by another driver", "lp"}},
        {"no tristate", 0x378, 0, PARPORT_MODE_PCSPP, 0, "lp", {"0x378", "PS/2 or ECP mode", "firmware setup"}},
        {"lp registered", 0x278, 0, 0x0B, ENXIO, "lp", {"/dev/parport0", "held by another driver", "modprobe -r lp"}},
        {"claim fails", 0x3BC, 0, 0x0B, EINVAL, "lp", {"PPCLAIM", "Invalid argument"}},
        {"no tristate on a PCI card", 0xD010, 0, PARPORT_MODE_PCSPP, 0, "lp", {"/dev/parport0 at 0xD010", "PS/2"}},
        {"address unreadable", 0, 0, 0x0B, 0, "lp", {"/dev/parport0 at 0x0", "ppdev:/dev/parportN"}},
    };
    for (const auto& c : cases) {
        FakePpdevState state;
        state.ports = {{"/dev/parport0", c.base, c.openError, c.modes, c.claimError, c.group}};
        Result<std::unique_ptr<PpdevPort>> opened = PpdevPort::Open(std::make_unique<FakePpdev>(state));
        EXPECT_FALSE(opened) << c.what;
        for (const char* mention : c.mentions) EXPECT_THAT(opened.Error(), HasSubstr(mention)) << c.what;
        EXPECT_EQ(opened.Error().find('\n'), std::string::npos) << c.what;
        EXPECT_EQ(state.openFiles, 0) << c.what << ": a refused port must be closed again";
    }
    // With no port listed at all, the message names the two kernel modules to load.
    FakePpdevState none;
    none.listPorts = false;
    Result<std::unique_ptr<PpdevPort>> opened = PpdevPort::Open(std::make_unique<FakePpdev>(none));
    EXPECT_FALSE(opened);
    EXPECT_THAT(opened.Error(), HasSubstr("No printer port found"));
    EXPECT_THAT(opened.Error(), HasSubstr("parport_pc and ppdev"));
}

// parport0 fails to open, but parport1 opens, so Open succeeds and LeftOut records the refusal. A
// write to 0x378 then makes no call, because no open device has that base.
TEST(PpdevOpen, UsesThePortsThatOpenAndTellsOfTheOthers) {
    FakePpdevState state;
    state.ports = {{"/dev/parport0", 0x378, EACCES}, {"/dev/parport1", 0x278}};
    Result<std::unique_ptr<PpdevPort>> opened = PpdevPort::Open(std::make_unique<FakePpdev>(state));
    ASSERT_TRUE(opened) << opened.Error();
    EXPECT_THAT((*opened)->LeftOut(), HasSubstr("/dev/parport0: permission denied"));
    state.calls.clear();
    (*opened)->DlPortWritePortUchar(0x378, 0x11);
    (*opened)->DlPortWritePortUchar(0x278, 0x22);
    EXPECT_THAT(state.calls, ElementsAre("parport1 PPWDATA 22"));
}

}  // namespace
}  // namespace zunova::testing
