#pragma once

#include "messages/wav_export.h"
#include "player/interaction.h"
#include "player/player_device.h"
#include "ui/draggable_dialog.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QSlider;

namespace zunova {

// One recorded message: its name, its sound format and size, and "Save Message", which
// writes it as a WAV file. The play controls of the layout stay hidden: nothing plays sound.
class MessageWindow : public DraggableDialog {
    Q_OBJECT
public:
    // Asks where to save: the chosen path, or an empty text when the user cancelled.
    using SaveFileChooser =
        std::function<QString(QWidget* parent, const QString& proposedName, const QString& filter)>;

    static const QString kSaveFilter;

    // Builds the window for the message of directory entry entryIndex, shown at list number
    // listNumber (from 1). interaction receives the refusals; null means message boxes.
    MessageWindow(const std::string& prompt, PlayerDevice& device, int listNumber, int entryIndex,
                  Interaction* interaction, QWidget* parent = nullptr);
    ~MessageWindow() override;

    // Builds the window and runs it modally until "Done"; returns the dialog's end code.
    static int Open(const std::string& prompt, PlayerDevice& device, int listNumber, int entryIndex,
                    Interaction* interaction, QWidget* parent = nullptr);

    // How "Save Message" asks for the file; an empty chooser restores the file dialog.
    void SetSaveFileChooser(SaveFileChooser chooser);

    int ListNumber() const { return m_nListNumber; }
    int EntryIndex() const { return m_nEntryIndex; }
    const WavHeader& Header() const { return m_abHeader; }

public slots:
    void OnSaveMessage();

private:
    void CreateControls();
    void ShowStatus(const std::string& text);
    static QString DefaultSaveFileChooser(QWidget* parent, const QString& proposedName, const QString& filter);

    PlayerDevice& m_device;
    QString m_szPrompt;
    int m_nListNumber;
    int m_nEntryIndex;
    std::uint32_t m_nDataSize = 0;
    WavHeader m_abHeader{};

    QLabel* m_pPromptLine = nullptr;  // 1045
    QLabel* m_pFormatLine = nullptr;  // 1047
    QSlider* m_pPositionSlider = nullptr;
    QPushButton* m_pSaveButton = nullptr;

    std::unique_ptr<Interaction> m_pDefaultInteraction;
    Interaction* m_pInteraction;
    SaveFileChooser m_chooseSaveFile;
};

}  // namespace zunova
