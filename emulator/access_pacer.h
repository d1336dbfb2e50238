#pragma once

#include <chrono>
#include <cstdint>

namespace zunova::emulator {

// Gives port accesses a fixed wall time each, measured against the clock since the run began:
// access n of a run is due at its start + n × the access time. An access that comes late
// (the program was pre-empted) is not held at all, so the accesses after it catch up and a
// run of n accesses lasts n × the access time however often the program was pre-empted.
// A gap longer than kIdleGap between two accesses is the program resting between commands,
// not pre-emption: a new run starts there, since a port does not go faster after a rest.
class AccessPacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kIdleGap{200};

    explicit AccessPacer(std::chrono::nanoseconds accessTime) : accessTime_(accessTime) {}

    // Counts an access made at now; returns the time it lasts until, which may be past.
    Clock::time_point Due(Clock::time_point now) {
        if (accesses_ == 0 || now - lastAccess_ > kIdleGap) {
            start_ = now;
            accesses_ = 0;
        }
        lastAccess_ = now;
        ++accesses_;
        return start_ + accessTime_ * static_cast<std::int64_t>(accesses_);
    }

private:
    std::chrono::nanoseconds accessTime_;
    Clock::time_point start_;
    Clock::time_point lastAccess_;
    std::uint64_t accesses_ = 0;
};

}  // namespace zunova::emulator
