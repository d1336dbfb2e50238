/*
 * Checks how ObtainBuffer sizes buffers. LargestMemoryBytes must equal the largest sizeMb in
 * ChipTable, in MiB, times kInternalChipCount. ObtainBuffer must return a buffer of exactly the
 * requested size, filled with the given byte, only when that size is within both its bound and
 * that largest memory; otherwise it returns an empty optional.
 */
#include "device/chip_table.h"
#include "device/flash_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace zunova {
namespace {

TEST(FlashBuffer, LargestMemoryIsEveryInternalSlotWithTheLargestChip) {
    const auto chips = ChipTable();
    // Projecting on sizeMb picks the table entry with the largest chip.
    const auto largest = std::ranges::max_element(chips, {}, &ChipSlot::sizeMb);
    ASSERT_NE(largest, chips.end());
    EXPECT_EQ(LargestMemoryBytes(), std::uint64_t{largest->sizeMb} * kMiB * kInternalChipCount);
}

struct BufferCase {
    const char* name;
    std::uint64_t bytes;
    std::uint64_t bound;
    bool obtained;
};

class ObtainBufferTest : public ::testing::TestWithParam<BufferCase> {};

TEST_P(ObtainBufferTest, IsObtainedOnlyWithinItsBoundAndTheLargestMemory) {
    const BufferCase& c = GetParam();
    const auto buffer = ObtainBuffer(c.bytes, c.bound, 0xCC);
    ASSERT_EQ(buffer.has_value(), c.obtained);
    if (!buffer) return;
    EXPECT_EQ(buffer->size(), c.bytes);
    EXPECT_TRUE(std::ranges::all_of(*buffer, [](std::uint8_t b) { return b == 0xCC; }));
}

constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();

// OneByteAboveItsBound fails on the bound alone, since 16385 > 16384. The cases at 4 GiB and above
// fail even with no bound.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ObtainBufferTest,
    ::testing::Values(BufferCase{"Empty", 0, 0, true}, BufferCase{"OneCluster", 16384, 16384, true},
                      BufferCase{"OneByteAboveItsBound", 16385, 16384, false},
                      // A size field of a damaged entry: 4 GiB is more than any player holds.
                      BufferCase{"AboveAnyMemory", 0xFFFFFFFFull, kUnbounded, false},
                      BufferCase{"FarAboveAnyMemory", kUnbounded, kUnbounded, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zunova
