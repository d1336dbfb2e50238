// The emulator's pacing of port accesses, on a made-up clock: a run of n accesses lasts
// n × the access time even when the program was pre-empted in between, while a rest between
// commands starts a new run instead of letting the next command rush.
#include "emulator/access_pacer.h"

#include <gtest/gtest.h>

namespace zunova::emulator {
namespace {

using namespace std::chrono_literals;
using Clock = AccessPacer::Clock;

constexpr auto kAccess = 1000ns;
const Clock::time_point kStart{1s};

// Makes count accesses, each as soon as the one before it may end; returns when the last one ends.
Clock::time_point RunAccesses(AccessPacer& pacer, Clock::time_point now, int count) {
    for (int i = 0; i < count; ++i) now = std::max(now, pacer.Due(now));
    return now;
}

TEST(AccessPacer, AnUndisturbedRunLastsItsAccessesTimesTheAccessTime) {
    AccessPacer pacer(kAccess);
    EXPECT_EQ(RunAccesses(pacer, kStart, 5000), kStart + 5000 * kAccess);
}

TEST(AccessPacer, TimeLostToPreEmptionIsMadeUpByTheAccessesAfterIt) {
    AccessPacer pacer(kAccess);
    const Clock::time_point paused = RunAccesses(pacer, kStart, 1000);
    // The program loses 30 ms in one go, well under a rest between commands.
    const Clock::time_point resumed = paused + 30ms;
    EXPECT_EQ(pacer.Due(resumed), kStart + 1001 * kAccess) << "a late access is not held";
    // The 30,000 accesses that fit the lost time go through at once, then the pace holds again.
    EXPECT_EQ(RunAccesses(pacer, resumed, 29999), resumed) << "the catching up waited";
    EXPECT_EQ(RunAccesses(pacer, resumed, 4000), kStart + 35000 * kAccess);
}

TEST(AccessPacer, ARestBetweenCommandsStartsANewRun) {
    AccessPacer pacer(kAccess);
    const Clock::time_point rested = RunAccesses(pacer, kStart, 1000) + AccessPacer::kIdleGap + 1ms;
    EXPECT_EQ(RunAccesses(pacer, rested, 1000), rested + 1000 * kAccess) << "the rest was taken for lost time";
}

}  // namespace
}  // namespace zunova::emulator
