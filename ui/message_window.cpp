/*
 * Plays and saves one recorded message in a dialog. The constructor reads the message's sound once
 * from the device's loaded volume into m_sound, then builds the WAV header and the format line
 * from it; everything after that works from this copy. Stop, play, ">>", "<<" and the slider drive
 * a SoundOutput, which is the system's by default and can be replaced through SetSoundOutput.
 * While sound plays, a 50 ms timer moves the slider, and the timer stops itself when the output
 * stops. UpdatePlayControls enables or disables the play controls from WhyNotPlayable, and "Save
 * Message" asks for a path through a replaceable chooser and writes m_sound, reporting failures
 * through the interaction.
 */
#include "ui/message_window.h"

#include "messages/message_export.h"
#include "ui/appearance.h"
#include "ui/dialog_units.h"
#include "ui/message_box_interaction.h"
#include "ui/window_placement.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

#include <algorithm>

namespace zunova {

// The two choices of the save dialog; the default suffix set in DefaultSaveFileChooser adds "wav"
// when the user types no suffix.
const QString MessageWindow::kSaveFilter = QStringLiteral("Wave (*.wav);;Orvane wave (*.ovw)");

// m_pDefaultInteraction is declared before m_pInteraction, so it already exists when
// m_pInteraction falls back to it for a null interaction; it is built even when it is never used.
MessageWindow::MessageWindow(const std::string& prompt, PlayerDevice& device, int listNumber, int entryIndex,
                             Interaction* interaction, QWidget* parent)
    : DraggableDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_szPrompt(QString::fromStdString(prompt)),
      m_nListNumber(listNumber),
      m_nEntryIndex(entryIndex),
      m_pDefaultInteraction(std::make_unique<MessageBoxInteraction>(this)),
      m_pInteraction(interaction != nullptr ? interaction : m_pDefaultInteraction.get()),
      m_chooseSaveFile(&MessageWindow::DefaultSaveFileChooser) {
    setObjectName(QStringLiteral("messageWindow"));
    setFont(DialogFont());
    // The labels, buttons and slider must exist before the prompt text, the format line and
    // SetSoundOutput below use them.
    CreateControls();
    m_pPromptLine->setText(m_szPrompt);
    // Read once: playing and saving work from memory, and the player is free for others
    // while the window stays open. A message this program cannot decode has no samples,
    // so its size is shown as 0.
    m_sound = ReadMessageSound(device.LoadedVolume(), m_nEntryIndex);
    // The element count of the samples feeds both the header and the format line; a message that
    // could not be read gives 0 here.
    const auto dataSize = static_cast<std::uint32_t>(m_sound.samples.size());
    m_abHeader = BuildWavHeader(dataSize, m_sound.sampleRate);
    m_pFormatLine->setText(QString::fromStdString(MessageFormatLine(m_sound.sampleRate, dataSize)));
    m_positionTimer.setInterval(kPositionIntervalMs);
    connect(&m_positionTimer, &QTimer::timeout, this, &MessageWindow::OnPositionTimer);
    // Must follow the read above: it loads m_sound into the system output and sets the slider
    // range from the sample count.
    SetSoundOutput(nullptr);
    // Runs last, once every control has its caption.
    FitAllCaptions(this);
}

MessageWindow::~MessageWindow() = default;

// An empty std::function falls back to the file dialog, so m_chooseSaveFile is never left empty.
void MessageWindow::SetSaveFileChooser(SaveFileChooser chooser) {
    m_chooseSaveFile = chooser ? std::move(chooser) : SaveFileChooser(&MessageWindow::DefaultSaveFileChooser);
}

void MessageWindow::CreateControls() {
    const DialogUnits du(font());
    // 200 by 72 dialog units, converted to pixels for the dialog's font; every control below is
    // placed in the same units.
    setFixedSize(du.Size(200, 72));

    m_pPromptLine = new QLabel(QStringLiteral("What do you want to play ya...?"), this);
    m_pPromptLine->setObjectName(QStringLiteral("promptLine"));
    m_pPromptLine->setTextFormat(Qt::PlainText);
    m_pPromptLine->setGeometry(du.Rect(4, 4, 192, 10));
    m_pFormatLine = new QLabel(QStringLiteral("Information"), this);
    m_pFormatLine->setObjectName(QStringLiteral("formatLine"));
    m_pFormatLine->setTextFormat(Qt::PlainText);
    m_pFormatLine->setGeometry(du.Rect(4, 16, 192, 10));

    CreatePlayControls(du);

    m_pSaveButton = new QPushButton(QStringLiteral("Save Message"), this);
    m_pSaveButton->setObjectName(QStringLiteral("saveMessageButton"));
    m_pSaveButton->setGeometry(du.Rect(80, 56, 60, 13));
    connect(m_pSaveButton, &QPushButton::clicked, this, &MessageWindow::OnSaveMessage);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setGeometry(du.Rect(144, 56, 52, 13));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
}

void MessageWindow::CreatePlayControls(const DialogUnits& du) {
    m_pPositionSlider = new QSlider(Qt::Horizontal, this);
    m_pPositionSlider->setObjectName(QStringLiteral("positionSlider"));
    m_pPositionSlider->setGeometry(du.Rect(4, 28, 192, 12));
    connect(m_pPositionSlider, &QSlider::valueChanged, this, &MessageWindow::OnSliderValueChanged);
    // button is a reference to the member pointer, so assigning through it in the loop fills
    // m_pStopButton and the others.
    struct PlayButton {
        QPushButton*& button;
        const char* text;
        const char* name;
        void (MessageWindow::*command)();
    };
    const PlayButton buttons[] = {
        {m_pStopButton, "0", "stopButton", &MessageWindow::OnStop},
        {m_pPlayButton, "P", "playButton", &MessageWindow::OnPlayPause},
        {m_pForwardButton, ">>", "forwardButton", &MessageWindow::OnForward},
        {m_pBackButton, "<<", "backButton", &MessageWindow::OnBack},
    };
    // Buttons 20 units wide at x 4, 28, 52 and 76, one row under the slider.
    int x = 4;
    for (const PlayButton& b : buttons) {
        b.button = new QPushButton(QString::fromLatin1(b.text), this);
        b.button->setObjectName(QString::fromLatin1(b.name));
        b.button->setGeometry(du.Rect(x, 42, 20, 12));
        b.button->setAutoDefault(false);  // Enter keeps meaning "Done"
        connect(b.button, &QPushButton::clicked, this, b.command);
        x += 24;
    }
}

// The timer stops first because it would otherwise query the output being replaced. The slider
// range is 0 to the sample count, a single step is a tenth of a second and a page is one second:
// at 8000 samples a second that is 800 and 8000. The signal blocker keeps setRange's clamping of
// the value from seeking the new output.
void MessageWindow::SetSoundOutput(std::unique_ptr<SoundOutput> output) {
    m_positionTimer.stop();
    m_pSoundOutput = output ? std::move(output) : MakeSystemSoundOutput();
    m_pSoundOutput->Load(m_sound.samples, m_sound.sampleRate);
    const QSignalBlocker quiet(m_pPositionSlider);
    m_pPositionSlider->setRange(0, static_cast<int>(m_sound.samples.size()));
    m_pPositionSlider->setSingleStep(static_cast<int>(m_sound.sampleRate / 10));
    m_pPositionSlider->setPageStep(static_cast<int>(m_sound.sampleRate));
    UpdatePlayControls();
}

// Checked in order: a read error, then an empty message, then the output's own reason, which is
// empty when it can play.
QString MessageWindow::WhyNotPlayable() const {
    if (m_sound.result != 0) return QString::fromStdString(ExportErrorText(m_sound.result));
    if (m_sound.samples.empty()) return QStringLiteral("The message holds no sound.");
    return m_pSoundOutput->Unavailable();
}

// tips and controls are in the same order; when the message cannot be played, every control shows
// the reason instead of its tip.
void MessageWindow::UpdatePlayControls() {
    const QString why = WhyNotPlayable();
    const QString tips[] = {QStringLiteral("Stop"), m_pSoundOutput->IsPlaying() ? QStringLiteral("Pause") : QStringLiteral("Play"),
                            QStringLiteral("%1 s on").arg(kJumpSeconds), QStringLiteral("%1 s back").arg(kJumpSeconds)};
    QWidget* const controls[] = {m_pStopButton, m_pPlayButton, m_pForwardButton, m_pBackButton};
    for (int i = 0; i < 4; ++i) {
        controls[i]->setEnabled(why.isEmpty());
        controls[i]->setToolTip(why.isEmpty() ? tips[i] : why);
    }
    m_pPositionSlider->setEnabled(why.isEmpty());
    m_pPositionSlider->setToolTip(why);
    ShowPosition();
}

void MessageWindow::ShowPosition() {
    // The user's drag decides the position until the slider is let go.
    if (m_pPositionSlider->isSliderDown()) return;
    // Blocked so that showing the position does not reach OnSliderValueChanged and seek the output
    // back to where it already is.
    const QSignalBlocker quiet(m_pPositionSlider);
    m_pPositionSlider->setValue(static_cast<int>(m_pSoundOutput->Position()));
}

// When playing has ended, for example at the end of the message, the timer stops and the controls
// are refreshed so "P" says Play again.
void MessageWindow::OnPositionTimer() {
    if (!m_pSoundOutput->IsPlaying()) {
        m_positionTimer.stop();
        UpdatePlayControls();
        return;
    }
    ShowPosition();
}

void MessageWindow::OnPlayPause() {
    // Guards against a click that arrives while the controls are disabled, such as one sent by
    // code.
    if (!WhyNotPlayable().isEmpty()) return;
    if (m_pSoundOutput->IsPlaying()) {
        m_pSoundOutput->Pause();
        m_positionTimer.stop();
    } else {
        // Play at the end starts the message again.
        if (m_pSoundOutput->Position() >= m_sound.samples.size()) m_pSoundOutput->Seek(0);
        m_pSoundOutput->Play();
        // The timer runs only if Play actually started the output.
        if (m_pSoundOutput->IsPlaying()) m_positionTimer.start();
    }
    UpdatePlayControls();
}

// Pauses and rewinds to 0 without a playable check; a sample-less output only receives Seek(0).
void MessageWindow::OnStop() {
    m_pSoundOutput->Pause();
    m_pSoundOutput->Seek(0);
    m_positionTimer.stop();
    UpdatePlayControls();
}

void MessageWindow::SeekBy(int seconds) {
    // Computed in 64 bits and clamped to 0 through the sample count, so nothing wraps: at position
    // 3000, rate 8000 and "<<", the target is 3000 - 16000 = -13000, and the clamp turns it into
    // 0.
    const std::int64_t target = std::int64_t{m_pSoundOutput->Position()} + std::int64_t{seconds} * m_sound.sampleRate;
    m_pSoundOutput->Seek(static_cast<std::uint32_t>(std::clamp<std::int64_t>(target, 0, m_sound.samples.size())));
    ShowPosition();
}

void MessageWindow::OnForward() { SeekBy(kJumpSeconds); }

void MessageWindow::OnBack() { SeekBy(-kJumpSeconds); }

// Code-driven changes are blocked by QSignalBlocker, so only the user's moves of the slider seek
// the output.
void MessageWindow::OnSliderValueChanged(int value) { m_pSoundOutput->Seek(static_cast<std::uint32_t>(value)); }

// Returns an empty text when the user cancels or when no file is selected.
QString MessageWindow::DefaultSaveFileChooser(QWidget* parent, const QString& proposedName, const QString& filter) {
    QFileDialog dialog(parent, QString(), QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);  // asks before overwriting
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    dialog.selectFile(proposedName);
    // Laid out for the screen's pixels, the dialog can stand taller than a scaled screen.
    QTimer::singleShot(0, &dialog, [&dialog] { FitOnScreen(dialog); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

void MessageWindow::ShowStatus(const std::string& text) {
    m_pPromptLine->setText(QString::fromStdString(text));
    // The export runs without pumping messages: paint the line now.
    m_pPromptLine->repaint();
}

void MessageWindow::OnSaveMessage() {
    // Refused before the file dialog, so that the user is not asked for a file that
    // would not be written.
    if (m_sound.result != 0) {
        m_pInteraction->ShowMessage(ExportErrorText(m_sound.result));
        return;
    }
    // The proposed name comes from the entry index, not from the list number.
    const QString proposed = QString::fromStdString(ProposedMessageFileName(m_nEntryIndex));
    const QString path = m_chooseSaveFile(this, proposed, kSaveFilter);
    if (path.isEmpty()) return;
    // encodeName gives the path in the local file-name encoding; the progress texts overwrite the
    // prompt line while the file is written.
    const int result = SaveMessageSound(m_sound, QFile::encodeName(path).toStdString(),
                                        [this](const std::string& text) { ShowStatus(text); });
    // A failure names the chosen path and the exporter's error text.
    if (result != 0)
        m_pInteraction->ShowMessage("The message was not saved to " + path.toStdString() + ". " +
                                    ExportErrorText(result));
}

}  // namespace zunova
