// Volume: compactions of the messages, journaled step by step so that a cut step is completed.
#include "volume/volume.h"

#include "volume/message_chains.h"
#include "volume/message_move_journal.h"
#include "volume/write_back_journal.h"

#include <array>
#include <system_error>

namespace zunova {

namespace {

std::vector<std::uint8_t> DirectoryImage(const RecordDirectory& records) {
    std::vector<std::uint8_t> image(kRecordDirectoryBytes, 0xFF);
    records.StoreRecords(image);
    return image;
}

}  // namespace

bool Volume::BeginMessageMoves(const RecordDirectory& after, std::span<const ClusterNo> clusters,
                               std::span<const ClusterNo> sources, std::span<const std::uint8_t> data) {
    heldBeforeMoves_ = MessageHeldClusters(records_, forward_.EntryCount());
    movesJournal_.clear();
    if (journal_ == nullptr) return true;
    if (journalPending_ || !flash_.IsConnected()) return false;
    MessageMoveImage image;
    image.identity = IdentityOf(*this);
    image.before.assign(kRecordDirectoryBytes, 0);
    ReadStoredRecordDirectory(std::span<std::uint8_t, kRecordDirectoryBytes>(image.before));
    image.after = DirectoryImage(after);
    image.clusters.assign(clusters.begin(), clusters.end());
    image.sources.assign(sources.begin(), sources.end());
    image.data.assign(data.begin(), data.end());
    image.vacated = heldBeforeMoves_;
    // Without its journal a cut step would leave a message half moved: it does not start.
    const auto path = WriteMoveJournal(journal_->Folder(), image);
    if (!path) return false;
    movesJournal_ = *path;
    return true;
}

void Volume::FinishMessageMoves(const RecordDirectory& after) {
    records_ = after;
    RebuildRecordChains();
    // Only now that the directory names the new places: the player records into what the
    // messages left without erasing it first.
    EraseUnheldClusters(heldBeforeMoves_);
    heldBeforeMoves_.clear();
    // A step that lost the player on the way keeps its journal for the next load.
    if (!movesJournal_.empty() && flash_.IsConnected()) {
        std::error_code ignored;
        std::filesystem::remove(movesJournal_, ignored);
    }
    movesJournal_.clear();
}

MoveJournalState Volume::CompareMoveJournalWithFlash(const MessageMoveImage& image) {
    std::array<std::uint8_t, kRecordDirectoryBytes> directory{};
    ReadStoredRecordDirectory(directory);
    const std::vector<ClusterNo> covered = CoveredClusters(image);
    std::vector<std::uint8_t> bytes(covered.size() * geometry_.clusterBytes);
    for (std::size_t k = 0; k < covered.size(); ++k) {
        if (!forward_.IsChainCluster(covered[k])) return MoveJournalState::Elsewhere;
        ReadCluster(covered[k], bytes.data() + k * geometry_.clusterBytes);
    }
    return CompareMoveJournal(image, directory, bytes);
}

bool Volume::CompleteMessageMoves() {
    if (journal_ == nullptr) return false;
    const JournalIdentity identity = IdentityOf(*this);
    for (const std::filesystem::path& file : MoveJournalFiles(journal_->Folder(), identity)) {
        const std::optional<MessageMoveImage> image = ReadMoveJournal(file, identity);
        if (!image) continue;
        // A journal whose cut this flash does not show is another player's with the same
        // chips, or one this memory went on without: it stays, and nothing is written.
        const MoveJournalState state = CompareMoveJournalWithFlash(*image);
        if (state == MoveJournalState::Elsewhere) continue;
        std::array<std::uint8_t, kRecordDirectoryBytes> directory{};
        ReadStoredRecordDirectory(directory);
        // Until the directory names the new places, any cluster may be half written: all again.
        if (state == MoveJournalState::NotFlushed)
            for (std::size_t k = 0; k < image->clusters.size(); ++k)
                WriteCluster(image->clusters[k], image->data.data() + k * geometry_.clusterBytes);
        // Taken as it stands: between two steps the moved messages do not join the others,
        // and the load's mending of the free slot would move the next message's start.
        RecordDirectory after;
        after.LoadUnchecked(MergedDirectory(*image, directory));
        heldBeforeMoves_ = image->vacated;
        movesJournal_ = file;
        FinishMessageMoves(after);
        return true;
    }
    return false;
}

}  // namespace zunova
