#include "ui/appearance.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>

namespace zunova {

QString ResolveFontFamily(const QString& wanted, const QStringList& similar) {
    if (QFontDatabase::hasFamily(wanted)) {
        return wanted;
    }
    for (const QString& family : similar) {
        if (QFontDatabase::hasFamily(family)) {
            return family;
        }
    }
    return wanted;
}

namespace {

QFont MakeFont(const QString& wanted, const QStringList& similar, int points, QFont::StyleHint hint) {
    QFont font(ResolveFontFamily(wanted, similar), points);
    font.setStyleHint(hint);
    return font;
}

}  // namespace

QFont DialogFont() {
    return MakeFont(QStringLiteral("Comic Sans MS"),
                    {QStringLiteral("Comic Neue"), QStringLiteral("Comic Relief"), QStringLiteral("Chilanka"),
                     QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")},
                    8, QFont::SansSerif);
}

QFont FixedFont() {
    return MakeFont(QStringLiteral("Courier New"),
                    {QStringLiteral("Liberation Mono"), QStringLiteral("Nimbus Mono PS"),
                     QStringLiteral("FreeMono"), QStringLiteral("DejaVu Sans Mono")},
                    9, QFont::TypeWriter);
}

QFont SystemDialogFont() {
    return MakeFont(QStringLiteral("MS Sans Serif"),
                    {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")}, 8,
                    QFont::SansSerif);
}

void ApplyAppearance() {
    QApplication::setApplicationName(kApplicationName);
    QApplication::setApplicationDisplayName(kApplicationName);
    QApplication::setFont(SystemDialogFont());

    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, kDialogBackground);
    palette.setColor(QPalette::WindowText, kDialogText);
    QApplication::setPalette(palette);

    QPalette lists = palette;
    lists.setColor(QPalette::Base, kListBackground);
    lists.setColor(QPalette::AlternateBase, kListBackground);
    QApplication::setPalette(lists, "QAbstractItemView");
}

}  // namespace zunova
