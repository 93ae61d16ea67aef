// The K-line window's indicators on live ticks: after every tick, each line
// of every shipped indicator equals, bar for bar from the newest, what a full
// run over the window's whole bar stream gives - on minute bars crossing the
// stream's trim, and on day, week and month bars that ticks update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <QDate>
#include <QTemporaryDir>
#include <QTime>

#include "chart/draw_base.h"
#include "chart/draw_window.h"
#include "indicator/parse_intf.h"
#include "quote/quote_records.h"
#include "state/store_records.h"

namespace cl::chart {
namespace {

using cl::quote::EncodeTimeOfDay;

// The definitions file shipped with the program, in a directory fixed at build time; both the
// window and the reference parser read it.
const std::string kShipped = CL_SHIPPED_DATA_DIR "/TargetCondition.dat";
// Series names handed to the reference run, in this order.
const std::vector<std::string> kChartNames = {"open", "high", "low",    "close",
                                              "hold", "vol",  "avprice"};

// A seeded random walk, so a failure reproduces.
class Walk {
  public:
    // A 64-bit linear congruential step seeded with 7, so every run produces the same walk.
    double Next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // Bits above 32, reduced to 0..9999 and scaled, give a value in [0, 1) with four decimals.
        return double((state_ >> 33) % 10000) / 10000.0;
    }
    // A whole-number step of at most half the spread either way: Next 0.9 with spread 20 gives
    // round(8) = 8.
    double Step(double spread) { return std::round((Next() - 0.5) * spread); }

  private:
    std::uint64_t state_ = 7;
};

int Yyyymmdd(const QDate& d) {
    return d.year() * 10000 + d.month() * 100 + d.day();
}

// The trading day of period number i (0 = oldest) for day, week and month
// bars; minute bars all share one day.
QDate PeriodDay(TLX_LinePeriod kind, int i) {
    // Day bars step one calendar day, week bars seven days so each falls on a Monday, and month
    // bars one month.
    const QDate start(2020, 1, 6);  // a Monday
    switch (kind) {
        case LP_DayLine:
            return start.addDays(i);
        case LP_WeekLine:
            return start.addDays(7 * i);
        case LP_MonthLine:
            return start.addMonths(i);
        default:
            return QDate(2024, 1, 3);
    }
}

// One indicator and bar kind, with the number of history bars to load before the ticks.
struct Case {
    const char* group;
    const char* indicator;
    TLX_LinePeriod kind;
    int history;  // bars loaded before the ticks
};

// Names a case in gtest output as indicator/kind number.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.indicator << "/" << int(c.kind);
}

class IndicatorTicks : public testing::TestWithParam<Case> {
  protected:
    // Same instrument, decimals and morning spans as the window tests. The bar kind is set here,
    // before any history is loaded.
    IndicatorTicks() {
        window_.resize(900, 600);
        window_.SetCode("rb2405");
        window_.SetDot(0);
        const std::vector<TTimeSpans> spans = {
            {EncodeTimeOfDay(9, 0, 0), EncodeTimeOfDay(10, 15, 0)},
            {EncodeTimeOfDay(10, 30, 0), EncodeTimeOfDay(11, 30, 0)}};
        window_.SetTimes(spans, int(spans.size()) - 1, 8);
        window_.SetHisKind(GetParam().kind);
    }

    // Builds n bars oldest first from the walk, with high and low bracketing open and close, then
    // reverses them. period_ ends at n - 1, the newest bar's period.
    void LoadHistory(int n) {
        std::vector<TLX_KLineRec> recs;
        for (int i = 0; i < n; ++i) {
            TLX_KLineRec k{};
            k.Ser = i;
            k.O = price_ + walk_.Step(6);
            k.C = k.O + walk_.Step(30);
            // Copies: the record is packed, its doubles unaligned.
            k.H = std::max(double(k.O), double(k.C)) + std::round(walk_.Next() * 8);
            k.L = std::min(double(k.O), double(k.C)) - std::round(walk_.Next() * 8);
            k.A = std::round((k.H + k.L + k.C) / 3);
            k.V = int32_t(500 + walk_.Next() * 5000);
            k.P = 100000 + i;
            // Minute i % 60 of the 09:00 hour.
            k.Time = 90000 + (i % 60) * 100;
            k.TradingDay = Yyyymmdd(PeriodDay(GetParam().kind, i));
            k.ActionDay = k.TradingDay;
            // Each bar opens near the previous close, so the walk carries on across bars and into
            // the ticks.
            price_ = k.C;
            recs.push_back(k);
        }
        std::reverse(recs.begin(), recs.end());  // the front sends newest first
        window_.SetKLineData(recs.data(), int(recs.size()));
        period_ = n - 1;
    }

    // One tick; `advance` moves it into the next period (a new bar).
    void Tick(bool advance) {
        // Minute kinds advance minute_, which sets the bar number; day, week and month kinds
        // advance period_, which sets the trading day.
        const bool minutes = PeriodMinutes(GetParam().kind) > 0;
        if (advance) ++(minutes ? minute_ : period_);
        // A new period starts at second 0; further ticks add 7 seconds, capped at 59, so they stay
        // in the same minute.
        second_ = advance ? 0 : std::min(second_ + 7, 59);
        price_ += walk_.Step(20);
        cl::state::TTickRec t{};
        t.Last_Price = price_;
        t.Vol = int32_t(1 + walk_.Next() * 300);
        t.Position = 100000;
        t.AvgPrice = price_;
        // minute_ starts at 4, so on minute kinds the first tick is bar 4. That number is unlike
        // the newest history bar's 2044, so the first tick already appends a bar.
        const QByteArray time = QTime(9 + minute_ / 60, minute_ % 60, second_)
                                    .toString(QStringLiteral("HH:mm:ss"))
                                    .toLatin1();
        // Copies the eight characters of HH:mm:ss; the rest of UpdateTime stays zero from t{}.
        std::memcpy(t.UpdateTime, time.constData(), 8);
        std::snprintf(t.TradingDay, sizeof t.TradingDay, "%d",
                      Yyyymmdd(PeriodDay(GetParam().kind, minutes ? 0 : period_)));
        window_.SetKLineTick("rb2405", t);
    }

    // Every drawn line of `pane` against a full run over the stream, bar for
    // bar from the newest.
    void ExpectLinesMatchFullRun(int pane) {
        // Runs the indicator over the window's whole current stream, then walks its outputs in
        // order, pairing each drawn output with the pane's next target.
        const std::string name = GetParam().indicator;
        const auto& stream = window_.KLineStream();
        ASSERT_EQ(reference_.Execute(name, &stream, 0, 11, kChartNames), indicator::kExecuteOk);
        const int bars = window_.StreamBarCount();
        int dummy = -1;
        const int outputs = reference_.GetRetCount(name, dummy);
        // In the main pane target 0 holds the candles, so lines start at 1; a sub pane has no
        // candle target.
        int target = pane == 0 ? 1 : 0;
        // Outputs past the pane's target limit are not compared.
        for (int i = 0; i < outputs && target < TDrawBase::kMaxTargets; ++i) {
            const indicator::Value style = reference_.GetRetAttr(name, i, 2);
            // Candle-style outputs are the placeholder and take no target.
            if (style.integer() == indicator::kStyleKLine ||
                style.integer() == indicator::kStyleUsaKLine)
                continue;
            indicator::TMemoryStream out;
            ASSERT_TRUE(reference_.GetRetValue(name, i, &out, 0));
            // The output holds one double per stream bar, so its size must equal the bar count.
            std::vector<double> full(out.Size() / sizeof(double));
            std::memcpy(full.data(), out.Memory(), out.Size());
            ASSERT_EQ(int(full.size()), bars);
            const auto& line = window_.GetDrawBase(pane)->Target(target)->LineValues;
            SCOPED_TRACE("output " + std::to_string(i));
            const bool anyValue = std::any_of(full.begin(), full.end(),
                                              [](double v) { return !indicator::IsEmpty(v); });
            // A line is empty exactly when the full run has no value on any bar.
            EXPECT_EQ(line.empty(), !anyValue);
            ASSERT_LE(int(line.size()), bars);
            // Compared from the newest back, since the line may start later than the stream.
            for (size_t k = 0; k < line.size(); ++k) {
                const double a = line[line.size() - 1 - k].Value;
                const double b = full[size_t(bars) - 1 - k];
                if (indicator::IsEmpty(b)) {
                    ASSERT_TRUE(indicator::IsEmpty(a)) << k << " bars back: " << a;
                } else {
                    // Relative tolerance 1e-9, floored at an absolute 1e-9 near zero: for b = 3500
                    // the allowed gap is 3.5e-6.
                    ASSERT_LE(std::fabs(a - b), 1e-9 * std::max(1.0, std::fabs(b)))
                        << k << " bars back of " << bars << ": " << a << " vs " << b;
                }
            }
            ++target;
        }
    }

    QTemporaryDir dir_;
    TDrawWindow window_{nullptr, kShipped};
    indicator::TParseIntf reference_{kShipped};
    Walk walk_;
    double price_ = 3500;
    int period_ = 0;
    int minute_ = 4;
    int second_ = 0;
};

TEST_P(IndicatorTicks, EveryLineEqualsAFullRunAfterEveryTick) {
    const Case c = GetParam();
    ASSERT_TRUE(reference_.CompileParse(c.group, c.indicator));
    LoadHistory(c.history);
    // Main chart groups contain 主图 in their name and go to pane 0; any other group gets a new sub
    // pane.
    const bool main = std::string(c.group).find("主图") != std::string::npos;
    const int pane = main ? 0 : window_.Add();
    ASSERT_GE(pane, 0);
    window_.SetItemTargetName(pane, c.group, c.indicator);
    ASSERT_TRUE(window_.GetDrawBase(pane)->ErrorText().isEmpty());
    ExpectLinesMatchFullRun(pane);

    // Updates of the newest history bar first (day, week and month bars),
    // then new bars each updated a few times.
    const bool pattern[] = {false, false, true,  false, false, true, true,  false, true,
                            false, false, false, true,  true,  true, false, true,  false,
                            true,  true,  false, false, true,  true, true,  true,  false};
    // 14 of the 27 ticks advance, so day, week and month streams grow from 300 to 314 bars.
    for (size_t t = 0; t < std::size(pattern); ++t) {
        SCOPED_TRACE("tick " + std::to_string(t));
        const int before = window_.StreamBarCount();
        Tick(pattern[t]);
        // Only day, week and month counts are exact; minute streams are trimmed once they pass
        // 2048 bars.
        if (PeriodMinutes(c.kind) == 0) {
            EXPECT_EQ(window_.StreamBarCount(), before + (pattern[t] ? 1 : 0));
        }
        ExpectLinesMatchFullRun(pane);
        // After a fatal assertion, further ticks would only repeat the failure.
        if (HasFatalFailure()) return;
    }
}

std::vector<Case> AllCases() {
    const std::pair<const char*, const char*> shipped[] = {
        {"主图指标", "MA"},      {"主图指标", "EXPMA"},    {"主图指标", "BOLL"},
        {"主图指标", "SAR"},     {"趋势指标", "MACD"},     {"趋势指标", "DMI"},
        {"超买超卖指标", "KDJ"}, {"超买超卖指标", "RSI"},  {"超买超卖指标", "WR"},
        {"超买超卖指标", "CCI"}, {"超买超卖指标", "BIAS"}, {"成交量指标", "VOL"},
        {"成交量指标", "OBV"}};
    std::vector<Case> cases;
    for (const auto& [group, name] : shipped) {
        // 2,045 minute bars: the new bars pass 2,048 and trim the stream.
        cases.push_back({group, name, LP_1MinLine, 2045});
        for (TLX_LinePeriod kind : {LP_DayLine, LP_WeekLine, LP_MonthLine})
            cases.push_back({group, name, kind, 300});
    }
    return cases;
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
    // Readable suffixes for the parameterised test names, such as MA_day.
    const char* kind = info.param.kind == LP_DayLine     ? "day"
                       : info.param.kind == LP_WeekLine  ? "week"
                       : info.param.kind == LP_MonthLine ? "month"
                                                         : "min1";
    return std::string(info.param.indicator) + "_" + kind;
}

// One test per shipped indicator and bar kind: 13 indicators times 4 kinds gives 52 cases.
INSTANTIATE_TEST_SUITE_P(Shipped, IndicatorTicks, testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace cl::chart
