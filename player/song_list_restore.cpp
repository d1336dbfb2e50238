#include "player/song_list_restore.h"

#include "volume/write_back_journal.h"

namespace zunova {

RestoreOutcome RestoreSongList(PlayerDevice& device, Interaction& interaction) {
    Volume& volume = device.LoadedVolume();
    WriteBackJournal* journal = volume.Journal();
    if (journal == nullptr || journal->Folder().empty()) return RestoreOutcome::kNoJournalFolder;
    // The quick look at the journal files comes first: most detections find none.
    if (!journal->HasUnfinished(volume) || !journal->FindUnfinished(volume)) return RestoreOutcome::kNothingToRestore;
    if (!interaction.AskYesNo(Question::kRestoreSongList, kRestoreSongListText)) return RestoreOutcome::kDeclined;
    return journal->ApplyJournal(volume) == kJournalApplied ? RestoreOutcome::kRestored : RestoreOutcome::kNotReadBack;
}

}  // namespace zunova
