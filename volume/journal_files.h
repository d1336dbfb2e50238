#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zunova {

// The files of journals on this computer. Journals are what a cut write-back or compaction
// is completed from, so their folder is the user's alone and no file in it is trusted that
// another user could have planted: new files never follow a link, and only regular files are
// read.

// Makes folder (mode 0700) when it is missing; empty when it is ready to hold journals, else
// why not: it cannot be made, is no folder, is not the user's, or others may write to it.
std::string PrepareJournalFolder(const std::filesystem::path& folder);

// Reserves bytes on folder's file system in a scratch file, synced and removed: empty when
// a journal of that size can be written and synced there, else why not.
std::string ProbeJournalRoom(const std::filesystem::path& folder, std::uint64_t bytes);

// Writes bytes to path through a new temporary file in the same folder, flushed to the disk
// before it takes path's place; false (path untouched) when any step fails. With replace
// false an existing path is kept, and the call succeeds only when it holds these bytes.
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         bool replace = true);
// The whole of the regular file at path; nothing when it cannot be read, is no regular file
// (a FIFO is refused without waiting for a writer), holds more than bound bytes, or the
// memory for it cannot be had. A journal file larger than any journal is damaged: it is
// refused unread, so that it cannot exhaust the memory.
std::optional<std::vector<std::uint8_t>> ReadFileBounded(const std::filesystem::path& path, std::uint64_t bound);

// The files in folder named prefix, then anything, then suffix, sorted by name.
std::vector<std::filesystem::path> FilesNamed(const std::filesystem::path& folder, const std::string& prefix,
                                              const std::string& suffix);

// 16 hexadecimal digits naming what bytes hold (FNV-1a): two journals of different contents
// get different names, so that neither replaces the other.
std::string ContentTag(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second = {});

// Fsyncs folder's entry list: a rename or a new file in it is then on the disk.
bool SyncFolder(const std::filesystem::path& folder);

}  // namespace zunova
