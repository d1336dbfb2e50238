// The chip table the program identifies chips by, and the emulated player's catalogue of the
// chips it can hold: each row describes a consistent chip, and the two agree row by row.
#include "device/chip_table.h"
#include "emulator/chip_catalogue.h"

#include <gtest/gtest.h>

namespace zunova {
namespace {

// sizeMb counts whole MiB; this converts it to bytes.
constexpr std::uint64_t kMiB = 1048576;

TEST(ChipTables, EveryRowDescribesAConsistentChip) {
    const auto chips = ChipTable();
    ASSERT_FALSE(chips.empty());
    for (std::size_t i = 0; i < chips.size(); ++i) {
        const ChipSlot& chip = chips[i];
        SCOPED_TRACE(::testing::Message() << "device code 0x" << std::hex << int{chip.deviceCode});
        EXPECT_NE(chip.deviceCode, 0);
        // The 64-bit widening keeps the product of page count and page size from overflowing. A 16
        // MiB chip must have pages summing to 16777216 bytes.
        EXPECT_EQ(std::uint64_t{chip.pageCount} * chip.pageBytes, chip.sizeMb * kMiB);
        ASSERT_NE(chip.pageBytes, 0u);
        // A block is a whole number of pages, and the chip a whole number of blocks.
        EXPECT_EQ(chip.blockBytes % chip.pageBytes, 0u);
        EXPECT_EQ(std::uint64_t{chip.pageCount} * chip.pageBytes % chip.blockBytes, 0u);
        // LookUpChip(0) gives the row used for an unlisted code, and every listed size code must
        // lie below its size code.
        EXPECT_LT(chip.sizeCode, LookUpChip(0).sizeCode) << "the unlisted chip's code stays apart";
        if (i == 0) continue;
        // Rows run in ascending order of size and size code, with block sizes never shrinking.
        EXPECT_GT(chip.sizeMb, chips[i - 1].sizeMb);
        EXPECT_GT(chip.sizeCode, chips[i - 1].sizeCode);
        EXPECT_GE(chip.blockBytes, chips[i - 1].blockBytes);
    }
}

TEST(ChipTables, TheEmulatedPlayerHoldsExactlyTheListedChips) {
    const auto chips = ChipTable();
    const auto catalogue = emulator::ChipCatalogue();
    ASSERT_EQ(catalogue.size(), chips.size());
    for (std::size_t i = 0; i < chips.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "row " << i);
        EXPECT_EQ(catalogue[i].deviceCode, chips[i].deviceCode);
        EXPECT_EQ(catalogue[i].blockBytes, chips[i].blockBytes);
        EXPECT_EQ(catalogue[i].pageCount, chips[i].pageCount);
        EXPECT_EQ(catalogue[i].pageBytes, chips[i].pageBytes);
        EXPECT_EQ(catalogue[i].Bytes(), chips[i].sizeMb * kMiB);
        // Looking up each row's device code must give back that same row.
        EXPECT_EQ(LookUpChip(chips[i].deviceCode), chips[i]);
    }
    EXPECT_EQ(LookUpChip(0x00).deviceCode, 0) << "an unlisted code finds no row";
}

}  // namespace
}  // namespace zunova
