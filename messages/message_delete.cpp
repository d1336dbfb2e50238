#include "messages/message_delete.h"

#include <optional>

#include "volume/message_chains.h"

namespace zunova {

int DeleteSelectedMessages(Volume& volume, std::span<const int> listPositions) {
    int deleted = 0;
    for (int position : listPositions) {
        // Each deletion shortens the table, so later positions count fewer messages before them.
        const int index = MessageIndexAtListPosition(volume.Records(), position, deleted);
        if (index >= 0) {
            MessageInfo info;
            info.index = static_cast<std::uint8_t>(index);
            volume.DeleteMessage(info);
            ++deleted;
        }
        if (const std::optional<MessageRange> slot = FreeSlotRepair(volume.Records()))
            volume.SetMessageRange(slot->index, slot->start, slot->end);
    }
    return deleted;
}

MessageDeletion DeleteMessages(Volume& volume, std::span<const int> listPositions, DefragView& view,
                               const std::function<void()>& written) {
    MessageDeletion result;
    result.deleted = DeleteSelectedMessages(volume, listPositions);
    if (written) written();
    result.gaps = Normalize_fs2(volume, view, true, true);
    // The deletions flush as they go and discard what the flush said; the volume keeps it.
    result.kept = !volume.WriteBackFault();
    return result;
}

}  // namespace zunova
