// Finding the player on the port and identifying the chips of both memories, on the emulated player.
#include "device/flash_port.h"
#include "device/emulated_player.h"

#include <gtest/gtest.h>

namespace zunova {
namespace {

using testing::CountSequence;
using testing::EmulatedPlayer;
using testing::MakeConfig;

// Collects reads of a control register (base + 2) of the three candidate bases 0x378, 0x278 and
// 0x3BC in trace order. This shows which bases the probe tried and in what order.
std::vector<std::uint32_t> ControlReadPorts(const std::vector<PortAccess>& trace) {
    std::vector<std::uint32_t> ports;
    for (const PortAccess& a : trace)
        if (!a.write && (a.port == 0x37A || a.port == 0x27A || a.port == 0x3BE)) ports.push_back(a.port);
    return ports;
}

TEST(Probe, FirstCandidateSetsUpThePortAndWakesThePlayer) {
    EmulatedPlayer emulated(MakeConfig({0xE3}));
    FlashPort port(emulated.Port());
    ASSERT_EQ(port.Probe(), 0);
    const auto& trace = emulated.Trace();
    ASSERT_GT(trace.size(), 23u);
    EXPECT_EQ(trace[0].port, 0x37Au);
    EXPECT_FALSE(trace[0].write);
    // Expected control write: the saved value with bit 5 cleared (mask 0xDF) and bit 3 set (0x08).
    // This is the idle pattern the transport uses, with the PC driving the lines and the clock
    // high.
    const std::uint8_t control = static_cast<std::uint8_t>((port.SavedControl() & 0xDF) | 0x08);
    // The first access is the read that saves the control register.
    EXPECT_EQ(trace[0].value, port.SavedControl());
    EXPECT_EQ(trace[1], (PortAccess{0x77A, 0x35, true}));
    EXPECT_EQ(trace[2], (PortAccess{0x37A, control, true}));
    // The wake sequence ends with two register writes, each framed 0xFF, 0xFE, register, value:
    // register 0x00 gets 0x09 and register 0x02 gets 0x02.
    std::vector<PortAccess> wake = testing::DataWrites(
        0x378, {0x5A, 0x5A, 0x5A, 0xA5, 0xA5, 0x3C, 0x3C, 0xC3, 0xC3, 0x69, 0x69, 0x96, 0x96, 0x0F, 0x0F,
                0xFF, 0xFE, 0x00, 0x09, 0xFF, 0xFE, 0x02, 0x02});
    EXPECT_TRUE(std::equal(wake.begin(), wake.end(), trace.begin() + 3)) << FormatTrace(trace);
    EXPECT_EQ(port.BaseAddress(), 0x378u);
    EXPECT_EQ(emulated.Player().ProtocolErrors(), 0u);
}

// Candidates are tried in the order 0x378, 0x278, 0x3BC, and a player at 0x278 stops the walk
// there.
TEST(Probe, PlayerAt278IsUsedThereAnd3BCIsNotTried) {
    EmulatedPlayer emulated(MakeConfig({0xE3}, std::nullopt, 0x278));
    FlashPort port(emulated.Port());
    EXPECT_EQ(port.Probe(), 0);
    EXPECT_EQ(port.BaseAddress(), 0x278u);
    EXPECT_EQ(ControlReadPorts(emulated.Trace()), (std::vector<std::uint32_t>{0x37A, 0x27A}));
    for (const PortAccess& a : emulated.Trace())
        ASSERT_TRUE(a.port != 0x3BC && a.port != 0x3BE && a.port != 0x7BE) << std::hex << a.port;
    EXPECT_EQ(port.ProbeAndIdentify(), kInternalPresent);
}

TEST(Probe, NoPlayerOnAnyAddressLeavesThePortAtTheLastCandidate) {
    EmulatedPlayer emulated(MakeConfig({0xE3}, std::nullopt, std::nullopt));
    FlashPort port(emulated.Port());
    // Every candidate failed, so Probe returns -1 and the base stays at the last one tried.
    EXPECT_EQ(port.Probe(), -1);
    EXPECT_EQ(port.BaseAddress(), 0x3BCu);
    EXPECT_EQ(port.DeviceVersion(), kNoDeviceVersion);
    EXPECT_EQ(ControlReadPorts(emulated.Trace()), (std::vector<std::uint32_t>{0x37A, 0x27A, 0x3BE}));
    EXPECT_EQ(port.ProbeAndIdentify(), -1);
    EXPECT_EQ(port.MemoryBytes(), 0u);
}

TEST(PresenceTest, ReportsTheVersionAndPutsItBack) {
    auto config = MakeConfig({0xE3});
    config.version = 0x06;
    EmulatedPlayer emulated(config);
    FlashPort port(emulated.Port());
    ASSERT_EQ(port.Probe(), 0);
    EXPECT_EQ(port.DeviceVersion(), 0x06);
    // Only the low nibble of register 0x09 is compared to the version, hence the 0x0F mask.
    EXPECT_EQ(port.ReadRegister(kVersionRegister) & 0x0F, 0x06) << "register 0x09 restored";
    // A repeated presence test passes and leaves the version as it was.
    EXPECT_TRUE(port.PresenceTest());
    EXPECT_EQ(port.DeviceVersion(), 0x06);
}

// Expected outcome for one config: found is the mask of presence bits, and the sizes are per
// memory in bytes.
struct IdentifyCase {
    const char* name;
    emulator::PlayerConfig config;
    int found;
    std::uint32_t internalBytes;
    std::uint32_t cardBytes;
    std::vector<std::uint8_t> internalCodes;  // slot device codes 0..7 as stored
};

class IdentifyTest : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(IdentifyTest, SlotsAndSizesFollowTheChipTable) {
    const IdentifyCase& c = GetParam();
    EmulatedPlayer emulated(c.config);
    FlashPort port(emulated.Port());
    EXPECT_EQ(port.ProbeAndIdentify(), c.found);
    EXPECT_EQ(port.Selection(), kInternalMemory);
    EXPECT_EQ(port.MemoryBytes(), c.internalBytes) << "the selected memory is identified last";
    EXPECT_EQ(port.SlotBytes(kInternalMemory), c.internalBytes);
    EXPECT_EQ(port.SlotBytes(kCardMemory), c.cardBytes);
    for (int i = 0; i < kInternalChipCount; ++i) {
        EXPECT_EQ(port.Slot(i), LookUpChip(c.internalCodes[static_cast<std::size_t>(i)])) << "slot " << i;
        // A slot whose entry has sizeMb 0 (unlisted or empty) must still report size code 8.
        if (port.Slot(i).sizeMb == 0) {
            EXPECT_EQ(port.ChipSizeCode(i), 8) << "unlisted chips carry size code 8";
        }
    }
}

// Sizes add up over listed slots only: 4 + 8 = 12 MiB in BothMemories, and 4 + 1 = 5 MiB when the
// second chip sits in slot 7. NothingListed finds no memory, so found is 0 even though the player
// answered.
INSTANTIATE_TEST_SUITE_P(
    Memories, IdentifyTest,
    ::testing::Values(
        IdentifyCase{"BothMemories", MakeConfig({0xE3, 0xE6}, 0x73), kInternalPresent | kCardPresent,
                     12 * kMiB, 16 * kMiB, {0xE3, 0xE6, 0, 0, 0, 0, 0, 0}},
        IdentifyCase{"UnlistedChipBetweenListed", MakeConfig({0xE3, 0x42, 0xE6}), kInternalPresent, 12 * kMiB,
                     0, {0xE3, 0, 0xE6, 0, 0, 0, 0, 0}},
        IdentifyCase{"EmptySlotAndLastSlot", MakeConfig({0xE3, std::nullopt, std::nullopt, std::nullopt,
                                                         std::nullopt, std::nullopt, std::nullopt, 0x6E}),
                     kInternalPresent, 5 * kMiB, 0, {0xE3, 0, 0, 0, 0, 0, 0, 0x6E}},
        IdentifyCase{"SmallPageChips", MakeConfig({0x6E, 0xEA}), kInternalPresent, 3 * kMiB, 0,
                     {0x6E, 0xEA, 0, 0, 0, 0, 0, 0}},
        IdentifyCase{"CardOnly", MakeConfig({}, 0xE3), kCardPresent, 0, 4 * kMiB, {0, 0, 0, 0, 0, 0, 0, 0}},
        IdentifyCase{"NothingListed", MakeConfig({0x42}, 0x43), 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Identify, CardSelectedIsIdentifiedLastAndKeepsTheSelection) {
    EmulatedPlayer emulated(MakeConfig({0xE3, 0xE6}, 0x73));
    FlashPort port(emulated.Port());
    port.SelectMemory(kCardMemory);
    EXPECT_EQ(port.ProbeAndIdentify(), kInternalPresent | kCardPresent);
    EXPECT_EQ(port.Selection(), kCardMemory);
    EXPECT_EQ(port.MemoryBytes(), 16 * kMiB);
    // The card was selected, so it was identified last and the chip-select register still holds
    // kCardSlot.
    EXPECT_EQ(port.ReadRegister(kChipSelectRegister), kCardSlot) << "the card's READ ID came last";
}

TEST(Identify, ReadIdIsCommandAddressAndTwoByteReads) {
    EmulatedPlayer emulated(MakeConfig({0xE6}));
    FlashPort port(emulated.Port());
    ASSERT_EQ(port.Probe(), 0);
    port.WriteRegister(kChipSelectRegister, 0);
    emulated.Port().Clear();
    // ReadId sends command 0x90 and address 0x00 once, then two data-byte reads. Each read shows
    // as opcode 0xF3 followed by the 0xFF that a byte read first puts on the data port.
    EXPECT_EQ(port.ReadId(), 0xE6);
    EXPECT_EQ(CountSequence(emulated.Trace(), testing::DataWrites(0x378, {0xFF, 0xF0, 0x90, 0xFF, 0xF1, 0x00})), 1u);
    EXPECT_EQ(CountSequence(emulated.Trace(), testing::DataWrites(0x378, {0xFF, 0xF3, 0xFF})), 2u);
}

}  // namespace
}  // namespace zunova
