// K-line window: history loading, bars built from live ticks over the
// trading spans, the trimmed bar stream, indicators kept aligned with the
// newest bar, sub panes and the chart menu.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include "chart/draw_base.h"
#include "chart/draw_window.h"
#include "chart/frame_kline.h"
#include "chart_test_support.h"
#include "net/ctp_records.h"
#include "state/store_records.h"

namespace cl::chart {
namespace {

using cl::quote::EncodeTimeOfDay;

constexpr double kNone = std::numeric_limits<double>::max();

// Indicator formulas the fixture writes to a temporary definitions file for the window to load:
// three in the first group, which the tests show in the main pane, and four in the second, which
// go into sub panes. FRAGILE indexes one past the last close only when the newest close is above
// 5000, so it fails at run time just for such prices. ENDLESS loops LENGTH(CLOSE) * 100000 times.
// BROKEN has a dangling operator.
constexpr const char* kDefinitions = R"(<?xml version="1.0" encoding="utf-8"?>
<root>
  <MainChart xmlns="主图指标">
    <ZBItem Name="MA" Key="均线">
      <Code>DrawKLine('K', KLINE);
MA1 := MA(CLOSE, P1);
DrawLine(MA1, 'MA1', $FFFFFFFF, 1, LINE);</Code>
      <Param name="P1" itype="常数" val="5"/>
    </ZBItem>
    <ZBItem Name="PLAIN" Key="no placeholder">
      <Code>DrawLine(MA(CLOSE, 3), 'M3', $FFFFFF00, 1, DASHED);</Code>
    </ZBItem>
    <ZBItem Name="SIGNALS" Key="icons and sticks">
      <Code>DrawKLine('K', KLINE);
DrawIcon(VOL &gt; 14, LOW, 1);
DrawIcon(VOL &lt; 11, HIGH, 2);
STICKLINE(VOL &gt; 12, OPEN, CLOSE, 6, 1, $FFFFFF00);</Code>
    </ZBItem>
  </MainChart>
  <Trend xmlns="趋势指标">
    <ZBItem Name="DIFF" Key="change">
      <Code>DrawLine(CLOSE - REF(CLOSE, 1), 'D', $FFFF0000, 2, COLORSTICK);</Code>
    </ZBItem>
    <ZBItem Name="FRAGILE" Key="fails while the close is above 5000">
      <Code>X := MA(CLOSE, 3);
if LENGTH(CLOSE) &gt; 0 then
  if CLOSE[LENGTH(CLOSE) - 1] &gt; 5000 then X := CLOSE[LENGTH(CLOSE)];
DrawLine(X, 'X', $FFFFFFFF, 1, LINE);</Code>
    </ZBItem>
    <ZBItem Name="ENDLESS" Key="runs out of its work budget">
      <Code>X := CLOSE;
for var i := 0 to LENGTH(CLOSE) * 100000 do X := X + CLOSE;
DrawLine(X, 'X', $FFFFFFFF, 1, LINE);</Code>
    </ZBItem>
    <ZBItem Name="BROKEN" Key="does not compile">
      <Code>DrawLine(CLOSE +, 'X', $FFFF0000, 1, LINE);</Code>
    </ZBItem>
  </Trend>
</root>
)";

// hhmmss of minute m of the morning session starting 09:00.
int32_t MorningTime(int m) {
    // Minutes since midnight, then split into hours and minutes: m = 59 gives 599, so 9 * 10000 +
    // 59 * 100 = 95900. Seconds are always zero.
    const int minute = 9 * 60 + m;
    return (minute / 60) * 10000 + (minute % 60) * 100;
}

// n one-minute bars, newest first as the market-data front sends them; bar
// i (oldest 0) closes at 3000 + i.
std::vector<TLX_KLineRec> History(int n) {
    std::vector<TLX_KLineRec> v;
    // Filled from the highest Ser down so v[0] is the newest bar; the window has to turn this into
    // its oldest-first stream.
    for (int i = n - 1; i >= 0; --i) {
        TLX_KLineRec k{};
        k.Ser = i;
        k.O = 3000 + i - 0.5;
        // High ends in .26 and the average in .04 so rounding shows: at one decimal, bar 2999 has
        // high 6001.26 -> 6001.3 and average 5999.04 -> 5999.0.
        k.H = 3000 + i + 2.26;
        k.L = 3000 + i - 2;
        k.C = 3000 + i;
        k.A = 3000 + i + 0.04;
        // Volume cycles through 10..16; the SIGNALS test relies on this to know which bars meet
        // its thresholds.
        k.V = 10 + i % 7;
        k.P = 5000 + i;
        // Only the minute within the hour varies, so bar 2999 sits at 09:59:00.
        k.Time = MorningTime(i % 60);
        k.TradingDay = 20240103;
        k.ActionDay = 20240103;
        v.push_back(k);
    }
    return v;
}

// A tick for trading day 20240103. Its price feeds the bar's open, high, low and close, and its
// Vol is added to the bar's volume. Position is the fixed 6000 that the day test expects as the
// bar's Pos.
cl::state::TTickRec Tick(const char* time, double price, int vol = 3) {
    cl::state::TTickRec t{};
    t.Last_Price = price;
    t.Vol = vol;
    t.Position = 6000;
    t.AvgPrice = price - 1;
    // snprintf truncates to the field and always terminates it.
    std::snprintf(t.UpdateTime, sizeof t.UpdateTime, "%s", time);
    std::snprintf(t.TradingDay, sizeof t.TradingDay, "20240103");
    return t;
}

struct WindowFixture : testing::Test {
    // Each test gets a fresh window that reads the definitions from its own temporary directory,
    // at zero decimals. Bar numbers are counted over two morning spans, 09:00-10:15 and
    // 10:30-11:30.
    WindowFixture() {
        const std::string file = dir.filePath("TargetCondition.dat").toStdString();
        std::ofstream(file) << kDefinitions;
        window = std::make_unique<TDrawWindow>(nullptr, file);
        window->resize(900, 600);
        window->SetCode("rb2405");
        window->SetDot(0);
        SetSpans({{EncodeTimeOfDay(9, 0, 0), EncodeTimeOfDay(10, 15, 0)},
                  {EncodeTimeOfDay(10, 30, 0), EncodeTimeOfDay(11, 30, 0)}});
    }
    void SetSpans(const std::vector<TTimeSpans>& spans) {
        // Every span change goes through here, so the last-span index always matches the vector.
        window->SetTimes(spans, int(spans.size()) - 1, 8);
    }
    void Load(int n) {
        const auto h = History(n);
        window->SetKLineData(h.data(), int(h.size()));
    }
    // Pane 0 is the main pane, with the candle series as target 0.
    TDrawBase& Main() { return *window->GetDrawBase(0); }
    // Dereferenced unchecked, so the pane and target must already exist.
    const TTargetInfo& Series(int pane, int target) {
        return *window->GetDrawBase(pane)->Target(target);
    }

    // Declared before window so it is destroyed after it: the definitions file outlives the window
    // that read it.
    QTemporaryDir dir;
    std::unique_ptr<TDrawWindow> window;
};

// Loads 3000 bars at one decimal. Only the newest 2048 may be kept, oldest first, so the first
// kept Ser is 3000 - 2048 = 952.
TEST_F(WindowFixture, HistoryKeepsTheNewest2048OldestFirst) {
    window->SetDot(1);
    Load(3000);
    ASSERT_EQ(window->StreamBarCount(), 2048);
    ASSERT_EQ(Series(0, 0).Count(), 2048);
    const TDrawRect first = window->StreamBar(0);
    const TDrawRect last = window->StreamBar(2047);
    EXPECT_EQ(int(first.Ser), 3000 - 2048);
    EXPECT_EQ(int(last.Ser), 2999);
    EXPECT_EQ(int(window->LastKLine().Ser), 2999);
    // Prices rounded to the instrument's decimals, the volume kept whole.
    EXPECT_DOUBLE_EQ(last.High, 6001.3);
    EXPECT_DOUBLE_EQ(last.AvgPrice, 5999.0);
    // 2999 % 7 = 3, so the volume is 13.
    EXPECT_EQ(last.Vol, 10 + 2999 % 7);
    EXPECT_STREQ(last.Time, "09:59:00");
    EXPECT_STREQ(last.Date, "20240103");
    // DateTime is the day number plus EncodeTimeOfDay of the bar's time.
    EXPECT_NEAR(last.DateTime, 45294 + EncodeTimeOfDay(9, 59, 0), 1e-9);  // 2024-01-03

    // A null pointer with count 0 empties both the stream and the candle series.
    window->SetKLineData(nullptr, 0);
    EXPECT_EQ(window->StreamBarCount(), 0);
    EXPECT_EQ(Series(0, 0).Count(), 0);

    // Raw bytes: whole 72-byte records only.
    const auto h = History(3);
    // Three records plus 40 loose bytes; the partial record at the end has to be dropped, leaving
    // 3 bars.
    std::vector<std::byte> bytes(h.size() * sizeof(TLX_KLineRec) + 40);
    std::memcpy(bytes.data(), h.data(), h.size() * sizeof(TLX_KLineRec));
    window->SetKLineData(bytes);
    EXPECT_EQ(window->StreamBarCount(), 3);
}

// Five-minute bars built from ticks alone, with no history. The bar number is the minutes into the
// trading spans divided by 5.
TEST_F(WindowFixture, FiveMinuteTicksFillOneBarUntilTheNextPeriod) {
    window->SetHisKind(LP_5MinLine);
    struct Step {
        const char* time;
        double price;
        int bars;     // in the stream afterwards
        int ser;      // of the newest bar
        double high;  // of the newest bar
        double vol;   // of the newest bar
    };
    // 09:03 and 09:04 both fall in bar 0 (minutes 0-4), so the second tick raises the high to 3510
    // and the volume to 3 + 3 = 6. 09:05 opens bar 1. 12:00 lies outside both spans and changes
    // nothing. 10:30 is minute 75 of the spans, because the 10:15-10:30 gap is skipped, and 75 / 5
    // = 15.
    const Step steps[] = {
        {"09:03:10", 3500, 1, 0, 3500, 3},  {"09:04:59", 3510, 1, 0, 3510, 6},
        {"09:05:00", 3505, 2, 1, 3505, 3},  {"12:00:00", 3600, 2, 1, 3505, 3},  // lunch
        {"10:30:00", 3490, 3, 15, 3490, 3},  // 75 morning minutes = 15 bars
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.time);
        window->SetKLineTick("rb2405", Tick(s.time, s.price));
        ASSERT_EQ(window->StreamBarCount(), s.bars);
        const TDrawRect b = window->LastKLine();
        EXPECT_EQ(int(b.Ser), s.ser);
        EXPECT_EQ(b.High, s.high);
        EXPECT_EQ(b.Vol, s.vol);
        EXPECT_EQ(Series(0, 0).Count(), s.bars);
    }
    const TDrawRect second = window->StreamBar(1);
    EXPECT_STREQ(second.Time, "09:05:00");  // the tick's hours and minutes
    // Open is the price of the tick that opened the bar; bar 0 keeps the close of its last tick,
    // 3510.
    EXPECT_EQ(second.Open, 3505);
    EXPECT_EQ(window->StreamBar(0).Close, 3510);

    // Ignored: another instrument, no volume.
    window->SetKLineTick("ag2406", Tick("10:31:00", 1));
    window->SetKLineTick("rb2405", Tick("10:31:00", 1, 0));
    EXPECT_EQ(window->StreamBarCount(), 3);
    EXPECT_EQ(window->LastKLine().Low, 3490);
}

// For day, week and month kinds, the tick's TradingDay picks the bar, not its time. A day inside
// the newest bar's period updates that bar; a later period appends a new one.
TEST_F(WindowFixture, DayWeekAndMonthBarsTakeTicksUntilTheirPeriodEnds) {
    // The newest history bar trades on Wednesday 2024-01-03: open 3004,
    // high 3006, low 3002, volume 14.
    struct Case {
        TLX_LinePeriod kind;
        const char* sameDay;  // a trading day inside the newest bar's period
        const char* nextDay;  // the first trading day of the next period
    };
    const Case cases[] = {
        {LP_DayLine, "20240103", "20240104"},
        {LP_WeekLine, "20240105", "20240108"},  // Friday, then Monday
        {LP_MonthLine, "20240131", "20240201"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        window->SetHisKind(c.kind);
        // Reloaded per kind, so every case starts from the same five bars.
        Load(5);
        auto tick = [&](const char* day, const char* time, double price, int vol) {
            auto t = Tick(time, price, vol);
            std::snprintf(t.TradingDay, sizeof t.TradingDay, "%s", day);
            window->SetKLineTick("rb2405", t);
        };
        tick(c.sameDay, "09:30:00", 3010, 4);
        tick(c.sameDay, "10:31:00", 2990, 6);
        ASSERT_EQ(window->StreamBarCount(), 5);
        TDrawRect b = window->LastKLine();
        EXPECT_EQ(b.Open, 3004);  // rounded to the instrument's 0 decimals
        // High is max(3006, 3010) and low is min(3002, 2990). Close is the last tick's price.
        // Volume is the history's 14 plus each tick's Vol.
        EXPECT_EQ(b.High, 3010);
        EXPECT_EQ(b.Low, 2990);
        EXPECT_EQ(b.Close, 2990);
        EXPECT_EQ(b.Vol, 14 + 4 + 6);
        // Pos takes the tick's Position, not the history's 5004.
        EXPECT_EQ(b.Pos, 6000);
        const TDrawRect streamed = window->StreamBar(4);
        // The stream's bar and LastKLine must match byte for byte, so both are updated together.
        EXPECT_EQ(std::memcmp(&streamed, &b, sizeof b), 0);
        EXPECT_EQ(Series(0, 0).Count(), 5);
        // The candle series is updated in place, not appended.
        EXPECT_EQ(Series(0, 0).RectValues.back().Close, 2990);

        // The next period's first tick starts a bar from its own price and volume. It leaves the
        // previous bar's close at 2990.
        tick(c.nextDay, "09:01:00", 2995, 2);
        ASSERT_EQ(window->StreamBarCount(), 6);
        b = window->LastKLine();
        EXPECT_EQ(b.Open, 2995);
        EXPECT_EQ(b.Vol, 2);
        EXPECT_STREQ(b.Date, c.nextDay);
        EXPECT_EQ(window->StreamBar(4).Close, 2990);
        EXPECT_EQ(Series(0, 0).Count(), 6);
    }
}

// 21:00-02:30 wraps midnight, making a 330-minute span. 00:10:30 is 190 minutes after 21:00 and
// becomes bar 190. 09:00 starts the second span, so it is bar 330.
TEST_F(WindowFixture, NightSpanTicksCountPastMidnight) {
    SetSpans({{EncodeTimeOfDay(21, 0, 0), EncodeTimeOfDay(2, 30, 0)},
              {EncodeTimeOfDay(9, 0, 0), EncodeTimeOfDay(10, 15, 0)}});
    window->SetHisKind(LP_1MinLine);
    window->SetKLineTick("rb2405", Tick("00:10:30", 3500));
    EXPECT_EQ(int(window->LastKLine().Ser), 190);
    window->SetKLineTick("rb2405", Tick("09:00:00", 3500));
    EXPECT_EQ(int(window->LastKLine().Ser), 330);
}

// 09:00:30 is bar 0, the same number as the loaded bar. Its trading day 20240104 differs from
// 20240103, so a second bar is appended instead of the first being updated.
TEST_F(WindowFixture, ABarOfTheSameNumberOnAnotherTradingDayIsANewBar) {
    window->SetHisKind(LP_1MinLine);
    Load(1);  // Ser 0 of 20240103
    auto t = Tick("09:00:30", 3100);
    std::snprintf(t.TradingDay, sizeof t.TradingDay, "20240104");
    window->SetKLineTick("rb2405", t);
    EXPECT_EQ(window->StreamBarCount(), 2);
}

// 10:00 is minute 60, so bar 60, which differs from the newest Ser 2047, and a 2049th bar is
// appended. Past 2048 the stream keeps only the newest 1948, dropping the 101 oldest: its first
// Ser is 101, and the new bar comes last.
TEST_F(WindowFixture, TheStreamIsTrimmedTo1948BarsPast2048) {
    window->SetHisKind(LP_1MinLine);
    Load(2048);
    ASSERT_EQ(int(window->LastKLine().Ser), 2047);
    // Minute 60 of the morning: bar 60, unlike the newest bar's number.
    window->SetKLineTick("rb2405", Tick("10:00:00", 3100));
    EXPECT_EQ(window->StreamBarCount(), 1948);
    EXPECT_EQ(int(window->StreamBar(1947).Ser), 60);
    EXPECT_EQ(int(window->StreamBar(0).Ser), 2048 - 1947);
    // The pane drops its oldest 500 at once.
    EXPECT_EQ(Series(0, 0).Count(), 2048 - 500 + 1);
}

// Average of the newest n closes of the stream, used as the reference for moving-average lines. n
// must be at least 1 and no more than the bar count.
double MeanOfLastCloses(const TDrawWindow& w, int n) {
    double sum = 0;
    for (int i = w.StreamBarCount() - n; i < w.StreamBarCount(); ++i) sum += w.StreamBar(i).Close;
    return sum / n;
}

TEST_F(WindowFixture, IndicatorsStayAlignedWithTheNewestBar) {
    window->SetHisKind(LP_1MinLine);
    Load(100);
    window->SetItemTargetName(0, "主图指标", "MA");
    ASSERT_EQ(Main().TargetCount(), 2);  // candles and MA1; the placeholder draws nothing
    const TTargetInfo& ma = Series(0, 1);
    EXPECT_EQ(ma.Caption, QStringLiteral("MA1"));
    EXPECT_EQ(ma.DrawSet.LineColor, 0xFFFFFFFFu);
    ASSERT_EQ(ma.Count(), 100 - 4);  // the warm-up bars are dropped
    // The newest MA1 value is the mean of the five newest closes.
    EXPECT_DOUBLE_EQ(ma.LineValues.back().Value, MeanOfLastCloses(*window, 5));
    EXPECT_EQ(Series(0, 0).Caption, QStringLiteral("MA"));

    // A new bar appends, an update replaces the newest value.
    window->SetKLineTick("rb2405", Tick("10:40:00", 3200));
    ASSERT_EQ(Series(0, 1).Count(), 97);
    EXPECT_DOUBLE_EQ(Series(0, 1).LineValues.back().Value, MeanOfLastCloses(*window, 5));
    window->SetKLineTick("rb2405", Tick("10:40:20", 3300));
    ASSERT_EQ(Series(0, 1).Count(), 97);
    EXPECT_DOUBLE_EQ(Series(0, 1).LineValues.back().Value, MeanOfLastCloses(*window, 5));
}

// FRAGILE in a sub pane: an MA(CLOSE, 3) line with 100 - 2 = 98 values, which fails whenever the
// newest close is above 5000.
TEST_F(WindowFixture, AFailingRunKeepsTheLastGoodValuesAndSaysWhyInThePaneTitle) {
    window->SetHisKind(LP_1MinLine);
    Load(100);
    const int pane = window->Add();
    window->SetItemTargetName(pane, "趋势指标", "FRAGILE");
    TDrawBase& p = *window->GetDrawBase(pane);
    ASSERT_EQ(Series(pane, 0).Count(), 98);
    EXPECT_TRUE(p.ErrorText().isEmpty());

    struct Step {
        const char* time;
        double price;
        int count;   // values of the line afterwards
        bool fails;  // the run fails: the title says why
        bool empty;  // the newest value is empty
    };
    // 6000 fails while updating bar 85, so the line keeps the value computed at 3200. 6100 opens
    // bar 86 and fails again, yet the new bar still gets an empty value, so the count follows the
    // bars. 3300 succeeds on that bar and clears the error.
    const Step steps[] = {
        {"10:40:00", 3200, 99, false, false},
        {"10:40:20", 6000, 99, true, false},  // keeps the value of 10:40:00
        {"10:41:00", 6100, 100, true, true},  // a new bar still gets its (empty) value
        {"10:41:30", 3300, 100, false, false},
    };
    // Value of the last successful run, which a failed update must leave in place.
    double lastGood = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.time);
        window->SetKLineTick("rb2405", Tick(s.time, s.price));
        ASSERT_EQ(Series(pane, 0).Count(), s.count);
        EXPECT_EQ(!p.ErrorText().isEmpty(), s.fails) << p.ErrorText().toStdString();
        const double v = Series(pane, 0).LineValues.back().Value;
        EXPECT_EQ(IsEmptyValue(v), s.empty);
        if (s.fails && !s.empty) {
            EXPECT_EQ(v, lastGood);
        }
        if (!s.fails) {
            EXPECT_DOUBLE_EQ(v, MeanOfLastCloses(*window, 3));
            lastGood = v;
        }
    }
    EXPECT_TRUE(p.ErrorText().isEmpty());
}

// With 2048 bars the loop would run 2048 * 100000 times. The run has to stop with the time-out
// text, leave the series empty, and stay that way after a new tick.
TEST_F(WindowFixture, AFormulaThatWouldRunForMinutesStopsWithTheTimeOutText) {
    window->SetHisKind(LP_1MinLine);
    Load(2048);
    const int pane = window->Add();
    window->SetItemTargetName(pane, "趋势指标", "ENDLESS");
    TDrawBase& p = *window->GetDrawBase(pane);
    EXPECT_NE(p.ErrorText().indexOf(QStringLiteral("公式运行超时")), -1)
        << p.ErrorText().toStdString();
    EXPECT_EQ(Series(pane, 0).Count(), 0);
    window->SetKLineTick("rb2405", Tick("10:40:00", 3200));
    EXPECT_EQ(Series(pane, 0).Count(), 0);
    EXPECT_NE(p.ErrorText().indexOf(QStringLiteral("公式运行超时")), -1);
}

TEST_F(WindowFixture, ChoosingAnIndicatorSetsUpItsSeries) {
    Load(50);
    // The same choice twice does nothing the second time.
    window->SetItemTargetName(0, "主图指标", "MA");
    // Clears MA1 by hand: if the repeated choice re-ran the formula, the line would be filled
    // again.
    Main().SetValues(1, std::span<const TDrawLine>());
    window->SetItemTargetName(0, "主图指标", "MA");
    EXPECT_EQ(Series(0, 1).Count(), 0);

    // Without a placeholder the first output is kept as a line.
    window->SetItemTargetName(0, "主图指标", "PLAIN");
    // PLAIN has no DrawKLine, yet target 0 stays the candles and the line comes next. MA(CLOSE, 3)
    // over 50 bars gives 48 values, and DASHED maps to Dash.
    ASSERT_EQ(Main().TargetCount(), 2);
    EXPECT_EQ(Series(0, 1).Caption, QStringLiteral("M3"));
    EXPECT_EQ(Series(0, 1).DrawSet.LineDash, TLineDash::Dash);
    EXPECT_EQ(Series(0, 1).Count(), 48);

    // Stick styles become sticks with the output's pen size.
    const int idx = window->Add();
    ASSERT_EQ(idx, 1);
    // COLORSTICK maps to dtDrawLineAsVol with pen width 2. CLOSE - REF(CLOSE, 1) has no value on
    // the first bar, so 49 values. A sub pane has no candle target, so the line is target 0, and
    // the pane's caption is the indicator name.
    window->SetItemTargetName(idx, "趋势指标", "DIFF");
    ASSERT_EQ(window->GetDrawBase(idx)->TargetCount(), 1);
    EXPECT_EQ(Series(idx, 0).DrawType, dtDrawLineAsVol);
    EXPECT_EQ(Series(idx, 0).DrawSet.LineWith, 2);
    EXPECT_EQ(Series(idx, 0).Count(), 49);
    EXPECT_EQ(window->GetDrawBase(idx)->Caption(), QStringLiteral("DIFF"));

    // A formula that does not compile leaves the pane's series alone; so
    // does an indicator under the wrong group.
    window->SetItemTargetName(idx, "趋势指标", "BROKEN");
    EXPECT_EQ(Series(idx, 0).Count(), 49);
    window->SetItemTargetName(idx, "主图指标", "DIFF");
    EXPECT_EQ(Series(idx, 0).Count(), 49);
}

// SIGNALS over volumes 10 + i % 7 draws three things. An up arrow at LOW where VOL > 14. A down
// arrow at HIGH where VOL < 11. A hollow stick of width 6 from OPEN to CLOSE where VOL > 12.
TEST_F(WindowFixture, IconsAndSticksFollowTheirConditionsOnEveryTick) {
    window->SetHisKind(LP_1MinLine);
    Load(50);  // volume 10 + i % 7
    window->SetItemTargetName(0, "主图指标", "SIGNALS");
    ASSERT_EQ(Main().TargetCount(), 4);
    EXPECT_EQ(Series(0, 1).DrawType, dtDrawIcon);
    EXPECT_EQ(Series(0, 1).DrawSet.IconKind, uint32_t(ikUpArrow));
    EXPECT_EQ(Series(0, 2).DrawType, dtDrawIcon);
    EXPECT_EQ(Series(0, 2).DrawSet.IconKind, uint32_t(ikDownArrow));
    const TTargetInfo& sticks = Series(0, 3);
    EXPECT_EQ(sticks.DrawType, dtDrawStick);
    EXPECT_EQ(sticks.DrawSet.StickWidth, 6);
    EXPECT_TRUE(sticks.DrawSet.StickHollow);
    EXPECT_EQ(sticks.DrawSet.LineColor, 0xFFFFFF00u);

    // Every series, from its newest value back, against the bars of the
    // stream: the price where the condition holds, nothing elsewhere.
    auto expectFollows = [&] {
        // Bar k back in the stream pairs with value k back in each series, since a series may
        // start later than the stream.
        const int bars = window->StreamBarCount();
        for (int target = 1; target <= 3; ++target) {
            const TTargetInfo& t = Series(0, target);
            SCOPED_TRACE(target);
            ASSERT_LE(t.Count(), bars);
            if (target == 3) {
                // A stick keeps its second end, the close, in SecValues, one per value.
                ASSERT_EQ(t.SecValues.size(), t.LineValues.size());
            }
            for (int k = 0; k < t.Count(); ++k) {
                const TDrawRect b = window->StreamBar(bars - 1 - k);
                const double v = t.LineValues[size_t(t.Count() - 1 - k)].Value;
                const double want = target == 1   ? (b.Vol > 14 ? b.Low : kNone)
                                    : target == 2 ? (b.Vol < 11 ? b.High : kNone)
                                                  : (b.Vol > 12 ? b.Open : kNone);
                ASSERT_EQ(v, want) << k << " bars back";
                if (target == 3) {
                    ASSERT_EQ(t.SecValues[size_t(t.Count() - 1 - k)].Value,
                              b.Vol > 12 ? b.Close : kNone)
                        << k << " bars back";
                }
            }
        }
    };
    expectFollows();
    // VOL > 14 first holds at i = 5 (volume 15), and the arrow series starts there, so it has 45
    // values.
    EXPECT_EQ(Series(0, 1).Count(), 50 - 5);  // the first signal is bar 5

    // A new bar of volume 3 is a sell signal without a stick; as its volume
    // grows past 12 it gets a stick and loses the sell arrow, past 14 a buy
    // arrow too.
    const int counts[] = {Series(0, 1).Count(), Series(0, 2).Count(), Series(0, 3).Count()};
    // New bar 85 with volume 3: VOL < 11 puts a sell arrow at its high, 3200, and the stick series
    // still gains an empty value for the bar.
    window->SetKLineTick("rb2405", Tick("10:40:00", 3200, 3));
    expectFollows();
    EXPECT_EQ(Series(0, 2).LineValues.back().Value, 3200);
    EXPECT_EQ(Series(0, 3).Count(), counts[2] + 1);
    // Volume 3 + 10 = 13 > 12: the stick appears from open 3200 to close 3210. The sell arrow
    // goes, since 13 is not below 11.
    window->SetKLineTick("rb2405", Tick("10:40:10", 3210, 10));
    expectFollows();
    EXPECT_EQ(Series(0, 3).LineValues.back().Value, 3200);
    EXPECT_EQ(Series(0, 3).SecValues.back().Value, 3210);
    // Volume 18 > 14 adds a buy arrow at the bar's low, now 3190. The arrow series gains no new
    // value, because its +1 came when the bar was created.
    window->SetKLineTick("rb2405", Tick("10:40:20", 3190, 5));
    expectFollows();
    EXPECT_EQ(Series(0, 1).LineValues.back().Value, 3190);
    EXPECT_EQ(Series(0, 1).Count(), counts[0] + 1);

    // The pane's range takes in every stick's two ends and every arrow.
    double lo = 1e300, hi = -1e300;
    for (int k = 0; k < Main().VisibleCols(); ++k) {
        const TDrawRect b = window->StreamBar(window->StreamBarCount() - 1 - k);
        lo = std::min(lo, double(b.Low));
        hi = std::max(hi, double(b.High));
    }
    EXPECT_LT(Main().RangeLow(), lo);
    EXPECT_GT(Main().RangeHigh(), hi);
}

// Six panes at most: each Add returns the new pane's index until none is left, then -1. Only the
// bottom pane draws the time axis.
TEST_F(WindowFixture, SubPanesTakeTheTimeAxisAndStopAtSix) {
    EXPECT_TRUE(Main().NeedDrawTime());
    for (int i = 1; i < TDrawWindow::kMaxPanes; ++i) EXPECT_EQ(window->Add(), i);
    EXPECT_EQ(window->Add(), -1);
    ASSERT_EQ(window->ItemCount(), 6);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(window->GetDrawBase(i)->NeedDrawTime()) << i;
    EXPECT_TRUE(window->GetDrawBase(5)->NeedDrawTime());

    // Deleting the bottom pane passes the time axis to the new bottom pane and moves the active
    // pane onto it.
    window->Delete(5);
    EXPECT_EQ(window->ItemCount(), 5);
    EXPECT_TRUE(window->GetDrawBase(4)->NeedDrawTime());
    EXPECT_EQ(window->ActiveIndex(), 4);
    // The pane that moves into slot 2 reports its new index, and the active index drops to 1.
    window->Delete(2);
    EXPECT_EQ(window->GetDrawBase(2)->ParentIndex(), 2);
    EXPECT_EQ(window->ActiveIndex(), 1);
    window->Delete(0);  // never the main pane
    EXPECT_EQ(window->ItemCount(), 4);
    // An index past the last pane falls back to the main pane.
    window->SetActiveIndex(9);
    EXPECT_EQ(window->ActiveIndex(), 0);
}

// With 500 bars and one sub pane, moving the current column in pane 1 moves it in the main pane
// too. Zooming in sets both panes' bar width to 14. Turning the hint on from pane 1 turns it on in
// the main pane and shows the information box.
TEST_F(WindowFixture, PanesScrollZoomAndCrosshairTogether) {
    Load(500);
    window->Add();
    window->show();
    TDrawBase& sub = *window->GetDrawBase(1);
    window->SetTargetCurrentCol(40, 1);
    EXPECT_EQ(Main().CurrentCol(), 40);
    window->SetToBig();
    EXPECT_EQ(Main().RectWidth(), 14);
    EXPECT_EQ(sub.RectWidth(), 14);
    sub.SetShowHint(true);
    window->SetShowHint(true, 1);
    EXPECT_TRUE(Main().ShowHint());
    EXPECT_TRUE(window->KLineFrame()->isVisible());
}

// A double click in the data area toggles the crosshair hint and the information box; mouse moves
// then fill the box from the bar under the pointer.
TEST_F(WindowFixture, TheInformationBoxFollowsTheBarUnderTheCrosshair) {
    Load(200);
    window->show();
    TDrawBase& main = Main();
    // The bar under a point in the middle of the pane.
    const QPoint at(int(main.ColumnMiddle(5)), int(main.GetDataRect().center().y()));
    QTest::mouseDClick(&main, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(main.ShowHint());
    TFrameKLine* box = window->KLineFrame();
    ASSERT_TRUE(box->isVisible());
    // The box sits one pixel right of the main pane's left edge, level with its quick-order panel.
    EXPECT_EQ(box->pos(), main.pos() + QPoint(1, main.BuySellFrame()->y()));
    QMouseEvent move(QEvent::MouseMove, QPointF(at), main.mapToGlobal(QPointF(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&main, &move);
    const TDrawRect bar = window->StreamBar(199 - 4);  // column 5
    EXPECT_EQ(box->TextTime, QString::fromLatin1(bar.Time));
    EXPECT_EQ(box->TextClose, QString::number(bar.Close));
    EXPECT_EQ(box->TextUpDown, QStringLiteral("1"));  // closes rise by 1
    // A positive change takes the up colour and a negative one the down colour.
    EXPECT_EQ(TFrameKLine::UpDownColor(box->TextUpDown), TFrameKLine::kUpColor);
    EXPECT_EQ(TFrameKLine::UpDownColor(QStringLiteral("-2")), TFrameKLine::kDownColor);
    // TextAcc shows the bar's own Vol.
    EXPECT_EQ(box->TextAcc, QString::number(bar.Vol));

    // A second double click hides the box again.
    QTest::mouseDClick(&main, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(box->isVisible());
}

// Each quick-order button shows " -- " when it has no price: for a null quote, and for a zero ask.
TEST_F(WindowFixture, QuickOrderButtonsShowTheBestPrices) {
    TBuySellFrame* panel = Main().BuySellFrame();
    window->ResetBuySellFrame(nullptr);
    EXPECT_EQ(panel->BuyPriceText(), QStringLiteral(" -- "));
    EXPECT_EQ(panel->SellPriceText(), QStringLiteral(" -- "));
    CThostFtdcDepthMarketDataField q{};
    q.BidPrice1 = 3499;
    q.AskPrice1 = 0;
    window->SetDot(1);
    // At one decimal the bid appears as 3499.0 on the sell button, while the zero ask leaves the
    // buy button blank.
    window->ResetBuySellFrame(&q);
    EXPECT_EQ(panel->SellPriceText(), QStringLiteral("3499.0"));
    EXPECT_EQ(panel->BuyPriceText(), QStringLiteral(" -- "));

    // A new instrument resets them and drops the old bars.
    Load(10);
    // Changing the instrument clears the prices, the stream and the candle series.
    window->SetCode("ag2406");
    EXPECT_EQ(panel->SellPriceText(), QStringLiteral(" -- "));
    EXPECT_EQ(window->StreamBarCount(), 0);
    EXPECT_EQ(Series(0, 0).Count(), 0);
}

// The chart menu starts with the main indicator group, then the add submenu. In the add submenu,
// the first group's first item is DIFF, and choosing it adds pane 1 showing DIFF.
TEST_F(WindowFixture, TheMenuListsMainIndicatorsFirstAndAddsPanes) {
    Load(30);
    const auto actions = window->PopupMenu()->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("主图指标"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("添加指标"));
    QStringList texts;
    for (QAction* a : actions) texts << a->text();
    for (const char* t :
         {"指标管理", "删除窗口", "显示成交量", "放大图形", "缩小图形", "网格线", "显示持仓"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t;

    QMenu* add = actions[1]->menu();
    ASSERT_NE(add, nullptr);
    QMenu* trend = add->actions().at(0)->menu();
    ASSERT_NE(trend, nullptr);
    trend->actions().at(0)->trigger();  // DIFF
    ASSERT_EQ(window->ItemCount(), 2);
    EXPECT_EQ(window->GetDrawBase(1)->TargetSub(), QStringLiteral("DIFF"));

    // "显示成交量" toggles the main pane's volume band.
    for (QAction* a : actions)
        if (a->text() == QStringLiteral("显示成交量")) a->trigger();
    EXPECT_FALSE(window->DrawVolume());
}

}  // namespace
}  // namespace cl::chart
