// The debug window on small screens: every view fits the screen with every control on it,
// and the window gives back the room a larger view took.
#include "diagnostics/debug_window.h"
#include "emulator/player.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <stdexcept>
#include <string>

namespace zunova {
namespace {

constexpr std::uint8_t kChip4MiB = 0xE3;

class DebugWindowScreenTest : public ::testing::Test {
protected:
    DebugWindowScreenTest() {
        emulator::PlayerConfig config;
        config.internal[0] = kChip4MiB;
        auto created = emulator::Player::Create(dir / "player", config);
        if (!created) throw std::runtime_error(created.Error());
        player = *std::move(created);
        device = std::make_unique<PlayerDevice>(*player);
        device->Detect();
        device->InitializeVolume(0);
    }

    void ChooseView(DebugWindow& window, int view) {
        auto* views = window.findChild<QComboBox*>(QStringLiteral("viewCombo"));
        views->setCurrentIndex(view);
        emit views->activated(view);
        QTest::qWait(1);  // the window fits itself to the view once its layout has settled
    }

    // The window lies on the screen and so does every control the view shows.
    void ExpectReachable(DebugWindow& window, int view) {
        const QRect area = window.screen()->availableGeometry();
        EXPECT_TRUE(area.contains(window.frameGeometry()))
            << "view " << view << ": window " << window.width() << "x" << window.height() << " on a screen of "
            << area.width() << "x" << area.height();
        for (QWidget* control : window.findChildren<QWidget*>()) {
            const bool interactive = qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control) ||
                                     qobject_cast<QLineEdit*>(control) || qobject_cast<QTreeWidget*>(control);
            if (!interactive || !control->isVisibleTo(&window) || control->objectName().isEmpty()) continue;
            const QRect place(control->mapTo(&window, QPoint(0, 0)), control->size());
            EXPECT_TRUE(window.rect().contains(place)) << "view " << view << ": " << control->objectName().toStdString()
                                                       << " lies outside the window";
            EXPECT_GT(control->width(), 0);
            EXPECT_TRUE(area.contains(QRect(control->mapToGlobal(QPoint(0, 0)), control->size())))
                << "view " << view << ": " << control->objectName().toStdString() << " lies off the screen";
        }
    }

    testing::ScratchDir dir;
    std::unique_ptr<emulator::Player> player;
    std::unique_ptr<PlayerDevice> device;
};

TEST_F(DebugWindowScreenTest, EveryViewFitsTheScreenAndTheWindowShrinksBack) {
    DebugWindow window(*device, nullptr);
    window.move(window.screen()->availableGeometry().topLeft() + QPoint(300, 200));  // partly off at first
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QSize opened = window.size();
    for (const int view : {DebugWindow::AddressView, DebugWindow::ClusterView, DebugWindow::Register1View,
                           DebugWindow::Register2View, DebugWindow::SoundView}) {
        ChooseView(window, view);
        ExpectReachable(window, view);
    }
    ChooseView(window, DebugWindow::AddressView);
    EXPECT_EQ(window.size(), opened) << "the room of the larger views is given back";
    ExpectReachable(window, DebugWindow::AddressView);
}

// The same on a 1366 x 768 screen at QT_SCALE_FACTOR=2, which leaves 683 x 384 pixels of
// layout: the test program runs that test again on such a screen.
TEST(DebugWindowScaledScreenTest, EveryControlStaysReachableAtScaleFactorTwo) {
    testing::ScratchDir dir;
    const QString config = QString::fromStdString(dir / "screen.json");
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    run.setProcessEnvironment(environment);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=DebugWindowScreenTest.*:ScaledScreenCheck.*")});
    ASSERT_TRUE(run.waitForFinished(120000));
    const QByteArray output = run.readAllStandardOutput() + run.readAllStandardError();
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 2 tests")) << output.toStdString();
}

// Run only in the program started above: that the screen is the one it was given.
TEST(ScaledScreenCheck, TheScreenIsTheLaptopAtScaleTwo) {
    if (qgetenv("QT_SCALE_FACTOR") != "2") GTEST_SKIP() << "only under QT_SCALE_FACTOR=2";
    const QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(screen->geometry().size(), QSize(683, 384));
    EXPECT_EQ(screen->devicePixelRatio(), 2.0);
}

}  // namespace
}  // namespace zunova
