#pragma once

#include "ui/draggable_dialog.h"

#include <array>

namespace zunova {

// Asks for the bitrate that sound files are converted to MP3 at, the first time a drop holds
// one. Laid out as the quality dialog: a heading, one button per bitrate, OK and Cancel.
class BitrateDialog : public DraggableDialog {
    Q_OBJECT
public:
    // The bitrates offered in kbit/s: the MPEG-1 Layer III ones that music is usually kept at.
    static constexpr std::array<int, 7> kOffered{64, 96, 128, 160, 192, 256, 320};

    // Opens with suggested checked, or 128 kbit/s when suggested is not offered.
    BitrateDialog(QWidget* parent, int suggested);

    int Kbps() const { return m_nKbps; }

private:
    int m_nKbps;
};

}  // namespace zunova
