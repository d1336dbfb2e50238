#pragma once

#include <QDialog>
#include <QString>

namespace zunova {

// The about box: program icon, version and the port the program talks through,
// so that an emulated player is never taken for the real one. It has no caption
// and, unlike the other windows, cannot be dragged by its body.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(const QString& portName, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zunova
