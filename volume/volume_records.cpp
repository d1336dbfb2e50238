// Volume: recorded messages — their chains in the tables, deletion.
#include "volume/volume.h"

#include "volume/message_chains.h"

namespace zunova {

void Volume::GetMessageInfo(MessageInfo& info) {
    info.cluster_size = geometry_.clusterBytes;
    info.sampleRate = kMessageSampleRate;
    records_.GetMessageInfo(info);
}

void Volume::RebuildRecordChains() {
    RebuildMessageChains(records_, forward_, backward_);
    update(nullptr, 0);
}

void Volume::SetMessageRange(int index, ClusterNo start, ClusterNo end) {
    records_.SetEntryStart(index, start);
    records_.SetEntryEnd(index, end);
    RebuildRecordChains();
}

void Volume::DeleteMessage(MessageInfo& info) {
    if (info.index == 0) return;  // the header is not a message
    GetMessageInfo(info);
    // Only clusters inside the ring come back, so a damaged entry cannot erase a song.
    for (ClusterNo c : FreeMessageChains(records_, info.index, forward_, backward_)) EraseCluster(c);
    records_.RemoveEntry(info.index);
}

int Volume::EraseUnheldClusters(std::span<const ClusterNo> candidates) {
    const std::vector<ClusterNo> unheld = UnheldRingClusters(records_, forward_, candidates);
    for (ClusterNo c : unheld) EraseCluster(c);
    return static_cast<int>(unheld.size());
}

}  // namespace zunova
