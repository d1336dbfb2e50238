#pragma once

#include "ui/draggable_dialog.h"

class QDialog;
class QLabel;
class QRadioButton;

namespace zunova {

class DialogUnits;

// The "OK" (default) and "Cancel" buttons at the right of a dialog laid out as the quality dialog.
void AddOkCancelButtons(QDialog* dialog, const DialogUnits& du);

// Asks for the recording quality before a memory is initialised. The result is
// the dialog's end code (Accepted for "OK") and Quality().
class QualityDialog : public DraggableDialog {
    Q_OBJECT
public:
    static constexpr int kHighQuality = 0;
    static constexpr int kLowQuality = 1;

    explicit QualityDialog(QWidget* parent);

    // Returns 0; -1 for an absent heading, which changes nothing.
    int SetHeading(const char* heading);
    // kHighQuality or kLowQuality, following the checked button.
    int Quality() const { return m_nQuality; }

private:
    QLabel* m_pHeading;
    QRadioButton* m_pHigh;
    QRadioButton* m_pLow;
    int m_nQuality = kHighQuality;
};

}  // namespace zunova
