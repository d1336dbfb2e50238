// Byte ranges, pages, chips and erase blocks of a memory, through the emulated player.
#include "device/flash_port.h"
#include "device/emulated_player.h"
#include "device/scripted_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace zunova {
namespace {

using testing::CountSequence;
using testing::DataWrites;
using testing::EmulatedPlayer;
using testing::MakeConfig;
using testing::Pattern;

// Data-port address of the player that the emulated player answers at by default. Command and
// every expected DataWrites sequence here are built against it, so they match only traffic from a
// player probed there.
constexpr std::uint32_t kBase = 0x378;

// A player and a FlashPort that has identified it, with the recording cleared.
struct Rig {
    // The memory is selected before ProbeAndIdentify because identification leaves the selected
    // memory identified last. That way MemoryBytes and the chip-select state fit the memory the
    // test works on.
    explicit Rig(const emulator::PlayerConfig& config, MemorySelect memory = kInternalMemory,
                 const std::string& name = "player")
        : emulated(config, name), port(emulated.Port()) {
        port.SelectMemory(memory);
        // ProbeAndIdentify returns -1 when no player answers. Throwing here stops a test before it
        // compares the traces or images of a player that was never found.
        if (port.ProbeAndIdentify() < 0) throw std::runtime_error("no player");
        // Clearing after identification leaves each trace holding only the traffic of the test's
        // own calls, which is what lets two rigs' traces be compared.
        emulated.Port().Clear();
    }
    std::uint8_t* Image(MemorySelect memory) { return emulated.Image(memory); }
    const std::vector<PortAccess>& Trace() { return emulated.Trace(); }

    // Declared before port because members are built in declaration order and port is constructed
    // from emulated.Port().
    EmulatedPlayer emulated;
    FlashPort port;
};

// The trace of one SendCommand: 0xFF, opcode 0xF0, then the command byte, so CountSequence over it
// counts how often that command was sent.
std::vector<PortAccess> Command(std::uint8_t command) { return DataWrites(kBase, {0xFF, 0xF0, command}); }

// Expected result of mapping a memory-wide address: the slot of the chip that holds it and the
// byte offset inside that chip.
struct AddressCase {
    std::uint32_t address;
    std::uint8_t chip;
    std::uint32_t offset;
};

// Worked case: slot 0 holds 4 MiB and slots 1 and 2 add no bytes, so address 4 MiB lands in slot 3
// at offset 0, and 12 MiB - 1 is the last byte of slot 3.
TEST(ChipForAddress, SkipsUnlistedChipsAndGaps) {
    // 4 MiB, unlisted, empty slot, 8 MiB: the 8 MiB chip follows the first directly.
    Rig rig(MakeConfig({0xE3, 0x42, std::nullopt, 0xE6}));
    const AddressCase cases[] = {
        {0, 0, 0}, {4 * kMiB - 1, 0, 4 * kMiB - 1}, {4 * kMiB, 3, 0}, {12 * kMiB - 1, 3, 8 * kMiB - 1}};
    for (const AddressCase& c : cases) {
        EXPECT_EQ(rig.port.ChipForAddress(c.address), c.chip) << c.address;
        EXPECT_EQ(rig.port.CurrentChip(), c.chip);
        EXPECT_EQ(rig.port.OffsetInChip(c.address), c.offset) << c.address;
    }
    // 12 MiB is one past the last internal byte, so the lookup answers kCardSlot and CurrentChip
    // keeps the slot from the previous lookup.
    EXPECT_EQ(rig.port.ChipForAddress(12 * kMiB), kCardSlot) << "beyond the internal chips";
    EXPECT_EQ(rig.port.CurrentChip(), 3) << "left as it was";
    EXPECT_TRUE(rig.Trace().empty()) << "address arithmetic makes no port traffic";
}

struct RoundTripCase {
    const char* name;
    emulator::PlayerConfig config;
    MemorySelect memory;
    std::uint32_t address;
    std::uint32_t length;
};

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, WrittenBytesLandAtTheirAddressAndReadBack) {
    const RoundTripCase& c = GetParam();
    Rig rig(c.config, c.memory);
    const auto data = Pattern(c.length);
    rig.port.WriteRange(c.address, c.length, data.data());
    const std::uint8_t* image = rig.Image(c.memory);
    // The neighbours must still read 0xFF, so the write touched nothing outside the range; every
    // case has an address of at least 1, so address - 1 is a valid index.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), image + c.address)) << "image bytes at the address";
    EXPECT_EQ(image[c.address - 1], 0xFF) << "byte before the range untouched";
    EXPECT_EQ(image[c.address + c.length], 0xFF) << "byte after the range untouched";

    // One byte longer than the read and filled with 0xCC, so a read that ran past the length would
    // change the sentinel at back().
    std::vector<std::uint8_t> back(c.length + 1, 0xCC);
    rig.port.ReadRange(c.address, c.length, back.data());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_EQ(back.back(), 0xCC) << "nothing read past the length";
    EXPECT_EQ(rig.emulated.Player().ProtocolErrors(), 0u);
}

// AcrossPages writes 700..1699, which spans pages 1 to 3 of 512 bytes. AcrossChipsOverAGap starts
// 300 bytes before the end of the 4 MiB chip and continues in slot 3. Card crosses a 512-byte
// boundary with only 2 bytes. SecondHalfOfAPage starts at column 300 of page 5.
INSTANTIATE_TEST_SUITE_P(
    Ranges, RoundTripTest,
    ::testing::Values(
        RoundTripCase{"AcrossPages", MakeConfig({0xE3}), kInternalMemory, 700, 1000},
        RoundTripCase{"AcrossChipsOverAGap", MakeConfig({0xE3, 0x42, std::nullopt, 0xE6}), kInternalMemory,
                      4 * kMiB - 300, 1000},
        RoundTripCase{"SmallPagesAcrossChips", MakeConfig({0x6E, 0xEA}), kInternalMemory, kMiB - 300, 900},
        RoundTripCase{"SmallPagesOddColumn", MakeConfig({0xEA}), kInternalMemory, 4096 + 200, 100},
        RoundTripCase{"Card", MakeConfig({0xE3}, 0xE6), kCardMemory, 3 * kMiB + 511, 2},
        RoundTripCase{"SecondHalfOfAPage", MakeConfig({0xE3}), kInternalMemory, 512 * 5 + 300, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// The trace of a range operation on one player must equal the trace of the page operations
// the walk should make, run on an identical twin.
void ExpectSameTrace(const emulator::PlayerConfig& config, const std::function<void(FlashPort&)>& range,
                     const std::function<void(FlashPort&)>& pages) {
    // The two rigs differ only in name, so any difference between their traces comes from the
    // range call versus the explicit page calls.
    Rig actual(config, kInternalMemory, "actual");
    Rig twin(config, kInternalMemory, "twin");
    range(actual.port);
    pages(twin.port);
    EXPECT_EQ(actual.Trace(), twin.Trace()) << FormatTrace(actual.Trace());
}

// Worked split: 700 is page 1, column 188 of 512-byte pages. The first page takes 512 - 188 = 324
// bytes, page 2 takes a whole 512, and page 3 gets the remaining 1000 - 836 = 164 bytes from
// column 0.
TEST(WriteRange, ProgramsPartialFirstPageThenWholePages) {
    const auto data = Pattern(1000);
    ExpectSameTrace(
        MakeConfig({0xE3}), [&](FlashPort& p) { p.WriteRange(700, 1000, data.data()); },
        [&](FlashPort& p) {
            // The walk first resolves the chip, which makes no traffic, then writes the
            // chip-select register once before programming that chip's pages.
            p.ChipForAddress(700);
            p.WriteRegister(kChipSelectRegister, 0);
            p.ProgramPage(1, 188, 324, data.data());
            p.ProgramPage(2, 0, 512, data.data() + 324);
            p.ProgramPage(3, 0, 164, data.data() + 836);
        });
}

// 4 MiB - 256 is row 8191, column 256 of the 4 MiB chip (8192 rows of 512 bytes). The other 256
// bytes come from row 0 of slot 2, because unlisted slot 1 is skipped and chip select is written
// again.
TEST(ReadRange, CrossingIntoTheNextListedChipStartsAtRowZero) {
    std::vector<std::uint8_t> a(512, 0xCC);
    std::vector<std::uint8_t> b(512, 0xCC);
    ExpectSameTrace(
        MakeConfig({0xE3, 0x42, 0xE6}), [&](FlashPort& p) { p.ReadRange(4 * kMiB - 256, 512, a.data()); },
        [&](FlashPort& p) {
            p.ChipForAddress(4 * kMiB - 256);
            p.WriteRegister(kChipSelectRegister, 0);
            p.ReadPage(8191, 256, 256, b.data());
            p.ChipForAddress(4 * kMiB);
            p.WriteRegister(kChipSelectRegister, 2);
            p.ReadPage(0, 0, 256, b.data() + 256);
        });
}

// Column 300 lies in the second half of the 512-byte page. The expected head is therefore command
// 0x01, then 0x80, the column byte 300 - 256 = 44, row bytes 5 and 0, and the 0xF4 stream opcode.
TEST(ProgramPage, SecondHalfColumnSendsPointer01AndTheLowColumnByte) {
    Rig rig(MakeConfig({0xE3}));
    rig.port.ChipForAddress(0);
    rig.port.WriteRegister(kChipSelectRegister, 0);
    // Clearing after the chip-select write keeps those accesses out of the head compared below.
    rig.emulated.Port().Clear();
    const auto data = Pattern(10);
    rig.port.ProgramPage(5, 300, 10, data.data());
    std::vector<PortAccess> head = Command(0x01);
    for (const auto& part : {Command(0x80), DataWrites(kBase, {0xFF, 0xF1, 44, 0xFF, 0xF1, 5, 0xFF, 0xF1, 0x00,
                                                               0xFF, 0xF4})})
        head.insert(head.end(), part.begin(), part.end());
    ASSERT_GE(rig.Trace().size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), rig.Trace().begin())) << FormatTrace(rig.Trace());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), rig.Image(kInternalMemory) + 5 * 512 + 300));
    // The 0x10 command must appear exactly once after the streamed page.
    EXPECT_EQ(CountSequence(rig.Trace(), Command(0x10)), 1u);
}

// Worked row: 32 MiB + 2 * 512 + 17 is row 65536 + 2 = 0x10002, column 17, sent low byte first as
// 0x02, 0x00, 0x01.
TEST(RowAddress, ChipsAbove32MbTakeAThirdRowByte) {
    // Row 0x10002 needs the third byte; with two bytes the write would land at row 2.
    Rig big(MakeConfig({0x76}));
    const std::uint32_t address = 32 * kMiB + 2 * 512 + 17;
    const auto data = Pattern(40);
    big.port.WriteRange(address, 40, data.data());
    EXPECT_EQ(CountSequence(big.Trace(), DataWrites(kBase, {0xFF, 0xF1, 17, 0xFF, 0xF1, 0x02, 0xFF, 0xF1, 0x00,
                                                           0xFF, 0xF1, 0x01})), 1u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), big.Image(kInternalMemory) + address));
    // The same column in row 2 still reads 0xFF, which shows the row was not cut to two bytes.
    EXPECT_EQ(big.Image(kInternalMemory)[2 * 512 + 17], 0xFF);

    Rig small(MakeConfig({0x75}));
    small.port.WriteRange(2 * 512 + 17, 40, data.data());
    // On the smaller chip the last row byte 0x00 is followed directly by the stream opcode 0xF4,
    // with no third row byte.
    EXPECT_EQ(CountSequence(small.Trace(), DataWrites(kBase, {0xFF, 0xF1, 0x00, 0xFF, 0xF4})), 1u)
        << "two row bytes, then the stream";
}

// Worked address: 16 MiB + 5 * 16384 is offset 5 * 16384 in chip 1, which is block 5 of that
// chip's 16384-byte blocks.
TEST(EraseBlock, AChipAfterASmallerOneLosesTheAddressedBlockOnly) {
    // 16 MiB then 32 MiB: a row taken from the memory-wide address would hit block 2058 of chip 1.
    Rig rig(MakeConfig({0x73, 0x75}));
    std::uint8_t* image = rig.Image(kInternalMemory);
    // Zeroing all 48 MiB lets the 0xFF count prove that exactly one block of 16384 bytes was
    // erased.
    std::fill(image, image + 48 * kMiB, 0x00);
    const std::uint32_t block = 16 * kMiB + 5 * 16384;
    // EraseBlock returns 0 when the block is erased.
    EXPECT_EQ(rig.port.EraseBlock(block), 0);
    EXPECT_TRUE(std::all_of(image + block, image + block + 16384, [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(std::count(image, image + 48 * kMiB, 0xFF), 16384);
}

TEST(EraseBlock, SmallPageChipErasesItsOwnBlock) {
    Rig rig(MakeConfig({0x6E, 0xEA}));
    std::uint8_t* image = rig.Image(kInternalMemory);
    std::fill(image, image + 3 * kMiB, 0x00);
    // kMiB + 3 * 4096 is block 3 of the chip in slot 1, whose blocks are 4096 bytes here. Only
    // those 4096 bytes may turn to 0xFF.
    const std::uint32_t block = kMiB + 3 * 4096;
    EXPECT_EQ(rig.port.EraseBlock(block), 0);
    EXPECT_TRUE(std::all_of(image + block, image + block + 4096, [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(std::count(image, image + 3 * kMiB, 0xFF), 4096);
}

TEST(EraseRange, ReportsBadBlocksAndGoesOn) {
    auto config = MakeConfig({0xE3, 0xE3});
    config.badBlocksInternal = {3, 512 + 2};  // block 3 of chip 0, block 2 of chip 1
    Rig rig(config);
    std::uint8_t* image = rig.Image(kInternalMemory);
    std::fill(image, image + 8 * kMiB, 0x00);
    // EraseBlock returns 1 for a block marked bad and 0 otherwise. The addresses are block index
    // times 8192 within each 4 MiB chip.
    EXPECT_EQ(rig.port.EraseBlock(2 * 8192), 0);
    EXPECT_EQ(rig.port.EraseBlock(3 * 8192), 1);
    EXPECT_EQ(rig.port.EraseBlock(4 * kMiB + 2 * 8192), 1);
    // The range 0..5 * 8192 covers blocks 0 to 4. The bad block 3 makes the result 1, but the walk
    // goes on and still erases block 4.
    EXPECT_EQ(rig.port.EraseRange(0, 5 * 8192), 1);
    EXPECT_EQ(image[4 * 8192], 0xFF) << "blocks after the bad one are still erased";
    EXPECT_EQ(image[3 * 8192], 0x00) << "the bad block keeps its bytes";
    // Block 3 of chip 1 is good, so a range of just that block returns 0.
    EXPECT_EQ(rig.port.EraseRange(4 * kMiB + 3 * 8192, 8192), 0);
}

TEST(EraseRange, EmptyRangeErasesNothingAndLongRangeStopsAtTheMemoryEnd) {
    Rig rig(MakeConfig({0xE3}, 0xE6));
    // A zero length returns 0 and makes no port traffic at all.
    EXPECT_EQ(rig.port.EraseRange(0, 0), 0);
    EXPECT_TRUE(rig.Trace().empty());
    std::uint8_t* card = rig.Image(kCardMemory);
    std::fill(card, card + 8 * kMiB, 0x00);
    // On a 4 MiB internal memory only the range's first block, 4 MiB - 8192 .. 4 MiB, lies inside.
    // Exactly one erase command is sent, and the rest is dropped rather than carried into the
    // card.
    EXPECT_EQ(rig.port.EraseRange(4 * kMiB - 8192, kMiB), 0);
    EXPECT_EQ(CountSequence(rig.Trace(), Command(0x60)), 1u);
    EXPECT_EQ(std::count(card, card + 8 * kMiB, 0xFF), 0) << "the card is not touched";
}

TEST(EraseBlock, AddressBeyondTheInternalMemoryNeverReachesTheCard) {
    Rig rig(MakeConfig({0xE3}, 0xE6));
    std::uint8_t* card = rig.Image(kCardMemory);
    std::fill(card, card + 8 * kMiB, 0x00);
    // Address 4 MiB is past the 4 MiB internal memory, so EraseBlock answers 1 instead of erasing
    // anything.
    EXPECT_EQ(rig.port.EraseBlock(4 * kMiB), 1);
    std::vector<std::uint8_t> buffer(16, 0xCC);
    // The read spans 4 MiB - 8 .. 4 MiB + 8. Only the first 8 bytes are filled, so buffer[8] keeps
    // its 0xCC.
    rig.port.ReadRange(4 * kMiB - 8, 16, buffer.data());
    EXPECT_EQ(buffer[8], 0xCC) << "a read is cut at the memory end";
    EXPECT_EQ(std::count(card, card + 8 * kMiB, 0xFF), 0);
}

// A 16 MiB chip whose first 64 KiB hold old bytes that a rewrite must keep outside its range.
struct PrefilledChip {
    // The image's first 64 KiB are overwritten with old. Kept compares against old, so it is
    // meaningful only for ranges ending at or below 0x10000.
    PrefilledChip() : rig(MakeConfig({0x73})), old(Pattern(64 * 1024, 11)) {
        std::copy(old.begin(), old.end(), rig.Image(kInternalMemory));
    }
    const std::uint8_t* Image() { return rig.Image(kInternalMemory); }
    bool Kept(std::uint32_t from, std::uint32_t to) {
        return std::equal(Image() + from, Image() + to, old.begin() + from);
    }
    Rig rig;
    std::vector<std::uint8_t> old;
};

// Each test gets a freshly prefilled chip when the fixture is constructed.
class RewriteRangeTest : public ::testing::Test, protected PrefilledChip {};

// Blocks here are 0x4000 bytes. The range 0x6000..0xC000 starts inside block 0x4000 and ends on
// the 0xC000 boundary, so there is a head 0x4000..0x6000 to keep and no tail.
TEST_F(RewriteRangeTest, KeepsTheHeadOfTheFirstBlockAndWritesItBackFirst) {
    const auto data = Pattern(0x6000, 90);
    rig.port.RewriteRange(0x6000, 0x6000, data.data());
    EXPECT_TRUE(Kept(0x4000, 0x6000));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), Image() + 0x6000));
    EXPECT_TRUE(Kept(0xC000, 0x10000));

    // The same traffic as: head read from 0x4000, erase 0x4000 and 0x8000, head, then data.
    PrefilledChip twin;
    std::vector<std::uint8_t> head(0x2000, 0xCC);
    twin.rig.port.ReadRange(0x4000, 0x2000, head.data());
    twin.rig.port.EraseRange(0x4000, 0x8000);
    twin.rig.port.WriteRange(0x4000, 0x2000, head.data());
    twin.rig.port.WriteRange(0x6000, 0x6000, data.data());
    EXPECT_EQ(rig.Trace(), twin.rig.Trace());
}

// 0x5000..0x6000 sits inside block 0x4000..0x8000. Both the head 0x4000..0x5000 and the tail
// 0x6000..0x8000 must survive with a single erase (0x60), and the result is 0.
TEST_F(RewriteRangeTest, KeepsHeadAndTailInsideOneBlock) {
    const auto data = Pattern(0x1000, 90);
    EXPECT_EQ(rig.port.RewriteRange(0x5000, 0x1000, data.data()), 0);
    EXPECT_TRUE(Kept(0x4000, 0x5000));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), Image() + 0x5000));
    EXPECT_TRUE(Kept(0x6000, 0x10000));
    EXPECT_EQ(CountSequence(rig.Trace(), Command(0x60)), 1u);
}

// An aligned 0x8000..0xC000 range saves nothing: no page-read opcode 0xF5 appears and one erase is
// sent.
TEST_F(RewriteRangeTest, WholeBlockReadsNothingAndErasesOneBlock) {
    const auto data = Pattern(0x4000, 90);
    rig.port.RewriteRange(0x8000, 0x4000, data.data());
    EXPECT_EQ(CountSequence(rig.Trace(), DataWrites(kBase, {0xFF, 0xF5})), 0u);
    EXPECT_EQ(CountSequence(rig.Trace(), Command(0x60)), 1u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), Image() + 0x8000));
    EXPECT_TRUE(Kept(0, 0x8000));
    EXPECT_TRUE(Kept(0xC000, 0x10000));
}

TEST_F(RewriteRangeTest, RangeEndingAtTheMemoryEndHasNoTail) {
    const std::uint32_t end = 16 * kMiB;
    const auto data = Pattern(0x100, 90);
    rig.port.RewriteRange(end - 0x100, 0x100, data.data());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), Image() + end - 0x100));
    EXPECT_EQ(CountSequence(rig.Trace(), DataWrites(kBase, {0xFF, 0xF5})), 32u) << "only the head is read";
}

// Block 1 spans 8192..16383 and is marked bad. Only bit 0 of the result is checked, and it must be
// set.
TEST(RewriteRange, ReportsABadBlock) {
    auto config = MakeConfig({0xE3});
    config.badBlocksInternal = {1};
    Rig rig(config);
    const auto data = Pattern(100);
    EXPECT_EQ(rig.port.RewriteRange(8192 + 100, 100, data.data()) & 1, 1);
}

TEST(WriteRange, StopsAtTheFirstPageWhoseChipNeverBecomesReady) {
    // A player that identifies one 4 MiB chip and then reads as busy for ever.
    testing::ScriptedPort scripted(0x00);
    // Answers are consumed strictly in read order, so they must line up with the reads that
    // probing and identification make. Once they run out, every read returns 0x00.
    for (std::uint8_t answer : {0xC4, 0x03, 0x00, 0x00, 0x0A, 0x05, 0xEC, 0x42, 0xEC, 0xE3})
        scripted.Answer(answer);
    // The loop gives each later slot its own pair of answers.
    for (int chip = 1; chip < kInternalChipCount; ++chip) {
        scripted.Answer(0xEC);
        scripted.Answer(0x00);
    }
    RecordingPort recorder(scripted);
    FlashPort port(recorder);
    ASSERT_EQ(port.ProbeAndIdentify(), kInternalPresent);
    recorder.Clear();
    const auto data = Pattern(3 * 512);
    // Every ready poll now reads 0x00, which the wait treats as busy. It gives up after its poll
    // limit and sets the sticky ReadyFault.
    port.WriteRange(0, 3 * 512, data.data());
    EXPECT_TRUE(port.ReadyFault());
    // A single program command (0x80) shows the write stopped at the first page whose wait failed.
    EXPECT_EQ(CountSequence(recorder.Trace(), Command(0x80)), 1u) << "no page after the one that hung";
    EXPECT_EQ(port.EraseBlock(0), 1) << "an erase that never ends is not reported as done";
}

}  // namespace
}  // namespace zunova
