#pragma once

#include "messages/message_export.h"
#include "messages/wav_export.h"
#include "player/interaction.h"
#include "player/player_device.h"
#include "ui/draggable_dialog.h"
#include "ui/sound_output.h"

#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QSlider;

namespace zunova {

class DialogUnits;

// One recorded message: its name, its sound format and size, the controls that play it
// ("0" stop, "P" play and pause, ">>" and "<<" two seconds on and back, the slider the
// position) and "Save Message", which writes it as a WAV file. The window reads the message
// once, as it is built, and then plays and saves it from memory: the player is needed only
// until then. Without a sound output the play controls are disabled and say why.
class MessageWindow : public DraggableDialog {
    Q_OBJECT
public:
    // Asks where to save: the chosen path, or an empty text when the user cancelled.
    using SaveFileChooser =
        std::function<QString(QWidget* parent, const QString& proposedName, const QString& filter)>;

    static const QString kSaveFilter;

    // Builds the window for the message of directory entry entryIndex, shown at list number
    // listNumber (from 1), reading the message's sound from device; plays through the
    // system's sound output. interaction receives the refusals; null means message boxes.
    MessageWindow(const std::string& prompt, PlayerDevice& device, int listNumber, int entryIndex,
                  Interaction* interaction, QWidget* parent = nullptr);
    ~MessageWindow() override;

    // How "Save Message" asks for the file; an empty chooser restores the file dialog.
    void SetSaveFileChooser(SaveFileChooser chooser);
    // Where the message is played from now on, from its start; null restores the system's.
    void SetSoundOutput(std::unique_ptr<SoundOutput> output);

    const QString& Prompt() const { return m_szPrompt; }
    int ListNumber() const { return m_nListNumber; }
    int EntryIndex() const { return m_nEntryIndex; }
    const WavHeader& Header() const { return m_abHeader; }
    // What was read from the player when the window opened.
    const MessageSound& Sound() const { return m_sound; }

    static constexpr int kJumpSeconds = 2;  // how far ">>" and "<<" move
    static constexpr int kPositionIntervalMs = 50;

public slots:
    void OnSaveMessage();
    void OnPlayPause();
    void OnStop();
    void OnForward();
    void OnBack();

private:
    void CreateControls();
    void CreatePlayControls(const DialogUnits& du);
    // Why the message cannot be played; empty when it can.
    QString WhyNotPlayable() const;
    void UpdatePlayControls();
    void ShowPosition();
    void OnPositionTimer();
    void OnSliderValueChanged(int value);
    void SeekBy(int seconds);
    void ShowStatus(const std::string& text);
    static QString DefaultSaveFileChooser(QWidget* parent, const QString& proposedName, const QString& filter);

    QString m_szPrompt;
    int m_nListNumber;
    int m_nEntryIndex;
    MessageSound m_sound;
    WavHeader m_abHeader{};
    std::unique_ptr<SoundOutput> m_pSoundOutput;
    QTimer m_positionTimer;  // shows the position while the message plays

    QLabel* m_pPromptLine = nullptr;  // which message: "Message #n (list row, entry)"
    QLabel* m_pFormatLine = nullptr;  // the sound's rate, form and size
    QSlider* m_pPositionSlider = nullptr;
    QPushButton* m_pStopButton = nullptr;     // "0"
    QPushButton* m_pPlayButton = nullptr;     // "P"
    QPushButton* m_pForwardButton = nullptr;  // ">>"
    QPushButton* m_pBackButton = nullptr;     // "<<"
    QPushButton* m_pSaveButton = nullptr;

    std::unique_ptr<Interaction> m_pDefaultInteraction;
    Interaction* m_pInteraction;
    SaveFileChooser m_chooseSaveFile;
};

}  // namespace zunova
