/*
 * These tests check TextProgressBar both as text and as drawn pixels. DisplayText joins the
 * prefix, if one is set, with the percentage of the position within the range, truncated towards
 * zero; a caption set with SetText replaces this text until it is cleared. BarWidth turns that
 * same fraction into whole pixels. The bar is repainted only when that pixel count changes or the
 * widget has been resized, and a paint-event filter counts the repaints.
 */
#include "ui/text_progress_bar.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <cstdlib>
#include <optional>
#include <string>

namespace zunova {
namespace {

struct TextCase {
    const char* name;
    std::int32_t lower;
    std::int32_t upper;
    std::int32_t position;
    const char* prefix;
    const char* expected;
};

class ProgressTextTest : public ::testing::TestWithParam<TextCase> {};

// The prefix is applied after SetRange and SetPos, so the text must combine all three, whatever
// order they were set in.
TEST_P(ProgressTextTest, ShowsPrefixAndTruncatedPercentage) {
    const TextCase& c = GetParam();
    TextProgressBar bar;
    bar.SetRange(c.lower, c.upper);
    bar.SetPos(c.position);
    if (c.prefix != nullptr) {
        ASSERT_EQ(bar.SetPrefix(c.prefix), 0);
    }
    EXPECT_EQ(bar.DisplayText().toStdString(), c.expected);
}

// Worked cases: 2 of 0..3 gives 66.67 and shows 66; 5 in 10..20 gives (5 - 10) * 100 / 10 = -50;
// 150 in 100..300 gives 50 * 100 / 200 = 25. In the far case, 2147483647 * 100 would not fit in 32
// bits, and the text expected is the largest int32 value. An empty range shows nothing instead of
// dividing by zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressTextTest,
    ::testing::Values(TextCase{"Half", 0, 100, 50, nullptr, "50%"},
                      TextCase{"WithPrefix", 0, 100, 7, "song.mp3", "song.mp3 7%"},
                      TextCase{"PercentPlaceholderInPathStaysText", 0, 100, 7, "/music/%1 and %2/a%1.mp3",
                               "/music/%1 and %2/a%1.mp3 7%"},
                      TextCase{"TwoThirdsTruncated", 0, 3, 2, nullptr, "66%"},
                      TextCase{"AboveUpper", 0, 100, 150, nullptr, "150%"},
                      TextCase{"BelowLowerTruncatesTowardsZero", 10, 20, 5, nullptr, "-50%"},
                      TextCase{"OffsetRange", 100, 300, 150, nullptr, "25%"},
                      TextCase{"FarBeyondRangeStaysInRange", 0, 1, 2147483647, nullptr, "2147483647%"},
                      TextCase{"EmptyRangeShowsNothing", 5, 5, 5, nullptr, ""}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(TextProgressBarTest, CaptionReplacesPercentageUntilCleared) {
    TextProgressBar bar;
    bar.SetPrefix("song.mp3");
    bar.SetPos(40);
    bar.SetText(QStringLiteral("Waiting for the player"));
    EXPECT_EQ(bar.DisplayText(), QStringLiteral("Waiting for the player"));
    // An empty caption brings back the prefix and the percentage, which were kept all along.
    bar.SetText(QString());
    EXPECT_EQ(bar.DisplayText(), QStringLiteral("song.mp3 40%"));
}

TEST(TextProgressBarTest, AbsentPrefixIsRefusedAndKeepsTheOldOne) {
    TextProgressBar bar;
    bar.SetPos(7);
    ASSERT_EQ(bar.SetPrefix("a.mp3"), 0);
    // The cast picks the const char* overload, so nullptr is not ambiguous between overloads.
    EXPECT_EQ(bar.SetPrefix(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(bar.DisplayText(), QStringLiteral("a.mp3 7%"));
}

TEST(TextProgressBarTest, SetPosReturnsThePreviousPosition) {
    TextProgressBar bar;
    // A new bar starts at position 0, which the first SetPos returns.
    EXPECT_EQ(bar.SetPos(30), 0);
    EXPECT_EQ(bar.SetPos(-4), 30);
    EXPECT_EQ(bar.Pos(), -4);
}

// Shown bar with a client area of exactly 200 x 40 pixels inside its 1-pixel border.
class ShownBarTest : public ::testing::Test {
protected:
    // A 202 x 42 widget leaves 200 x 40 client pixels. The filter is installed only once the bar
    // is exposed, so the paints counted are those caused by the test.
    void SetUp() override {
        bar.resize(202, 42);
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        bar.installEventFilter(&paints);
    }

    // Returns false so that each paint event it counts still reaches the bar.
    struct PaintCounter : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            count += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    };

    // The colour of client pixel (x, 1): the top row, which the centred text never reaches.
    QColor BarPixel(int x) { return bar.grab().toImage().pixelColor(1 + x, 2); }

    // Allows a summed channel difference below 60, so anti-aliased glyph pixels near the expected
    // colour still count.
    static bool Near(const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
    }

    TextProgressBar bar;
    PaintCounter paints;
};

TEST_F(ShownBarTest, HalfwayFillsHalfTheClientWidth) {
    bar.SetPos(50);
    EXPECT_EQ(bar.BarWidth(200), 100);
    // Client pixels 0..99 belong to the bar and pixel 100 to the background.
    EXPECT_EQ(BarPixel(99), bar.BarColour());
    EXPECT_EQ(BarPixel(100), bar.BackgroundColour());
}

TEST_F(ShownBarTest, BarWidthIsTruncated) {
    bar.SetRange(0, 3);
    bar.SetPos(2);
    // 2 / 3 of 200 is 133.33, which truncates to 133.
    EXPECT_EQ(bar.BarWidth(200), 133);
    EXPECT_EQ(BarPixel(132), bar.BarColour());
    EXPECT_EQ(BarPixel(133), bar.BackgroundColour());
}

TEST_F(ShownBarTest, PositionAboveUpperFillsTheWholeWidth) {
    // 250 of 0..100 would be 500 pixels; the bar stops at the full 200-pixel width.
    bar.SetPos(250);
    EXPECT_EQ(BarPixel(0), bar.BarColour());
    EXPECT_EQ(BarPixel(199), bar.BarColour());
}

TEST_F(ShownBarTest, TextChangesColourWhereTheBarEnds) {
    bar.SetText(QStringLiteral("MMMMMMMMMMMMMMMMMMMMMMMM"));
    bar.SetPos(50);
    const QImage image = bar.grab().toImage();
    int textOverBar = 0;
    int textOverRest = 0;
    // Image x runs from 1 to 200 across the client area, and the bar covers client pixels 0..99,
    // so image x up to 100 lies over the bar.
    for (int y = 1; y < 41; ++y) {
        for (int x = 1; x < 201; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            textOverBar += x <= 100 && Near(pixel, bar.TextOverBarColour()) ? 1 : 0;
            textOverRest += x > 100 && Near(pixel, bar.TextOverBackgroundColour()) ? 1 : 0;
        }
    }
    EXPECT_GT(textOverBar, 0);
    EXPECT_GT(textOverRest, 0);
}

TEST_F(ShownBarTest, RepaintsOnlyWhenTheBarWidthChanges) {
    bar.SetPos(50);
    const int afterFirst = paints.count;
    EXPECT_GE(afterFirst, 1);
    bar.SetPos(50);  // 100 pixels again
    EXPECT_EQ(paints.count, afterFirst);
    bar.SetRange(0, 1000);
    // 502 * 200 / 1000 = 100.4 pixels, which truncates to 100.
    bar.SetPos(502);  // 100.4 pixels: still 100
    EXPECT_EQ(paints.count, afterFirst);
    bar.SetPos(505);  // 101 pixels
    EXPECT_EQ(paints.count, afterFirst + 1);
}

TEST_F(ShownBarTest, EmptyRangeRequestsNoPaint) {
    bar.SetRange(10, 10);
    const int before = paints.count;
    bar.SetPos(3);
    bar.SetPos(10);
    // Positions below, at and far above the empty range all leave the bar unpainted.
    bar.SetPos(2000000000);
    EXPECT_EQ(paints.count, before);
}

TEST_F(ShownBarTest, ResizeForcesTheNextRepaint) {
    bar.SetPos(0);
    const int before = paints.count;
    bar.resize(102, 42);
    // Although the width is 0 pixels both times, the resize must still force a repaint at the new
    // size.
    bar.SetPos(0);  // the same width of 0 pixels, yet the new size must be drawn
    EXPECT_EQ(paints.count, before + 1);
}

}  // namespace
}  // namespace zunova
