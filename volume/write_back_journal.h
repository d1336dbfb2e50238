#pragma once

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
// those blocks are to become, one file per memory (named by the memory and its chips), written
// before the erase and marked finished once the blocks read back. A later detection that finds
// the blocks erased or half programmed can complete the write-back from it.
class WriteBackJournal {
public:
    // Journals kept in folder (created when the first journal is written).
    explicit WriteBackJournal(std::filesystem::path folder) : folder_(std::move(folder)) {}
    virtual ~WriteBackJournal() = default;

    // $XDG_STATE_HOME/zunova, or ~/.local/state/zunova when it is not set; empty when
    // neither variable is set.
    static std::filesystem::path DefaultFolder();
    const std::filesystem::path& Folder() const { return folder_; }

    // Called by update right before it rewrites bytes at address: journals them, completed
    // by the flash's own bytes to whole erase blocks. 0 when the journal is safely on disk;
    // -1 when it could not be written or the player does not answer (update goes on without
    // it, and an unfinished journal stays as it was).
    virtual int BeginWriteBack(Volume& volume, std::uint32_t address, std::span<const std::uint8_t> bytes);
    // Called by update once every byte of a journaled write-back has read back: marks the
    // journal finished when the player still answers.
    virtual void EndWriteBack(Volume& volume);

    // The unfinished journal of the selected memory, when its chips, layout and untouched
    // bytes match and its blocks read as a write-back cut short (Torn). Reads the flash.
    std::optional<JournalImage> FindUnfinished(Volume& volume);
    // Cheap test without port traffic: an unfinished journal of the selected memory's chips
    // and layout exists (FindUnfinished may still refuse it).
    bool HasUnfinished(const Volume& volume) const;
    // Writes the matching unfinished journal's blocks and reads them back; kJournalApplied,
    // kJournalNotMatching (nothing written) or kJournalNotVerified. The caller detects again.
    int ApplyJournal(Volume& volume);

private:
    std::filesystem::path PendingPath(const JournalIdentity& identity) const;
    std::filesystem::path FinishedPath(const JournalIdentity& identity) const;
    std::optional<JournalImage> ReadPending(const JournalIdentity& identity) const;
    bool MarkFinished(const JournalIdentity& identity);

    std::filesystem::path folder_;
    std::optional<JournalImage> open_;  // the write-back between Begin and End
};

// The identity the memory of a loaded volume would give a journal.
JournalIdentity IdentityOf(const Volume& volume);

// Writes bytes to path through a temporary file in the same folder, flushed to the disk
// before it takes path's place; false (path untouched) when any step fails.
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// The whole of the file at path; nothing when it cannot be read, holds more than bound
// bytes, or the memory for it cannot be had. A journal file larger than any journal is
// damaged: it is refused unread, so that it cannot exhaust the memory.
std::optional<std::vector<std::uint8_t>> ReadFileBounded(const std::filesystem::path& path, std::uint64_t bound);

}  // namespace zunova
