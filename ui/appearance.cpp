/*
 * Chooses fonts from preference lists of families, shrinks a control's font until its captions fit
 * its room, and sets the application's name, font and palettes. The three font functions go
 * through ResolveFontFamily, which takes the first installed family. FitAllCaptions walks a
 * window's children and hands each textual one to FitCaptions, which measures each caption against
 * the width CaptionRoom finds. ApplyAppearance sets the application palette first and then copies
 * of it for item views and for several control classes.
 */
#include "ui/appearance.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace zunova {

// The wanted family wins when installed, then the first installed one of the list; when none is,
// the wanted name is still returned, and the style hint set by MakeFont guides Qt's substitution.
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

// For buttons the room is the style's contents rectangle; the default-button feature is set
// because the style may draw a default button's frame wider. For labels, the margin counts on both
// sides and only a positive indent is subtracted.
int CaptionRoom(const QWidget* control) {
    if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.features = button->isDefault() ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
        return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    }
    if (const auto* radio = qobject_cast<const QRadioButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(radio);
        option.text = radio->text();
        return radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio).width();
    }
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        return label->contentsRect().width() - 2 * label->margin() - (label->indent() > 0 ? label->indent() : 0);
    }
    // Any other widget offers its whole width.
    return control->width();
}

namespace {

// Every caption must fit; an empty list always fits.
bool CaptionsFit(const QFont& font, const QStringList& captions, int room) {
    const QFontMetrics metrics(font);
    return std::all_of(captions.begin(), captions.end(),
                       [&](const QString& caption) { return metrics.horizontalAdvance(caption) <= room; });
}

}  // namespace

// Tries the control's font unchanged, then semi-condensed, then condensed. If none fits, the
// condensed font shrinks by half a point at a time: from 8 points that is 7.5, 7, 6.5 and 6. The
// loop stops at 6 points whether or not the captions fit, and that font is set anyway.
void FitCaptions(QWidget* control, const QStringList& captions) {
    const int room = CaptionRoom(control);
    QFont font = control->font();
    // When the unchanged font fits, nothing is set, so the control keeps the font it inherits.
    if (CaptionsFit(font, captions, room)) return;
    for (const int stretch : {int(QFont::SemiCondensed), int(QFont::Condensed)}) {
        font.setStretch(stretch);
        if (CaptionsFit(font, captions, room)) {
            control->setFont(font);
            return;
        }
    }
    while (font.pointSizeF() > 6.0 && !CaptionsFit(font, captions, room)) font.setPointSizeF(font.pointSizeF() - 0.5);
    control->setFont(font);
}

void FitAllCaptions(QWidget* window) {
    for (QWidget* control : window->findChildren<QWidget*>()) {
        // Buttons of every kind count; labels count only when they neither wrap nor show a pixmap.
        const bool textual = qobject_cast<QAbstractButton*>(control) != nullptr ||
                             (qobject_cast<QLabel*>(control) != nullptr && !static_cast<QLabel*>(control)->wordWrap() &&
                              static_cast<QLabel*>(control)->pixmap().isNull());
        if (!textual) continue;
        const QString text = qobject_cast<QLabel*>(control) != nullptr ? static_cast<QLabel*>(control)->text()
                                                                       : static_cast<QAbstractButton*>(control)->text();
        // Empty captions are skipped, so a label with no text keeps its font.
        if (!text.isEmpty()) FitCaptions(control, {text});
    }
}

void ApplyAppearance() {
    QApplication::setApplicationName(kApplicationName);
    QApplication::setApplicationDisplayName(kApplicationName);
    QApplication::setFont(SystemDialogFont());

    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, kDialogBackground);
    palette.setColor(QPalette::WindowText, kDialogText);
    QApplication::setPalette(palette);

    // Item views get the list background for both Base and AlternateBase, so alternating rows are
    // drawn in one colour.
    QPalette lists = palette;
    lists.setColor(QPalette::Base, kListBackground);
    lists.setColor(QPalette::AlternateBase, kListBackground);
    QApplication::setPalette(lists, "QAbstractItemView");

    // The controls keep the dialogs' colours for their text and backgrounds where they have
    // any, but draw their arrows, grooves and frames so that they can be seen.
    QPalette controls = palette;
    controls.setColor(QPalette::WindowText, kControlArrow);
    controls.setColor(QPalette::ButtonText, kControlArrow);
    controls.setColor(QPalette::Text, kControlArrow);
    // Each of these class palettes replaces the application palette for widgets of that class and
    // its subclasses, with the arrow colour for all three text roles.
    for (const char* kind : {"QScrollBar", "QAbstractSpinBox", "QComboBox", "QSlider", "QHeaderView"})
        QApplication::setPalette(controls, kind);
}

}  // namespace zunova
