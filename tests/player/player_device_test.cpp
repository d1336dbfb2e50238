// PlayerDevice: detection of both memories, the connection check and bounded reads.
#include "device/emulated_player.h"
#include "player/player_device.h"

#include <gtest/gtest.h>

namespace zunova {
namespace {

using testing::CountSequence;
using testing::DataWrites;
using testing::EmulatedPlayer;
using testing::MakeConfig;
using testing::Pattern;

// Every probe starts by reading the control register of 0x378.
std::size_t Probes(const std::vector<PortAccess>& trace) {
    return static_cast<std::size_t>(
        std::count_if(trace.begin(), trace.end(), [](const PortAccess& a) { return !a.write && a.port == 0x37A; }));
}

// Expected result of one Detect after selecting entry: the flags for both memories, the entry
// memory's size and how many probes it took.
struct DetectCase {
    const char* name;
    emulator::PlayerConfig config;
    MemorySelect entry;
    DetectFlags flags;
    std::uint32_t memoryBytes;  // of the entry memory afterwards
    std::size_t probes;
};

class DetectTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectTest, FlagsSelectionAndGeometry) {
    const DetectCase& c = GetParam();
    EmulatedPlayer emulated(c.config);
    PlayerDevice device(emulated.Port());
    // Selecting first shows that Detect, which reports both memories, hands the selection back to
    // the entry memory on the device and on its port alike.
    device.SelectMemory(c.entry);
    EXPECT_EQ(device.Detect(), c.flags);
    EXPECT_EQ(device.Selection(), c.entry);
    EXPECT_EQ(device.Port().Selection(), c.entry);
    // The size follows the entry memory, so it is 0 when that memory is absent, as in
    // CardChosenButAbsent and InternalChosenButOnlyACard.
    EXPECT_EQ(device.Port().MemoryBytes(), c.memoryBytes);
    // Three probes whenever a player with a listed chip answers; a single one when the chip is
    // unlisted or no player answers.
    EXPECT_EQ(Probes(emulated.Trace()), c.probes);
    // The emulator counts protocol errors, and switching the selection back and forth during
    // detection must leave that count at zero.
    EXPECT_EQ(emulated.Player().ProtocolErrors(), 0u);
}

// The same two chips give 4 MiB for the internal entry and 8 MiB for the card entry, so the
// expected size shows which memory the port ends on.
INSTANTIATE_TEST_SUITE_P(
    Players, DetectTest,
    ::testing::Values(
        DetectCase{"BothMemories", MakeConfig({0xE3}, 0xE6), kInternalMemory, kInternalPresent | kCardPresent,
                   4 * kMiB, 3},
        DetectCase{"BothMemoriesCardChosen", MakeConfig({0xE3}, 0xE6), kCardMemory,
                   kInternalPresent | kCardPresent, 8 * kMiB, 3},
        DetectCase{"CardChosenButAbsent", MakeConfig({0xE3}), kCardMemory, kInternalPresent, 0, 3},
        DetectCase{"InternalChosenButOnlyACard", MakeConfig({}, 0xE3), kInternalMemory, kCardPresent, 0, 3},
        DetectCase{"NoListedChip", MakeConfig({0x42}), kInternalMemory, 0, 0, 1},
        DetectCase{"NoPlayer", MakeConfig({0xE3}, std::nullopt, std::nullopt), kInternalMemory, kNoPlayer, 0,
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

// A detection that finds no player clears the device version but leaves the chip slot that the
// earlier detection filled.
TEST(Detect, NoPlayerKeepsTheOldChipSlots) {
    EmulatedPlayer emulated(MakeConfig({0xE3}));
    PlayerDevice device(emulated.Port());
    ASSERT_EQ(device.Detect(), kInternalPresent);
    emulated.Player().Unplug();
    EXPECT_EQ(device.Detect(), kNoPlayer);
    EXPECT_EQ(device.Port().DeviceVersion(), kNoDeviceVersion);
    EXPECT_EQ(device.Port().Slot(0), LookUpChip(0xE3));
}

// IsConnected answers from the plug state of the port found by the last detection, without
// probing: false before any Detect, false again after an unplug.
TEST(IsConnected, FollowsThePlugWithoutProbingAgain) {
    EmulatedPlayer emulated(MakeConfig({0xE3}));
    PlayerDevice device(emulated.Port());
    EXPECT_FALSE(device.IsConnected()) << "no port has been found yet";
    ASSERT_EQ(device.Detect(), kInternalPresent);
    // Emptying the trace here lets the probe count that follows cover only what IsConnected did.
    emulated.Port().Clear();
    EXPECT_TRUE(device.IsConnected());
    EXPECT_EQ(Probes(emulated.Trace()), 0u);
    emulated.Player().Unplug();
    EXPECT_FALSE(device.IsConnected());
    EXPECT_EQ(device.Port().DeviceVersion(), kNoDeviceVersion);
    // Plugging back is not enough on its own: only a fresh Detect is expected to make the device
    // connected again.
    emulated.Player().Plug();
    EXPECT_FALSE(device.IsConnected()) << "a player that lost power waits for the wake-up";
    EXPECT_EQ(device.Detect(), kInternalPresent);
    EXPECT_TRUE(device.IsConnected());
}

TEST(IsConnected, NoticesAPlayerThatWentAwayDuringARead) {
    EmulatedPlayer emulated(MakeConfig({0xE3}));
    PlayerDevice device(emulated.Port());
    ASSERT_EQ(device.Detect(), kInternalPresent);
    // The player goes away 5000 accesses after this point, during the 8192-byte read below.
    emulated.Player().UnplugAfter(5000);
    std::vector<std::uint8_t> buffer(8192, 0xCC);
    // The read's result is expected to be 0 here; the loss is checked through IsConnected
    // afterwards.
    EXPECT_EQ(device.LoadedVolume().ReadChecked(0, 8192, buffer.data()), 0);
    EXPECT_FALSE(device.IsConnected());
}

// Fixture with a detected internal memory and an empty trace, so each test sees only its own port
// traffic; it throws if detection finds anything other than internal memory alone.
class ReadCheckedTest : public ::testing::Test {
protected:
    ReadCheckedTest() : emulated(MakeConfig({0xE3})), device(emulated.Port()) {
        if (device.Detect() != kInternalPresent) throw std::runtime_error("no player");
        emulated.Port().Clear();
    }
    static constexpr std::uint32_t kSize = 4 * kMiB;
    EmulatedPlayer emulated;
    PlayerDevice device;
};

// One out-of-memory request and the refusal code ReadChecked must return for it.
struct Refusal {
    std::uint32_t address;
    std::uint32_t length;
    int result;
};

TEST_F(ReadCheckedTest, RefusesRangesOutsideTheMemoryWithoutTraffic) {
    // Checks run in the order address, length, range: kSize+1 with length kSize+1 reports the
    // address, and kSize with length 1 passes both single checks but ends one byte past the
    // memory. 0xFFFFFFF0+0x20 would wrap to 0x10 in 32 bits and 10+0xFFFFFFFF to 9, yet each is
    // refused on its own address or length.
    const Refusal refusals[] = {{kSize + 1, 1, kAddressBeyondMemory},
                                {0, kSize + 1, kLengthBeyondMemory},
                                {kSize + 1, kSize + 1, kAddressBeyondMemory},
                                {kSize, 1, kRangeBeyondMemory},
                                {kSize - 10, 11, kRangeBeyondMemory},
                                {0xFFFFFFF0u, 0x20, kAddressBeyondMemory},
                                {10, 0xFFFFFFFFu, kLengthBeyondMemory}};
    std::vector<std::uint8_t> buffer(16, 0xCC);
    for (const Refusal& r : refusals) {
        EXPECT_EQ(device.LoadedVolume().ReadChecked(r.address, r.length, buffer.data()), r.result) << r.address << "+" << r.length;
    }
    // An address equal to the size is accepted when nothing is read.
    EXPECT_EQ(device.LoadedVolume().ReadChecked(kSize, 0, buffer.data()), 0);
    // Refusals come before any port access and leave the buffer untouched.
    EXPECT_TRUE(emulated.Trace().empty());
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(16, 0xCC));
}

TEST_F(ReadCheckedTest, ReadsThreeClustersInOrderOnePieceEach) {
    // With 4096-byte pieces, the three 4096-byte clusters at 8192 take three pieces, and each
    // piece must cost exactly one range read.
    device.LoadedVolume().SetReadPieceBytes(4096);
    const auto data = Pattern(3 * 4096);
    device.LoadedVolume().WriteAt(8192, 3 * 4096, data.data());
    // The write's own traffic is dropped so only the read is counted.
    emulated.Port().Clear();
    // One spare byte of 0xCC after the clusters catches a read that writes past its length.
    std::vector<std::uint8_t> buffer(3 * 4096 + 1, 0xCC);
    EXPECT_EQ(device.LoadedVolume().ReadChecked(8192, 3 * 4096, buffer.data()), 0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
    EXPECT_EQ(buffer.back(), 0xCC);
    // The four data writes to 0x378 that open a range read; a count of three means one per piece.
    EXPECT_EQ(CountSequence(emulated.Trace(), DataWrites(0x378, {0xFF, 0xFE, 0x0B, 0x00})), 3u)
        << "one range read per piece";
}

TEST_F(ReadCheckedTest, ReadsTheLastByteOfTheMemory) {
    const std::uint8_t last = 0x42;
    // kSize-1 is the highest valid address, so the range check must allow address plus length to
    // equal the size exactly.
    device.LoadedVolume().WriteAt(kSize - 1, 1, &last);
    std::uint8_t back = 0xCC;
    EXPECT_EQ(device.LoadedVolume().ReadChecked(kSize - 1, 1, &back), 0);
    EXPECT_EQ(back, 0x42);
}

}  // namespace
}  // namespace zunova
