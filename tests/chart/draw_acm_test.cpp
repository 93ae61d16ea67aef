// Time-sharing chart: capacity from the trading spans, where the day's
// points start, the price range, live ticks at minute precision, loading
// from records and streams, the quick order prices and the crosshair box.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <QTest>

#include "chart/draw_acm.h"
#include "chart/frame_kline.h"
#include "chart_test_support.h"
#include "net/ctp_records.h"
#include "state/store_records.h"

namespace cl::chart {
namespace {

using cl::quote::EncodeTimeOfDay;

// A night span that crosses midnight plus three day spans: 21:00–02:30 is 330 minutes, 09:00–10:15
// is 75, 10:30–11:30 is 60 and 13:30–15:00 is 90, which makes 555 in all.
std::vector<TTimeSpans> NightAndDay() {
    return {{EncodeTimeOfDay(21, 0, 0), EncodeTimeOfDay(2, 30, 0)},
            {EncodeTimeOfDay(9, 0, 0), EncodeTimeOfDay(10, 15, 0)},
            {EncodeTimeOfDay(10, 30, 0), EncodeTimeOfDay(11, 30, 0)},
            {EncodeTimeOfDay(13, 30, 0), EncodeTimeOfDay(15, 0, 0)}};
}

// AvgPrice is one below the price, so a test can tell it from a last price put in its place.
TLX_AcmRec Point(int32_t hms, double price, int volume = 10, int position = 1000) {
    TLX_AcmRec a{};
    a.Time = hms;
    a.Price = price;
    a.AvgPrice = price - 1;
    a.Volume = volume;
    a.Position = position;
    return a;
}

// `n` consecutive minute points from 09:00, given newest first as the
// market-data front sends them.
std::vector<TLX_AcmRec> MorningNewestFirst(int n, double base = 3500) {
    std::vector<TLX_AcmRec> v;
    for (int i = 0; i < n; ++i) {
        // The minute is written as hhmmss: for i = 75 the minute is 615, which becomes 10*10000 +
        // 15*100 = 101500.
        const int minute = 9 * 60 + i;
        // Prices cycle from base-3 to base+3 with period 7, so ten points from 3500 span 3497 to
        // 3503.
        v.push_back(Point((minute / 60) * 10000 + (minute % 60) * 100, base + (i % 7) - 3,
                          5 + i % 11, 1000 + i));
    }
    // Reversed so that the first element is the newest.
    return {v.rbegin(), v.rend()};
}

cl::state::TTickRec Tick(const char* time, double price, int vol, int position = 1200,
                         double avg = 0) {
    cl::state::TTickRec t{};
    t.Last_Price = price;
    t.Vol = vol;
    t.Position = position;
    t.AvgPrice = avg;
    std::snprintf(t.UpdateTime, sizeof t.UpdateTime, "%s", time);
    std::snprintf(t.TradingDay, sizeof t.TradingDay, "20240103");
    return t;
}

struct AcmFixture : testing::Test {
    AcmFixture() {
        chart.resize(900, 500);
        const auto spans = NightAndDay();
        // The second argument is the index of the last span counted. Per the capacity test, 3
        // gives 555 minutes, 1 gives 405, 0 gives 330, and -1 gives no capacity at all.
        chart.SetTimes(spans, 3, 8);
        chart.SetCode("rb2405", "20240103");
        chart.SetDot(0);
    }
    TDrawAcm chart;
};

TEST_F(AcmFixture, CapacityComesFromTheSpans) {
    // The capacity is the counted minutes plus two: 555 + 2 = 557.
    EXPECT_EQ(chart.ValueMaxCount(), 555 + 2);
    const auto spans = NightAndDay();
    chart.SetTimes(spans, 0, 8);
    EXPECT_EQ(chart.ValueMaxCount(), 330 + 2);

    // Without spans nothing can be stored.
    chart.SetTimes(spans, -1, 8);
    EXPECT_EQ(chart.ValueMaxCount(), 0);
    chart.AddAcm(Point(90000, 3500));
    EXPECT_TRUE(chart.Acms().empty());
    // With no points to draw, the middle of the chart stays black.
    const QImage img = test::Render(chart);  // frame, titles and legends only
    EXPECT_EQ(img.pixel(450, 250), 0xFF000000u);
}

TEST_F(AcmFixture, ADayStartingAtTheMorningOpenStarts330ColumnsRight) {
    const auto points = MorningNewestFirst(30);
    chart.SetAcms(points.data(), int(points.size()));
    ASSERT_EQ(chart.Acms().size(), 30u);
    EXPECT_EQ(chart.Acms().front().Time, 90000);  // oldest first
    // The night span takes columns 0–329, so 09:00 lands on column 330 and the 30th point on 359.
    EXPECT_EQ(chart.FirstLine(), 330);
    EXPECT_EQ(chart.ColumnOf(29), 359);

    // The price line starts at that column and nothing is drawn left of it.
    const QImage img = test::Render(chart);
    const QRectF data = chart.GetDataRect();
    const double split = chart.SplitY();
    const int x330 = int(chart.ColumnX(330));
    // The rectangle lies inside the price area, a few pixels in from its edges and left of column
    // 330; no pure white pixel may appear there.
    const QRect before(int(data.left()) + 3, int(data.top()) + 22, x330 - int(data.left()) - 6,
                       int(split - data.top()) - 26);
    EXPECT_EQ(test::CountIf(img, before, [](QRgb c) { return c == 0xFFFFFFFFu; }), 0);
    const QRect after(x330 - 1, int(data.top()) + 3, 30, int(split - data.top()) - 4);
    // The price line is found by its strong red and blue channels: more than ten such pixels
    // within 30 pixels from column 330.
    EXPECT_GT(test::CountIf(img, after, [](QRgb c) { return qRed(c) > 200 && qBlue(c) > 200; }),
              10);
}

TEST_F(AcmFixture, PointsAreNeverMoreThanTheCapacityAndKeepTheNewest) {
    const auto spans = NightAndDay();
    // The capacity is 407, so of 600 points the 407 newest stay, and the newest point stays last.
    chart.SetTimes(spans, 1, 8);  // 405 + 2
    const auto points = MorningNewestFirst(600);
    chart.SetAcms(points.data(), int(points.size()));
    ASSERT_EQ(chart.Acms().size(), 407u);
    EXPECT_EQ(chart.Acms().back().Time, points.front().Time);

    // Spans that hold fewer points keep the newest ones too.
    chart.SetTimes(spans, 0, 8);  // 330 + 2
    // Shrinking the spans trims the points again, to 332. The oldest kept point is points[331],
    // since points is newest first.
    ASSERT_EQ(chart.Acms().size(), 332u);
    EXPECT_EQ(chart.Acms().back().Time, points.front().Time);
    EXPECT_EQ(chart.Acms().front().Time, points[331].Time);
}

TEST_F(AcmFixture, StreamsAreReadInWholeRecordsFromTheOffset) {
    const auto points = MorningNewestFirst(5);
    // Five records sit between 7 leading and 20 trailing bytes. The loader starts at offset 7, and
    // the expected count of five shows that the tail does not become a record.
    std::vector<std::byte> bytes(7 + points.size() * sizeof(TLX_AcmRec) + 20);
    std::memcpy(bytes.data() + 7, points.data(), points.size() * sizeof(TLX_AcmRec));
    chart.SetAcms(bytes, 7);
    ASSERT_EQ(chart.Acms().size(), 5u);
    EXPECT_EQ(chart.Acms().front().Time, 90000);
    // An offset past the end loads nothing.
    chart.SetAcms(bytes, bytes.size() + 5);
    EXPECT_TRUE(chart.Acms().empty());
}

TEST_F(AcmFixture, ThePreviousSettlementWidensTheRange) {
    const auto points = MorningNewestFirst(10, 3500);
    chart.SetAcms(points.data(), int(points.size()));
    // Ten points from 3500 reach 3503 at the top and 3497 at the bottom; a settlement price of
    // 3600 raises the top while the bottom stays.
    EXPECT_EQ(chart.MaxPrice(), 3503);
    chart.SetSettlePrice(3600);
    EXPECT_EQ(chart.MaxPrice(), 3600);
    EXPECT_EQ(chart.MinPrice(), 3497);

    // Its line and "前结:" label sit at the top of the price area.
    const QImage img = test::Render(chart);
    const int y = int(chart.PriceToY(3600));
    const QRectF data = chart.GetDataRect();
    // The label is sought in a strip 16 pixels high just below the settlement line, near the right
    // edge.
    EXPECT_GT(test::CountIf(img, QRect(int(data.right()) - 120, y + 1, 110, 16),
                            [](QRgb c) { return qGray(c) > 128; }),
              20);
}

TEST_F(AcmFixture, TicksOfOneMinuteMakeOnePoint) {
    struct Step {
        const char* time;
        double price;
        int vol;
        size_t points;     // after the tick
        int32_t newest;    // newest point's Time
        int newestVolume;  // and its volume
    };
    // Ticks within 09:30 add their volumes into one point (4 + 6 = 10). 09:31:02 opens a second
    // point with 3, and the repeat brings it to 5. The late 09:30:59 tick adds 1 to the newest
    // point, making 6. A text that is not a time changes nothing.
    const Step steps[] = {
        {"09:30:05", 3500, 4, 1, 93000, 4}, {"09:30:40", 3502, 6, 1, 93000, 10},
        {"09:31:02", 3499, 3, 2, 93100, 3}, {"09:31:02", 3498, 2, 2, 93100, 5},
        {"09:30:59", 3497, 1, 2, 93100, 6},  // a late tick folds into the newest
        {"bad", 3000, 9, 2, 93100, 6},       // not a time
    };
    for (const Step& s : steps) {
        chart.UpdateRealTick("rb2405", Tick(s.time, s.price, s.vol));
        SCOPED_TRACE(s.time);
        ASSERT_EQ(chart.Acms().size(), s.points);
        EXPECT_EQ(chart.Acms().back().Time, s.newest);
        EXPECT_EQ(chart.Acms().back().Volume, s.newestVolume);
    }
    // The late tick's price, 3497, becomes the newest point's price.
    EXPECT_EQ(chart.Acms().back().Price, 3497);
    // No average price in the tick: the last price stands in for it.
    EXPECT_EQ(chart.Acms().back().AvgPrice, 3497);
    // The first point is at 09:30, thirty minutes after 09:00's column 330, so it is drawn at
    // column 360.
    EXPECT_EQ(chart.FirstLine(), 360);

    // A tick for another code leaves the points as they were.
    chart.UpdateRealTick("ag2406", Tick("09:32:00", 5000, 1));
    EXPECT_EQ(chart.Acms().size(), 2u);
}

TEST_F(AcmFixture, TicksOutsideTheSpansJoinTheNearestColumn) {
    // 20:59 comes before the night span; it shares column 0 with 21:00:30, and 21:01 moves on to
    // column 1.
    chart.UpdateRealTick("rb2405", Tick("20:59:00", 3500, 5));  // opening auction
    EXPECT_EQ(chart.ColumnOf(0), 0);
    chart.UpdateRealTick("rb2405", Tick("21:00:30", 3501, 5));
    EXPECT_EQ(chart.ColumnOf(1), 0);
    chart.UpdateRealTick("rb2405", Tick("21:01:00", 3502, 5));
    EXPECT_EQ(chart.ColumnOf(2), 1);

    chart.ClearData();
    chart.UpdateRealTick("rb2405", Tick("14:59:30", 3500, 5));
    chart.UpdateRealTick("rb2405", Tick("15:00:00", 3501, 5));  // the closing tick
    // 14:59 is the last minute column, 554; the 15:00 closing tick gets column 555.
    EXPECT_EQ(chart.ColumnOf(0), 554);
    EXPECT_EQ(chart.ColumnOf(1), 555);
}

TEST_F(AcmFixture, QuickOrderPricesComeFromTheBook) {
    CThostFtdcDepthMarketDataField q{};
    std::snprintf(q.InstrumentID, sizeof q.InstrumentID, "rb2405");
    q.BidPrice1 = 3499;
    q.AskPrice1 = 3500;
    chart.ResetBuySellFrame(&q);
    // The bid, 3499, becomes the sell price text and the ask, 3500, the buy price text.
    EXPECT_EQ(chart.BuySellFrame()->SellPriceText(), QStringLiteral("3499"));
    EXPECT_EQ(chart.BuySellFrame()->BuyPriceText(), QStringLiteral("3500"));

    // A maximum double marks the absent ask, which is shown as " -- ".
    q.AskPrice1 = std::numeric_limits<double>::max();  // no ask
    chart.SetBuySellFrameSell(&q);
    EXPECT_EQ(chart.BuySellFrame()->BuyPriceText(), QStringLiteral(" -- "));

    std::snprintf(q.InstrumentID, sizeof q.InstrumentID, "ag2406");
    q.BidPrice1 = 1;
    chart.ResetBuySellFrame(&q);  // another instrument: ignored
    EXPECT_EQ(chart.BuySellFrame()->SellPriceText(), QStringLiteral("3499"));
}

TEST_F(AcmFixture, CrosshairShowsThePointUnderTheMouse) {
    const auto points = MorningNewestFirst(30);
    chart.SetAcms(points.data(), int(points.size()));
    chart.SetSettlePrice(3490);
    chart.show();
    // x is 3 pixels plus 340 data spaces from the data area's left edge. With the first point at
    // column 330, that is point 10, at 09:10.
    const int x = int(std::lround(chart.GetDataRect().left() + 3 + 340 * chart.DataSpace()));
    QTest::mouseDClick(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(x, 100));
    ASSERT_TRUE(chart.HintVisible());
    TFrameKLine* box = chart.InfoFrame();
    EXPECT_TRUE(box->isVisible());
    // While the box is shown, the buy/sell panel moves to its right, one pixel on each side; when
    // it is hidden, the panel goes back to kPanelX.
    EXPECT_EQ(chart.BuySellFrame()->x(), 1 + box->width() + 1);
    const TLX_AcmRec& p = chart.Acms()[10];
    EXPECT_EQ(box->TextTime_Acm, QStringLiteral("09:10:00"));
    EXPECT_EQ(box->TextPrice, QString::number(p.Price));
    EXPECT_EQ(box->TextAcc_Acm, QString::number(p.Volume));
    // The change is measured against the settlement price of 3490 set above.
    EXPECT_EQ(box->TextUpDown_Acm, QString::number(p.Price - 3490));

    // The keyboard moves it by one point.
    QTest::keyClick(&chart, Qt::Key_Right);
    EXPECT_EQ(box->TextTime_Acm, QStringLiteral("09:11:00"));

    // A second double click hides the box again.
    QTest::mouseDClick(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(x, 100));
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(chart.BuySellFrame()->x(), TDrawAcm::kPanelX);
}

TEST_F(AcmFixture, ANewestPriceInsideTheRangeKeepsTheCachedPicture) {
    const auto points = MorningNewestFirst(30);
    chart.SetAcms(points.data(), int(points.size()));
    test::Render(chart);
    ASSERT_TRUE(chart.CacheValid());
    // 3500 lies inside the drawn range of 3497–3503, so the cached picture stays; 3700 lies
    // outside it and invalidates the cache.
    chart.UpdateRealTick("rb2405", Tick("09:29:30", 3500, 1, 1020));
    EXPECT_TRUE(chart.CacheValid());
    chart.UpdateRealTick("rb2405", Tick("09:29:40", 3700, 1));
    EXPECT_FALSE(chart.CacheValid());
    // 09:30 follows the 30 points from 09:00 to 09:29, so it adds a 31st.
    chart.UpdateRealTick("rb2405", Tick("09:30:00", 3600, 1));
    EXPECT_EQ(chart.Acms().size(), 31u);
}

}  // namespace
}  // namespace cl::chart
