#pragma once

#include "player/player_device.h"

#include <cstdint>

namespace zunova {

// How far the Initialize workflow got on the selected memory.
enum class InitializeOutcome {
    kDone,                 // formatted, read back valid, configuration and skip frame written
    kRefused,              // quality above 1, or the memory no longer answered: nothing was changed
    kNoBuffer,             // no work buffer for the format: nothing was changed
    kSystemAreaWorn,       // erased, but left without signatures (kSystemAreaWornText)
    kNotValidAfterFormat,  // the detection after the format found no valid volume and record
                           // system on the memory; nothing of the system area was written
    kNoSkipFrame,          // configuration written, but no buffer for the skip frame
    kNoPlayer,             // the player stopped answering while the system area was written
};

struct InitializeResult {
    InitializeOutcome outcome = InitializeOutcome::kRefused;
    DetectFlags flags = 0;  // of the detection after the format; 0 when it did not run
};

// The configuration data built into the program, uploaded with the player's parameter blocks
// (UploadConfiguration) over a system area the format has just erased. Returns 0.
int LoadConfiguration(PlayerDevice& device);

// The skip frame for the detected cluster size, written to cluster 3 (WriteSkipFrame).
// Returns 0, or kSkipFrameNoBuffer when there is no cluster size to build it for.
inline constexpr int kSkipFrameNoBuffer = -2;
int CreateSkipFrame(PlayerDevice& device);

// The Initialize command on the memory the device has selected: formats it for quality
// (0 high, 1 low), detects the player again on that memory only, and when it reads back as a
// valid volume with a valid record system writes the configuration and the skip frame. The
// upload only programs, so it is never made over a system area the format did not erase.
InitializeResult InitializePlayerMemory(PlayerDevice& device, std::uint8_t quality);

}  // namespace zunova
