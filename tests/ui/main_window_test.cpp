/*
 * Drives the real main window, through a subclass that opens its protected state, to check its
 * layout, its closing rules, its two panels, its timers, dragging, and the cancel path through the
 * message pump. Each test gets a fresh fixture: a test player, a strict mock for every question
 * and message the window puts to the user, and the window built on that player's port. Any
 * question a test expects must be set up with EXPECT_CALL before the action, and any ShowMessage
 * call fails the test. Detection only counts, so no test reaches the player through OnDetect.
 */
#include "test_player.h"
#include "ui/dialog_units.h"
#include "ui/info_window.h"
#include "ui/main_window.h"
#include "ui/song_list.h"
#include "ui/text_progress_bar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

#include <functional>
#include <string>

namespace zunova {
namespace {

using ::testing::_;
using ::testing::Return;

// Takes the window's questions and messages; wrapped in StrictMock by the fixture, so any call a
// test did not expect fails it.
class MockInteraction : public Interaction {
public:
    // AskYesNo gets its expectations per test; the two ShowMessage overloads are mocked separately
    // so the fixture can forbid each one.
    MOCK_METHOD(bool, AskYesNo, (Question question, const std::string& text), (override));
    MOCK_METHOD(void, ShowMessage, (const std::string& text), (override));
    MOCK_METHOD(void, ShowMessage, (const std::string& caption, const std::string& text), (override));
};

// The real window, with its protected state open to the tests and its detection counted.
class ProbedMainWindow : public MainWindow {
public:
    using MainWindow::MainWindow;
    using MainWindow::m_bBusy;
    using MainWindow::m_bCancelRequested;
    using MainWindow::m_cListMode;
    using MainWindow::m_cMemorySelect;
    using MainWindow::m_cPostDetectState;
    using MainWindow::m_nTimerTicks;
    using MainWindow::m_placementTimer;
    using MainWindow::SetFilenameColumnWidth;

    // Replaces detection with a counter, so the timers and the list and memory switches can be
    // checked for how many detections they start.
    void OnDetect() override { ++detections; }
    int detections = 0;

    // Looks a child up by object name and type; the tests dereference the result unchecked, so
    // every name they use must exist on the window.
    QPushButton* Button(const char* name) const { return findChild<QPushButton*>(QString::fromLatin1(name)); }
    // Any widget type, for the checks of visibility and enabling that need no button API.
    QWidget* Control(const char* name) const { return findChild<QWidget*>(QString::fromLatin1(name)); }
};

// The shell's rules, with a player that answers on no port and a counted detection.
class MainWindowTest : public ::testing::Test {
protected:
    // The members are built in declaration order, player, interaction, window, so the player
    // exists before its port is handed to the window.
    MainWindowTest() : player(std::nullopt, std::nullopt, false), window(player.Port()) {
        // Set before any test shows the window, so every question and message goes to the mock
        // from the start.
        window.SetInteraction(&interaction);
        // No test expects the window to report anything, so a message box of either kind fails the
        // test.
        EXPECT_CALL(interaction, ShowMessage(_)).Times(0);
        EXPECT_CALL(interaction, ShowMessage(_, _)).Times(0);
    }

    void Show() {
        window.show();
        // Position, visibility and activation checks need the window mapped on screen; a failed
        // ASSERT here returns only from Show, not from the calling test.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Runs action and, as soon as a modal box is open, hands it to inspect.
    static void WithModalBox(const std::function<void()>& action, const std::function<void(QWidget*)>& inspect) {
        // A local caught by reference; it stays valid because action does not return until the box
        // it opened is closed.
        bool inspected = false;
        // The zero-delay timer fires only once an event loop runs, here the modal box's own loop
        // started by action, so inspect sees the box that action opened.
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (box != nullptr) {
                inspect(box);
                inspected = true;
                // Closing ends the modal loop so action can return; it runs even if inspect
                // already dismissed the box.
                box->close();
            }
        });
        action();
        // If no modal box was open when the timer fired, nothing was inspected and this check
        // fails.
        EXPECT_TRUE(inspected) << "no modal box opened";
    }

    // Declared before window, so it is built first and destroyed last.
    testing::TestPlayer player;
    ::testing::StrictMock<MockInteraction> interaction;
    // Declared last, so it is destroyed first, before the mock it reports to.
    ProbedMainWindow window;
};

TEST_F(MainWindowTest, OpensWithTheControlsOfItsLayout) {
    Show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zunova"));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.acceptDrops());
    // The size is 271 by 82 in dialog units of the window's own font, so the check holds for
    // whatever font the platform picks.
    EXPECT_EQ(window.size(), DialogUnits(window.font()).Size(271, 82));

    for (const char* shown : {"list", "detectButton", "initializeButton", "listSwitchButton", "memoryButton",
                              "statusLine", "aboutButton", "minimizeButton", "closeButton"}) {
        // isVisible is true only if the control and all its ancestors are shown, so this also
        // checks that the window itself is up.
        EXPECT_TRUE(window.Control(shown)->isVisible()) << shown;
    }
    for (const char* hidden : {"cancelButton", "transferProgress", "debugButton", "movingMessageLabel",
                               "messageProgress", "defragLabel", "overallProgress"}) {
        EXPECT_FALSE(window.Control(hidden)->isVisible()) << hidden;
    }
    EXPECT_EQ(window.Button("memoryButton")->text(), QStringLiteral("Card memory"));
    EXPECT_EQ(window.Button("listSwitchButton")->text(), QStringLiteral("Check Msg"));
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("statusLine"))->text(), QStringLiteral("Detecting..."));
    EXPECT_TRUE(window.Button("detectButton")->isDefault());
    // The window's own tooltip names the player's port.
    EXPECT_THAT(window.toolTip().toStdString(), ::testing::HasSubstr(player.Port().Name()));
    EXPECT_FALSE(window.Info()->isVisible());
}

// Needs no Show: the header texts, column widths and header settings are in place once the window
// is built.
TEST_F(MainWindowTest, ListIsAReportWithThreeFixedColumns) {
    QTreeWidget* list = window.List();
    const QTreeWidgetItem* header = list->headerItem();
    EXPECT_EQ(header->text(0), QStringLiteral("Filename"));
    EXPECT_EQ(header->text(1), QStringLiteral("Size"));
    EXPECT_EQ(header->text(2), QStringLiteral("Time"));
    // Widths in pixels; the three columns add up to 166 + 100 + 70 = 336.
    EXPECT_EQ(list->columnWidth(0), 166);
    EXPECT_EQ(list->columnWidth(1), 100);
    EXPECT_EQ(list->columnWidth(2), 70);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(list->isSortingEnabled());
    EXPECT_FALSE(list->header()->sectionsClickable());
    EXPECT_TRUE(list->header()->sectionsMovable());
    EXPECT_EQ(list->palette().color(QPalette::Base), QColor(181, 234, 201));
}

// FilenameColumnWidth gives the width for a row count and SetFilenameColumnWidth applies it to the
// list. Up to five rows the column keeps 166; from six rows on it loses 18 to 148. The cases sit
// on both sides of the step, 5 and 6, plus the empty list and a large count.
TEST_F(MainWindowTest, FilenameColumnNarrowsAboveFiveRows) {
    struct Case {
        int rows;
        int width;
    };
    for (const Case c : {Case{0, 166}, Case{1, 166}, Case{5, 166}, Case{6, 148}, Case{128, 148}}) {
        EXPECT_EQ(FilenameColumnWidth(c.rows), c.width) << c.rows << " rows";
        window.SetFilenameColumnWidth(c.rows);
        EXPECT_EQ(window.List()->columnWidth(0), c.width) << c.rows << " rows";
    }
}

// Idle means m_bBusy is false: the close button then closes at once with a Rejected result, and
// the strict mock would fail the test had Quit? been asked.
TEST_F(MainWindowTest, CloseButtonWhileIdleClosesWithoutAsking) {
    Show();
    QTest::mouseClick(window.Button("closeButton"), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Rejected);
}

// Escape while idle closes the window just as the close button does, with no question.
TEST_F(MainWindowTest, EscapeWhileIdleClosesWithoutAsking) {
    Show();
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

// Unlike the close button and Escape, a close() request goes through the Quit? question; close
// returns false when the answer is no.
TEST_F(MainWindowTest, CloseRequestAsksQuitAndNoKeepsTheWindow) {
    Show();
    EXPECT_CALL(interaction, AskYesNo(Question::kQuit, "Quit?")).WillOnce(Return(false));
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindowTest, CloseRequestAsksQuitAndYesCloses) {
    Show();
    EXPECT_CALL(interaction, AskYesNo(Question::kQuit, "Quit?")).WillOnce(Return(true));
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
}

// The busy state is set by hand: commands hidden, cancel button shown, m_bBusy true. Each way is
// tried from a cleared cancel flag and must only set that flag, leaving the window open; the
// strict mock also proves that none of them asks Quit?.
TEST_F(MainWindowTest, WhileBusyEveryWayOfClosingOnlyRequestsCancel) {
    Show();
    const std::function<void()> ways[] = {
        [&] { QTest::keyClick(&window, Qt::Key_Escape); },
        [&] { window.close(); },
        [&] { window.OnCancel(); },
        [&] { QTest::mouseClick(window.Button("cancelButton"), Qt::LeftButton); },
    };
    window.HideCommands();
    window.Button("cancelButton")->show();
    window.m_bBusy = true;
    for (const auto& way : ways) {
        window.m_bCancelRequested = false;
        way();
        EXPECT_TRUE(window.m_bCancelRequested);
        EXPECT_TRUE(window.isVisible());
    }
    // HideCommands disabled the close button, so it cannot be clicked while busy.
    EXPECT_FALSE(window.Button("closeButton")->isEnabled());
}

TEST_F(MainWindowTest, HideAndShowCommandsToggleTheRightButtons) {
    Show();
    // Two groups: the commands are hidden, while the other buttons stay in place and are only
    // disabled.
    const char* const hiddenOnes[] = {"initializeButton", "detectButton", "listSwitchButton", "memoryButton"};
    const char* const disabledOnes[] = {"debugButton", "minimizeButton", "aboutButton", "closeButton"};
    window.HideCommands();
    for (const char* name : hiddenOnes) {
        EXPECT_FALSE(window.Control(name)->isVisible()) << name;
    }
    for (const char* name : disabledOnes) {
        EXPECT_FALSE(window.Control(name)->isEnabled()) << name;
    }
    window.ShowCommands();
    for (const char* name : hiddenOnes) {
        EXPECT_TRUE(window.Control(name)->isVisible()) << name;
    }
    for (const char* name : disabledOnes) {
        EXPECT_TRUE(window.Control(name)->isEnabled()) << name;
    }
    EXPECT_FALSE(window.Control("debugButton")->isVisible()) << "D stays hidden; it is only enabled";
}

// The defrag panel and the list share the window's body: showing one hides the other.
TEST_F(MainWindowTest, DefragPanelAndListTakeTurns) {
    Show();
    const char* const panel[] = {"movingMessageLabel", "messageProgress", "defragLabel", "overallProgress"};
    window.ShowDefragPanel();
    EXPECT_FALSE(window.List()->isVisible());
    for (const char* name : panel) {
        EXPECT_TRUE(window.Control(name)->isVisible()) << name;
    }
    window.ShowListPanel();
    EXPECT_TRUE(window.List()->isVisible());
    for (const char* name : panel) {
        EXPECT_FALSE(window.Control(name)->isVisible()) << name;
    }
}

// Before Show no timer has run. Once shown, the placement timer ticks twice and detection starts
// once; after that the timer has to be stopped, which the pause and the counts below check.
TEST_F(MainWindowTest, TimersPlaceTheInfoWindowTwiceAndDetectOnce) {
    EXPECT_EQ(window.detections, 0) << "nothing runs before the window opens";
    Show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.detections >= 1 && window.m_nTimerTicks >= 2; }, 5000));
    QTest::qWait(100);  // long enough for ten more ticks, were the timers still running
    EXPECT_EQ(window.detections, 1);
    EXPECT_EQ(window.m_nTimerTicks, 2);
    EXPECT_FALSE(window.m_placementTimer.isActive());
    const QRect frame = window.frameGeometry();
    // The info window sits 2 pixels right of the frame's left edge and 2 pixels below its bottom:
    // a frame at (100, 50) that is 90 high puts it at (102, 142).
    EXPECT_EQ(window.Info()->pos(), QPoint(frame.left() + 2, frame.top() + frame.height() + 2));
}

// Pressing on the status line and moving by (30, 20) drags the frameless window by the same
// amount, and the info window follows to its place below the frame.
TEST_F(MainWindowTest, DraggingTheBodyMovesTheWindowAndTheInfoWindow) {
    Show();
    const QPoint start = window.pos();
    QWidget* status = window.Control("statusLine");
    QTest::mousePress(status, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(status, QPoint(35, 25));
    QTest::mouseRelease(status, Qt::LeftButton, {}, QPoint(35, 25));
    EXPECT_EQ(window.pos(), start + QPoint(30, 20));
    const QRect frame = window.frameGeometry();
    EXPECT_EQ(window.Info()->pos(), QPoint(frame.left() + 2, frame.top() + frame.height() + 2));
}

// A press and move in the list's viewport must not start a window drag.
TEST_F(MainWindowTest, DraggingInTheListDoesNotMoveTheWindow) {
    Show();
    const QPoint start = window.pos();
    QWidget* viewport = window.List()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(viewport, QPoint(50, 40));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(50, 40));
    EXPECT_EQ(window.pos(), start);
}

// With nothing pending a move leaves None; only Pending turns into Done on a move, which the
// second move shows.
TEST_F(MainWindowTest, FirstMoveAfterTheFirstLoadEndsThePendingCompaction) {
    Show();
    window.move(window.pos() + QPoint(5, 0));
    EXPECT_EQ(window.m_cPostDetectState, PostDetectState::None) << "no load yet: nothing pending";
    window.m_cPostDetectState = PostDetectState::Pending;
    window.move(window.pos() + QPoint(5, 0));
    EXPECT_EQ(window.m_cPostDetectState, PostDetectState::Done);
}

// Each case starts from Pending and must end at Done. other is a plain widget made afresh in each
// pass and destroyed at its end; ASSERT inside a lambda returns only from that lambda.
TEST_F(MainWindowTest, AChangeOfStackingAfterTheFirstLoadEndsThePendingCompaction) {
    struct Case {
        const char* name;
        std::function<void(ProbedMainWindow&, QWidget& other)> change;
    };
    const Case cases[] = {
        {"minimised and restored",
         [](ProbedMainWindow& w, QWidget&) {
             w.showMinimized();
             w.showNormal();
         }},
        {"another window went above it, then it came back",
         [](ProbedMainWindow& w, QWidget& other) {
             other.show();
             other.raise();
             other.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
             w.raise();
             w.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
         }},
    };
    Show();
    // The window is made active first, so that losing and regaining the top of the stack in the
    // second case is a real change.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const Case& c : cases) {
        QWidget other;
        other.resize(100, 100);
        window.m_cPostDetectState = PostDetectState::Pending;
        c.change(window, other);
        EXPECT_EQ(window.m_cPostDetectState, PostDetectState::Done) << c.name;
    }
}

// A ToolTip help event sent straight to the status line must show "Port: " and the port's name;
// the tooltip is hidden afterwards so it does not outlast the test.
TEST_F(MainWindowTest, TheWindowBodyShowsThePortAsItsTooltip) {
    Show();
    QWidget* status = window.Control("statusLine");
    QHelpEvent help(QEvent::ToolTip, QPoint(3, 3), status->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(status, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Port: %1").arg(QString::fromStdString(player.Port().Name())));
    QToolTip::hideText();
}

TEST_F(MainWindowTest, PumpTurnsEscapeIntoACancelRequest) {
    Show();
    window.m_bBusy = true;
    // Posted rather than sent, so the key waits in the queue until PumpPendingMessages delivers
    // it.
    QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    window.PumpPendingMessages(true);
    EXPECT_TRUE(window.CancelRequested());
    EXPECT_TRUE(window.isVisible());
    // While busy, Escape in the pump only sets the cancel request, and ClearCancelRequest resets
    // it.
    window.ClearCancelRequest();
    EXPECT_FALSE(window.CancelRequested());
}

// The same left release over the cancel button's centre, in its own coordinates with the matching
// global point, is posted twice: while idle it must leave no request, while busy it must set one.
TEST_F(MainWindowTest, PumpTurnsAReleaseOverCancelIntoACancelRequestOnlyWhileBusy) {
    Show();
    QPushButton* cancel = window.Button("cancelButton");
    cancel->show();
    const QPoint inside(cancel->width() / 2, cancel->height() / 2);
    const auto postRelease = [&] {
        QCoreApplication::postEvent(cancel, new QMouseEvent(QEvent::MouseButtonRelease, inside,
                                                             cancel->mapToGlobal(inside), Qt::LeftButton,
                                                             Qt::NoButton, Qt::NoModifier));
    };
    postRelease();
    window.PumpPendingMessages(true);
    EXPECT_FALSE(window.CancelRequested());

    window.m_bBusy = true;
    postRelease();
    window.PumpPendingMessages(true);
    EXPECT_TRUE(window.CancelRequested());
}

// Needs no Show. Each switch flips the mode and the button text, which names the other list, and
// starts one detection, so two switches count two.
TEST_F(MainWindowTest, SwitchingTheListFlipsModeAndTextAndDetects) {
    window.OnSwitchList();
    EXPECT_EQ(window.m_cListMode, ListMode::Messages);
    EXPECT_EQ(window.Button("listSwitchButton")->text(), QStringLiteral("Check Song"));
    window.OnSwitchList();
    EXPECT_EQ(window.m_cListMode, ListMode::Songs);
    EXPECT_EQ(window.Button("listSwitchButton")->text(), QStringLiteral("Check Msg"));
    EXPECT_EQ(window.detections, 2);
}

// The memory select starts at 0 and alternates between 0 and 1; each switch detects once, and the
// button text stays the same either way.
TEST_F(MainWindowTest, SwitchingTheMemoryAlternatesAndKeepsTheButtonText) {
    window.OnSwitchMemory();
    EXPECT_EQ(window.m_cMemorySelect, 1);
    window.OnSwitchMemory();
    EXPECT_EQ(window.m_cMemorySelect, 0);
    EXPECT_EQ(window.detections, 2);
    EXPECT_EQ(window.Button("memoryButton")->text(), QStringLiteral("Card memory"));
}

// Both the about button and the window's single action open the same modal about box; WithModalBox
// inspects it while its loop runs, and after both the main window is still shown.
TEST_F(MainWindowTest, AboutBoxOpensFromTheButtonAndTheMenuItem) {
    Show();
    const std::function<void()> openers[] = {
        [&] { QTest::mouseClick(window.Button("aboutButton"), Qt::LeftButton); },
        [&] {
            const QList<QAction*> actions = window.actions();
            // The window carries exactly one action, the about entry.
            ASSERT_EQ(actions.size(), 1);
            EXPECT_EQ(actions.front()->text(), QStringLiteral("&About Zunova..."));
            actions.front()->trigger();
        },
    };
    for (const auto& open : openers) {
        WithModalBox(open, [this](QWidget* box) {
            EXPECT_EQ(box->objectName(), QStringLiteral("aboutBox"));
            EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("versionText"))->text(),
                      QStringLiteral("Zunova Version 2.2"));
            EXPECT_THAT(box->findChild<QLabel*>(QStringLiteral("portText"))->text().toStdString(),
                        ::testing::HasSubstr(player.Port().Name()));
            // Clicking OK dismisses the box from inside inspect; WithModalBox's close afterwards
            // finds it already hidden.
            QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
            EXPECT_FALSE(box->isVisible());
        });
    }
    EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace zunova
