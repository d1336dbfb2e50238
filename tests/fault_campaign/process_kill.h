#pragma once

#include "campaign.h"

#include <string>
#include <vector>

namespace zunova::testing {

// What one operation's process campaign found: the program on the PC side killed at a port
// access (the player keeps power and the flash stays as written), and a second program
// started while the first is halted at a port access.
struct ProcessResult {
    std::string operation;
    int kills = 0;          // runs killed (SIGKILL) inside the operation
    int killsLosing = 0;    // of them, runs after which a song that was there before is missing or changed
    int killsUnexpected = 0;  // of them, runs whose check found what the operation does not explain
    int killsRestored = 0;    // of them, runs whose write-back the journal completed at the next detection
    int seconds = 0;        // second programs started while the first held the player
    int refused = 0;        // of them, refused with the busy status, naming the holder, flash untouched
    int secondsLosing = 0;  // runs with a second program after which a song is missing or changed
    int killsLosingMessages = 0;    // kills after which a message that was there before is missing or garbled
    int secondsLosingMessages = 0;  // runs with a second program after which a message is missing or garbled
    std::vector<std::string> losses;  // how each loss or admission looked, for the failure message
};

// Runs op in a child process that takes the player's lock and opens the player from its
// folder, as a program would: killed once at each cut point (every killPoints-th share of
// the operation's accesses and a share of 1/writeBackPoints of each write-back), then
// detected again (with the journal, as RunCampaign does) and judged; and halted once at
// each of secondPoints points while a second zunova-cli (cli: its path) tries a changing
// command on the same player, then let finish and judged.
ProcessResult RunProcessCampaign(emulator::Player& player, const std::vector<std::uint8_t>& image,
                                 const Operation& op, int killPoints, int writeBackPoints, int secondPoints,
                                 const std::string& cli);

// The process campaign of op with the points of every row, added to results; a song lost or
// a second program let in fails the test.
void ExpectNoLossToProcesses(emulator::Player& player, const std::vector<std::uint8_t>& image, const Operation& op,
                             std::vector<ProcessResult>& results);

std::string FormatProcessTable(const std::vector<ProcessResult>& results);

}  // namespace zunova::testing
