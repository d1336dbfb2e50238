#include "ui/pictures.h"

#include <QFile>
#include <QString>

// Resources linked from a static library register only when asked to; the check
// keeps repeated calls from registering them twice.
static void RegisterPictures() {
    if (!QFile::exists(QStringLiteral(":/pictures/program32.png"))) {
        Q_INIT_RESOURCE(resources);
    }
}

namespace zunova {

namespace {

QIcon IconFromPair(const QString& stem) {
    RegisterPictures();
    QIcon icon;
    icon.addFile(QStringLiteral(":/pictures/") + stem + QStringLiteral("32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/pictures/") + stem + QStringLiteral("16.png"), QSize(16, 16));
    return icon;
}

QPixmap Bitmap(const QString& name) {
    RegisterPictures();
    return QPixmap(QStringLiteral(":/pictures/%1.png").arg(name));
}

}  // namespace

QIcon ProgramIcon() { return IconFromPair(QStringLiteral("program")); }
QIcon RowIcon() { return IconFromPair(QStringLiteral("row")); }
QIcon DropMarkIcon() { return IconFromPair(QStringLiteral("dropmark")); }

QPixmap PlayerBitmap() { return Bitmap(QStringLiteral("player")); }
QPixmap SideBitmap() { return Bitmap(QStringLiteral("side")); }

}  // namespace zunova
