/*
 * Builds the caption-less dialog that picks a conversion bitrate. Each offered rate gets a radio
 * button stacked in dialog units under a heading, and a shared helper adds OK and Cancel. Each
 * click stores its rate in m_nKbps, which Kbps() returns once the dialog closes.
 */
#include "ui/bitrate_dialog.h"

#include "songs/sound_convert.h"
#include "ui/appearance.h"
#include "ui/dialog_units.h"
#include "ui/quality_dialog.h"

#include <QLabel>
#include <QRadioButton>

#include <algorithm>

namespace zunova {

namespace {

constexpr int kRowHeight = 11;  // dialog units from one button to the next
constexpr int kFirstRow = 14;

}  // namespace

BitrateDialog::BitrateDialog(QWidget* parent, int suggested)
    : DraggableDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_nKbps(std::find(kOffered.begin(), kOffered.end(), suggested) != kOffered.end() ? suggested
                                                                                       : kDefaultConvertKbps) {
    setObjectName(QStringLiteral("bitrateDialog"));
    setFont(DialogFont());
    const DialogUnits du(font());
    // With seven rates the height is 14 + 11·7 + 2 = 93 units, so the last button (row 80, 9 high)
    // ends at 89, inside the dialog.
    setFixedSize(du.Size(155, kFirstRow + kRowHeight * static_cast<int>(kOffered.size()) + 2));

    AddOkCancelButtons(this, du);

    // The buttons share the dialog as parent and so exclude each other; the bitrate follows
    // whichever is checked.
    int row = 0;
    for (const int kbps : kOffered) {
        auto* button = new QRadioButton(QStringLiteral("%1 kbit/s").arg(kbps), this);
        button->setObjectName(QStringLiteral("kbps%1").arg(kbps));
        button->setGeometry(du.Rect(30, kFirstRow + kRowHeight * row++, 58, 9));
        button->setChecked(kbps == m_nKbps);
        // Only clicks update the rate, so opening without a click keeps the constructor's choice.
        connect(button, &QRadioButton::clicked, this, [this, kbps] { m_nKbps = kbps; });
    }

    auto* heading = new QLabel(QStringLiteral("Convert sound files to MP3 at"), this);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setTextFormat(Qt::PlainText);
    heading->setGeometry(du.Rect(1, 2, 114, 10));
    // Runs after every control exists, so the heading, the rate buttons and whatever
    // AddOkCancelButtons made are all fitted.
    FitAllCaptions(this);
}

}  // namespace zunova
