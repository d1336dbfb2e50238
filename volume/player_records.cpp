// PlayerDevice: recorded messages — their chains in the tables, deletion and reading.
#include "device/player_device.h"

#include "messages/sound_codec.h"
#include "volume/message_chains.h"

namespace zunova {

void PlayerDevice::GetMessageInfo(MessageInfo& info) {
    info.cluster_size = geometry_.clusterBytes;
    info.sampleRate = kMessageSampleRate;
    records_.GetMessageInfo(info);
}

void PlayerDevice::RebuildRecordChains() {
    RebuildMessageChains(records_, forward_, backward_);
    update(nullptr, 0);
}

void PlayerDevice::SetMessageRange(int index, ClusterNo start, ClusterNo end) {
    records_.SetEntryStart(index, start);
    records_.SetEntryEnd(index, end);
    RebuildRecordChains();
}

void PlayerDevice::DeleteMessage(MessageInfo& info) {
    if (info.index == 0) return;  // the header is not a message
    GetMessageInfo(info);
    // Only clusters inside the ring come back, so a damaged entry cannot erase a song.
    for (ClusterNo c : FreeMessageChains(records_, info.index, forward_, backward_)) EraseCluster(c);
    records_.RemoveEntry(info.index);
}

int PlayerDevice::EraseUnheldClusters(std::span<const ClusterNo> candidates) {
    const std::vector<ClusterNo> unheld = UnheldRingClusters(records_, forward_, candidates);
    for (ClusterNo c : unheld) EraseCluster(c);
    return static_cast<int>(unheld.size());
}

int PlayerDevice::ReadMessageCluster(MessageInfo& info) {
    if (info.cluster == kNoCluster || info.cluster_size > info.buf_length || info.buffer.size() < info.buf_length) return kSoundBadSize;
    std::uint8_t* stored = info.buffer.data() + (info.buf_length - info.cluster_size);
    port_.ReadRange(ClusterAddress(info.cluster), info.cluster_size, stored);
    records_.NextMessageCluster(info);
    return DecodeMessageCluster(info);
}

}  // namespace zunova
