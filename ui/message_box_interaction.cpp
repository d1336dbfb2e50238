#include "ui/message_box_interaction.h"

#include "ui/appearance.h"

#include <QMessageBox>
#include <QString>

namespace zunova {

bool MessageBoxInteraction::AskYesNo(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, kApplicationName, QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, m_pParent);
    return box.exec() == QMessageBox::Yes;
}

void MessageBoxInteraction::ShowMessage(const std::string& text) {
    ShowMessage(kApplicationName.toStdString(), text);
}

void MessageBoxInteraction::ShowMessage(const std::string& caption, const std::string& text) {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, m_pParent);
    box.exec();
}

}  // namespace zunova
