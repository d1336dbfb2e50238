/*
 * Builds the frameless about box at fixed dialog-unit positions: the program icon, the version
 * line, the port name in a wrapping label, and a default OK button that accepts the dialog. The
 * DialogUnits are taken from the font set just before, so every size and position scales with the
 * system dialog font. The constructor shrinks captions once all children exist, and paintEvent
 * draws the frame over the base painting.
 */
#include "ui/about_dialog.h"

#include "ui/appearance.h"
#include "ui/dialog_units.h"
#include "ui/pictures.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace zunova {

AboutDialog::AboutDialog(const QString& portName, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("aboutBox"));
    setFont(SystemDialogFont());
    // The units are built from font() after setFont, so they measure the system dialog font and
    // not the parent's.
    const DialogUnits du(font());
    setFixedSize(du.Size(220, 62));

    auto* icon = new QLabel(this);
    // The pixmap is 20 dialog units square but at most 32 by 32 pixels, so a large font does not
    // scale the icon past that.
    icon->setPixmap(ProgramIcon().pixmap(du.Size(20, 20).boundedTo(QSize(32, 32))));
    icon->setGeometry(du.Rect(11, 17, 20, 20));

    auto* version = new QLabel(QStringLiteral("Zunova Version 2.2"), this);
    version->setObjectName(QStringLiteral("versionText"));
    version->setTextFormat(Qt::PlainText);
    version->setGeometry(du.Rect(40, 10, 81, 8));

    auto* port = new QLabel(QStringLiteral("Port: %1").arg(portName), this);
    port->setObjectName(QStringLiteral("portText"));
    port->setTextFormat(Qt::PlainText);
    // A word-wrapped label is skipped by FitAllCaptions, so a long port name breaks onto more
    // lines inside its 36 units of height instead of shrinking its font.
    port->setWordWrap(true);
    port->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    port->setGeometry(du.Rect(40, 22, 138, 36));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setGeometry(du.Rect(181, 7, 32, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Runs last so that findChildren sees every control made above.
    FitAllCaptions(this);
}

void AboutDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // Without a caption the modal frame is all that sets the box off its background.
    QPainter painter(this);
    painter.setPen(kFrameOuter);
    // The rectangle is shrunk by one pixel on the right and bottom because a one-pixel pen draws
    // one pixel past those edges; the inner frame sits one pixel further in.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(kFrameInner);
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
}

}  // namespace zunova
