#pragma once

#include "ui/draggable_dialog.h"

#include <QString>

#include <array>
#include <cstdint>

class QLabel;
class QTreeWidget;

namespace zunova {

// The small window under the main window with the name, play time and size of
// one song. It is shown by a double click on a song and hidden by "Hide me".
class InfoWindow : public DraggableDialog {
    Q_OBJECT
public:
    explicit InfoWindow(QWidget* owner);

    // Replaces the three rows; a null name or time changes nothing. Size 0 shows an empty row.
    void SetInfo(const QString& name, const QString& time, std::uint32_t size);
    // The flag the owner keeps set while a double click has shown this window;
    // "Hide me" clears it, Escape does not.
    void SetShownFlag(bool* flag) { m_pShownFlag = flag; }

    QTreeWidget* List() const { return m_pList; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void OnHideMe();

private:
    void SetUpRows();
    void PlaceLabels();

    QTreeWidget* m_pList;
    std::array<QLabel*, 3> m_apLabels{};
    bool* m_pShownFlag = nullptr;
};

}  // namespace zunova
