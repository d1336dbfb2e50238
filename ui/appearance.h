#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

namespace zunova {

// The program's own colours: every dialog and message box, and every list view.
inline const QColor kDialogBackground{128, 128, 255};
inline const QColor kDialogText{255, 255, 0};
inline const QColor kListBackground{181, 234, 201};

// The application's name, also the title of its message boxes.
inline const QString kApplicationName = QStringLiteral("Zunova");

// The wanted family when it is installed, else the first installed one of the
// similar faces, else the wanted name (the font system then substitutes).
QString ResolveFontFamily(const QString& wanted, const QStringList& similar);

QFont DialogFont();        // "Comic Sans MS" 8 pt or the nearest installed face
QFont FixedFont();         // "Courier New" 9 pt or the nearest installed face
QFont SystemDialogFont();  // "MS Sans Serif" 8 pt or the nearest installed face

// Sets the name, the colours and the default font of the whole program.
// Needs the QApplication to exist.
void ApplyAppearance();

}  // namespace zunova
