// What a user sees of the windows: captions that fit their buttons, a download's path that
// keeps its file name and percentage, a visible edge round every caption-less window,
// readable arrows, info labels level with their rows, message boxes over their window.
#include "test_player.h"
#include "ui/about_dialog.h"
#include "ui/appearance.h"
#include "ui/info_window.h"
#include "ui/main_window.h"
#include "ui/message_box_interaction.h"
#include "ui/quality_dialog.h"
#include "ui/text_progress_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace zunova {
namespace {

// WCAG contrast ratio of two colours: 1 for equal ones, 21 for black on white.
double Contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        // Each sRGB channel is turned into linear light before luminance is weighted.
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 added to both luminances keeps pure black from giving a zero divisor.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The width the style leaves for a push button's or radio button's text.
int TextRoom(const QAbstractButton* button) {
    QStyleOptionButton option;
    // initFrom copies the button's state, font and palette, which the style uses when it measures.
    option.initFrom(button);
    option.text = button->text();
    if (const auto* push = qobject_cast<const QPushButton*>(button)) {
        // Some styles leave a default button less room for its contents, so the flag is copied
        // before measuring.
        if (push->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
        return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    }
    // For a radio button, the contents rect does not include the round indicator.
    return button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button).width();
}

// Every caption each button of window shows fits it; extra names the other captions of some.
void ExpectCaptionsFit(QWidget& window, const std::map<QString, QStringList>& extra = {}) {
    // findChildren covers push and radio buttons alike. extra is keyed by objectName and lists the
    // other captions that a button can switch to while running.
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        QStringList captions{button->text()};
        if (const auto more = extra.find(button->objectName()); more != extra.end()) captions << more->second;
        for (const QString& caption : captions) {
            EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(caption), TextRoom(button))
                << window.objectName().toStdString() << ": \"" << caption.toStdString() << "\" is cut";
        }
    }
}

TEST(WindowLooksTest, EveryCaptionFitsItsButton) {
    // The player answers on no port, so the window can be built and measured without detecting
    // anything.
    testing::TestPlayer player(std::nullopt, std::nullopt, false);
    MainWindow shell(player.Port());
    ExpectCaptionsFit(shell, {{"memoryButton", {"Internal memory", "Card memory"}},
                             {"listSwitchButton", {"Check Msg", "Check Song"}}});
    QualityDialog quality(nullptr);
    // Uses the longer of the two memory names in the heading, and checks that the heading label
    // shows it whole.
    quality.SetHeading("Initialize Internal memory with:");
    ExpectCaptionsFit(quality);
    auto* heading = quality.findChild<QLabel*>(QStringLiteral("heading"));
    EXPECT_LE(QFontMetrics(heading->font()).horizontalAdvance(heading->text()), heading->contentsRect().width());
    AboutDialog about(QStringLiteral("emulator"), nullptr);
    ExpectCaptionsFit(about);
    ExpectCaptionsFit(*shell.Info());
}

struct ElisionCase {
    const char* name;
    const char* prefix;
    const char* caption;
    // An empty mustEndWith is always a suffix, so that case only checks width and elision.
    const char* mustEndWith;  // empty: no requirement
};

class ProgressElisionTest : public ::testing::TestWithParam<ElisionCase> {};

TEST_P(ProgressElisionTest, KeepsTheFileNameEndAndThePercentage) {
    const ElisionCase& c = GetParam();
    testing::TestPlayer player(std::nullopt, std::nullopt, false);
    MainWindow shell(player.Port());
    // The bar is measured at the size the window layout gives it, not at a size set by the test.
    TextProgressBar* bar = shell.TransferProgress();  // the download's bar, at its size in the window
    bar->SetRange(0, 100);
    bar->SetPos(42);
    // An empty prefix leaves the bar without one, so only the caption is shown.
    if (*c.prefix != 0) bar->SetPrefix(c.prefix);
    // An empty caption is a cleared caption, so the prefix and percentage are what gets elided.
    bar->SetText(QString::fromUtf8(c.caption));
    const QFontMetrics metrics(bar->font());
    // The room used is 4 pixels narrower than the contents rect.
    const int width = bar->contentsRect().width() - 4;
    const QString shown = bar->ShownText(metrics, width);
    EXPECT_LE(metrics.horizontalAdvance(shown), width) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QString::fromUtf8(c.mustEndWith))) << shown.toStdString();
    // Text that fits must come back unchanged; text that does not must show U+2026 where it was
    // cut.
    if (metrics.horizontalAdvance(bar->DisplayText()) > width) {
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << "an elided text shows where it was cut";
    } else {
        EXPECT_EQ(shown, bar->DisplayText());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ProgressElisionTest,
    ::testing::Values(
        ElisionCase{"ShortPath", "/tmp/a.mp3", "", "/tmp/a.mp3 42%"},
        ElisionCase{"DeepPath",
                    "/home/someone/Music/Some Artist With A Name/An Album Of Theirs (2004 Remaster)/CD 1/"
                    "07 - Song.mp3",
                    "", "/07 - Song.mp3 42%"},
        ElisionCase{"DeepPathWithALongFileName",
                    "/home/someone/Music/Some Artist/An Album/07 - A Song Whose Title Goes On And On And On "
                    "And Does Not Stop Before The End.mp3",
                    "", "The End.mp3 42%"},
        ElisionCase{"LongCaption", "",
                    "A caption far too long for the bar, which loses its middle rather than its two ends at all",
                    "ends at all"}),
    [](const ::testing::TestParamInfo<ElisionCase>& info) { return std::string(info.param.name); });

// The outermost ring of pixels of window as drawn, against the dialogs' background.
void ExpectVisibleEdge(QWidget& window) {
    const QImage image = window.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // 100 is above the largest possible contrast of 21, so any edge pixel lowers it.
    double weakest = 100;
    for (int x = 0; x < image.width(); ++x)
        for (const int y : {0, image.height() - 1}) weakest = std::min(weakest, Contrast(image.pixelColor(x, y), kDialogBackground));
    for (int y = 0; y < image.height(); ++y)
        for (const int x : {0, image.width() - 1}) weakest = std::min(weakest, Contrast(image.pixelColor(x, y), kDialogBackground));
    // Every edge pixel must reach at least 3:1 against the dialog background.
    EXPECT_GE(weakest, 3.0) << window.objectName().toStdString() << " has no visible edge all round";
}

TEST(WindowLooksTest, EveryCaptionLessWindowHasAVisibleEdge) {
    testing::TestPlayer player(std::nullopt, std::nullopt, false);
    MainWindow shell(player.Port());
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
    ExpectVisibleEdge(shell);
    shell.Info()->show();
    ExpectVisibleEdge(*shell.Info());
    // The dialogs are shown with shell as parent, as they are when the program opens them.
    QualityDialog quality(&shell);
    quality.show();
    ExpectVisibleEdge(quality);
    AboutDialog about(QStringLiteral("emulator"), &shell);
    about.show();
    ExpectVisibleEdge(about);
}

// Pixels in rect of image that stand out from its most common colour by at least 3:1. The
// callers take the middle of an arrow button, inside its edges, where only the arrow lies.
int StandingOut(const QImage& image, const QRect& rect) {
    std::map<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) ++counts[image.pixel(x, y)];
    // The most common colour is taken as the button face. On a tie, the colour with the lowest
    // QRgb wins, since std::map is walked in ascending order and only a strictly larger count
    // replaces the current face.
    QRgb face = 0;
    int most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most) face = colour, most = count;
    int standing = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            standing += Contrast(image.pixelColor(x, y), QColor(face)) >= 3.0 ? 1 : 0;
    return standing;
}

TEST(WindowLooksTest, ScrollBarAndSpinBoxArrowsCanBeSeen) {
    // ApplyAppearance changes the application's palette and font, so both are saved here and put
    // back at the end for the tests that follow.
    const QPalette palette = QApplication::palette();
    const QFont font = QApplication::font();
    ApplyAppearance();
    {
        QDialog dialog;
        auto* scroll = new QScrollBar(Qt::Vertical, &dialog);
        scroll->setRange(0, 100);
        scroll->setGeometry(0, 0, 16, 120);
        auto* spin = new QSpinBox(&dialog);
        spin->setGeometry(30, 0, 80, 24);
        dialog.resize(120, 130);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

        QStyleOptionSlider scrollOption;
        scrollOption.initFrom(scroll);
        scrollOption.orientation = Qt::Vertical;
        scrollOption.minimum = 0;
        scrollOption.maximum = 100;
        scrollOption.pageStep = scroll->pageStep();
        // SC_ScrollBarSubLine is the arrow at the top of the vertical bar.
        const QRect arrow = scroll->style()->subControlRect(QStyle::CC_ScrollBar, &scrollOption, QStyle::SC_ScrollBarSubLine, scroll);
        // The arrow rect is clipped to the widget and inset 4 pixels to keep out the button's
        // edges; at least 4 pixels there must stand out from the face.
        EXPECT_GE(StandingOut(scroll->grab().toImage(), arrow.intersected(scroll->rect()).adjusted(4, 4, -4, -4)), 4) << "scroll-bar arrow";

        QStyleOptionSpinBox spinOption;
        spinOption.initFrom(spin);
        spinOption.subControls = QStyle::SC_All;
        // Both steps are enabled so that the up arrow is drawn in its enabled colours.
        spinOption.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        const QRect up = spin->style()->subControlRect(QStyle::CC_SpinBox, &spinOption, QStyle::SC_SpinBoxUp, spin);
        EXPECT_GE(StandingOut(spin->grab().toImage(), up.intersected(spin->rect()).adjusted(3, 3, -3, -3)), 4) << "spin-box arrow";
    }
    // Puts back the palette that was saved before ApplyAppearance for each of these widget
    // classes, then for the whole application.
    for (const char* kind : {"QScrollBar", "QAbstractSpinBox", "QComboBox", "QSlider", "QHeaderView"})
        QApplication::setPalette(palette, kind);
    QApplication::setPalette(palette);
    QApplication::setPalette(palette, "QAbstractItemView");
    QApplication::setFont(font);
}

TEST(WindowLooksTest, InfoLabelsStandLevelWithTheirRowsAndShowWhole) {
    InfoWindow info(nullptr);
    info.SetInfo(QStringLiteral("song.mp3"), QStringLiteral("00:03:10"), 4000);
    info.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&info));
    // Growing the shown window makes the layout move the labels and list after the first
    // placement.
    info.resize(info.size() + QSize(30, 20));
    const char* const labels[] = {"filenameLabel", "lengthLabel", "sizeLabel"};
    for (int row = 0; row < 3; ++row) {
        auto* label = info.findChild<QLabel*>(QString::fromLatin1(labels[row]));
        ASSERT_NE(label, nullptr);
        const QRect cell = info.List()->visualItemRect(info.List()->topLevelItem(row));
        // The row's centre is mapped from the list's viewport into the info window's coordinates
        // before it is compared with the label.
        const int rowCentre = info.List()->viewport()->mapTo(&info, cell.center()).y();
        EXPECT_LE(std::abs(label->geometry().center().y() - rowCentre), 1) << labels[row];
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->contentsRect().width())
            << label->text().toStdString() << " is cut";
        // Each label must end before the list begins, so the two never overlap.
        EXPECT_LE(label->geometry().right(), info.List()->geometry().left()) << labels[row];
    }
}

// The centre of the message box that asking opens, and its answer (the box is closed with No).
QPoint CentreOfTheBox(const std::function<void()>& ask) {
    QPoint centre;
    // A zero-delay timer fires inside the modal box's own event loop, after ask has opened the
    // box. It records the box's frame centre and rejects the box, so ask returns. With no modal
    // box open, centre stays at (0, 0).
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        centre = box->frameGeometry().center();
        box->reject();
    });
    ask();
    return centre;
}

TEST(WindowLooksTest, MessageBoxesOpenOverTheMiddleOfTheirWindow) {
    testing::TestPlayer player(std::nullopt, std::nullopt, false);
    MainWindow shell(player.Port());
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
    // A box placed in the middle of the screen would then miss the window's centre and fail the
    // check.
    shell.move(37, 29);  // well away from the middle of the screen
    MessageBoxInteraction boxes(&shell);
    const QPoint expected = shell.frameGeometry().center();
    const QPoint question = CentreOfTheBox([&] { boxes.AskYesNo(Question::kQuit, "Quit?"); });
    // The box's centre may lie up to 2 pixels in Manhattan distance from the window's centre.
    EXPECT_LE((question - expected).manhattanLength(), 2) << question.x() << "," << question.y();
    const QPoint message = CentreOfTheBox([&] { boxes.ShowMessage("Detecting flash exceed count!"); });
    EXPECT_LE((message - expected).manhattanLength(), 2) << message.x() << "," << message.y();
}

}  // namespace
}  // namespace zunova
