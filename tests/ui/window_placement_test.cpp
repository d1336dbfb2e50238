// Where the windows stand and how their captions look: the debug window beside the main
// window, the info window's labels in one font, the Save dialogs on a screen scaled by two.
#include "diagnostics/debug_window.h"
#include "support/scratch_dir.h"
#include "test_player.h"
#include "ui/appearance.h"
#include "ui/info_window.h"
#include "ui/main_window.h"
#include "ui/window_placement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace zunova {
namespace {

constexpr std::uint8_t kChip8MiB = 0xE6;

TEST(WindowPlacement, CtrlDOpensTheDebugWindowBesideTheMainWindow) {
    testing::TestPlayer player{kChip8MiB, std::nullopt};
    player.Format(kInternalMemory);
    MainWindow window(player.Port());
    // The available area leaves out space the desktop reserves; the debug window's whole frame
    // must fit inside it.
    const QRect area = window.screen()->availableGeometry();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Pinning the main window to the area's top-left corner gives placement a fixed anchor,
    // whatever spot the window manager chose first.
    window.move(area.topLeft());
    QTest::keyClick(&window, Qt::Key_D, Qt::ControlModifier);
    DebugWindow* debug = window.Debug();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(debug));
    // frameGeometry includes window decorations, so the outer frames must not overlap; the message
    // prints both as x,y WxH.
    EXPECT_FALSE(debug->frameGeometry().intersects(window.frameGeometry()))
        << "debug " << debug->frameGeometry().x() << "," << debug->frameGeometry().y() << " "
        << debug->frameGeometry().width() << "x" << debug->frameGeometry().height() << " over main "
        << window.frameGeometry().x() << "," << window.frameGeometry().y() << " " << window.frameGeometry().width()
        << "x" << window.frameGeometry().height();
    EXPECT_TRUE(area.contains(debug->frameGeometry()));
}

TEST(WindowPlacement, PlaceBesideTakesTheSideWithRoomElseCoversTheLeast) {
    const QRect screen(0, 0, 1000, 800);
    const QRect anchor(100, 100, 400, 150);
    // The anchor spans x 100..500, so the right side starts at 500 and 500+300 = 800 fits in 1000;
    // the top stays aligned at y 100.
    EXPECT_EQ(PlaceBeside(anchor, QSize(300, 300), screen), QPoint(500, 100)) << "right";
    // The anchor ends at the screen's right edge, so the left side is used: 600 - 300 = 300.
    EXPECT_EQ(PlaceBeside(QRect(600, 100, 400, 150), QSize(300, 300), screen), QPoint(300, 100)) << "left";
    // Neither side fits (900+300 > 1000, and only 100 free on the left), so it goes below at
    // 100+150 = 250, aligned with the anchor's left.
    EXPECT_EQ(PlaceBeside(QRect(100, 100, 800, 150), QSize(300, 300), screen), QPoint(100, 250)) << "below";
    // The anchor reaches the bottom, so it goes above: 600 - 300 = 300.
    EXPECT_EQ(PlaceBeside(QRect(100, 600, 800, 200), QSize(300, 300), screen), QPoint(100, 300)) << "above";
    // No side has room: kept on the screen, over as little of the anchor as it can.
    const QPoint squeezed = PlaceBeside(QRect(0, 0, 1000, 700), QSize(500, 300), screen);
    // At y 500 the 300-tall window ends exactly at the 800 bottom edge and covers only anchor rows
    // 500..700.
    EXPECT_EQ(squeezed, QPoint(0, 500));
}

TEST(InfoWindowLabels, TheThreeLabelsShareOneFont) {
    InfoWindow info(nullptr);
    // The long name gives the width check below a text that could overflow its label.
    info.SetInfo(QStringLiteral("A SONG WITH A LONG NAME.MP3"), QStringLiteral("0:03:25"), 123456);
    info.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&info));
    const auto labels = info.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 3);
    for (QLabel* label : labels) {
        SCOPED_TRACE(label->text().toStdString());
        // Every label is compared with the first on both size and stretch, so any mismatch shows
        // under that label's trace.
        EXPECT_EQ(label->font().pointSizeF(), labels.front()->font().pointSizeF());
        EXPECT_EQ(label->font().stretch(), labels.front()->font().stretch());
        // Text width is measured in the label's own font and must fit the room CaptionRoom
        // reports.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), CaptionRoom(label));
    }
}

// The dialogs at QT_SCALE_FACTOR=2 on a 1920 × 1080 screen, in a run of this test program of
// their own, since the factor is read when the application starts.
TEST(SaveDialogs, FitAScreenScaledByTwo) {
    // Without the variable this is the outer run: it starts this same executable through
    // /proc/<pid>/exe with the scale factor set, runs only this test, and sends output to a
    // scratch file.
    if (std::getenv("ZUNOVA_SCALED_RUN") == nullptr) {
        testing::ScratchDir dir;
        // The offscreen platform reads this JSON file for its screen: one 1920 × 1080 screen at 96
        // dpi with a pixel ratio of 1.
        std::ofstream(dir / "screen.json")
            << R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1}]})";
        const std::string command = "ZUNOVA_SCALED_RUN=1 QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=offscreen:configfile=" +
                                    (dir / "screen.json") + " /proc/" + std::to_string(::getpid()) +
                                    "/exe --gtest_filter=SaveDialogs.FitAScreenScaledByTwo >" + (dir / "out") + " 2>&1";
        const int status = std::system(command.c_str());
        std::ifstream out(dir / "out");
        const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
        EXPECT_EQ(status, 0) << text;
        // Both checks are needed: a filter that matched nothing would still exit 0, but gtest
        // would report 0 tests passed.
        EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
        return;
    }
    // As both Save choosers open their dialog: laid out, shown, then fitted.
    for (const QString filter : {QStringLiteral("Wave (*.wav);;Orvane wave (*.ovw)"), QStringLiteral("Data (*.dat)")}) {
        SCOPED_TRACE(filter.toStdString());
        QFileDialog dialog(nullptr, QString(), QString(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // A zero-delay timer fires only after exec has started its loop and shown the dialog, so
        // FitOnScreen runs in the order the choosers use.
        QTimer::singleShot(0, &dialog, [&dialog] { FitOnScreen(dialog); });
        QRect frame;
        QRect area;
        // The second timer, 200 ms later, records the fitted frame and screen area and then
        // rejects, which ends exec.
        QTimer::singleShot(200, &dialog, [&] {
            frame = dialog.frameGeometry();
            area = dialog.screen()->availableGeometry();
            dialog.reject();
        });
        dialog.exec();
        // The frame stays null if the recording timer never ran.
        ASSERT_FALSE(frame.isNull()) << "no dialog was seen";
        // Scaling by two makes the 1920-wide screen 960 logical pixels wide; anything wider means
        // the factor was not applied.
        EXPECT_LE(area.width(), 960) << "the screen is not scaled";
        EXPECT_TRUE(area.contains(frame)) << frame.width() << "x" << frame.height() << " on " << area.width() << "x"
                                          << area.height();
    }
}

}  // namespace
}  // namespace zunova
