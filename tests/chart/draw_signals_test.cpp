// Chart pane: icon marks at the bars where a signal holds and price-to-price
// sticks (solid or hollow, width in tenths of a candle), checked on
// offscreen renderings that are also saved under /tmp/chengling-chart/ to
// look at; and the two ends of a stick kept index for index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <QDir>

#include "chart/draw_base.h"
#include "chart_test_support.h"

namespace cl::chart {
namespace {

using test::Bars;
using test::Render;

constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kCyan = 0xFF00FFFF;
constexpr double kNone = std::numeric_limits<double>::max();

void Save(TDrawBase& pane, const char* name) {
    QDir().mkpath(QStringLiteral("/tmp/chengling-chart"));
    pane.grab().save(QStringLiteral("/tmp/chengling-chart/%1.png").arg(QString::fromLatin1(name)));
}

int Px(double v) {
    return int(std::floor(v));
}

// Column of bar `idx` of a series of `count` bars at the newest view.
int Col(int count, int idx) {
    return count - idx;
}

TEST(DrawSignalsTest, ArrowsPointAtTheirPricesAndNoneIsCutOff) {
    TDrawBase pane;
    pane.SetMainWindow(true);
    pane.resize(800, 320);
    pane.SetTargetCount(3);
    pane.SetDrawType(0, dtDrawRect);
    TDrawSet candles;
    candles.UpLineColor = kRed;
    candles.UpRectColor = kBlack;
    candles.DownLineColor = kCyan;
    candles.DownRectColor = kCyan;
    pane.SetDrawSet(0, candles);
    pane.SetTargetValueDot(0, 2);
    const int n = 40;
    const auto bars = Bars(n);
    pane.SetValues(0, std::span<const TDrawRect>(bars));

    // Buy arrows at the lows of every eighth bar and at the lowest low, sell
    // arrows at the highs of others and at the highest high.
    const auto lowest =
        std::min_element(bars.begin(), bars.end(), [](auto& a, auto& b) { return a.Low < b.Low; }) -
        bars.begin();
    const auto highest = std::max_element(bars.begin(), bars.end(),
                                          [](auto& a, auto& b) { return a.High < b.High; }) -
                         bars.begin();
    std::vector<TDrawLine> buys(n, TDrawLine{kNone}), sells(n, TDrawLine{kNone});
    for (int i = 0; i < n; ++i) {
        if (i % 8 == 3 || i == lowest) buys[size_t(i)].Value = bars[size_t(i)].Low;
        if (i % 8 == 7 || i == highest) sells[size_t(i)].Value = bars[size_t(i)].High;
    }
    ASSERT_NE(lowest % 8, 7);  // a bar carries one kind of arrow here
    TDrawSet set;
    set.IconKind = ikUpArrow;
    pane.SetDrawType(1, dtDrawIcon);
    pane.SetDrawSet(1, set);
    pane.SetValues(1, std::span<const TDrawLine>(buys));
    set.IconKind = ikDownArrow;
    pane.SetDrawType(2, dtDrawIcon);
    pane.SetDrawSet(2, set);
    pane.SetValues(2, std::span<const TDrawLine>(sells));
    QImage img = Render(pane);
    Save(pane, "signals_main");
    ASSERT_GE(pane.VisibleCols(), n);

    const double size = 13;  // the icon at the default zoom
    const QRectF data = pane.GetDataRect();
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const int x = Px(pane.ColumnMiddle(Col(n, i)));
        // Inside the shaft, a little way from the tip.
        const int below = Px(pane.PriceToY(bars[size_t(i)].Low) + 2 + size * 1.2);
        const int above = Px(pane.PriceToY(bars[size_t(i)].High) - 2 - size * 1.2);
        const bool buy = buys[size_t(i)].Value != kNone;
        const bool sell = sells[size_t(i)].Value != kNone;
        EXPECT_EQ(img.pixel(x, below) == kRed, buy);
        EXPECT_EQ(img.pixel(x, above) == kGreen, sell);
        if (!buy) {
            EXPECT_EQ(img.pixel(x, below), kBlack);
        }
    }
    // The extreme arrows fit inside the frame with their whole length.
    EXPECT_LE(pane.PriceToY(bars[size_t(lowest)].Low) + 2 + size * 1.5, data.bottom());
    EXPECT_GE(pane.PriceToY(bars[size_t(highest)].High) - 2 - size * 1.5, data.top());

    // A tick that makes the newest bar a signal repaints only that column,
    // and the arrow is there.
    ASSERT_TRUE(pane.CacheValid());
    const double newestLow = bars.back().Low;
    pane.SetTargetValue(1, -1, newestLow, false);
    pane.RepaintNewestColumn();
    EXPECT_TRUE(pane.CacheValid());
    img = Render(pane);
    EXPECT_EQ(img.pixel(Px(pane.ColumnMiddle(1)), Px(pane.PriceToY(newestLow) + 2 + size * 1.2)),
              kRed);
}

TEST(DrawSignalsTest, TheFirstSignalInViewMakesRoomForItsArrow) {
    // No signal yet, so the lowest low sits 8 pixels above the frame; a tick
    // then makes the newest bar, the lowest, a buy signal.
    TDrawBase pane;
    pane.SetMainWindow(true);
    pane.resize(500, 240);
    pane.SetTargetCount(2);
    pane.SetDrawType(0, dtDrawRect);
    auto bars = Bars(20);
    bars.back().Low = 2980;
    pane.SetValues(0, std::span<const TDrawRect>(bars));
    pane.SetDrawType(1, dtDrawIcon);
    TDrawSet set;
    set.IconKind = ikUpArrow;
    pane.SetDrawSet(1, set);
    const std::vector<TDrawLine> none(20, TDrawLine{kNone});
    pane.SetValues(1, std::span<const TDrawLine>(none));
    Render(pane);
    const QRectF data = pane.GetDataRect();
    ASSERT_NEAR(pane.PriceToY(2980), data.bottom() - 8, 1e-9);

    pane.SetTargetValue(1, -1, 2980.0, true);
    EXPECT_FALSE(pane.CacheValid());  // the whole pane is laid out again
    const QImage img = Render(pane);
    const double tail = pane.PriceToY(2980) + 2 + 13 * 1.5;
    EXPECT_LE(tail, data.bottom());
    EXPECT_EQ(img.pixel(Px(pane.ColumnMiddle(1)), Px(tail - 2)), kRed);
}

TEST(DrawSignalsTest, SticksRunBetweenTheirTwoPricesSolidOrHollow) {
    TDrawBase pane;
    pane.resize(640, 240);
    pane.SetTargetCount(2);
    const int n = 30;
    // Solid red sticks from 0 up to 10 + i on even bars; hollow green ones
    // from -(5 + i) to 5 on odd bars; bar 20 is a solid stick whose two
    // prices are equal.
    std::vector<TDrawLine> solidA(n, TDrawLine{kNone}), solidB(n, TDrawLine{kNone});
    std::vector<TDrawLine> hollowA(n, TDrawLine{kNone}), hollowB(n, TDrawLine{kNone});
    for (int i = 0; i < n; ++i) {
        if (i == 20) {
            solidA[size_t(i)].Value = solidB[size_t(i)].Value = 7;
        } else if (i % 2 == 0) {
            solidA[size_t(i)].Value = 0;
            solidB[size_t(i)].Value = 10 + i;
        } else {
            hollowA[size_t(i)].Value = -(5 + i);
            hollowB[size_t(i)].Value = 5;
        }
    }
    TDrawSet solid;
    solid.LineColor = kRed;
    solid.StickWidth = 10;
    pane.SetDrawType(0, dtDrawStick);
    pane.SetDrawSet(0, solid);
    pane.SetValues(0, std::span<const TDrawLine>(solidA), std::span<const TDrawLine>(solidB));
    TDrawSet hollow;
    hollow.LineColor = kGreen;
    hollow.StickWidth = 6;
    hollow.StickHollow = true;
    pane.SetDrawType(1, dtDrawStick);
    pane.SetDrawSet(1, hollow);
    pane.SetValues(1, std::span<const TDrawLine>(hollowA), std::span<const TDrawLine>(hollowB));
    const QImage img = Render(pane);
    Save(pane, "signals_sticks");

    // Both ends of every stick are on the pane.
    EXPECT_LE(pane.RangeLow(), -(5 + 29));
    EXPECT_GE(pane.RangeHigh(), 10 + 28);

    auto widthAt = [&](int col, double price, QRgb color) {
        const int y = Px(pane.PriceToY(price));
        int w = 0;
        for (int x = Px(pane.ColumnRight(col + 1)); x <= Px(pane.ColumnRight(col)) + 3; ++x)
            if (img.pixel(x, y) == color) ++w;
        return w;
    };
    for (int i = 10; i < n; ++i) {
        if (i == 20) continue;
        SCOPED_TRACE(i);
        const int col = Col(n, i);
        const int x = Px(pane.ColumnMiddle(col));
        if (i % 2 == 0) {
            // Filled, as wide as a candle body (11 pixels), from 0 to its top.
            const double top = 10 + i;
            EXPECT_EQ(img.pixel(x, Px(pane.PriceToY(top / 2))), kRed);
            EXPECT_EQ(widthAt(col, top / 2, kRed), 11);
            EXPECT_EQ(img.pixel(x, Px(pane.PriceToY(top)) - 3), kBlack);
            EXPECT_EQ(img.pixel(x, Px(pane.PriceToY(0)) + 3), kBlack);
        } else {
            // Outlined only, six tenths of a body (7 pixels): two sides show
            // in a row through its middle, the inside stays background.
            const double middle = (-(5.0 + i) + 5) / 2;
            EXPECT_EQ(img.pixel(x, Px(pane.PriceToY(middle))), kBlack);
            EXPECT_EQ(widthAt(col, middle, kGreen), 2);
            const int left = Px(pane.ColumnMiddle(col)) - 3;
            EXPECT_EQ(img.pixel(left, Px(pane.PriceToY(middle))), kGreen);
            EXPECT_EQ(img.pixel(left + 6, Px(pane.PriceToY(middle))), kGreen);
        }
    }
    // Equal prices still mark their bar with a line.
    const int col20 = Col(n, 20);
    EXPECT_EQ(img.pixel(Px(pane.ColumnMiddle(col20)), Px(pane.PriceToY(7))), kRed);
    EXPECT_EQ(widthAt(col20, 7, kRed), 11);
    EXPECT_EQ(img.pixel(Px(pane.ColumnMiddle(col20)), Px(pane.PriceToY(7)) - 3), kBlack);
}

TEST(DrawSignalsTest, AStickKeepsItsTwoEndsTogether) {
    TDrawBase pane;
    pane.resize(400, 200);
    pane.SetTargetCount(1);
    pane.SetDrawType(0, dtDrawStick);
    const TTargetInfo& t = *pane.Target(0);
    auto pairsMatch = [&](double offset) {
        if (t.SecValues.size() != t.LineValues.size()) return false;
        for (size_t k = 0; k < t.LineValues.size(); ++k)
            if (t.SecValues[k].Value != t.LineValues[k].Value + offset) return false;
        return true;
    };

    // A second series shorter than the first leaves the missing ends empty.
    const auto first = test::Lines({1, 2, 3});
    const auto second = test::Lines({11});
    ASSERT_TRUE(
        pane.SetValues(0, std::span<const TDrawLine>(first), std::span<const TDrawLine>(second)));
    ASSERT_EQ(t.SecValues.size(), 3u);
    EXPECT_EQ(t.SecValues[0].Value, 11);
    EXPECT_EQ(t.SecValues[2].Value, kNone);

    // Appends and replacements carry both ends; at capacity both drop the
    // same oldest 500.
    std::vector<TDrawLine> a(2047), b(2047);
    for (int i = 0; i < 2047; ++i) {
        a[size_t(i)].Value = i;
        b[size_t(i)].Value = i + 0.5;
    }
    pane.SetValues(0, std::span<const TDrawLine>(a), std::span<const TDrawLine>(b));
    ASSERT_TRUE(pane.AddValue(0, 2047.0, 2047.5, false));
    ASSERT_EQ(t.Count(), 1548);
    EXPECT_EQ(t.LineValues.front().Value, 500);
    EXPECT_TRUE(pairsMatch(0.5));
    ASSERT_TRUE(pane.SetTargetValue(0, -1, 3000.0, 3000.5, false));
    EXPECT_TRUE(pairsMatch(0.5));

    // The one-series calls give a stick no second end rather than a stale one.
    ASSERT_TRUE(pane.AddValue(0, 5.0, false));
    EXPECT_EQ(t.SecValues.size(), t.LineValues.size());
    EXPECT_EQ(t.SecValues.back().Value, kNone);
    pane.AddValues(0, std::span<const TDrawLine>(first));
    EXPECT_EQ(t.SecValues.size(), t.LineValues.size());

    // Other kinds keep no second ends.
    pane.SetDrawType(0, dtDrawLine);
    EXPECT_TRUE(t.SecValues.empty());
    pane.SetValues(0, std::span<const TDrawLine>(first), std::span<const TDrawLine>(second));
    EXPECT_TRUE(t.SecValues.empty());
    pane.ClearAllData();
    EXPECT_EQ(t.Count(), 0);
}

}  // namespace
}  // namespace cl::chart
