// The detection every command runs: twice when nothing answered, falling back to the memory
// that answered, within a number of passes, its flags read by name.
#include "device/emulated_player.h"
#include "player/player_detection.h"

#include <gtest/gtest.h>

namespace zunova {
namespace {

using testing::EmulatedPlayer;
using testing::MakeConfig;
using Outcome = Detection::Outcome;

// FoundOn picks one memory's bits out of a combined flags value: here the card carries present,
// volume-valid and records-valid while internal carries only present, so each memory must come out
// with just its own bits set.
TEST(FoundOn, ReadsEachMemorysBitsAndNothingOfNoPlayer) {
    const DetectFlags flags = kInternalPresent | kCardPresent | kCardVolumeValid | kCardRecordsValid;
    EXPECT_EQ(FoundOn(flags, kInternalMemory), (MemoryFound{.present = true}));
    EXPECT_EQ(FoundOn(flags, kCardMemory), (MemoryFound{.present = true, .volumeValid = true, .recordsValid = true}));
    EXPECT_EQ(FoundOn(kInternalPresent | kInternalVolumeValid, kInternalMemory),
              (MemoryFound{.present = true, .volumeValid = true}));
    // kNoPlayer is a flags value of its own, not a mix of memory bits, so either memory must read
    // it as an empty MemoryFound.
    EXPECT_EQ(FoundOn(kNoPlayer, kCardMemory), MemoryFound{});
}

// One detection scenario: the memory asked for, the pass budget handed to DetectPlayer, and the
// outcome, last-detected memory and pass count it is expected to report.
struct DetectionCase {
    const char* name;
    emulator::PlayerConfig config;
    MemorySelect wanted;
    int passesLeft;
    Outcome outcome;
    MemorySelect memory;  // detected last
    int passes;
};

class DetectPlayerTest : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(DetectPlayerTest, FallsBackWithinItsPasses) {
    const DetectionCase& c = GetParam();
    EmulatedPlayer emulated(c.config);
    PlayerDevice device(emulated.Port());
    const Detection found = DetectPlayer(device, c.wanted, c.passesLeft);
    EXPECT_EQ(found.outcome, c.outcome);
    EXPECT_EQ(found.memory, c.memory);
    EXPECT_EQ(found.passes, c.passes);
    // The device ends on the asked-for memory when that memory answered or the pass limit stopped
    // the fallback, otherwise on the fallback memory: NoCardFallsBackToInternal asks for the card
    // and leaves Internal selected, while NoPassLeftForTheFallback reports Internal yet leaves the
    // card selected.
    EXPECT_EQ(device.Selection(), c.memory == c.wanted || c.outcome == Outcome::kPassLimit ? c.wanted : c.memory);
    if (c.outcome == Outcome::kDetected) EXPECT_TRUE(found.Chosen().present);
}

// A case that answers on the asked-for memory uses no pass and a fallback uses one; a budget of
// zero turns that one fallback into kPassLimit; an unlisted chip or an absent player ends without
// any pass.
INSTANTIATE_TEST_SUITE_P(
    Players, DetectPlayerTest,
    ::testing::Values(
        DetectionCase{"TheCardAsked", MakeConfig({0xE3}, 0xE6), kCardMemory, 10, Outcome::kDetected, kCardMemory, 0},
        DetectionCase{"NoCardFallsBackToInternal", MakeConfig({0xE3}), kCardMemory, 10, Outcome::kDetected,
                      kInternalMemory, 1},
        DetectionCase{"OnlyACardFallsBackToIt", MakeConfig({}, 0xE3), kInternalMemory, 10, Outcome::kDetected,
                      kCardMemory, 1},
        DetectionCase{"NoPassLeftForTheFallback", MakeConfig({0xE3}), kCardMemory, 0, Outcome::kPassLimit,
                      kInternalMemory, 1},
        DetectionCase{"NoListedChipIsTriedTwice", MakeConfig({0x42}), kInternalMemory, 10, Outcome::kNoMemory,
                      kInternalMemory, 0},
        DetectionCase{"NoPlayerIsTriedTwice", MakeConfig({0xE3}, std::nullopt, std::nullopt), kInternalMemory, 10,
                      Outcome::kNoPlayer, kInternalMemory, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts reads of 0x37A, the read each probe begins with; writes and other registers are ignored.
std::size_t Probes(const std::vector<PortAccess>& trace) {
    return static_cast<std::size_t>(
        std::count_if(trace.begin(), trace.end(), [](const PortAccess& a) { return !a.write && a.port == 0x37A; }));
}

// The player may still be waking up when the first detection finds nothing.
TEST(DetectTwice, DetectsAgainOnlyWhenTheFirstFoundNothing) {
    // A listed chip, an unlisted one and no player at all, so both the answered and the unanswered
    // paths are measured.
    for (const emulator::PlayerConfig& config :
         {MakeConfig({0xE3}), MakeConfig({0x42}), MakeConfig({0xE3}, std::nullopt, std::nullopt)}) {
        // A separate emulator measures one plain Detect, giving the flags and probe count that a
        // single detection produces for this configuration.
        EmulatedPlayer once(config);
        PlayerDevice single(once.Port());
        const DetectFlags flags = single.Detect();
        EmulatedPlayer twice(config);
        PlayerDevice device(twice.Port());
        EXPECT_EQ(DetectTwice(device, kInternalMemory), flags);
        // The factor is one only for flags above zero, so any result not above zero must show
        // exactly twice the probes of a single detection.
        EXPECT_EQ(Probes(twice.Trace()), Probes(once.Trace()) * (flags > 0 ? 1 : 2)) << flags;
    }
}

}  // namespace
}  // namespace zunova
