// Volume: songs and name clusters in the loaded tables, and their data on the flash.
#include "volume/volume.h"

#include "volume/cluster_owners.h"
#include "volume/play_info.h"

#include <algorithm>

namespace zunova {

ClusterNo Volume::SongAreaTop() const {
    // Above the song-area limit lies the message ring: the next chain rebuild clears it.
    if (records_.IsRecordValid()) return records_.SongAreaLimit();
    return geometry_.clusterCount == 0 ? ClusterNo{0} : static_cast<ClusterNo>(geometry_.clusterCount - 1);
}

ClusterNo Volume::AllocateCluster() {
    const std::uint32_t top = std::min<std::uint32_t>(SongAreaTop(), forward_.EntryCount() - 1);
    for (std::uint32_t c = kFirstSongCluster; c <= top && c < forward_.EntryCount(); ++c) {
        if (forward_.Get(c) != 0) continue;
        forward_.Set(c, forward_.EndMark());
        backward_.Set(c, backward_.EndMark());
        return static_cast<ClusterNo>(c);
    }
    return kNoCluster;
}

void Volume::ReleaseCluster(ClusterNo c) {
    // The system clusters and anything beyond the table are never released.
    if (!forward_.IsChainCluster(c)) return;
    forward_.Set(c, 0);
    backward_.Set(c, 0);
    EraseCluster(c);  // free clusters are programmed without an erase
}

void Volume::FreeCluster(ClusterNo c) {
    if (!forward_.IsChainCluster(c)) return;
    forward_.Set(c, 0);
    backward_.Set(c, 0);
}

bool Volume::IsBadCluster(ClusterNo c) const { return c != kNoCluster && forward_.IsBad(c); }

void Volume::LinkBackward(ClusterNo first) { zunova::LinkBackward(forward_, backward_, first); }

std::uint32_t Volume::FreeSongBytes() const {
    return zunova::FreeSongBytes(forward_, records_.IsRecordValid() ? records_.SongAreaLimit() : kNoCluster);
}

ClusterNo Volume::WriteChain(ClusterNo c, const std::uint8_t* data, std::uint32_t length) {
    if (!forward_.IsChainCluster(c)) return kNoCluster;
    // Each step writes at least one byte, so even a cycle ends with the data.
    for (std::uint32_t done = 0;;) {
        const std::uint32_t piece = std::min(geometry_.clusterBytes, length - done);
        flash_.WriteRange(ClusterAddress(c), piece, data + done);
        done += piece;
        const ClusterNo next = forward_.Get(c);
        if (done >= length || !forward_.IsChainCluster(next)) return next;
        c = next;
    }
}

ClusterNo Volume::WriteSongData(int index, const std::uint8_t* data, std::uint32_t length) {
    if (index < 0) return kNoCluster;
    return WriteChain(songs_.FirstClusterOf(static_cast<std::uint32_t>(index)), data, length);
}

std::optional<std::vector<ClusterNo>> Volume::SeparateSongChain(int index) const {
    if (index < 0) return std::nullopt;
    return ClusterOwners(forward_, songs_, records_).SeparateSongChain(static_cast<std::uint32_t>(index));
}

ClusterNo Volume::DeleteSong(int index) {
    if (index < 0 || !IsVolumeValid()) return kNoCluster;
    const auto i = static_cast<std::uint32_t>(index);
    const ClusterNo first = songs_.FirstClusterOf(i);
    if (first == 0) return kNoCluster;
    // Only the clusters the song alone holds are freed: following a cross-linked chain to its
    // end mark would free another song's clusters too.
    const std::optional<std::vector<ClusterNo>> chain = SeparateSongChain(index);
    if (!chain) return kNoCluster;
    for (const ClusterNo c : *chain) {
        forward_.SetUnlessBad(c, 0);
        backward_.SetUnlessBad(c, 0);
    }
    songs_.Remove(i);
    return first;
}

bool Volume::EraseAndDeleteSong(int index) {
    if (index < 0 || !IsVolumeValid()) return false;
    if (songs_.FirstClusterOf(static_cast<std::uint32_t>(index)) == 0) return false;
    const std::optional<std::vector<ClusterNo>> chain = SeparateSongChain(index);
    if (!chain) return false;
    for (const ClusterNo c : *chain) EraseCluster(c);
    DeleteSong(index);
    return true;
}

int Volume::AddSong(const SongEntry& entry, int bitrateKbps) {
    // An entry starting with zero would read as empty: its chain would belong to nobody.
    if (!IsVolumeValid() || entry.IsEmpty()) return -1;
    const int index = songs_.Append(entry);
    if (index < 0) return -1;
    const auto i = static_cast<std::uint32_t>(index);
    const std::uint32_t size = entry.Size();
    const ClusterNo first = size > FreeSongBytes() ? kNoCluster : forward_.AllocateChain(size, SongAreaTop());
    if (first == kNoCluster) {
        // Also when the chain's extra cluster does not fit: nothing was taken.
        songs_.Remove(i);
        return -1;
    }
    LinkBackward(first);
    songs_.SetFirstCluster(i, first);
    songs_.SetLastCluster(i, forward_.LastOfChain(first));
    const SongPlayInfo play = ComputePlayInfo(size, bitrateKbps, geometry_.clusterBytes);
    songs_.SetPlayInformation(i, play.unitTime, play.seconds, play.unitCode);
    songs_.MarkComplete(i);
    return index;
}

}  // namespace zunova
