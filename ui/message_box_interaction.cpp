#include "ui/message_box_interaction.h"

#include "ui/appearance.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QString>

namespace zunova {

namespace {

// A message box that opens over the middle of the window it belongs to. Left to the window
// system, a box asked while its window is still being mapped (the start-up questions) can
// land in a corner of the screen.
class CentredMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);  // sizes the box to its text
        const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
        QRect over;
        if (owner != nullptr && owner->isVisible()) {
            over = owner->frameGeometry();
        } else if (const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen()) {
            over = screen->availableGeometry();
        }
        if (over.isValid()) {
            QRect box = frameGeometry();
            box.moveCenter(over.center());
            move(box.topLeft());
        }
    }
};

}  // namespace

bool MessageBoxInteraction::AskYesNo(Question, const std::string& text) {
    CentredMessageBox box(QMessageBox::Warning, kApplicationName, QString::fromStdString(text),
                          QMessageBox::Yes | QMessageBox::No, m_pParent);
    return box.exec() == QMessageBox::Yes;
}

void MessageBoxInteraction::ShowMessage(const std::string& text) {
    ShowMessage(kApplicationName.toStdString(), text);
}

void MessageBoxInteraction::ShowMessage(const std::string& caption, const std::string& text) {
    CentredMessageBox box(QMessageBox::Warning, QString::fromStdString(caption), QString::fromStdString(text),
                          QMessageBox::Ok, m_pParent);
    box.exec();
}

}  // namespace zunova
