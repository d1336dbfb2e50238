/*
 * Builds the sound page of the debug window: a frequency group with one horizontal row per entry
 * of kFrequencies and an amplitude group with one vertical column per entry of kAmplitudes, placed
 * side by side. Each control gets a label, a slider and a spin box, all ranged from the same
 * SoundControl entry. No signal of these widgets is connected here, so moving a slider changes
 * nothing else.
 */
#include "diagnostics/debug_window.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

namespace zunova {

namespace {

// The player's sound enhancement as it would be set up. The panel only shows the controls:
// no value is read from the player, kept or sent to it.
struct SoundControl {
    // Text of the control's label, read as Latin-1.
    const char* label;
    // Inclusive bounds given to both the slider and the spin box.
    int minimum;
    int maximum;
};

// Frequencies in hertz, as the unit label beside each row shows.
constexpr SoundControl kFrequencies[] = {{"Base", 20, 500}, {"Treble", 1000, 16000}};
// All three amplitudes share the range 0 to 15.
constexpr SoundControl kAmplitudes[] = {{"Base", 0, 15}, {"Tone", 0, 15}, {"Treble", 0, 15}};

QSpinBox* MakeValueField(QWidget* parent, const SoundControl& control) {
    auto* field = new QSpinBox(parent);
    field->setRange(control.minimum, control.maximum);
    return field;
}

QGroupBox* FrequencyGroup(QWidget* parent) {
    auto* group = new QGroupBox(QStringLiteral("Enhancement center frequency"), parent);
    group->setObjectName(QStringLiteral("frequencyGroup"));
    auto* grid = new QGridLayout(group);
    int row = 0;
    // Each control fills one grid row: label, slider, value field, unit.
    for (const SoundControl& control : kFrequencies) {
        auto* slider = new QSlider(Qt::Horizontal, group);
        slider->setRange(control.minimum, control.maximum);
        grid->addWidget(new QLabel(QString::fromLatin1(control.label), group), row, 0);
        grid->addWidget(slider, row, 1);
        grid->addWidget(MakeValueField(group, control), row, 2);
        grid->addWidget(new QLabel(QStringLiteral("Hz"), group), row, 3);
        ++row;
    }
    return group;
}

QGroupBox* AmplitudeGroup(QWidget* parent) {
    auto* group = new QGroupBox(QStringLiteral("Enhancement amplitude"), parent);
    group->setObjectName(QStringLiteral("amplitudeGroup"));
    auto* grid = new QGridLayout(group);
    int column = 0;
    // Each control fills one grid column: label on row 0, vertical slider on row 1, value field on
    // row 2.
    for (const SoundControl& control : kAmplitudes) {
        auto* slider = new QSlider(Qt::Vertical, group);
        slider->setRange(control.minimum, control.maximum);
        grid->addWidget(new QLabel(QString::fromLatin1(control.label), group), 0, column, Qt::AlignHCenter);
        grid->addWidget(slider, 1, column, Qt::AlignHCenter);
        grid->addWidget(MakeValueField(group, control), 2, column);
        ++column;
    }
    return group;
}

}  // namespace

QWidget* DebugWindow::CreateSoundPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("soundPanel"));
    auto* layout = new QHBoxLayout(panel);
    // Stretch factors 2 and 1 give the frequency group two thirds of any spare width.
    layout->addWidget(FrequencyGroup(panel), 2);
    layout->addWidget(AmplitudeGroup(panel), 1);
    return panel;
}

}  // namespace zunova
