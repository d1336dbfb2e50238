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
#include <QSlider>
#include <QTimer>

namespace zunova {

const QString MessageWindow::kSaveFilter = QStringLiteral("Wave (*.wav);;Orvane wave (*.ovw)");

MessageWindow::MessageWindow(const std::string& prompt, PlayerDevice& device, int listNumber, int entryIndex,
                             Interaction* interaction, QWidget* parent)
    : DraggableDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_device(device),
      m_szPrompt(QString::fromStdString(prompt)),
      m_nListNumber(listNumber),
      m_nEntryIndex(entryIndex),
      m_pDefaultInteraction(std::make_unique<MessageBoxInteraction>(this)),
      m_pInteraction(interaction != nullptr ? interaction : m_pDefaultInteraction.get()),
      m_chooseSaveFile(&MessageWindow::DefaultSaveFileChooser) {
    setObjectName(QStringLiteral("messageWindow"));
    setFont(DialogFont());
    CreateControls();
    m_pPromptLine->setText(m_szPrompt);
    // A message this program cannot decode exports nothing, so its size is shown as 0.
    m_nDataSize = MessageSoundBytes(m_device, m_nEntryIndex);
    m_abHeader = BuildWavHeader(m_nDataSize, kMessageSampleRate);
    m_pFormatLine->setText(QString::fromStdString(MessageFormatLine(kMessageSampleRate, m_nDataSize)));
    FitAllCaptions(this);
}

MessageWindow::~MessageWindow() = default;

int MessageWindow::Open(const std::string& prompt, PlayerDevice& device, int listNumber, int entryIndex,
                        Interaction* interaction, QWidget* parent) {
    MessageWindow window(prompt, device, listNumber, entryIndex, interaction, parent);
    return window.exec();
}

void MessageWindow::SetSaveFileChooser(SaveFileChooser chooser) {
    m_chooseSaveFile = chooser ? std::move(chooser) : SaveFileChooser(&MessageWindow::DefaultSaveFileChooser);
}

void MessageWindow::CreateControls() {
    const DialogUnits du(font());
    setFixedSize(du.Size(200, 72));

    m_pPromptLine = new QLabel(QStringLiteral("What do you want to play ya...?"), this);
    m_pPromptLine->setObjectName(QStringLiteral("promptLine"));
    m_pPromptLine->setTextFormat(Qt::PlainText);
    m_pPromptLine->setGeometry(du.Rect(4, 4, 192, 10));
    m_pFormatLine = new QLabel(QStringLiteral("Information"), this);
    m_pFormatLine->setObjectName(QStringLiteral("formatLine"));
    m_pFormatLine->setTextFormat(Qt::PlainText);
    m_pFormatLine->setGeometry(du.Rect(4, 16, 192, 10));

    // The play controls of the layout: nothing plays sound, so they never show.
    m_pPositionSlider = new QSlider(Qt::Horizontal, this);
    m_pPositionSlider->setObjectName(QStringLiteral("positionSlider"));
    m_pPositionSlider->setGeometry(du.Rect(4, 28, 192, 12));
    m_pPositionSlider->hide();
    const char* const playTexts[] = {"0", "P", ">>", "<<"};
    for (int i = 0; i < 4; ++i) {
        auto* button = new QPushButton(QString::fromLatin1(playTexts[i]), this);
        button->setObjectName(QStringLiteral("playButton%1").arg(i));
        button->setGeometry(du.Rect(4 + 24 * i, 42, 20, 12));
        button->hide();
    }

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
    if (const int refusal = CheckMessageExport(m_device, m_nEntryIndex); refusal != 0) {
        m_pInteraction->ShowMessage(ExportErrorText(refusal));
        return;
    }
    const QString proposed = QString::fromStdString(ProposedMessageFileName(m_nEntryIndex));
    const QString path = m_chooseSaveFile(this, proposed, kSaveFilter);
    if (path.isEmpty()) return;
    const int result = SaveMessage(m_device, m_nEntryIndex, QFile::encodeName(path).toStdString(),
                                   [this](const std::string& text) { ShowStatus(text); });
    if (result != 0)
        m_pInteraction->ShowMessage("The message was not saved to " + path.toStdString() + ". " +
                                    ExportErrorText(result));
}

}  // namespace zunova
