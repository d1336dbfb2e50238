// Exact port sequences of the wire transactions, on a scripted port that answers in a fixed order.
#include "device/flash_transport.h"
#include "portio/recording_port.h"
#include "device/scripted_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zunova {
namespace {

using testing::ScriptedPort;

// Data and control registers of the player at base 0x378; the control register is at base + 2.
constexpr std::uint32_t kData = 0x378;
constexpr std::uint32_t kControl = 0x37A;
// The port's own control bits (7, 6, 2) must survive every write the protocol makes.
constexpr std::uint8_t kPortControl = 0xC4;
constexpr std::uint8_t kIdle = 0xCC;          // clock set, lines driven by the PC
// kIdle with bit 3, the clock, cleared.
constexpr std::uint8_t kClockLow = 0xC4;
constexpr std::uint8_t kTurned = 0xEC;        // player drives the lines, clock set
// kTurned with the clock cleared.
constexpr std::uint8_t kTurnedClockLow = 0xE4;

PortAccess W(std::uint32_t port, std::uint8_t value) { return {port, value, true}; }
PortAccess R(std::uint32_t port, std::uint8_t value) { return {port, value, false}; }

// One byte read: set the data port to 0xFF, turn the lines to the player, drop the clock, read the
// data port, raise the clock, then hand the lines back with the clock set.
std::vector<PortAccess> ByteRead(std::uint8_t value) {
    return {W(kData, 0xFF), W(kControl, kTurned), W(kControl, kTurnedClockLow), R(kData, value),
            W(kControl, kTurned), W(kControl, kIdle)};
}

void Append(std::vector<PortAccess>& to, const std::vector<PortAccess>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// A transport that has found a player at 0x378, with its recording cleared.
class TransportTest : public ::testing::Test {
protected:
    // Answers follow read order. The probe reads the control register first, then the presence
    // test makes five reads.
    void SetUp() override {
        scripted.Answer(kPortControl);  // control register at the probe
        for (std::uint8_t answer : {0x03, 0x00, 0x00, 0x0A, 0x05}) scripted.Answer(answer);
        ASSERT_EQ(transport.Probe(), 0);
        // Cleared so each test's trace starts after the probe.
        recorder.Clear();
    }
    const std::vector<PortAccess>& Trace() const { return recorder.Trace(); }

    // Declared in wrapping order because each member is constructed from the one above it and
    // members are built in declaration order.
    ScriptedPort scripted;
    RecordingPort recorder{scripted};
    FlashTransport transport{recorder};
};

TEST_F(TransportTest, RegisterTransactions) {
    // A register write is 0xFF, 0xFE, register, value. A register read is 0xFF, 0xFD, register,
    // then a byte read whose value LastByteRead keeps.
    transport.WriteRegister(0x0B, 0x03);
    scripted.Answer(0x5A);
    EXPECT_EQ(transport.ReadRegister(0x34), 0x5A);
    EXPECT_EQ(transport.LastByteRead(), 0x5A);
    std::vector<PortAccess> expected{W(kData, 0xFF), W(kData, 0xFE), W(kData, 0x0B), W(kData, 0x03),
                                     W(kData, 0xFF), W(kData, 0xFD), W(kData, 0x34)};
    Append(expected, ByteRead(0x5A));
    EXPECT_EQ(Trace(), expected) << FormatTrace(Trace());
}

TEST_F(TransportTest, CommandAddressAndDataByte) {
    transport.SendCommand(0x90);
    transport.SendAddress(0x12);
    scripted.Answer(0xEC);
    EXPECT_EQ(transport.ReadDataByte(), 0xEC);
    std::vector<PortAccess> expected{W(kData, 0xFF), W(kData, 0xF0), W(kData, 0x90), W(kData, 0xFF),
                                     W(kData, 0xF1), W(kData, 0x12), W(kData, 0xFF), W(kData, 0xF3)};
    Append(expected, ByteRead(0xEC));
    EXPECT_EQ(Trace(), expected) << FormatTrace(Trace());
}

// The data port still holds 0xF1 from the opcode, so the equal address byte is delivered by
// pulsing the clock instead of writing the same value again.
TEST_F(TransportTest, AddressEqualToItsOpcodeIsSentAsAClockPulse) {
    transport.SendAddress(0xF1);
    const std::vector<PortAccess> expected{W(kData, 0xFF), W(kData, 0xF1), W(kControl, kClockLow),
                                           W(kControl, kClockLow), W(kControl, kIdle)};
    EXPECT_EQ(Trace(), expected) << FormatTrace(Trace());
}

struct StreamCase {
    const char* name;
    std::vector<std::uint8_t> data;
    std::size_t dataWrites;        // data-port writes after the two framing bytes
    std::size_t trailingToggles;   // bit 3 toggles just before the closing control write
    bool startsWithToggle;
};

class SendPageDataTest : public TransportTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(SendPageDataTest, RepeatsBecomeClockTogglesAndTheStreamIs512Bytes) {
    const StreamCase& c = GetParam();
    // A byte equal to the one already on the port is sent as a clock toggle instead of a data
    // write. Data shorter than a page is padded, so the body is always kStreamBytes accesses.
    transport.SendPageData(c.data.data(), static_cast<std::uint32_t>(c.data.size()));
    const auto& trace = Trace();
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace[0], W(kData, 0xFF));
    EXPECT_EQ(trace[1], W(kData, 0xF4));
    EXPECT_EQ(trace.back(), W(kControl, kIdle)) << "the stream ends with bit 3 set";
    const std::vector<PortAccess> body(trace.begin() + 2, trace.end() - 1);
    const auto dataWrites = static_cast<std::size_t>(
        std::count_if(body.begin(), body.end(), [](const PortAccess& a) { return a.port == kData; }));
    EXPECT_EQ(dataWrites, c.dataWrites);
    EXPECT_EQ(body.size(), kStreamBytes) << "one access per streamed byte";
    EXPECT_EQ(body.front().port == kControl, c.startsWithToggle);
    ASSERT_GE(body.size(), c.trailingToggles);
    EXPECT_TRUE(std::all_of(body.end() - static_cast<std::ptrdiff_t>(c.trailingToggles), body.end(),
                            [](const PortAccess& a) { return a.port == kControl; }));
    // Toggles alternate the clock and never disturb the port's other control bits.
    std::uint8_t clock = kIdle;
    for (const PortAccess& a : body) {
        if (a.port != kControl) continue;
        // The stream starts idle, so the first toggle must drop the clock, and each later toggle
        // flips it.
        clock = clock == kIdle ? kClockLow : kIdle;
        ASSERT_EQ(a.value, clock);
    }
}

// i % 251 makes every neighbour differ, including 250 followed by 0, so no byte repeats the one
// before it.
std::vector<std::uint8_t> Distinct(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i % 251);
    return v;
}

std::vector<std::uint8_t> EndingInFf(std::size_t n) {
    std::vector<std::uint8_t> v(n, 0xCC);
    v.back() = 0xFF;
    return v;
}

// For {0xF4, 0x01}, the stream starts with a toggle because 0xF4 is still on the port, then writes
// 0x01 and one 0xFF pad, leaving 512 - 3 = 509 toggles. For EndingInFf(100), 0xCC and 0xFF are
// written with 98 toggles between them, and the 412 pad bytes are toggles because 0xFF is already
// on the port.
INSTANTIATE_TEST_SUITE_P(
    Streams, SendPageDataTest,
    ::testing::Values(StreamCase{"FirstByteEqualsOpcode", {0xF4, 0x01}, 2, 509, true},
                      StreamCase{"AllZero", std::vector<std::uint8_t>(512, 0x00), 1, 511, false},
                      StreamCase{"Count100EndingInFf", EndingInFf(100), 2, 412, false},
                      StreamCase{"FullPageNoPadding", Distinct(512), 512, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The first pad byte 0xFF differs from 0x11 and is written. The second repeats it and becomes a
// clock-low toggle.
TEST_F(TransportTest, SendPageDataPadsWithFfWrittenOnce) {
    const std::vector<std::uint8_t> data{0x11};
    transport.SendPageData(data.data(), 1);
    EXPECT_EQ(Trace()[2], W(kData, 0x11));
    EXPECT_EQ(Trace()[3], W(kData, 0xFF));
    EXPECT_EQ(Trace()[4], W(kControl, kClockLow));
}

// The ready poll reads register 0x34. The scripted port's idle answer 0x01 has bit 0 set, so one
// poll ends the wait.
std::vector<PortAccess> ReceiveTail() {
    // Clock low then high, a ready poll begun with the lines still turned, then turn them back.
    std::vector<PortAccess> tail{W(kControl, kTurnedClockLow), W(kControl, kTurned), W(kData, 0xFF),
                                 W(kData, 0xFD), W(kData, 0x34)};
    Append(tail, ByteRead(0x01));
    tail.push_back(W(kControl, kIdle));
    return tail;
}

TEST_F(TransportTest, ReceivePageDataOfNothingStillClosesTheStream) {
    std::uint8_t untouched = 0xCC;
    // A zero-length receive still sends opcode 0xF5, turns the lines and runs the closing tail,
    // and it writes nothing to the buffer.
    transport.ReceivePageData(&untouched, 0);
    std::vector<PortAccess> expected{W(kData, 0xFF), W(kData, 0xF5), W(kData, 0xFF), W(kControl, kTurned)};
    Append(expected, ReceiveTail());
    EXPECT_EQ(Trace(), expected) << FormatTrace(Trace());
    EXPECT_EQ(untouched, 0xCC);
}

TEST_F(TransportTest, ReceivePageDataClocksEachByte) {
    for (std::uint8_t answer : {0x10, 0x20, 0x30}) scripted.Answer(answer);
    std::vector<std::uint8_t> buffer(4, 0xCC);
    // Each byte is read after one clock edge, alternating low, high, low. Only three bytes are
    // stored, so the fourth keeps its 0xCC.
    transport.ReceivePageData(buffer.data(), 3);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0xCC}));
    std::vector<PortAccess> expected{W(kData, 0xFF), W(kData, 0xF5), W(kData, 0xFF), W(kControl, kTurned),
                                     W(kControl, kTurnedClockLow), R(kData, 0x10), W(kControl, kTurned),
                                     R(kData, 0x20), W(kControl, kTurnedClockLow), R(kData, 0x30)};
    Append(expected, ReceiveTail());
    EXPECT_EQ(Trace(), expected) << FormatTrace(Trace());
}

TEST_F(TransportTest, WaitReadyPollsUntilTheReadyBit) {
    // 0x00 and 0xFE both have bit 0 clear and 0x41 has it set, so the third read ends the wait.
    for (std::uint8_t answer : {0x00, 0xFE, 0x41}) scripted.Answer(answer);
    EXPECT_TRUE(transport.WaitReady());
    EXPECT_EQ(recorder.Reads(), 3u);
    EXPECT_FALSE(transport.ReadyFault());
}

TEST(TransportBound, WaitReadyGivesUpAndRaisesAStickyFault) {
    ScriptedPort busy(0x00);
    // An idle read of 0x00 never shows the ready bit, so the wait stops after exactly
    // kReadyPollLimit reads.
    RecordingPort recorder(busy, false);
    FlashTransport transport(recorder);
    EXPECT_FALSE(transport.WaitReady());
    EXPECT_EQ(recorder.Reads(), kReadyPollLimit);
    EXPECT_TRUE(transport.ReadyFault());
    // Sending a command does not clear the fault; only ClearReadyFault does.
    transport.SendCommand(0x70);
    EXPECT_TRUE(transport.ReadyFault()) << "the fault stays until cleared";
    transport.ClearReadyFault();
    EXPECT_FALSE(transport.ReadyFault());
}

TEST(PresenceTest, PartlyAnsweringPlayerFailsAndKeepsRegister9At0A) {
    ScriptedPort scripted;
    RecordingPort recorder(scripted);
    FlashTransport transport(recorder);
    // Version 3; register 0x09 reads back 0x0A, register 0x0A does not read back 0x05.
    for (std::uint8_t answer : {0x03, 0x00, 0x00, 0x3A, 0x00}) scripted.Answer(answer);
    // Unprobed, the transport writes its frames to port 0. The version comes from the low nibble
    // of the first answer, so 0x03 gives 3. 0x3A passes the 0x0A check on its low nibble, but the
    // final 0x00 is not 0x05.
    EXPECT_FALSE(transport.PresenceTest());
    EXPECT_EQ(transport.DeviceVersion(), kNoDeviceVersion);
    const auto& trace = recorder.Trace();
    const std::vector<PortAccess> lastWriteOf9{W(0, 0xFF), W(0, 0xFE), W(0, 0x09), W(0, 0x0A)};
    auto it = std::search(trace.begin(), trace.end(), lastWriteOf9.begin(), lastWriteOf9.end());
    ASSERT_NE(it, trace.end());
    const std::vector<PortAccess> restore{W(0, 0xFF), W(0, 0xFE), W(0, 0x09), W(0, 0x03)};
    // On failure, version 3 is never written back, so register 0x09 keeps 0x0A.
    EXPECT_EQ(std::search(trace.begin(), trace.end(), restore.begin(), restore.end()), trace.end());
    EXPECT_EQ(recorder.Reads(), 5u) << "both check reads are made";
}

TEST(PresenceTest, PassingPlayerGetsItsVersionBack) {
    ScriptedPort scripted;
    RecordingPort recorder(scripted);
    FlashTransport transport(recorder);
    // 0xF7 gives version 7 from its low nibble and 0xFA passes the 0x0A check. The last four
    // accesses then write 0x07 back into register 0x09.
    for (std::uint8_t answer : {0xF7, 0x00, 0x00, 0xFA, 0x05}) scripted.Answer(answer);
    EXPECT_TRUE(transport.PresenceTest());
    EXPECT_EQ(transport.DeviceVersion(), 0x07);
    const std::vector<PortAccess> restore{W(0, 0xFF), W(0, 0xFE), W(0, 0x09), W(0, 0x07)};
    const auto& trace = recorder.Trace();
    EXPECT_TRUE(std::equal(restore.begin(), restore.end(), trace.end() - 4));
}

}  // namespace
}  // namespace zunova
