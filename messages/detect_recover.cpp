#include "messages/detect_recover.h"

#include "player/song_list_restore.h"

namespace zunova {

namespace {

// Offers the record-system repair, then, declined or failed, to initialise the memory; true
// when the record system was repaired.
bool RecoverRecordSystem(PlayerDevice& device, RecoveryFront& front) {
    Interaction& ask = front.Questions();
    // The songs' volume is valid here: mending the messages' side alone keeps the songs, so
    // it is offered first, in its own words; the question that erases keeps its own.
    if (ask.AskYesNo(Question::kRepairRecords, kRepairRecordSystemText)) {
        const RecordRepair repair = RepairRecordSystem(device.LoadedVolume(), front.RepairView());
        if (repair.status == 0) {
            if (const std::string refusal = CompactionErrorText(repair.compaction); !refusal.empty())
                ask.ShowMessage(refusal);
            ask.ShowMessage(RepairReport(repair));
            return true;
        }
    }
    const char* question = device.LoadedVolume().ErrorLevel() == 0 ? "Record system error\nInit the flash?"
                                                                   : "Fatal Record system error\nInit the flash?";
    if (ask.AskYesNo(Question::kInitializeRecords, question)) front.InitializeMemory();
    return false;
}

}  // namespace

Recovery DetectAndRecover(PlayerDevice& device, MemorySelect wanted, RecoveryFront& front, const RecoveryPolicy& policy) {
    Recovery result;
    int passes = 0;
    bool askedRecordQuestion = false;
    for (;;) {
        result.detection =
            policy.chosenMemoryOnly
                ? DetectPlayer(device, wanted, 0, PlayerDevice::VolumeRead::Load, PlayerDevice::DetectScope::SelectedMemory)
                : DetectPlayer(device, wanted, kDetectPassLimit - passes);
        passes += result.detection.passes;
        switch (result.detection.outcome) {
        case Detection::Outcome::kNoPlayer: return result.outcome = RecoveryOutcome::kNoPlayer, result;
        case Detection::Outcome::kNoMemory: return result.outcome = RecoveryOutcome::kNoMemory, result;
        default: break;
        }
        front.Found(result.detection);
        if (result.detection.outcome == Detection::Outcome::kPassLimit)
            return result.outcome = RecoveryOutcome::kPassLimit, result;
        wanted = result.detection.memory;
        const MemoryFound chosen = result.detection.Chosen();
        // A write-back cut short looks like a memory without a file system: offer the
        // journal before anyone is offered to initialise it.
        if (policy.offerMends && RestoreSongList(device, front.Questions()) == RestoreOutcome::kRestored) continue;
        // A player pulled out during the detection reads as a memory without a file system
        // or record system: never offer to erase one that no longer answers.
        if ((!chosen.volumeValid || !chosen.recordsValid) && !device.IsConnected())
            return result.outcome = RecoveryOutcome::kNotConnected, result;
        // No question that erases: the song list is still to be had from the journal.
        if (device.LoadedVolume().JournalPending()) return result.outcome = RecoveryOutcome::kJournalPending, result;
        if (!policy.offerMends && !chosen.volumeValid) return result.outcome = RecoveryOutcome::kSongSystemInvalid, result;
        if (!policy.offerMends && !chosen.recordsValid)
            return result.outcome = RecoveryOutcome::kRecordSystemInvalid, result;
        if (!chosen.volumeValid) {
            front.SongSystemInvalid();
            if (front.Questions().AskYesNo(Question::kInitializeFlash, "File system error\nInit the flash?"))
                front.InitializeMemory();
            return result.outcome = RecoveryOutcome::kSongSystemInvalid, result;
        }
        if (!chosen.recordsValid) {
            // A repaired record system is loaded again, as any changed memory is.
            if (RecoverRecordSystem(device, front) && ++passes <= kDetectPassLimit) continue;
            askedRecordQuestion = true;
        }
        front.Loaded();
        result.outcome = RecoveryOutcome::kLoaded;
        ++passes;
        // Compacting moves messages: a memory whose record system the user just declined to
        // mend is left as it is.
        if (!policy.compact || askedRecordQuestion || front.CompactMessages() != kCompactionMoved ||
            passes >= kDetectPassLimit)
            return result;
    }
}

}  // namespace zunova
