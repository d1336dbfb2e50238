#pragma once

#include "messages/defrag.h"
#include "ui/main_window.h"
#include "ui/text_progress_bar.h"

namespace zunova {

// The compaction's view of the window: its defragmentation panel and list.
class WindowDefragView : public DefragView {
public:
    explicit WindowDefragView(MainWindow& window) : w_(window) {}
    void ShowDefragPanel() override { w_.ShowDefragPanel(); }
    void ShowListPanel() override { w_.ShowListPanel(); }
    void RefreshList() override {
        w_.RefillList();
        w_.UpdateCapacityLine();
    }
    Progress& TotalBar() override { return *w_.OverallProgress(); }
    Progress& MessageBar() override { return *w_.MessageProgress(); }

private:
    MainWindow& w_;
};

}  // namespace zunova
