#pragma once

#include "volume/cluster.h"
#include "volume/journal_image.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace zunova {

// One step of a compaction of the messages as journaled before it writes anything: the
// record directory it found on the flash and the one it leaves, and the final bytes of every
// cluster it writes with the cluster each was read from. Every source is read before the
// first write, so a cut step is completed from the journal alone: no sound is only in the
// program's memory while the flash changes.
struct MessageMoveImage {
    JournalIdentity identity;
    std::vector<std::uint8_t> before;  // the record directory's 3072 bytes as the step found them
    std::vector<std::uint8_t> after;   // as the step leaves them
    std::vector<ClusterNo> clusters;   // clusters written, in order
    std::vector<ClusterNo> sources;    // where each written cluster's bytes were read
    std::vector<std::uint8_t> data;    // their bytes, identity.clusterBytes each
    std::vector<ClusterNo> vacated;    // clusters the messages held before; erased at the end
};

std::vector<std::uint8_t> EncodeMoveJournal(const MessageMoveImage& image);
// nullopt when bytes are not a whole, undamaged move journal.
std::optional<MessageMoveImage> DecodeMoveJournal(std::span<const std::uint8_t> bytes);

// How a memory's flash reads compared with a move journal.
enum class MoveJournalState {
    NotFlushed,  // the directory is still the one the step started from
    Flushed,     // the directory already names the new places
    Elsewhere,   // the flash shows no cut of this step: another memory, or it went on since
};

// The clusters a step covers: those it reads from and those it writes, without repeats.
std::vector<ClusterNo> CoveredClusters(const MessageMoveImage& image);
// Compares the flash's record directory and the bytes of CoveredClusters (in that order,
// clusterBytes each) with the journal. Every message entry the step changes must read as
// before or as after, all alike; every piece of a covered cluster as it was before the step,
// as the step writes it, or erased. Entries the step does not change may differ: the player
// may have recorded since.
MoveJournalState CompareMoveJournal(const MessageMoveImage& image, std::span<const std::uint8_t> directory,
                                    std::span<const std::uint8_t> covered);
// The directory the flash is to get: the step's message entries as after, free slots the
// player has left as they were as after, every other entry as directory holds it.
std::vector<std::uint8_t> MergedDirectory(const MessageMoveImage& image, std::span<const std::uint8_t> directory);

// Move journals live one file per step, named by the memory's chips and the step's own
// checksum, so that the journals of players with the same chips stand side by side.
// WriteMoveJournal writes one atomically and returns its path (nothing when it could not be
// written); MoveJournalFiles lists those a memory of identity may have left, oldest name
// first; ReadMoveJournal reads one when it is whole and fits identity.
std::optional<std::filesystem::path> WriteMoveJournal(const std::filesystem::path& folder, const MessageMoveImage& image);
std::vector<std::filesystem::path> MoveJournalFiles(const std::filesystem::path& folder, const JournalIdentity& identity);
std::optional<MessageMoveImage> ReadMoveJournal(const std::filesystem::path& file, const JournalIdentity& identity);

}  // namespace zunova
