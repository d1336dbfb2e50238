// The message commands of the window: a double click opens a message in its window, the
// Delete key deletes the selected messages. The work itself is the messages core's.
#include "messages/message_delete.h"
#include "messages/wav_export.h"
#include "songs/song_library.h"
#include "ui/info_window.h"
#include "ui/main_window.h"
#include "ui/message_window.h"
#include "ui/window_defrag_view.h"
#include "volume/message_chains.h"

#include <QTreeWidget>

namespace zunova {

void MainWindow::OpenSelectedMessage() {
    int position = -1;
    for (int p = 0; p < m_pList->topLevelItemCount() && position < 0; ++p) {
        const QTreeWidgetItem* item = m_pList->topLevelItem(p);
        if (item->isSelected() && !item->text(0).isEmpty()) position = p;
    }
    if (position < 0) return;
    std::unique_ptr<MessageWindow> window;
    {
        const PlayerHold hold(m_pPlayerHolds);
        if (!MayWorkOnPlayer(hold, false)) return;
        const int entry = MessageIndexAtListPosition(m_device.LoadedVolume().Records(), position, 0);
        if (entry < 0) return;
        // The window reads the message as it is built and needs the player no more: other
        // programs may use it while the user listens.
        window = std::make_unique<MessageWindow>(MessagePrompt(position, entry), m_device, position + 1, entry,
                                                 &UserInteraction(), this);
    }
    RunMessageWindow(*window);
}

void MainWindow::RunMessageWindow(MessageWindow& window) { window.exec(); }

void MainWindow::DeleteMessageRows(const std::vector<SongRow>& rows) {
    std::vector<int> positions;
    positions.reserve(rows.size());
    for (const SongRow& row : rows) positions.push_back(row.position);
    WindowDefragView view(*this);
    const MessageDeletion deletion = DeleteMessages(m_device.LoadedVolume(), positions, view, [this] {
        // Every delete command ends with a new play list, also when only messages went.
        SongLibrary& songs = Songs();
        songs.AttachVolume();
        songs.WriteBack();
        RefillList();
        UpdateCapacityLine();
        m_pInfoWindow->SetInfo(QStringLiteral(""), QStringLiteral(""), 0);  // empty, not null: null keeps the rows
    });
    ShowCompactionRefusal(deletion.gaps);
}

}  // namespace zunova
