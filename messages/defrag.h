#pragma once

#include <cstdint>
#include <string>

#include "player/interaction.h"
#include "volume/volume.h"

namespace zunova {

inline constexpr char kDefragBufferError[] = "Error making buffer for defragmentation!";
// A compaction moves nothing that its journal could not complete after a cut.
inline constexpr char kDefragNotJournaledError[] =
    "The messages were not moved: their journal could not be saved on this computer. Nothing was changed.";
inline constexpr char kDefragTotalPrefix[] = "Total - ";

// What a compaction did. 1 and 0 are the results the window has always tested; the
// refusals write nothing and come with a text for the user (CompactionErrorText).
enum CompactionOutcome : int {
    kCompactionNotJournaled = -2,  // its journal could not be saved on this computer
    kCompactionNoBuffer = -1,      // no memory for the sound that moves
    kCompactionFinished = 0,       // nothing to move, or (Normalize_fs2) the gaps are closed
    kCompactionMoved = 1,          // normalize_fs went through its moving stage
};

// The message box for a refusal: kDefragBufferError or kDefragNotJournaledError; empty for
// the other outcomes.
std::string CompactionErrorText(CompactionOutcome outcome);

// What the window shows while messages are compacted: the defragmentation panel with its
// two bars in place of the list.
class DefragView {
public:
    virtual ~DefragView() = default;

    virtual void ShowDefragPanel() = 0;
    virtual void ShowListPanel() = 0;
    // Refreshes the list and the capacity line after the messages have moved.
    virtual void RefreshList() = 0;
    virtual Progress& TotalBar() = 0;    // the messages moved so far, "Total - "
    virtual Progress& MessageBar() = 0;  // the clusters of the message that moves now
};

// The text of the moving message's bar for a message or pass number.
std::string DefragMessagePrefix(int number);

// Moves every message so that they lie together from the ring's top downwards, swapping
// clusters where a destination still holds sound that has yet to move. loaded is the
// window's "volume loaded" state. Returns kCompactionMoved when it went through the moving
// stage, kCompactionFinished when there was nothing it could move (not loaded, no header or
// ring, aligned: the first message at the ring's top and each joining the one before, a
// directory it cannot plan without overwriting sound), or a refusal.
CompactionOutcome normalize_fs(Volume& volume, DefragView& view, bool loaded);

// normalize_fs on a loaded volume, also when the first message already starts at the ring's
// top: the messages after it may still lie apart (a directory just rebuilt by a repair).
CompactionOutcome CompactMessages(Volume& volume, DefragView& view);

// Moves one message at a time up into the free space above it, closing the gaps deletions
// left. loaded and messageMode are the window's state; nothing happens unless both hold.
// A ring holding a message that wraps around it or fills it is compacted by normalize_fs
// instead. Returns kCompactionFinished, or the refusal that stopped it.
CompactionOutcome Normalize_fs2(Volume& volume, DefragView& view, bool loaded, bool messageMode);

}  // namespace zunova
