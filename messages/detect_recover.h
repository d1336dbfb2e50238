#pragma once

#include "messages/defrag.h"
#include "messages/record_repair.h"
#include "player/interaction.h"
#include "player/player_detection.h"
#include "player/player_device.h"

namespace zunova {

// The question that offers to mend the record system alone, before "Init the flash?".
inline constexpr const char* kRepairRecordSystemText =
    "Record system error\nRepair the record system? The songs are kept; only messages that cannot be read "
    "back are dropped.";

// How a detection with its recovery ended.
enum class RecoveryOutcome {
    kNoPlayer,           // no player answered on any port
    kNoMemory,           // a player, but neither memory answered
    kPassLimit,          // the memories kept changing for kDetectPassLimit passes
    kNotConnected,       // the memory read as damaged and the player no longer answers: nothing was asked
    kJournalPending,     // a cut write-back waits in its journal and was not restored: nothing erasing was asked
    kSongSystemInvalid,  // no valid volume; "Init the flash?" was asked when offerMends (and the front
                         // initialised on Yes)
    kRecordSystemInvalid,  // without offerMends: a valid volume whose record system is not valid
    kLoaded,             // the memory is loaded, its messages compacted when asked for
};

// What a front end does at the steps of DetectAndRecover: it shows what happened and runs
// the commands of its own the questions lead to.
class RecoveryFront {
public:
    virtual ~RecoveryFront() = default;

    // Where the questions go.
    virtual Interaction& Questions() = 0;
    // Where a repair shows its compaction.
    virtual DefragView& RepairView() = 0;
    // Each detection that found a memory, before anything is asked about it.
    virtual void Found(const Detection& detection) = 0;
    // The memory holds no valid volume: shown before "Init the flash?" is asked.
    virtual void SongSystemInvalid() = 0;
    // The user answered Yes to initialising the chosen memory: the front's Initialize command.
    virtual void InitializeMemory() = 0;
    // The chosen memory is loaded and may be shown.
    virtual void Loaded() = 0;
    // Compacts the loaded memory's messages (normalize_fs); kCompactionMoved when any moved.
    virtual int CompactMessages() = 0;
};

// How much DetectAndRecover does beyond the detection.
struct RecoveryPolicy {
    bool compact = true;  // compact the messages of a loaded memory, detecting again while they move
    // Ask to restore a cut write-back, to repair the record system or to initialise: the window.
    // Without, such a memory is only reported, as a command of zunova-cli reports it.
    bool offerMends = true;
    // Detect the memory asked for alone, never falling back to the other one, which stays unread.
    bool chosenMemoryOnly = false;
};

struct Recovery {
    RecoveryOutcome outcome = RecoveryOutcome::kNoPlayer;
    Detection detection;  // the last one
};

// The detection after which a memory is worked on: detects the player with memory wanted
// (falling back to the other one), completes a write-back cut short from its journal
// (RestoreSongList), and for a player that still answers offers what mends the memory:
// "Init the flash?" for a memory without a valid volume, the record-system repair (then,
// declined or failed, "Init the flash?") for one whose record system is not valid. A
// loaded memory then has its messages compacted, detecting again while they move;
// kDetectPassLimit detections in all. policy takes steps away. A memory whose journal waits
// is never offered anything that erases, nor is a player that stopped answering.
Recovery DetectAndRecover(PlayerDevice& device, MemorySelect wanted, RecoveryFront& front,
                          const RecoveryPolicy& policy = {});

}  // namespace zunova
