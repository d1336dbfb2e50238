#pragma once

// The user's side of the core's flows, for tests, benchmarks and fuzz targets: questions
// answered as told, progress and pumping ignored. Header-only and free of the test framework,
// so that programs outside the tests can use it too.

#include "messages/defrag.h"
#include "player/interaction.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zunova::testing {

// Answers questions as the test says (Yes when it says nothing) and keeps every text it was
// shown.
class ScriptedInteraction : public Interaction {
public:
    bool AskYesNo(Question question, const std::string& text) override {
        questions.push_back(text);
        asked.push_back(question);
        return answer ? answer(text) : true;
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void ShowMessage(const std::string&, const std::string& text) override { messages.push_back(text); }

    std::function<bool(const std::string&)> answer;
    std::vector<std::string> questions;
    std::vector<Question> asked;
    std::vector<std::string> messages;
};

// A progress bar nobody looks at and a pump that never asks to stop.
class QuietProgress : public Progress, public MessagePump {
public:
    void SetRange(std::int32_t, std::int32_t) override {}
    std::int32_t SetPos(std::int32_t) override { return 0; }
    int SetPrefix(const std::string&) override { return 0; }
    void PumpPendingMessages(bool) override {}
    bool CancelRequested() const override { return false; }
    void ClearCancelRequest() override {}
};

// A user who lets every command run: Yes to every question, progress unwatched.
class YesUser : public ScriptedInteraction, public QuietProgress {};

// The window's side of a compaction, with nothing shown.
class QuietDefragView : public DefragView {
public:
    void ShowDefragPanel() override {}
    void ShowListPanel() override {}
    void RefreshList() override {}
    Progress& TotalBar() override { return bar_; }
    Progress& MessageBar() override { return bar_; }

private:
    QuietProgress bar_;
};

}  // namespace zunova::testing
