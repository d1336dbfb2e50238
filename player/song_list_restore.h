#pragma once

#include "player/interaction.h"
#include "player/player_device.h"

namespace zunova {

inline constexpr const char* kRestoreSongListText = "Restore the song list saved on this computer?";

// How an offer to complete a cut write-back ended.
enum class RestoreOutcome {
    kNoJournalFolder,   // this computer has no folder for journals: nothing was asked
    kNothingToRestore,  // no unfinished write-back fits the memory as it reads now: nothing was asked
    kDeclined,          // the user said No: nothing was changed
    kNotReadBack,       // written, but the memory did not read back as the journal; the journal is kept
    kRestored,          // the song list is back; the memory wants detecting again
};

// Completes a write-back of the loaded memory that was cut short and whose journal this
// computer keeps: asks kRestoreSongList first, then writes the tables as the journal has them.
// Run on a memory the detection loaded without writing it back, so that it still reads as
// the cut left it.
RestoreOutcome RestoreSongList(PlayerDevice& device, Interaction& interaction);

}  // namespace zunova
