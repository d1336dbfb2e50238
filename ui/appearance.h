#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class QWidget;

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

// A dark and a light line round every caption-less window, so that one lying over another
// of the same colour still shows its edge.
inline const QColor kFrameOuter{0, 0, 80};
inline const QColor kFrameInner{200, 200, 255};
// Arrows, frames and the faces of scroll bars, spin boxes, combo boxes and sliders: the
// text colour of the dialogs is unreadable on their light faces.
inline const QColor kControlArrow{0, 0, 0};

// Shrinks the font of control (first condensed, then in half points, down to 6 points)
// until every caption it will show fits the room its style gives the text; a control
// whose captions fit keeps its font.
void FitCaptions(QWidget* control, const QStringList& captions);
// FitCaptions with the current text, for every push button, radio button and label of window.
void FitAllCaptions(QWidget* window);
// The room a control's style leaves for its text, in pixels.
int CaptionRoom(const QWidget* control);

// Sets the name, the colours and the default font of the whole program.
// Needs the QApplication to exist.
void ApplyAppearance();

}  // namespace zunova
