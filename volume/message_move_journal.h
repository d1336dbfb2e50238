#pragma once

#include "volume/cluster.h"
#include "volume/journal_image.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace zunova {

// One compaction of the messages as journaled before it writes anything: the record
// directory it found on the flash and the one it leaves, and the final bytes of every
// cluster it writes. Every source is read before the first write, so a cut run is completed
// from the journal alone: no sound is only in the program's memory while the flash changes.
struct MessageMoveImage {
    JournalIdentity identity;
    std::vector<std::uint8_t> before;  // the record directory's 3072 bytes as the run found them
    std::vector<std::uint8_t> after;   // as the run leaves them
    std::vector<ClusterNo> clusters;   // clusters written, in order
    std::vector<std::uint8_t> data;    // their bytes, identity.clusterBytes each
    std::vector<ClusterNo> vacated;    // clusters the messages held before; erased at the end
};

std::vector<std::uint8_t> EncodeMoveJournal(const MessageMoveImage& image);
// nullopt when bytes are not a whole, undamaged move journal.
std::optional<MessageMoveImage> DecodeMoveJournal(std::span<const std::uint8_t> bytes);

// True when two record directory images hold the same entries; the header's end_cluster,
// which every flush recomputes from the songs, is not compared.
bool SameRecordEntries(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// The move journal of a memory in folder: written atomically (false when it could not be),
// read back when it is whole and fits identity, and removed once the run is complete.
bool WriteMoveJournal(const std::filesystem::path& folder, const MessageMoveImage& image);
std::optional<MessageMoveImage> ReadMoveJournal(const std::filesystem::path& folder, const JournalIdentity& identity);
void RemoveMoveJournal(const std::filesystem::path& folder, const JournalIdentity& identity);

}  // namespace zunova
