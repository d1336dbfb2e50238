#pragma once

#include "player/interaction.h"

class QWidget;

namespace zunova {

// Questions and messages as modal message boxes with the application's name as
// title and an exclamation icon.
class MessageBoxInteraction : public Interaction {
public:
    explicit MessageBoxInteraction(QWidget* parent) : m_pParent(parent) {}

    bool AskYesNo(Question question, const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    void ShowMessage(const std::string& caption, const std::string& text) override;

private:
    QWidget* m_pParent;
};

}  // namespace zunova
