// restore: completes a write-back that was cut short, from the journal on this computer.
#include "cli/cli_context.h"
#include "cli/command_support.h"

#include "player/song_list_restore.h"
#include "volume/write_back_journal.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

namespace zunova::cli {

namespace {

// The memory detected again after the restore, told as the number of its songs.
int ReportRestored(CliContext& context, PlayerDevice& device) {
    MemoryFound found;
    if (DetectChosenMemory(context, device, found) != kExitOk || !found.volumeValid) {
        std::cerr << "The " << context.MemoryName() << " was written from the journal but does not read as a valid volume.\n";
        return kExitFailed;
    }
    std::cout << "Restored the song list of the " << context.MemoryName() << ": "
              << device.LoadedVolume().SongDirectory().SongCount() << " songs.\n";
    return kExitOk;
}

int NoJournalFolder() {
    std::cerr << "There is no folder for journals on this computer (neither XDG_STATE_HOME nor HOME is set).\n";
    return kExitFailed;
}

int RunRestore(CliContext& context) {
    PlayerDevice* device = context.OpenDevice();
    if (device == nullptr) return kExitFailed;
    // Without a folder there is no journal to restore from: the player is not even asked.
    if (device->LoadedVolume().Journal()->Folder().empty()) return NoJournalFolder();
    // The detection writes nothing while a restore is pending: the tables stay as the cut left them.
    MemoryFound found;
    if (const int status = DetectChosenMemory(context, *device, found, PlayerDevice::VolumeRead::Load,
                                              PendingJournal::kAccept);
        status != kExitOk)
        return status;
    CommandQuestions questions(context, "restore");
    switch (RestoreSongList(*device, questions)) {
    case RestoreOutcome::kNoJournalFolder:
        return NoJournalFolder();
    case RestoreOutcome::kNothingToRestore:
        std::cerr << "Nothing to restore: no unfinished write-back saved in "
                  << device->LoadedVolume().Journal()->Folder().string() << " fits the " << context.MemoryName()
                  << " as it reads now.\n";
        return kExitFailed;
    case RestoreOutcome::kDeclined:
        return kExitFailed;  // the questions told why
    case RestoreOutcome::kNotReadBack:
        std::cerr << "The " << context.MemoryName() << " did not read back as the journal after writing it; "
                  << "the journal is kept.\n";
        return kExitFailed;
    case RestoreOutcome::kRestored:
        break;
    }
    return ReportRestored(context, *device);
}

}  // namespace

void RegisterRestoreCommands(CLI::App& app, CliContext& context) {
    CLI::App* restore = app.add_subcommand(
        "restore", "Complete a write-back of the song list that was cut short (player pulled out), from the "
                   "journal this computer keeps in $XDG_STATE_HOME/zunova");
    restore->footer("Asks first; without a terminal only --yes restores. Exit status: 0 restored, 1 nothing "
                    "restored (no fitting journal, refused, or the memory did not read back), 2 no player.\n"
                    "Example: zunova-cli --memory card restore");
    restore->callback([&context] { context.exitCode = RunRestore(context); });
}

}  // namespace zunova::cli
