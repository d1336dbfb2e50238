#pragma once

#include "player/player_device.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zunova {

// One check of the self-test and how it came out.
struct SelfTestFinding {
    enum class Verdict { kPass, kFail, kSkip };
    Verdict verdict = Verdict::kPass;
    std::string text;  // "internal chip 0: device code 0xE3, 4 MiB, read twice alike"
};

// Where the self-test reports as it goes, so that a front end can show each line at once.
class SelfTestWatch {
public:
    virtual ~SelfTestWatch() = default;
    // Step number of kSelfTestSteps begins: "Identifying the chips of the internal memory".
    virtual void Step(const std::string& what, int number) = 0;
    // A check came out; it is also in the findings RunSelfTest returns.
    virtual void Found(const SelfTestFinding& finding) = 0;
};

inline constexpr int kSelfTestSteps = 6;

struct SelfTestOptions {
    bool write = false;  // also program, read back and erase one free cluster, left erased
    // The port accesses made so far, for the port's speed; none: the speed is not timed.
    std::function<std::uint64_t()> accesses;
};

// Checks the link to the player from the port up, reading only unless options.write: the
// presence test, each chip of both memories read twice through the chip table, the system
// pages of each memory read twice, a free cluster whose erase blocks no song, name or
// message owns read as erased (and with write cycled), and the port's speed. The memory the
// device had selected is selected again at the end. The findings in the order they came.
std::vector<SelfTestFinding> RunSelfTest(PlayerDevice& device, const SelfTestOptions& options, SelfTestWatch& watch);

}  // namespace zunova
