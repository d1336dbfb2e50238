/*
 * These tests drive three small windows through real mouse and key events. QualityDialog must
 * switch quality with its radio buttons, accept or refuse a heading, close on OK, Cancel or
 * Escape, and move when its body is dragged. AboutDialog must stay put when dragged. InfoWindow
 * must fill its three rows, ignore updates with missing text, clear a caller's flag only on Hide
 * Me, and keep its list sized to the window.
 */
#include "ui/about_dialog.h"
#include "ui/info_window.h"
#include "ui/quality_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

namespace zunova {
namespace {

// Presses the left button at from on widget, moves by offset and releases.
void Drag(QWidget* widget, QPoint from, QPoint offset) {
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    QTest::mouseMove(widget, from + offset);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, from + offset);
}

// Reads column 0 of each top-level row in order; the tests treat these rows as name, length and
// size.
QStringList Rows(const InfoWindow& info) {
    QStringList rows;
    for (int i = 0; i < info.List()->topLevelItemCount(); ++i) {
        rows << info.List()->topLevelItem(i)->text(0);
    }
    return rows;
}

TEST(QualityDialogTest, OpensOnHighAndFollowsTheCheckedButton) {
    QualityDialog dialog(nullptr);
    dialog.show();
    auto* high = dialog.findChild<QRadioButton*>(QStringLiteral("highQuality"));
    auto* low = dialog.findChild<QRadioButton*>(QStringLiteral("lowQuality"));
    EXPECT_TRUE(high->isChecked());
    // The dialog starts on high quality with no click made.
    EXPECT_EQ(dialog.Quality(), QualityDialog::kHighQuality);

    QTest::mouseClick(low, Qt::LeftButton);
    EXPECT_TRUE(low->isChecked());
    EXPECT_FALSE(high->isChecked());
    EXPECT_EQ(dialog.Quality(), QualityDialog::kLowQuality);

    QTest::mouseClick(high, Qt::LeftButton);
    EXPECT_FALSE(low->isChecked());
    EXPECT_EQ(dialog.Quality(), QualityDialog::kHighQuality);
}

TEST(QualityDialogTest, HeadingIsShownAndAnAbsentOneRefused) {
    QualityDialog dialog(nullptr);
    auto* heading = dialog.findChild<QLabel*>(QStringLiteral("heading"));
    // A heading is accepted with 0, and nullptr is refused with -1; the label still shows the
    // earlier heading afterwards.
    EXPECT_EQ(dialog.SetHeading("Initialize Card memory with:"), 0);
    EXPECT_EQ(dialog.SetHeading(nullptr), -1);
    EXPECT_EQ(heading->text(), QStringLiteral("Initialize Card memory with:"));
}

TEST(QualityDialogTest, OkAcceptsAndCancelOrEscapeReject) {
    struct Case {
        const char* name;
        std::function<void(QualityDialog&)> end;
        int result;
    };
    // Each case closes a fresh dialog in a different way and names the result that way must leave.
    const Case cases[] = {
        {"OK", [](QualityDialog& d) { QTest::mouseClick(d.findChild<QPushButton*>("okButton"), Qt::LeftButton); },
         QDialog::Accepted},
        {"Cancel",
         [](QualityDialog& d) { QTest::mouseClick(d.findChild<QPushButton*>("cancelButton"), Qt::LeftButton); },
         QDialog::Rejected},
        {"Escape", [](QualityDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        QualityDialog dialog(nullptr);
        dialog.show();
        // QDialog::Rejected is 0, the same as a new dialog's result, so -1 makes sure a Rejected
        // result comes from the closing action itself.
        dialog.setResult(-1);
        c.end(dialog);
        EXPECT_EQ(dialog.result(), c.result) << c.name;
        EXPECT_FALSE(dialog.isVisible()) << c.name;
    }
}

TEST(QualityDialogTest, MovesWhenItsBodyIsDragged) {
    QualityDialog dialog(nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QPoint start = dialog.pos();
    // The press lands on the heading label, a child widget, yet the dialog itself must move by
    // exactly the drag offset.
    Drag(dialog.findChild<QLabel*>(QStringLiteral("heading")), QPoint(3, 3), QPoint(-12, 17));
    EXPECT_EQ(dialog.pos(), start + QPoint(-12, 17));
}

TEST(AboutDialogTest, DoesNotMoveWhenItsBodyIsDragged) {
    AboutDialog about(QStringLiteral("/dev/parport0"), nullptr);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    const QPoint start = about.pos();
    // The drag is tried both on the dialog itself and on one of its labels; neither may move the
    // dialog.
    Drag(&about, QPoint(5, 5), QPoint(40, 10));
    Drag(about.findChild<QLabel*>(QStringLiteral("versionText")), QPoint(2, 2), QPoint(40, 10));
    EXPECT_EQ(about.pos(), start);
}

TEST(InfoWindowTest, SetInfoFillsThreeRowsAndSizeZeroLeavesTheLastEmpty) {
    InfoWindow info(nullptr);
    // A size of 1 shows as "1". The name's percent sign must come out as plain text.
    info.SetInfo(QStringLiteral("100% sure.mp3"), QStringLiteral("00:03:07"), 1);
    EXPECT_EQ(Rows(info), (QStringList{"100% sure.mp3", "00:03:07", "1"}));
    info.SetInfo(QStringLiteral("Click the song name to update me."), QStringLiteral("-"), 0);
    // A size of 0 leaves the third row empty instead of showing "0".
    EXPECT_EQ(Rows(info), (QStringList{"Click the song name to update me.", "-", ""}));
}

TEST(InfoWindowTest, MissingTextChangesNothing) {
    InfoWindow info(nullptr);
    info.SetInfo(QStringLiteral("a.mp3"), QStringLiteral("00:00:01"), 4096);
    // A null QString for the name, and then for the length, makes the whole call do nothing, size
    // included.
    info.SetInfo(QString(), QStringLiteral("00:00:02"), 1);
    info.SetInfo(QStringLiteral("b.mp3"), QString(), 1);
    EXPECT_EQ(Rows(info), (QStringList{"a.mp3", "00:00:01", "4096"}));
}

TEST(InfoWindowTest, HideMeClearsTheShownFlagButEscapeDoesNot) {
    InfoWindow info(nullptr);
    bool shown = true;
    info.SetShownFlag(&shown);
    info.show();
    // Escape hides the window but leaves the caller's flag set.
    QTest::keyClick(&info, Qt::Key_Escape);
    EXPECT_FALSE(info.isVisible());
    EXPECT_TRUE(shown);

    info.show();
    // Only the Hide Me button clears the flag through the pointer that SetShownFlag gave.
    QTest::mouseClick(info.findChild<QPushButton*>(QStringLiteral("hideMeButton")), Qt::LeftButton);
    EXPECT_FALSE(info.isVisible());
    EXPECT_FALSE(shown);
}

TEST(InfoWindowTest, ListFollowsTheWindowSize) {
    InfoWindow info(nullptr);
    info.resize(500, 140);
    info.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&info));
    // For a window of 500 x 140, the list sits at (54, 29) and is 443 x 105, and its first column
    // is 428 pixels wide.
    EXPECT_EQ(info.List()->geometry(), QRect(54, 29, 500 - 57, 140 - 35));
    EXPECT_EQ(info.List()->columnWidth(0), 500 - 72);
}

}  // namespace
}  // namespace zunova
