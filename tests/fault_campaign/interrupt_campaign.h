#pragma once

#include "campaign.h"

#include <string>
#include <vector>

namespace zunova::testing {

// What Ctrl+C did to one zunova-cli command: the program halted at a port access, sent
// SIGINT there and let go on, then the player detected again by the next run and judged.
struct InterruptResult {
    std::string command;
    std::uint64_t accesses = 0;  // port accesses of the uncut command
    int signals = 0;         // runs that met the signal
    int cancelled = 0;       // of them, stopped with "cancelled." and status 130
    int finishedFirst = 0;   // of them, past their last stop point: the change finished, status 130
    int songsLost = 0;       // runs after which a song that was there before is missing or changed
    int messagesLost = 0;    // runs after which a message that was there before is missing or garbled
    int freeProgrammed = 0;  // runs that left a free cluster of the song area programmed
    std::vector<std::string> losses;  // how each fault looked, for the failure message
};

// Runs "zunova-cli put file" on the prepared image, halted at every points-th share of its
// port accesses and sent SIGINT there (cli: the program's path).
InterruptResult RunInterruptCampaign(emulator::Player& player, const std::vector<std::uint8_t>& image,
                                     const std::filesystem::path& file, int points, const std::string& cli);

std::string FormatInterruptTable(const std::vector<InterruptResult>& results);

}  // namespace zunova::testing
