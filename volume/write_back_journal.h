#pragma once

#include "volume/journal_files.h"
#include "volume/journal_image.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zunova {

class Volume;

// ApplyJournal results.
inline constexpr int kJournalApplied = 0;
inline constexpr int kJournalNotMatching = -1;  // no unfinished journal fits the memory as it reads now
inline constexpr int kJournalNotVerified = -2;  // written, but the flash did not read back as the journal

// The write-back journal on this computer. update erases the blocks of the tables before it
// programs them, so a player pulled out then keeps no tables at all; the journal holds what
// those blocks are to become and what they were, written before the erase and marked finished
// once the blocks read back (and the clusters the write-back freed are erased). Each journal
// has a file of its own, named by the memory, its chips and its contents: players with the
// same chips keep theirs side by side, and a write-back never replaces another's journal.
// A later detection that finds the blocks of that very write-back erased or half programmed
// can complete it from its journal; no other memory is ever written from it.
class WriteBackJournal {
public:
    // Journals kept in folder (created when the first journal is written).
    explicit WriteBackJournal(std::filesystem::path folder) : folder_(std::move(folder)) {}
    virtual ~WriteBackJournal() = default;

    // $XDG_STATE_HOME/zunova, or ~/.local/state/zunova when it is not set; empty when
    // neither variable is set.
    static std::filesystem::path DefaultFolder();
    const std::filesystem::path& Folder() const { return folder_; }

    // Empty when journals can be written and synced here now, else why not and where (no
    // folder, a folder that cannot be made or that others may write to, no room). A changing
    // command asks this before it changes anything on the flash.
    std::string Ready() const;

    // Called by update right before it rewrites bytes at address: journals them, completed
    // by the flash's own bytes to whole erase blocks, with the clusters the volume has to
    // erase after it. 0 when the journal is safely on disk; -1 when it could not be written
    // or the player does not answer: update then writes nothing, and every journal stays.
    virtual int BeginWriteBack(Volume& volume, std::uint32_t address, std::span<const std::uint8_t> bytes);
    // Called by update once every byte of a journaled write-back has read back and its
    // clusters are erased: marks the journal finished when the player still answers.
    virtual void EndWriteBack(Volume& volume);

    // The unfinished journal of the selected memory: its chips, layout and untouched bytes
    // match, and its blocks read as that write-back cut short (Torn), or done with clusters
    // still to erase. Reads the flash.
    std::optional<JournalImage> FindUnfinished(Volume& volume);
    // Cheap test without port traffic: an unfinished journal of the selected memory's chips
    // and layout exists (FindUnfinished may still refuse it).
    bool HasUnfinished(const Volume& volume) const;
    // Writes the matching unfinished journal's blocks, erases its clusters and reads both
    // back; kJournalApplied, kJournalNotMatching (nothing written) or kJournalNotVerified.
    // The caller detects again.
    int ApplyJournal(Volume& volume);

private:
    std::string NamePrefix(const JournalIdentity& identity) const;
    std::filesystem::path PendingPath(const JournalImage& image) const;
    std::filesystem::path FinishedPath(const JournalIdentity& identity) const;
    std::optional<JournalImage> ReadPending(const std::filesystem::path& path, const JournalIdentity& identity) const;
    bool MarkFinished(const JournalImage& image);

    std::filesystem::path folder_;
    std::optional<JournalImage> open_;  // the write-back between Begin and End
};

// The identity the memory of a loaded volume would give a journal.
JournalIdentity IdentityOf(const Volume& volume);


}  // namespace zunova
