/*
 * Asks for high or low quality in a small fixed-size dialog with a heading, two radio buttons and
 * OK and Cancel. High is checked at the start, and m_nQuality follows the user's clicks.
 * SetHeading replaces the heading text and refits its caption.
 */
#include "ui/quality_dialog.h"

#include "ui/appearance.h"
#include "ui/dialog_units.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace zunova {

// OK and Cancel sit in the right column; OK is the default, so Enter accepts. The function works
// for any QDialog.
void AddOkCancelButtons(QDialog* dialog, const DialogUnits& du) {
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setGeometry(du.Rect(117, 2, 36, 12));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setGeometry(du.Rect(117, 23, 36, 12));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

QualityDialog::QualityDialog(QWidget* parent)
    : DraggableDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_pHeading(new QLabel(QStringLiteral("Head!"), this)),
      m_pHigh(new QRadioButton(QStringLiteral("High Quality"), this)),
      m_pLow(new QRadioButton(QStringLiteral("Low Quality"), this)) {
    setObjectName(QStringLiteral("qualityDialog"));
    setFont(DialogFont());
    const DialogUnits du(font());
    setFixedSize(du.Size(155, 38));

    AddOkCancelButtons(this, du);

    // Both buttons share the dialog as parent and so exclude each other; the
    // quality member follows whichever is checked.
    m_pHigh->setObjectName(QStringLiteral("highQuality"));
    m_pHigh->setGeometry(du.Rect(30, 14, 58, 9));
    m_pHigh->setChecked(true);
    // clicked fires only on the user's clicks, not on setChecked(true) above, so m_nQuality is not
    // set here for the starting choice.
    connect(m_pHigh, &QRadioButton::clicked, this, [this] { m_nQuality = kHighQuality; });
    m_pLow->setObjectName(QStringLiteral("lowQuality"));
    m_pLow->setGeometry(du.Rect(30, 26, 58, 9));
    connect(m_pLow, &QRadioButton::clicked, this, [this] { m_nQuality = kLowQuality; });

    m_pHeading->setObjectName(QStringLiteral("heading"));
    m_pHeading->setTextFormat(Qt::PlainText);
    m_pHeading->setGeometry(du.Rect(1, 2, 114, 10));
    FitAllCaptions(this);
}

// A null heading returns -1 and leaves the heading as it was; otherwise the text is read as UTF-8,
// the caption is refitted, and 0 is returned.
int QualityDialog::SetHeading(const char* heading) {
    if (heading == nullptr) {
        return -1;
    }
    m_pHeading->setText(QString::fromUtf8(heading));
    FitCaptions(m_pHeading, {m_pHeading->text()});
    return 0;
}

}  // namespace zunova
