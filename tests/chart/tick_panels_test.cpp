// Tick list, bid/ask chart and quick order panel: tick limits per
// instrument, the rows and their time texts, the minute separator, the
// bid/ask drawing with one and with many points, and order clicks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include <QCheckBox>
#include <QFontMetricsF>
#include <QImage>
#include <QScreen>
#include <QSpinBox>
#include <QTest>

#include "chart/buy_sell_frame.h"
#include "chart/chart_style.h"
#include "chart/draw_acc.h"
#include "chart/draw_buy_sell.h"
#include "chart_test_support.h"
#include "net/ctp_records.h"
#include "state/store_records.h"

namespace cl::chart {
namespace {

cl::state::TTickRec Tick(const char* time, double price, int vol = 1, int posDiff = 0,
                         int direct = 1) {
    cl::state::TTickRec t{};
    t.Last_Price = price;
    t.Vol = vol;
    t.PosDiff = posDiff;
    t.TickDirect = direct;
    t.Position = 1000;
    t.Volume = 50;
    t.AvgPrice = price;
    std::snprintf(t.UpdateTime, sizeof t.UpdateTime, "%s", time);
    std::snprintf(t.TradingDay, sizeof t.TradingDay, "20240103");
    return t;
}

std::string TimeText(unsigned second) {
    char text[9];
    std::snprintf(text, sizeof text, "09:%02u:%02u", (30 + second / 60) % 60, second % 60);
    return text;
}

TEST(DrawAccTest, EachInstrumentKeepsItsNewest100Ticks) {
    TDrawAcc acc;
    acc.SetCode("rb2405");
    acc.SetCode("ag2406");                             // shown before: collected in the background
    acc.AddAcc("cu2405", Tick("09:30:00", 1), false);  // never shown: dropped
    for (int i = 0; i < 101; ++i) {
        acc.AddAcc("ag2406", Tick(TimeText(i).c_str(), 5000 + i), false);
        acc.AddAcc("rb2405", Tick(TimeText(i).c_str(), 3000 + i), false);
    }
    const auto shown = acc.Ticks();
    ASSERT_EQ(shown.size(), 100u);
    EXPECT_EQ(shown.front().Last_Price, 5001);  // the first one went
    EXPECT_EQ(shown.back().UpdateTime, 93140);
    EXPECT_EQ(shown.back().TradingDay, 20240103);
    EXPECT_EQ(shown.back().ActionDay, 0);

    acc.SetCode("rb2405");
    EXPECT_EQ(acc.Ticks().size(), 100u);
    EXPECT_EQ(acc.Ticks().front().Last_Price, 3001);
    EXPECT_TRUE(acc.TicksOf("cu2405").empty());

    // Already converted ticks go to the list shown only.
    TLX_Price_Tick raw{};
    raw.UpdateTime = 100000;
    acc.AddAcc(raw, false);
    EXPECT_EQ(acc.Ticks().back().UpdateTime, 100000);
    TDrawAcc none;
    none.AddAcc(raw, false);
    EXPECT_TRUE(none.Ticks().empty());
}

TEST(DrawAccTest, LayoutFollowsTheControlSize) {
    TDrawAcc acc;
    acc.resize(300, 19 + 17 * 10 + 8);
    const QFontMetricsF fm(ChartMonoFont(12));
    const auto& w = acc.ColWidths();
    EXPECT_DOUBLE_EQ(w[0], fm.horizontalAdvance(QStringLiteral("00:00:00")) + 2);
    EXPECT_DOUBLE_EQ(w[4], fm.horizontalAdvance(QStringLiteral("双开 ")) + 3);
    EXPECT_DOUBLE_EQ(w[1], 2 * w[2]);
    EXPECT_DOUBLE_EQ(w[2], w[3]);
    EXPECT_NEAR(w[0] + w[1] + w[2] + w[3] + w[4], 300 - 5, 1e-9);
    EXPECT_EQ(acc.RowCount(), 10);  // 10.47 rows round to 10

    // Fewer ticks than rows fill from the top; more put the newest last.
    acc.SetCode("rb2405");
    for (int i = 0; i < 4; ++i) acc.AddAcc("rb2405", Tick(TimeText(i).c_str(), 1), false);
    EXPECT_EQ(acc.RowOf(0), 0);
    EXPECT_EQ(acc.RowOf(3), 3);
    for (int i = 4; i < 30; ++i) acc.AddAcc("rb2405", Tick(TimeText(i).c_str(), 1), false);
    EXPECT_EQ(acc.RowOf(29), 9);
    EXPECT_EQ(acc.RowOf(20), 0);
    EXPECT_EQ(acc.RowOf(19), -1);
}

// What the window shows after ticks moved the rows up (its pixels scrolled,
// only the new rows painted) must be what a paint of the whole list draws:
// ticks arriving one per frame and several per frame, across minutes (the
// separators), in a list whose last row is only partly visible.
TEST(DrawAccTest, ScrolledRowsShowWhatAWholePaintShows) {
    TDrawAcc acc;
    acc.resize(300, 19 + 17 * 10 + 10);  // 10.6 rows: 11, the last cut
    acc.SetCode("rb2405");
    acc.SetDot(1);
    acc.SetYesSettle(3000);
    acc.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&acc));
    auto onScreen = [&] {
        QCoreApplication::processEvents();
        return acc.screen()
            ->grabWindow(acc.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    auto wholePaint = [&] { return acc.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    // Bursts of 1, 2, 3 ... ticks between paints, half a minute apart: every
    // second row starts a minute, and rows with a separator come to the top.
    int k = 0;
    for (int burst = 1; burst <= 14; ++burst) {
        SCOPED_TRACE(burst);
        for (int i = 0; i < burst; ++i, ++k)
            acc.AddAcc(
                "rb2405",
                Tick(TimeText(30 * k).c_str(), 2990 + k % 23, 1 + k % 5, k % 3 - 1, 1 + k % 6),
                true);
        ASSERT_EQ(onScreen(), wholePaint());
    }
    // A burst longer than the list: nothing of the old rows is left.
    for (int i = 0; i < 30; ++i, ++k)
        acc.AddAcc("rb2405", Tick(TimeText(30 * k).c_str(), 3001), true);
    EXPECT_EQ(onScreen(), wholePaint());
}

TEST(DrawAccTest, SameMinuteShowsSecondsAndANewMinuteGetsASeparator) {
    TDrawAcc acc;
    acc.resize(300, 19 + 17 * 6);
    acc.SetCode("rb2405");
    acc.SetYesSettle(3000);
    acc.AddAcc("rb2405", Tick("09:30:05", 3001), false);
    acc.AddAcc("rb2405", Tick("09:30:40", 2999), false);
    acc.AddAcc("rb2405", Tick("09:31:02", 3000), false);
    const auto ticks = acc.Ticks();
    EXPECT_EQ(TDrawAcc::TimeCellText(ticks, 0), QStringLiteral("09:30:05"));
    EXPECT_EQ(TDrawAcc::TimeCellText(ticks, 1), QStringLiteral(":40"));
    EXPECT_EQ(TDrawAcc::TimeCellText(ticks, 2), QStringLiteral("09:31:02"));

    // The separator runs along the top of the third row, across the columns
    // where no text reaches.
    const QImage img = test::Render(acc);
    auto whiteOn = [&](int y) {
        return test::CountIf(img, QRect(3, y, 299 - 3, 1), [](QRgb c) { return c == 0xFFFFFFFFu; });
    };
    const int boundary2 = 19 + 2 * 17;
    const int boundary1 = 19 + 17;
    EXPECT_GT(whiteOn(boundary2), 60);
    EXPECT_LT(whiteOn(boundary1), 10);

    // Prices above the previous settlement are red, below green.
    auto priceCell = [&](int row, auto pred) {
        return test::CountIf(
            img,
            QRect(int(acc.ColWidths()[0]) + 3, 19 + row * 17 + 2, int(acc.ColWidths()[1]) - 4, 13),
            pred);
    };
    EXPECT_GT(priceCell(0, test::Reddish), 5);
    EXPECT_GT(priceCell(1, test::Greenish), 5);
}

CThostFtdcDepthMarketDataField Depth(const char* id, double bid, double ask) {
    CThostFtdcDepthMarketDataField q{};
    std::snprintf(q.InstrumentID, sizeof q.InstrumentID, "%s", id);
    q.BidPrice1 = bid;
    q.AskPrice1 = ask;
    return q;
}

TEST(DrawBuySellTest, OnePointDrawsBothLinesStraightAcross) {
    TDrawBuySell chart;
    chart.resize(300, 200);
    chart.SetDot(0);
    chart.SetFontColor(0xFFFFFFFF);
    const auto q = Depth("rb2405", 3500, 3501);
    chart.SetCode(&q);
    ASSERT_EQ(chart.Points().size(), 1u);
    const QImage img = test::Render(chart);
    const QRectF r = chart.DrawRect();
    // Five price steps of room on each side.
    EXPECT_EQ(chart.MinMaxPrice().Buy, 3495);
    EXPECT_EQ(chart.MinMaxPrice().Sell, 3506);
    const int yBid = int(chart.PriceToY(3500));
    const int yAsk = int(chart.PriceToY(3501));
    EXPECT_GT(yBid - yAsk, 10);
    auto lineAcross = [&](int y, auto pred) {
        return test::CountIf(img, QRect(int(r.left()) + 1, y - 1, int(r.width()) - 2, 3), pred) >=
               int(r.width()) - 4;
    };
    EXPECT_TRUE(lineAcross(yBid, [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 100; }));
    EXPECT_TRUE(lineAcross(yAsk, [](QRgb c) { return qRed(c) > 200 && qBlue(c) < 100; }));
}

TEST(DrawBuySellTest, PointsAreCappedAndTiedToTheInstrument) {
    TDrawBuySell chart;
    chart.resize(300, 200);
    auto q = Depth("rb2405", 3500, 3501);
    chart.SetCode(&q);
    for (int i = 0; i < 150; ++i) {
        q.BidPrice1 = 3500 + i;
        q.AskPrice1 = 3501 + i;
        chart.UpdateHQ("rb2405", &q);
    }
    ASSERT_EQ(chart.Points().size(), 101u);
    EXPECT_EQ(chart.Points().back().Buy, 3649);
    chart.UpdateHQ("ag2406", &q);
    EXPECT_EQ(chart.Points().size(), 101u);
    q.AskPrice1 = std::numeric_limits<double>::max();  // one-sided book
    chart.UpdateHQ("rb2405", &q);
    EXPECT_EQ(chart.Points().back().Sell, 3650);

    // Another instrument without an ask starts empty; no record clears.
    auto other = Depth("ag2406", 5000, 0);
    chart.SetCode(&other);
    EXPECT_EQ(chart.Code(), "ag2406");
    EXPECT_TRUE(chart.Points().empty());
    chart.SetCode(nullptr);
    EXPECT_EQ(chart.Code(), "");

    // Too narrow for a point: the background only.
    TDrawBuySell narrow;
    narrow.resize(45 + 2 + 11, 100);
    const auto fresh = Depth("rb2405", 3500, 3501);
    narrow.SetCode(&fresh);
    narrow.UpdateHQ("rb2405", &fresh);
    ASSERT_EQ(narrow.Points().size(), 2u);
    const QImage img = test::Render(narrow);
    EXPECT_EQ(test::CountOther(img, 0xFFE0E0E0), 0);
}

}  // namespace
}  // namespace cl::chart

namespace cl::chart {
namespace {

TEST(BuySellFrameTest, ClicksCarrySideLotsAndTheAutomaticSwitch) {
    TBuySellFrame frame;
    frame.show();
    std::vector<std::tuple<int, int, bool>> calls;
    QTest::mouseClick(frame.btnBuy, Qt::LeftButton);  // no handler yet: nothing
    frame.SetOnBuySellClick(
        [&](int bs, int value, bool autoOC) { calls.emplace_back(bs, value, autoOC); });
    QTest::mouseClick(frame.btnBuy, Qt::LeftButton);
    frame.edtAmount->setValue(3);
    frame.CB_AutoOC->setChecked(false);
    QTest::mouseClick(frame.btnSell, Qt::LeftButton);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_tuple(0, 1, true));
    EXPECT_EQ(calls[1], std::make_tuple(1, 3, false));
    EXPECT_EQ(frame.StripColor(), TBuySellFrame::kAutoOffColor);

    frame.edtAmount->setValue(900);  // the spin box stops at 500
    EXPECT_EQ(frame.Amount(), 500);

    frame.UpdateValue(0, QStringLiteral("3501"));
    frame.UpdateValue(1, QStringLiteral("3500"));
    frame.UpdateValue(2, QStringLiteral("x"));
    EXPECT_EQ(frame.BuyPriceText(), QStringLiteral("3501"));
    EXPECT_EQ(frame.SellPriceText(), QStringLiteral("3500"));
}

}  // namespace
}  // namespace cl::chart
