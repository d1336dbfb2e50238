#pragma once

#include "diagnostics/debug_dump.h"
#include "player/interaction.h"
#include "player/player_device.h"
#include "portio/player_lock.h"
#include "ui/draggable_dialog.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace zunova {

// The diagnostics window: raw flash of either memory as a hexadecimal dump of an address
// range or of one cluster, paged and saved to ".dat" files. It chooses its own memory and
// detects the player itself, through the one PlayerDevice it shares with the main window.
// It only borrows that device: each of its detections and reads ends with the memory it
// found selected chosen again and, when it loaded another one, that memory's volume read
// back, so the main window's commands always act on the memory its list shows.
class DebugWindow : public DraggableDialog {
    Q_OBJECT
public:
    enum View : int { AddressView = 0, ClusterView = 1, Register1View = 2, Register2View = 3, SoundView = 4 };

    // Asks where to save a page: the chosen path, or an empty text when the user cancelled.
    using SaveFileChooser =
        std::function<QString(QWidget* parent, const QString& proposedName, const QString& filter)>;

    static const QString kSaveFilter;

    // Builds the window hidden and runs its first detection. holds: the player's lock, held
    // while the window reads the player (null: no lock).
    DebugWindow(PlayerDevice& device, QWidget* parent, PlayerHolds* holds = nullptr);
    ~DebugWindow() override;

    // Where its two messages go; null restores the message boxes.
    void SetInteraction(Interaction* interaction);
    // How "Save page" asks for the file; an empty chooser restores the file dialog.
    void SetSaveFileChooser(SaveFileChooser chooser);

    int View() const { return m_nView; }
    MemorySelect Memory() const { return m_cMemory; }
    // The bytes read last and the flash address of the first of them.
    const std::vector<std::uint8_t>& Dump() const { return m_dump; }
    std::uint32_t DumpAddress() const { return m_nDumpAddress; }
    QTreeWidget* DumpList() const { return m_pDumpList; }

public slots:
    void OnDetect();
    void OnUpdate();
    void OnNext();
    void OnPrev();
    void OnSavePage();
    void OnViewChosen(int view);
    void OnMemoryChosen(int index);
    void OnMemoryToggle();

signals:
    void Hidden();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void CreateControls();
    QWidget* CreateFieldRow();
    QWidget* CreateSoundPanel();
    void ShowMemoryControls(bool shown);
    void FitToScreen();
    void SetMemory(MemorySelect memory);
    // Selects this window's memory for a read; returns the memory to give back afterwards.
    MemorySelect VisitOwnMemory();
    // Selects owner again; reloadVolume reads its volume back (nothing is written) after a
    // detection here left another memory's volume loaded.
    void ReturnMemory(MemorySelect owner, bool reloadVolume);
    bool ReadAddressRange();
    bool ReadCluster();
    void FillDump();
    PageRange FieldRange() const;
    void SetFieldRange(PageRange range);
    static QString DefaultSaveFileChooser(QWidget* parent, const QString& proposedName, const QString& filter);

    PlayerDevice& m_device;
    PlayerHolds* m_pPlayerHolds;
    // False, with the user told, when another program has the player.
    bool MayReadPlayer(const PlayerHold& hold);
    int m_nView = AddressView;
    MemorySelect m_cMemory = kInternalMemory;
    const char* m_pszMemoryName;
    std::vector<std::uint8_t> m_dump;
    std::uint32_t m_nDumpAddress = 0;
    std::uint32_t m_nClusterBytes = 0;
    std::uint32_t m_nMemoryBytes = 0;
    std::uint16_t m_wClusterLimit = 0;

    QPushButton* m_pCloseButton = nullptr;
    QPushButton* m_pMemoryToggle = nullptr;
    QPushButton* m_pDetectButton = nullptr;
    QPushButton* m_pSaveButton = nullptr;
    QComboBox* m_pMemoryCombo = nullptr;
    QComboBox* m_pViewCombo = nullptr;
    QTreeWidget* m_pDumpList = nullptr;
    QLabel* m_pStatusLine = nullptr;
    QLabel* m_pFromLabel = nullptr;
    QLineEdit* m_pFromEdit = nullptr;
    QLabel* m_pToLabel = nullptr;
    QLineEdit* m_pToEdit = nullptr;
    QLineEdit* m_pClusterEdit = nullptr;
    QLabel* m_pHexLabel = nullptr;
    QWidget* m_pSoundPanel = nullptr;

    std::unique_ptr<Interaction> m_pDefaultInteraction;
    Interaction* m_pInteraction;
    SaveFileChooser m_chooseSaveFile;
};

}  // namespace zunova
