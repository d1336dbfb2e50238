// Volume: compactions of the messages, journaled so that a cut one is completed.
#include "volume/volume.h"

#include "volume/message_chains.h"
#include "volume/message_move_journal.h"
#include "volume/write_back_journal.h"

#include <array>

namespace zunova {

namespace {

std::vector<std::uint8_t> DirectoryImage(const RecordDirectory& records) {
    std::vector<std::uint8_t> image(kRecordDirectoryBytes, 0xFF);
    records.StoreRecords(image);
    return image;
}

}  // namespace

bool Volume::BeginMessageMoves(const RecordDirectory& after, const std::vector<ClusterNo>& clusters,
                                     std::span<const std::uint8_t> data) {
    heldBeforeMoves_ = MessageHeldClusters(records_, forward_.EntryCount());
    if (journal_ == nullptr) return true;
    if (journalPending_ || !flash_.IsConnected()) return false;
    MessageMoveImage image;
    image.identity = IdentityOf(*this);
    image.before.assign(kRecordDirectoryBytes, 0);
    flash_.ReadRange(geometry_.recordDirectoryAddress, kRecordDirectoryBytes, image.before.data());
    image.after = DirectoryImage(after);
    image.clusters = clusters;
    image.data.assign(data.begin(), data.end());
    image.vacated = heldBeforeMoves_;
    // Without its journal a cut run would leave messages half moved: it does not start.
    return WriteMoveJournal(journal_->Folder(), image);
}

void Volume::FinishMessageMoves(const RecordDirectory& after) {
    records_ = after;
    RebuildRecordChains();
    // Only now that the directory names the new places: the player records into what the
    // messages left without erasing it first.
    EraseUnheldClusters(heldBeforeMoves_);
    heldBeforeMoves_.clear();
    if (journal_ != nullptr && flash_.IsConnected()) RemoveMoveJournal(journal_->Folder(), IdentityOf(*this));
}

bool Volume::CompleteMessageMoves() {
    if (journal_ == nullptr) return false;
    const JournalIdentity identity = IdentityOf(*this);
    const std::optional<MessageMoveImage> image = ReadMoveJournal(journal_->Folder(), identity);
    if (!image) return false;
    std::array<std::uint8_t, kRecordDirectoryBytes> flash{};
    flash_.ReadRange(geometry_.recordDirectoryAddress, kRecordDirectoryBytes, flash.data());
    const bool notStarted = SameRecordEntries(flash, image->before);
    if (!notStarted && !SameRecordEntries(flash, image->after)) {
        // The messages went on without it (a run completed, the player recorded since).
        RemoveMoveJournal(journal_->Folder(), identity);
        return false;
    }
    // Until the directory names the new places, any cluster may be half written: all again.
    if (notStarted)
        for (std::size_t k = 0; k < image->clusters.size(); ++k)
            WriteCluster(image->clusters[k], image->data.data() + k * geometry_.clusterBytes);
    RecordDirectory after;
    after.LoadRecords(image->after);
    heldBeforeMoves_ = image->vacated;
    FinishMessageMoves(after);
    return true;
}

}  // namespace zunova
