// The NAND chips behind the emulated player, reached only through the wire.
#include "emulator/nand_array.h"
#include "player_fixture.h"

#include <numeric>
#include <random>

namespace zunova::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Uses a seeded Mersenne Twister, so each seed gives the same bytes on every run.
Bytes Pattern(std::size_t count, std::uint32_t seed) {
    Bytes bytes(count);
    std::mt19937 random(seed);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// head is taken by value and returned with tail appended.
Bytes Concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Copies count bytes of the player's backing memory; in these tests memory 0 is internal and
// memory 1 is the card.
Bytes ImageRange(emulator::Player& player, int memory, std::size_t offset, std::size_t count) {
    auto image = player.Memory(memory).subspan(offset, count);
    return {image.begin(), image.end()};
}

struct IdCase {
    std::uint8_t slot;
    std::uint8_t maker;
    std::uint8_t device;
};

TEST_F(PlayerTest, ReadIdAnswersForListedAndUnlistedChipsButNotForEmptySlots) {
    Wake();
    // Slots 0, 1 and 3 hold chips, slots 2 and 7 hold none, and slot 8 is the card. The unlisted
    // chip in slot 1 still answers with its ids.
    const IdCase cases[] = {
        {0, 0xEC, 0xE3}, {1, 0xEC, 0x42}, {2, 0xFF, 0xFF}, {3, 0xEC, 0x6E}, {7, 0xFF, 0xFF}, {8, 0xEC, 0xE3},
    };
    for (const IdCase& c : cases) {
        EXPECT_EQ(wire->ReadId(c.slot), std::make_pair(c.maker, c.device)) << "slot " << int{c.slot};
    }
    // Without a card, slot 8 answers like an empty slot.
    emulator::PlayerConfig noCard = SmallConfig();
    noCard.card.reset();
    noCard.badBlocksCard.clear();
    Make(noCard);
    Wake();
    EXPECT_EQ(wire->ReadId(8), std::make_pair(std::uint8_t{0xFF}, std::uint8_t{0xFF}));
}

TEST_F(PlayerTest, PageRoundTripsUnderTheRepeatRule) {
    Wake();
    // One page is 0xF4 with a single 0x00 in it. In the runs page, every 15 bytes open with five
    // 0xF1.
    Bytes startsWithOpcode(512, 0xF4);
    startsWithOpcode[300] = 0x00;
    Bytes runs(512);
    for (std::size_t i = 0; i < runs.size(); ++i) runs[i] = static_cast<std::uint8_t>(i / 5 % 3 == 0 ? 0xF1 : i / 7);
    const Bytes pages[] = {Bytes(512, 0x00), startsWithOpcode, runs, Pattern(512, 7)};
    std::uint32_t row = 0;
    for (const Bytes& page : pages) {
        wire->ProgramPage(row, 0, page);
        EXPECT_EQ(wire->ReadPage(row, 0, 512), page) << "row " << row;
        // The backing image holds each page at row * 512.
        EXPECT_EQ(ImageRange(*player, 0, row * 512, 512), page) << "row " << row;
        ++row;
    }
}

TEST_F(PlayerTest, ProgrammingOnlyClearsBits) {
    Wake();
    wire->ProgramPage(2, 0, Bytes(512, 0xF0));
    wire->ProgramPage(2, 0, Bytes(512, 0x3C));
    // Programming the second pattern over the first gives 0xF0 & 0x3C = 0x30.
    EXPECT_EQ(wire->ReadPage(2, 0, 512), Bytes(512, 0x30));
}

TEST_F(PlayerTest, ColumnsAddressTheSecondHalfAndTheStreamEndsAtThePage) {
    Wake();
    const Bytes data = Pattern(212, 3);
    wire->ProgramPage(6, 300, data);  // pointer 0x01, column byte 44; 300 bytes of padding go nowhere
    EXPECT_EQ(wire->ReadPage(6, 300, 212), data);
    // The 300 columns before the data stay erased.
    EXPECT_EQ(wire->ReadPage(6, 0, 300), Bytes(300, 0xFF));
    EXPECT_EQ(wire->ReadPage(7, 0, 512), Bytes(512, 0xFF));
    // Reading 20 bytes at column 500 gives the data's last 12 bytes, at columns 500 to 511, then 8
    // bytes of 0xFF past the page end.
    EXPECT_EQ(wire->ReadPage(6, 500, 20), Concat(Bytes(data.end() - 12, data.end()), Bytes(8, 0xFF)));
}

TEST_F(PlayerTest, AddressByteEqualToItsOpcodeGoesAsAPulse) {
    Wake();
    const Bytes data = Pattern(20, 11);
    wire->ProgramPage(0xF1, 0xF1, data);  // row and column bytes 0xF1
    // 0xF1 * 512 + 0xF1 is the page's place in the image.
    EXPECT_EQ(ImageRange(*player, 0, 0xF1 * 512 + 0xF1, 20), data);
    EXPECT_EQ(wire->ReadPage(0xF1, 0xF1, 20), data);
}

TEST_F(PlayerTest, RowBitsBeyondTheChipAreIgnored) {
    Wake();
    const Bytes data = Pattern(512, 5);
    wire->ProgramPage(8192 + 9, 0, data);  // the 4 MiB chip has 8192 pages
    EXPECT_EQ(ImageRange(*player, 0, 9 * 512, 512), data);
    // 0xE000 is 7 * 8192, so row 0xE000 + 9 also lands on row 9.
    EXPECT_EQ(wire->ReadPage(0xE000 + 9, 0, 512), data);
}

TEST_F(PlayerTest, EraseSetsOneBlockToFF) {
    Wake();
    for (std::uint32_t row = 15; row <= 32; ++row) wire->ProgramPage(row, 0, Bytes(512, 0x00));
    // Row 16 names block 1, rows 16 to 31, with 16 rows per 8 KiB block. Status bit 0 is clear on
    // success; it is set for the bad blocks below.
    EXPECT_EQ(wire->EraseBlock(16) & 1, 0);  // block 1: rows 16 to 31
    EXPECT_EQ(ImageRange(*player, 0, 16 * 512, 8192), Bytes(8192, 0xFF));
    // Rows 15 and 32 sit in blocks 0 and 2 and keep their zeros.
    EXPECT_EQ(wire->ReadPage(15, 0, 512), Bytes(512, 0x00));
    EXPECT_EQ(wire->ReadPage(32, 0, 512), Bytes(512, 0x00));
}

struct BadBlockCase {
    std::uint8_t slot;
    std::uint32_t row;          // a page in the bad block
    int memory;
    std::size_t imageOffset;    // of that page
};

TEST_F(PlayerTest, BadBlocksFailTheirEraseAndKeepTheirContent) {
    Wake();
    // Chip 0 has 4 MiB / 8 KiB = 512 blocks, so chip 3's block 7 is internal block 512 + 7. Its
    // bytes follow at kChip0Bytes, past the unlisted chip in slot 1 and the empty slot 2.
    const BadBlockCase cases[] = {
        {0, 5 * 16 + 3, 0, (5 * 16 + 3) * 512},         // internal block 5
        {3, 7 * 16 + 1, 0, kChip0Bytes + (7 * 16 + 1) * 256},  // internal block 512 + 7, on the next listed chip
        {8, 2 * 16, 1, 2 * 16 * 512},                   // card block 2
    };
    for (const BadBlockCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "slot " << int{c.slot});
        wire->WriteRegister(0x0B, c.slot);
        // The page is programmed first, so the failed erase can be seen to keep 0x5A.
        wire->ProgramPage(c.row, 0, Bytes(512, 0x5A));
        EXPECT_EQ(wire->EraseBlock(c.row) & 1, 1);
        EXPECT_EQ(player->Memory(c.memory)[c.imageOffset], 0x5A);
        EXPECT_EQ(wire->EraseBlock(c.row + 16) & 1, 0);  // the next block is good
    }
}

TEST_F(PlayerTest, SmallPageChipTakesOnlyItsPageFromTheStream) {
    Wake(3);  // 0x6E: 256-byte pages, 16 per block
    const Bytes data = Pattern(100, 9);
    wire->ProgramPage(10, 200, data);  // 56 bytes land, the rest of the stream goes nowhere
    // 256 - 200 = 56 bytes land in the page.
    EXPECT_EQ(wire->ReadPage(10, 200, 56), Bytes(data.begin(), data.begin() + 56));
    EXPECT_EQ(wire->ReadPage(11, 0, 256), Bytes(256, 0xFF));
    // Reading 10 bytes at column 250 gives data[50] to data[55], then 4 bytes of 0xFF.
    EXPECT_EQ(wire->ReadPage(10, 250, 10), Concat(Bytes(data.begin() + 50, data.begin() + 56), Bytes(4, 0xFF)));
    // This chip's pages follow chip 0 at kChip0Bytes in memory 0, 256 bytes each.
    EXPECT_EQ(player->Memory(0)[kChip0Bytes + 10 * 256 + 200], data[0]);
    // Row 10 is in this chip's block 0, rows 0 to 15, and the erase clears it.
    EXPECT_EQ(wire->EraseBlock(10) & 1, 0);
    EXPECT_EQ(wire->ReadPage(10, 200, 56), Bytes(56, 0xFF));
}

TEST_F(PlayerTest, UnlistedChipStoresNothing) {
    Wake(1);
    // The program sequence is taken but nothing is stored: the read gives 0xFF, and the erase
    // still reports success.
    wire->ProgramPage(0, 0, Bytes(512, 0x00));
    EXPECT_EQ(wire->ReadPage(0, 0, 16), Bytes(16, 0xFF));
    EXPECT_EQ(wire->EraseBlock(0) & 1, 0);
}

TEST_F(PlayerTest, LargeChipTakesThreeRowBytes) {
    emulator::PlayerConfig config;
    config.internal[0] = 0x76;  // 64 MiB
    Make(config);
    Wake();
    const Bytes data = Pattern(512, 13);
    // Row 0x1ABCD needs 17 bits, more than two row bytes carry, so ProgramPage and ReadPage are
    // told to send three.
    const std::uint32_t row = 0x1ABCD;
    wire->ProgramPage(row, 0, data, 3);
    EXPECT_EQ(ImageRange(*player, 0, std::size_t{row} * 512, 512), data);
    EXPECT_EQ(wire->ReadPage(row, 0, 512, 3), data);
}

TEST_F(PlayerTest, StatusShowsBusyForTheConfiguredPollsAfterEachOperation) {
    // Each value rebuilds the player, so busyPolls applies from the first operation.
    for (std::uint32_t busyPolls : {0u, 2u, 7u}) {
        emulator::PlayerConfig config = SmallConfig();
        config.busyPolls = busyPolls;
        Make(config);
        Wake();
        // WaitReady counts polls up to and including the one that shows ready, so busyPolls + 1.
        const int polls = static_cast<int>(busyPolls) + 1;
        // The program sequence written out by hand, for row 1 with zeros in every byte.
        wire->Command(0x00), wire->Command(0x80), wire->Address(0), wire->Rows(1, 2);
        wire->SendPageData(Bytes(512, 0x00));
        wire->Command(0x10);
        EXPECT_EQ(wire->WaitReady(), polls) << busyPolls;
        // Once the chip is ready, a second wait sees ready at the first poll.
        EXPECT_EQ(wire->WaitReady(), 1);
        // Erases block 1, which leaves row 1 in block 0 alone.
        wire->Command(0x60), wire->Rows(16, 2), wire->Command(0xD0);
        EXPECT_EQ(wire->WaitReady(), polls) << busyPolls;
        // Sets up a read of row 1 without waiting for ready.
        wire->Command(0x00), wire->Address(0), wire->Rows(1, 2);
        if (busyPolls > 0) {
            // A page read set up but not waited for drives nothing yet.
            EXPECT_EQ(wire->ReceivePageData(4), Bytes(4, 0xFF));
        } else {
            // With no busy polls, the zeros programmed into row 1 come back at once.
            EXPECT_EQ(wire->ReceivePageData(4), Bytes(4, 0x00));
        }
    }
}

TEST_F(PlayerTest, ReadStreamOfAnyLengthKeepsTheLinkInStep) {
    Wake();
    const Bytes data = Pattern(512, 17);
    wire->ProgramPage(3, 0, data);
    // The lengths cover an empty stream, odd and even short ones, one byte short of a page, and a
    // whole page.
    for (std::size_t count : {0u, 1u, 2u, 511u, 512u}) {
        EXPECT_EQ(wire->ReadPage(3, 0, count), Bytes(data.begin(), data.begin() + count));
    }
    // A register read after all the streams must still return 0x05, showing the link stayed in
    // step.
    EXPECT_EQ(wire->ReadRegister(0x09), 0x05);
}

}  // namespace
}  // namespace zunova::testing
