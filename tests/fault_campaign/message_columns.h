#pragma once

#include "player/player_device.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zunova::testing {

using MessageExports = std::map<int, std::vector<std::uint8_t>>;  // by directory entry

// Every valid message of the loaded record directory, exported as the window saves it.
MessageExports ExportMessages(PlayerDevice& device);

// How many messages of before are no longer among after byte for byte, lost or garbled;
// the entries in removed may be gone.
int LostOrGarbledMessages(const MessageExports& before, const MessageExports& after, const std::vector<int>& removed);

// The record system the detection refused, mended as a user's Yes to the question does;
// true when the repair ran and the memory then loads with a valid record system.
bool RepairRefusedRecords(PlayerDevice& device);

// The compaction the window runs after a detection (normalize_fs, detecting again while it
// moves messages, kDetectPassLimit detections at most); true when the record system then is
// valid and its messages lie joined from the ring's top.
bool CompactAsAfterDetection(PlayerDevice& device);

}  // namespace zunova::testing
