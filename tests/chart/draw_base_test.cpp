// Chart pane: size thresholds, layout, candle colours, capacity, zoom and
// scroll limits, the cached picture, position labels and the crosshair,
// checked on offscreen renderings.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <QWheelEvent>

#include "chart/chart_style.h"
#include "chart/draw_base.h"
#include "chart_test_support.h"

namespace cl::chart {
namespace {

using test::Bar;
using test::Bars;
using test::CountColor;
using test::CountOther;
using test::Render;

// Full ARGB values with the alpha byte set, so they compare equal to what QImage::pixel returns
// for opaque pixels in the rendered images.
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kCyan = 0xFF00FFFF;
constexpr QRgb kWhite = 0xFFFFFFFF;
// The frame colour: any pixel of it counts as proof that the size test's pane drew its frame.
constexpr QRgb kGrid = 0xFF800000;

// The candle colours of the K-line window: hollow red up, filled cyan down.
TDrawSet CandleSet() {
    // On the black background, a red outline around a black body reads as a hollow rising candle;
    // falling candles use cyan for both outline and body, so their body looks filled.
    TDrawSet s;
    s.UpLineColor = kRed;
    s.UpRectColor = kBlack;
    s.DownLineColor = kCyan;
    s.DownRectColor = kCyan;
    return s;
}

// A main pane of w x h with one candlestick series.
void MakeMainPane(TDrawBase& pane, int w, int h) {
    // Sets up series 0 as a candlestick series with value decimals of 2, which is what gives
    // position labels such as 3456.50 their two decimals; callers still supply the bars.
    pane.SetMainWindow(true);
    pane.SetTargetCount(1);
    pane.SetDrawType(0, dtDrawRect);
    pane.SetDrawSet(0, CandleSet());
    pane.SetTargetValueDot(0, 2);
    pane.resize(w, h);
}

// Among these cases, a 40x40 pane stays all black; making either side 60 brings the frame but not
// the waiting text, which appears only at 50x50, where both sides reach 50.
TEST(DrawBaseSizeTest, SmallPanesDrawOnlyWhatFits) {
    struct Case {
        int w, h;
        bool frame;  // grid-coloured pixels
        bool text;   // the waiting text
    };
    const Case cases[] = {
        {40, 40, false, false},
        {40, 60, true, false},
        {60, 40, true, false},
        {50, 50, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        TDrawBase pane;
        MakeMainPane(pane, c.w, c.h);
        pane.SetShowWaite(true);
        const QImage img = Render(pane);
        const int frame = CountColor(img, kGrid);
        // Any non-black pixel that is not frame colour is taken as text, so frame pixels are
        // subtracted from CountOther to tell the two apart.
        const int other = CountOther(img, kBlack) - frame;
        EXPECT_EQ(frame > 0, c.frame);
        EXPECT_EQ(other > 0, c.text);
    }
}

// Ten bars take far less than 900 pixels, so they all fit; the view then has nowhere to scroll.
TEST(DrawBaseLayoutTest, FewBarsAreRightAlignedAndCannotScroll) {
    TDrawBase pane;
    MakeMainPane(pane, 900, 300);
    const auto bars = Bars(10);
    ASSERT_TRUE(pane.SetValues(0, std::span<const TDrawRect>(bars)));
    EXPECT_EQ(pane.VisibleCols(), 10);

    // Columns count from the right: column 1 ends at the newest bar's edge
    // and is one pitch left of the right margin's two-pitch limit.
    const QRectF data = pane.GetDataRect();
    // One column step is a body width plus the gap between bodies; at the default zoom that is 11
    // + 5 = 16 pixels, the starting point of the zoom steps checked below.
    const double pitch = pane.RectWidth() + pane.ColWidth();
    // At the default zoom this puts the room right of the newest bar between 16 and 32 pixels.
    const double rightRoom = data.right() - 2 - pane.FirstLinePos();
    EXPECT_GT(rightRoom, pitch);
    EXPECT_LE(rightRoom, 2 * pitch);

    const QImage img = Render(pane);
    // The probe strip starts 16 pixels below the top, past the 14-pixel title band, and stops well
    // above the bottom, so only candle pixels are counted.
    const int y0 = int(data.top()) + 16;
    const int y1 = int(data.bottom()) - 32;
    auto columnHasCandle = [&](int col) {
        // A one-pixel-wide strip at each column's right edge; column 11 has no bar, so no candle
        // colour may show there.
        const int x = int(std::floor(pane.ColumnRight(col)));
        return CountColor(img, kRed, QRect(x, y0, 1, y1 - y0)) +
                   CountColor(img, kCyan, QRect(x, y0, 1, y1 - y0)) >
               0;
    };
    EXPECT_TRUE(columnHasCandle(1));
    EXPECT_TRUE(columnHasCandle(10));
    EXPECT_FALSE(columnHasCandle(11));

    // A request for 5 columns back is clamped to 0 because no older bar exists; a Left key press
    // is clamped the same way.
    pane.SetCurrentCol(5);
    EXPECT_EQ(pane.CurrentCol(), 0);
    QTest::keyClick(&pane, Qt::Key_Left);
    EXPECT_EQ(pane.CurrentCol(), 0);
}

TEST(DrawBaseLayoutTest, ScrollingStaysWithinTheBars) {
    TDrawBase pane;
    MakeMainPane(pane, 600, 300);
    const auto bars = Bars(200);
    pane.SetValues(0, std::span<const TDrawRect>(bars));
    // The pane is narrower than 200 pitches, so only part of the series shows and there is room to
    // scroll both ways.
    const int visible = pane.VisibleCols();
    ASSERT_GT(visible, 10);
    ASSERT_LT(visible, 200);

    // One wheel notch down (-120) without modifiers scrolls instead of zooming; the next
    // expectation gives the count as 3 columns.
    QWheelEvent down(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&pane, &down);
    EXPECT_EQ(pane.CurrentCol(), 3);  // back in time by the scroll count
    // Left goes one column older and Right one newer: 3, then 4, then 4 - 2 = 2.
    QTest::keyClick(&pane, Qt::Key_Left);
    EXPECT_EQ(pane.CurrentCol(), 4);
    QTest::keyClick(&pane, Qt::Key_Right);
    QTest::keyClick(&pane, Qt::Key_Right);
    EXPECT_EQ(pane.CurrentCol(), 2);

    // The upper clamp is 200 - visible, where the oldest bar reaches the left edge; negative
    // requests clamp to 0.
    pane.SetCurrentCol(10000);
    EXPECT_EQ(pane.CurrentCol(), 200 - visible);
    pane.SetCurrentCol(-4);
    EXPECT_EQ(pane.CurrentCol(), 0);

    // Dragging right by 7 pixels shows 7 older bars.
    const QPoint start(200, 150);
    // The move event is built by hand so that its buttons() reports the left button as held, which
    // is what makes the pane treat it as a drag.
    QTest::mousePress(&pane, Qt::LeftButton, Qt::NoModifier, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(207, 150), pane.mapToGlobal(QPointF(207, 150)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&pane, &move);
    QTest::mouseRelease(&pane, Qt::LeftButton, Qt::NoModifier, QPoint(207, 150));
    // The drag scrolls by pixels, not by pitches: 7 pixels to the right show 7 older bars.
    EXPECT_EQ(pane.CurrentCol(), 7);
}

TEST(DrawBaseZoomTest, StepsStopAtTheLimits) {
    struct Case {
        bool in;
        std::vector<float> rectWidths;  // after each step
        std::vector<float> colWidths;
    };
    // From the default 11 and 5, each Up adds 3 to the body and 1 to the gap until 26 and 10; each
    // Down takes 3 and 1 away, the gap going 4, 3, 2, until both sit at 2.
    const Case cases[] = {
        {true, {14, 17, 20, 23, 26, 26, 26}, {6, 7, 8, 9, 10, 10, 10}},
        {false, {8, 5, 2, 2, 2}, {4, 3, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        TDrawBase pane;
        MakeMainPane(pane, 400, 200);
        for (size_t i = 0; i < c.rectWidths.size(); ++i) {
            QTest::keyClick(&pane, c.in ? Qt::Key_Up : Qt::Key_Down);
            EXPECT_EQ(pane.RectWidth(), c.rectWidths[i]) << (c.in ? "in " : "out ") << i;
            EXPECT_EQ(pane.ColWidth(), c.colWidths[i]) << (c.in ? "in " : "out ") << i;
        }
    }
}

// With Ctrl held, one wheel notch up zooms one step (body 11 to 14) instead of scrolling, so
// CurrentCol stays 0.
TEST(DrawBaseZoomTest, ControlWheelZooms) {
    TDrawBase pane;
    MakeMainPane(pane, 400, 200);
    QWheelEvent up(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&pane, &up);
    EXPECT_EQ(pane.RectWidth(), 14);
    EXPECT_EQ(pane.CurrentCol(), 0);
}

// Colour of the candle of column `col`: its right outline at the body's
// vertical middle, and an inner pixel.
struct CandlePixels {
    QRgb outline, inner;
};
CandlePixels CandleAt(TDrawBase& pane, const QImage& img, int col, double open, double close) {
    // x lands on the body's right outline; three pixels to the left lies inside an 11-pixel body
    // at the default zoom, not on its outline.
    const int x = int(std::floor(pane.ColumnRight(col)));
    const int y = int(std::floor((pane.PriceToY(open) + pane.PriceToY(close)) / 2));
    return {img.pixel(x, y), img.pixel(x - 3, y)};
}

TEST(DrawBaseCandleTest, ColoursFollowTheBarsDirection) {
    struct Case {
        const char* name;
        TDrawRect prev, bar;
        QRgb outline;  // body outline (a doji: its line)
        QRgb inner;
    };
    // Open equal to close makes a doji; its direction comes from the previous close. A previous
    // close of 112 above 105 counts as down (cyan), one of 95 below it as up (red), and both
    // probes then land on the doji's line.
    const Case cases[] = {
        {"rising bar is hollow red", Bar(100, 101, 99, 100), Bar(100, 112, 98, 110), kRed, kBlack},
        {"falling bar is filled cyan", Bar(100, 101, 99, 100), Bar(110, 112, 98, 100), kCyan,
         kCyan},
        {"doji after a higher close is down", Bar(100, 113, 99, 112), Bar(105, 106, 104, 105),
         kCyan, kCyan},
        {"doji after a lower close is up", Bar(100, 101, 90, 95), Bar(105, 106, 104, 105), kRed,
         kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDrawBase pane;
        MakeMainPane(pane, 400, 300);
        // Two bars, so the doji has a previous close; the bar under test is the newer one and
        // stands in column 1.
        const std::vector<TDrawRect> bars{c.prev, c.bar};
        pane.SetValues(0, std::span<const TDrawRect>(bars));
        const QImage img = Render(pane);
        const CandlePixels px = CandleAt(pane, img, 1, c.bar.Open, c.bar.Close);
        EXPECT_EQ(px.outline, c.outline);
        EXPECT_EQ(px.inner, c.inner);
    }
}

// Volume bars are scaled to the highest volume: 200 gets 28 pixels, and 50 gets 28 * 50 / 200 = 7.
TEST(DrawBaseCandleTest, VolumeBarsRiseFromTheBandFloor) {
    TDrawBase pane;
    MakeMainPane(pane, 400, 300);
    pane.SetNeedDrawVolume(true);
    std::vector<TDrawRect> bars{Bar(100, 101, 99, 100, 50), Bar(100, 112, 98, 110, 200)};
    pane.SetValues(0, std::span<const TDrawRect>(bars));
    const QImage img = Render(pane);
    EXPECT_EQ(pane.MaxVolume(), 200u);
    const QRectF data = pane.GetDataRect();
    // Bars are measured from two pixels above the data area's bottom edge.
    const int floorY = int(std::floor(data.bottom())) - 2;
    auto heightAt = [&](int col) {
        const int x = int(std::round(pane.ColumnMiddle(col)));
        int h = 0;
        while (img.pixel(x, floorY - h) == 0xFFFFFF00) ++h;
        return h;
    };
    EXPECT_EQ(heightAt(1), 28);  // the highest volume
    EXPECT_EQ(heightAt(2), 7);   // a quarter of it
}

// A single append to a 2047-value series trims it: 2047 + 1 - 500 = 1548 values remain, running
// from 500 to the appended 2047.
TEST(DrawBaseCapacityTest, AppendingToAFullSeriesDropsTheOldest500) {
    TDrawBase pane;
    pane.SetTargetCount(1);
    std::vector<TDrawLine> values(2047);
    for (int i = 0; i < 2047; ++i) values[size_t(i)].Value = i;
    ASSERT_TRUE(pane.SetValues(0, std::span<const TDrawLine>(values)));
    ASSERT_EQ(pane.Target(0)->Count(), 2047);

    ASSERT_TRUE(pane.AddValue(0, 2047.0, false));
    const TTargetInfo* t = pane.Target(0);
    ASSERT_EQ(t->Count(), 1548);
    EXPECT_EQ(t->LineValues.front().Value, 500);
    EXPECT_EQ(t->LineValues.back().Value, 2047);
}

// A bulk load of 3000 keeps the newest 2048, so the first kept value is 3000 - 2048 = 952.
TEST(DrawBaseCapacityTest, BulkLoadsKeepTheNewest2048AndAppendsAreRefusedAtTheLimit) {
    TDrawBase pane;
    pane.SetTargetCount(1);
    std::vector<TDrawLine> values(3000);
    for (int i = 0; i < 3000; ++i) values[size_t(i)].Value = i;
    pane.SetValues(0, std::span<const TDrawLine>(values));
    EXPECT_EQ(pane.Target(0)->Count(), 2048);
    EXPECT_EQ(pane.Target(0)->LineValues.front().Value, 952);

    // From index 10, 5 values; a count beyond the source means all the rest.
    pane.SetValues(0, std::span<const TDrawLine>(values), 5, 10);
    EXPECT_EQ(pane.Target(0)->Count(), 5);
    EXPECT_EQ(pane.Target(0)->LineValues.front().Value, 10);
    pane.SetValues(0, std::span<const TDrawLine>(values).first(20), 99, 15);
    EXPECT_EQ(pane.Target(0)->Count(), 5);

    pane.SetValues(0, std::span<const TDrawLine>(values).first(2000));
    // Unlike the single append, a bulk append that would reach 2048 (2000 + 48) is refused whole
    // and the series keeps its 2000 values; 2000 + 47 = 2047 is accepted.
    EXPECT_FALSE(pane.AddValues(0, std::span<const TDrawLine>(values).first(48)));
    EXPECT_EQ(pane.Target(0)->Count(), 2000);
    EXPECT_TRUE(pane.AddValues(0, std::span<const TDrawLine>(values).first(47)));
    EXPECT_EQ(pane.Target(0)->Count(), 2047);
}

TEST(DrawBaseTargetsTest, CountIsClampedAndKindsMustMatch) {
    struct Case {
        bool main;
        int asked, kept;
    };
    // A sub pane may hold 0 to 8 series and a main pane at least 1: -1 becomes 0, 9 becomes 8, 0
    // on a main pane becomes 1, and 3 stays 3.
    const Case cases[] = {{false, -1, 0}, {false, 9, 8}, {true, 0, 1}, {true, 3, 3}};
    for (const Case& c : cases) {
        TDrawBase pane;
        pane.SetMainWindow(c.main);
        pane.SetTargetCount(c.asked);
        EXPECT_EQ(pane.TargetCount(), c.kept) << c.main << " " << c.asked;
    }

    TDrawBase pane;
    pane.SetTargetCount(2);
    pane.SetDrawType(0, dtDrawRect);
    const auto bars = Bars(3);
    const auto lines = test::Lines({1, 2, 3});
    // A candle series refuses line values and a line series refuses bars; index 2 is past a count
    // of 2; a bare number cannot be appended to candles; and series 1, still empty, has no index 3
    // to replace.
    EXPECT_FALSE(pane.SetValues(0, std::span<const TDrawLine>(lines)));
    EXPECT_FALSE(pane.SetValues(1, std::span<const TDrawRect>(bars)));
    EXPECT_FALSE(pane.SetValues(2, std::span<const TDrawLine>(lines)));  // beyond the count
    EXPECT_FALSE(pane.AddValue(0, 1.0, false));
    EXPECT_FALSE(pane.SetTargetValue(1, 3, 1.0, false));
    // Shrinking the count to 1 and growing it back leaves series 1 empty, even though it held
    // three values before.
    pane.SetValues(1, std::span<const TDrawLine>(lines));
    pane.SetTargetCount(1);
    pane.SetTargetCount(2);
    EXPECT_EQ(pane.Target(1)->Count(), 0);  // removed series lose their values
}

TEST(DrawBaseRangeTest, OneMappingForPricesLabelsAndCrosshair) {
    TDrawBase pane;
    MakeMainPane(pane, 500, 300);
    const auto bars = Bars(50);
    pane.SetValues(0, std::span<const TDrawRect>(bars));
    // PriceToY and YToValue invert each other to within 1e-9 at both ends of the range and at a
    // price inside it.
    for (double price : {pane.RangeLow(), pane.RangeHigh(), 3010.25}) {
        EXPECT_NEAR(pane.YToValue(pane.PriceToY(price)), price, 1e-9);
    }
    // The highest price sits right under the title band, the lowest 8 pixels
    // above the bottom.
    const QRectF data = pane.GetDataRect();
    // The top 14 pixels are the title band; the lowest price sits 8 pixels above the bottom edge.
    EXPECT_DOUBLE_EQ(pane.PriceToY(pane.RangeHigh()), data.top() + 14);
    EXPECT_NEAR(pane.PriceToY(pane.RangeLow()), data.bottom() - 8, 1e-9);
}

TEST(DrawBaseRangeTest, FlatValuesAndStickBasesStillGetARange) {
    TDrawBase flat;
    MakeMainPane(flat, 300, 200);
    // A single bar with all four prices at 100 has no spread, yet the pane still gets a positive
    // scale and a range that strictly encloses 100.
    const std::vector<TDrawRect> one{Bar(100, 100, 100, 100)};
    flat.SetValues(0, std::span<const TDrawRect>(one));
    EXPECT_GT(flat.ScaleValue(), 0);
    EXPECT_LT(flat.RangeLow(), 100);
    EXPECT_GT(flat.RangeHigh(), 100);

    TDrawBase sticks;
    sticks.resize(300, 200);
    sticks.SetTargetCount(1);
    // Lines drawn as volume sticks rise from zero, so zero is pulled into the range even though
    // all values are positive; the top stays exactly at the highest value, 7.
    sticks.SetDrawType(0, dtDrawLineAsVol);
    const auto positive = test::Lines({5, 6, 7});
    sticks.SetValues(0, std::span<const TDrawLine>(positive));
    EXPECT_LE(sticks.RangeLow(), 0);
    EXPECT_EQ(sticks.RangeHigh(), 7);
}

TEST(DrawBaseCacheTest, ANewestValueInsideTheRangeRepaintsOnlyItsColumn) {
    TDrawBase pane;
    MakeMainPane(pane, 500, 300);
    auto bars = Bars(30);
    pane.SetValues(0, std::span<const TDrawRect>(bars));
    Render(pane);
    ASSERT_TRUE(pane.CacheValid());

    // Inside the range: the picture stays, the newest candle turns to a
    // falling one.
    TDrawRect last = bars.back();
    // Open at the high and close at the low turns the newest bar into a falling candle without
    // leaving the old price range.
    last.Close = last.Low;
    last.Open = last.High;
    ASSERT_TRUE(pane.SetTargetValue(0, -1, last, true));
    EXPECT_TRUE(pane.CacheValid());
    const QRect column = pane.NewestColumnRect();
    // The area marked for repainting stays under 40 pixels wide, about two and a half pitches at
    // the default zoom, so only the newest column is redrawn.
    EXPECT_LT(column.width(), 40);
    QImage img = Render(pane);
    EXPECT_EQ(CandleAt(pane, img, 1, last.Open, last.Close).inner, kCyan);

    // Outside it: the whole picture is redrawn on a new scale.
    const double oldHigh = pane.RangeHigh();
    // A high above the old range forces a rescale, and the new range ends exactly at the new high.
    last.High = oldHigh + 50;
    pane.SetTargetValue(0, -1, last, true);
    EXPECT_FALSE(pane.CacheValid());
    EXPECT_EQ(pane.RangeHigh(), oldHigh + 50);

    // A new bar shifts every column.
    Render(pane);
    // Appending a bar moves every column one place, so the cached picture cannot be kept.
    pane.AddValue(0, Bar(3000, 3001, 2999, 3000), true);
    EXPECT_FALSE(pane.CacheValid());
}

TEST(DrawBaseCacheTest, AGrowingNewestVolumeRescalesTheBandOnlyNowAndThen) {
    // Twenty ticks of +10 take the newest volume from 1000 to 1200; with the band shown, its scale
    // is rebuilt exactly once over those ticks, and without the band volume never causes a redraw.
    for (bool band : {true, false}) {
        SCOPED_TRACE(band);
        TDrawBase pane;
        MakeMainPane(pane, 500, 300);
        pane.SetNeedDrawVolume(band);
        auto bars = Bars(30);
        bars.back().Vol = 1000;  // the highest volume
        pane.SetValues(0, std::span<const TDrawRect>(bars));
        Render(pane);
        TDrawRect last = bars.back();
        int redraws = 0;
        for (int tick = 0; tick < 20; ++tick) {
            last.Vol += 10;  // one lot traded after another
            pane.SetTargetValue(0, -1, last, true);
            if (!pane.CacheValid()) ++redraws;
            Render(pane);
        }
        EXPECT_EQ(redraws, band ? 1 : 0);
        if (band) {
            // The label tells the highest volume itself; only the scale
            // keeps room to grow.
            EXPECT_EQ(pane.MaxVolume(), 1200u);
        }
    }
}

TEST(DrawBaseCacheTest, TheVolumeLabelsFontFollowsAVolumeThatOutgrowsTheMargin) {
    // A pane that saw the volume grow tick by tick draws its label as one
    // that got the final bars at once does: the font fitted to the old,
    // shorter label is not reused.
    auto bars = Bars(30);
    bars.back().Vol = 1000;
    TDrawBase ticked;
    MakeMainPane(ticked, 500, 300);
    ticked.SetNeedDrawVolume(true);
    ticked.SetValues(0, std::span<const TDrawRect>(bars));
    Render(ticked);
    TDrawRect last = bars.back();
    // The jump to nine digits makes the label wider than the one its font was chosen for, which is
    // the case under test.
    for (double vol : {5000.0, 123456789.0}) {
        last.Vol = vol;
        ticked.SetTargetValue(0, -1, last, true);
        Render(ticked);
    }
    bars.back() = last;
    TDrawBase fresh;
    MakeMainPane(fresh, 500, 300);
    fresh.SetNeedDrawVolume(true);
    fresh.SetValues(0, std::span<const TDrawRect>(bars));
    ASSERT_EQ(ticked.MaxVolume(), fresh.MaxVolume());

    const QRectF data = fresh.GetDataRect();
    // The strip starts 4 pixels right of the data area and one pixel below the top of the volume
    // band, runs to 5 pixels from the pane's right edge and is 16 pixels tall.
    const QRect label(int(data.right()) + 4, int(data.bottom() - TDrawBase::kVolumeBand) + 1,
                      500 - int(data.right()) - 5, 16);
    const QImage want = Render(fresh).copy(label);
    // The label must draw something, or two all-black strips would compare equal and prove
    // nothing.
    EXPECT_NE(CountOther(want, kBlack), 0);
    EXPECT_EQ(Render(ticked).copy(label), want);
}

TEST(DrawBaseCacheTest, ScrolledBackAppendsLeaveTheViewUnlessToldToFollow) {
    for (bool follow : {false, true}) {
        TDrawBase pane;
        MakeMainPane(pane, 400, 200);
        pane.SetScrollToNew(follow);
        const auto bars = Bars(300);
        pane.SetValues(0, std::span<const TDrawRect>(bars));
        pane.SetCurrentCol(20);
        Render(pane);
        pane.AddValue(0, bars.back(), true);
        // Without follow, the view stays 20 columns back and the cached picture is kept; with
        // follow, the view jumps to the newest bar and the picture is redrawn.
        EXPECT_EQ(pane.CurrentCol(), follow ? 0 : 20);
        EXPECT_EQ(pane.CacheValid(), !follow);
    }
}

TEST(DrawBasePositionTest, LabelsShowSideLotsAndPriceWithTheInstrumentsDecimals) {
    TDrawBase pane;
    MakeMainPane(pane, 500, 300);
    const std::vector<TDrawRect> bars{Bar(3440, 3470, 3430, 3460), Bar(3460, 3480, 3440, 3450)};
    pane.SetValues(0, std::span<const TDrawRect>(bars));
    std::vector<TDrawPosition> positions(4);
    // Side '0' labels as long and '1' as short; the fifth field is the label text, and "stale" is
    // discarded when the positions are set.
    positions[0] = {"rb2405", '0', 3, 3456.5, "stale"};
    positions[1] = {"rb2405", '1', 12, 3445, ""};
    positions[2] = {"", '0', 1, 3450, ""};        // no code
    positions[3] = {"rb2405", '1', 0, 3450, ""};  // no lots
    pane.SetDrawPosition(positions);
    // Entries with no instrument code or with zero lots are dropped, leaving the first two.
    ASSERT_EQ(pane.DrawPositions().size(), 2u);
    // The label text is built only when the pane paints, so it stays empty until the first render.
    EXPECT_TRUE(pane.DrawPositions()[0].ShowStr.isEmpty());

    const QImage img = Render(pane);
    EXPECT_EQ(pane.DrawPositions()[0].ShowStr, QStringLiteral("多3手,均价3456.50"));
    EXPECT_EQ(pane.DrawPositions()[1].ShowStr, QStringLiteral("空12手,均价3445.00"));

    // The long label is red on the left, the short one green on the right.
    const QRectF data = pane.GetDataRect();
    const int yLong = int(pane.PriceToY(3456.5));
    const int yShort = int(pane.PriceToY(3445));
    const int half = int(data.center().x());
    // Only the horizontal extent of these rectangles is used; labelPixels builds its own 14-pixel
    // strip ending one pixel above the position's price line.
    const QRect leftHalf(int(data.left()), 0, half - int(data.left()), 0);
    const QRect rightHalf(half, 0, int(data.right()) - half, 0);
    auto labelPixels = [&](const QRect& side, int lineY, auto pred) {
        return test::CountIf(img, QRect(side.left(), lineY - 15, side.width(), 14), pred);
    };
    EXPECT_GT(labelPixels(leftHalf, yLong, test::Reddish), 30);
    // (the candles stand at the right end, so only the middle is empty)
    EXPECT_EQ(labelPixels(QRect(half, 0, 100, 0), yLong, test::Reddish), 0);
    EXPECT_GT(labelPixels(rightHalf, yShort, test::Greenish), 30);
    EXPECT_EQ(labelPixels(leftHalf, yShort, test::Greenish), 0);

    // Sub panes mark nothing.
    TDrawBase sub;
    // A default pane is not a main pane, so every position is dropped.
    sub.SetDrawPosition(positions);
    EXPECT_TRUE(sub.DrawPositions().empty());
}

TEST(DrawBaseCrosshairTest, DoubleClickShowsLinesAndValueBoxes) {
    TDrawBase pane;
    MakeMainPane(pane, 500, 300);
    pane.SetNeedDrawTime(true);
    pane.SetNeedDrawVolume(true);
    const auto bars = Bars(60);
    pane.SetValues(0, std::span<const TDrawRect>(bars));
    const QRectF data = pane.GetDataRect();
    // Ten pixels into the right margin, where the price box appears.
    const int marginX = int(data.right()) + 10;

    // Over the price area: a white box in the right margin at the mouse
    // height, and a box under the data area for the time.
    const QPoint inPrice(200, 100);
    QTest::mouseMove(&pane, inPrice);
    QImage before = Render(pane);
    // Moving the mouse alone draws no box; the crosshair needs the double-click first.
    EXPECT_EQ(before.pixel(marginX, inPrice.y()), kBlack);
    QTest::mouseDClick(&pane, Qt::LeftButton, Qt::NoModifier, inPrice);
    ASSERT_TRUE(pane.ShowHint());
    // The move after the double-click places the crosshair at the mouse position.
    QMouseEvent move(QEvent::MouseMove, QPointF(inPrice), pane.mapToGlobal(QPointF(inPrice)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&pane, &move);
    QImage img = Render(pane);
    EXPECT_EQ(img.pixel(marginX + 30, inPrice.y() - 6), kWhite);
    // The time box sits in the 12 pixels just under the data area; more than 100 white pixels in a
    // 100 x 12 strip show it was drawn.
    EXPECT_GT(CountColor(img, kWhite, QRect(150, int(data.bottom()) + 2, 100, 12)), 100);

    // In the volume band the box is there too (it shows a volume).
    const QPoint inBand(200, int(data.bottom()) - 10);
    QMouseEvent move2(QEvent::MouseMove, QPointF(inBand), pane.mapToGlobal(QPointF(inBand)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&pane, &move2);
    img = Render(pane);
    EXPECT_EQ(img.pixel(marginX + 30, inBand.y() - 6), kWhite);

    // A second double-click hides the crosshair again, and the box is gone from the margin.
    QTest::mouseDClick(&pane, Qt::LeftButton, Qt::NoModifier, inPrice);
    EXPECT_FALSE(pane.ShowHint());
    img = Render(pane);
    EXPECT_NE(img.pixel(marginX + 30, inBand.y() - 6), kWhite);
}

TEST(DrawBaseQuickOrderTest, PressInTheTitleCornerTogglesThePanel) {
    TDrawBase pane;
    MakeMainPane(pane, 500, 300);
    pane.show();
    ASSERT_TRUE(pane.BuySellFrame()->isHidden());
    // A click at x = 20 in the title band toggles the panel each time; one at x = 120 on the same
    // row leaves it hidden.
    QTest::mouseClick(&pane, Qt::LeftButton, Qt::NoModifier, QPoint(20, 8));
    EXPECT_FALSE(pane.BuySellFrame()->isHidden());
    QTest::mouseClick(&pane, Qt::LeftButton, Qt::NoModifier, QPoint(20, 8));
    EXPECT_TRUE(pane.BuySellFrame()->isHidden());
    QTest::mouseClick(&pane, Qt::LeftButton, Qt::NoModifier, QPoint(120, 8));
    EXPECT_TRUE(pane.BuySellFrame()->isHidden());
}

TEST(DrawBaseResizeTest, SubPanesGrowFromTheirTopEdgeButNotBelow30) {
    TDrawBase pane;
    pane.resize(300, 100);
    pane.show();
    auto dragTopEdge = [&](int dy) {
        // A press 2 pixels below a sub pane's top edge grabs the edge; dragging up 40 pixels grows
        // it from 100 to 140.
        const QPoint grip(150, 2);
        QTest::mousePress(&pane, Qt::LeftButton, Qt::NoModifier, grip);
        const QPointF to(150, 2 + dy);
        QMouseEvent move(QEvent::MouseMove, to, pane.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&pane, &move);
        QTest::mouseRelease(&pane, Qt::LeftButton, Qt::NoModifier, to.toPoint());
    };
    dragTopEdge(-40);
    EXPECT_EQ(pane.height(), 140);
    // From 140, a drag down by 500 would leave a negative height, so the height stops at the
    // 30-pixel floor.
    dragTopEdge(500);
    EXPECT_EQ(pane.height(), 30);

    // The main pane has no such edge: a press there scrolls nothing either.
    TDrawBase main;
    MakeMainPane(main, 300, 100);
    main.show();
    // The same press and drag on a main pane leave its height at 100; only the height is checked
    // here.
    QTest::mousePress(&main, Qt::LeftButton, Qt::NoModifier, QPoint(150, 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 60), main.mapToGlobal(QPointF(150, 60)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&main, &move);
    EXPECT_EQ(main.height(), 100);
}

TEST(DrawBaseAxisTextTest, NewTradingDaysCarryTheirDate) {
    const std::vector<TDrawRect> bars{Bar(1, 1, 1, 1, 1, "14:55:00", "20240102"),
                                      Bar(1, 1, 1, 1, 1, "15:00:00", "20240102"),
                                      Bar(1, 1, 1, 1, 1, "21:00:00", "20240103")};
    // A bar's label gets its date and a CRLF before its time when it is the first bar or its date
    // differs from the one before; an index past the end gives an empty string.
    EXPECT_EQ(TDrawBase::AxisTimeText(bars, 0), QStringLiteral("20240102\r\n14:55:00"));
    EXPECT_EQ(TDrawBase::AxisTimeText(bars, 1), QStringLiteral("15:00:00"));
    EXPECT_EQ(TDrawBase::AxisTimeText(bars, 2), QStringLiteral("20240103\r\n21:00:00"));
    EXPECT_EQ(TDrawBase::AxisTimeText(bars, 3), QString());
}

TEST(ChartStyleTest, NumberTexts) {
    // FormatDecimals rounds to the given decimals, and -0.001 at two decimals prints as 0.00 with
    // no minus sign.
    EXPECT_EQ(FormatDecimals(3456.5, 2), QStringLiteral("3456.50"));
    EXPECT_EQ(FormatDecimals(-0.001, 2), QStringLiteral("0.00"));
    EXPECT_EQ(FormatDecimals(12.4, 0), QStringLiteral("12"));
    // FormatFloat00 prints at least two decimals and, going by these cases, at most four: 2.125
    // keeps three, and -0.12345 rounds to -0.1235.
    EXPECT_EQ(FormatFloat00(1.5), QStringLiteral("1.50"));
    EXPECT_EQ(FormatFloat00(2.125), QStringLiteral("2.125"));
    EXPECT_EQ(FormatFloat00(-0.12345), QStringLiteral("-0.1235"));
    // Black inverts to white with the alpha byte kept at FF.
    EXPECT_EQ(InverseColor(0xFF000000u), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace cl::chart
