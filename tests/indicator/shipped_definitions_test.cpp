// The definitions shipped in data/TargetCondition.dat: every indicator
// compiles, runs over real-looking bars through the chart's record stream
// and gives values; MACD and KDJ match the library computed directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "indicator/indicator_functions.h"
#include "indicator/parse_intf.h"
#include "test_support.h"

namespace cl::indicator {
namespace {

using script::Series;
using testing_support::E;
using testing_support::S;
using testing_support::SameBars;
using testing_support::SampleBars;

const std::string kShipped = CL_SHIPPED_DATA_DIR "/TargetCondition.dat";
const std::vector<std::string> kChartNames = {"open", "high", "low",    "close",
                                              "hold", "vol",  "avprice"};

class ShippedDefinitions : public testing::Test {
  protected:
    // Each bar is written as 11 doubles (88 bytes) in kChartNames order, and the last four doubles
    // of each record are zero. The 11 passed to Execute and the 88-byte stride in the tail test
    // rely on this layout.
    void SetUp() override {
        for (std::size_t i = 0; i < bars_.close.size(); ++i) {
            const double rec[11] = {bars_.open[i], bars_.high[i], bars_.low[i],    bars_.close[i],
                                    bars_.hold[i], bars_.vol[i],  bars_.avprice[i]};
            stream_.Write(rec, sizeof rec);
        }
        // The stream is rewound so Execute reads from the first record.
        stream_.SetPosition(0);
    }

    // Reads one output as raw doubles, and the byte count divided by 8 gives the length: 2400
    // bytes make 300 bars. It uses EXPECT rather than ASSERT because the helper returns a value.
    Series Output(const std::string& name, int index) {
        TMemoryStream out;
        EXPECT_TRUE(store_.GetRetValue(name, index, &out, 0));
        Series bars(out.Size() / 8);
        std::memcpy(bars.data(), out.Memory(), out.Size());
        return bars;
    }

    // Members are initialised in declaration order, so log_ exists before store_'s constructor can
    // report a load message through the callback.
    std::vector<std::string> log_;
    TParseIntf store_{kShipped, [this](const std::string& t) { log_.push_back(t); }};
    // Seed 7 is the default, so every test sees the same 300 bars.
    SampleBars bars_{300};
    TMemoryStream stream_;
};

TEST_F(ShippedDefinitions, HoldTheIndicatorsTheChartOffers) {
    ASSERT_TRUE(store_.Loaded()) << (log_.empty() ? "" : log_[0]);
    std::set<std::string> main, sub;
    int main_groups = 0;
    for (const auto& g : store_.GetParseTree()) {
        // A group is a main-chart group when its name contains the main-chart tag. Its items go
        // into main, and the items of all other groups go into sub.
        const bool is_main = g.Name.find("主图") != std::string::npos;
        main_groups += is_main;
        for (const auto& item : g.Items) (is_main ? main : sub).insert(item.Name);
    }
    EXPECT_EQ(main_groups, 1);
    for (const char* name : {"MA", "EXPMA", "BOLL", "SAR"}) EXPECT_TRUE(main.count(name)) << name;
    for (const char* name : {"MACD", "KDJ", "RSI", "VOL", "WR", "CCI", "BIAS"}) {
        EXPECT_TRUE(sub.count(name)) << name;
    }
}

TEST_F(ShippedDefinitions, EveryIndicatorCompilesAndComputes) {
    for (const auto& g : store_.GetParseTree()) {
        const bool is_main = g.Name.find("主图") != std::string::npos;
        for (const auto& item : g.Items) {
            SCOPED_TRACE(item.Name);
            ASSERT_TRUE(store_.CompileParse(g.Name, item.Name)) << store_.GetErrorMsg(item.Name);
            int index = -1;
            const int outputs = store_.GetRetCount(item.Name, index);
            // A main-chart indicator needs at least two outputs, because output 0 is the
            // candlesticks.
            ASSERT_GT(outputs, is_main ? 1 : 0);
            // Output 0 of a main-chart indicator stands for the candlesticks.
            EXPECT_EQ(store_.GetRetAttr(item.Name, 0, 2).integer() == kStyleKLine, is_main);
            // 11 is the record width in doubles that SetUp writes.
            ASSERT_EQ(store_.Execute(item.Name, &stream_, 0, 11, kChartNames), kExecuteOk)
                << store_.GetErrorMsg(item.Name);
            for (int i = is_main ? 1 : 0; i < outputs; ++i) {
                const Series values = Output(item.Name, i);
                ASSERT_EQ(values.size(), 300u) << i;
                // Warm-up bars are empty only at the start; the rest are numbers.
                auto first = std::find_if(values.begin(), values.end(),
                                          [](double v) { return !IsEmpty(v); });
                // The first non-empty bar must come within the first 100 bars, and every value
                // from that bar on must be finite.
                ASSERT_LT(first - values.begin(), 100) << i;
                for (auto it = first; it != values.end(); ++it) {
                    EXPECT_TRUE(std::isfinite(*it)) << i;
                }
            }
        }
    }
}

TEST_F(ShippedDefinitions, MacdAndKdjMatchTheLibrary) {
    ASSERT_TRUE(store_.CompileParse("", "MACD"));
    ASSERT_EQ(store_.Execute("MACD", &stream_, 0, 11, kChartNames), kExecuteOk);
    const Value close = S(bars_.close);
    const Series e12 = EMA(close, 12).AsSeries(), e26 = EMA(close, 26).AsSeries();
    Series dif(300), macd(300);
    // dif = EMA(C,12) - EMA(C,26), dea = EMA(dif,9), and macd = 2 * (dif - dea). These are the
    // three outputs, in this order.
    for (std::size_t i = 0; i < 300; ++i) dif[i] = e12[i] - e26[i];
    const Series dea = EMA(S(dif), 9).AsSeries();
    for (std::size_t i = 0; i < 300; ++i) macd[i] = (dif[i] - dea[i]) * 2;
    EXPECT_TRUE(SameBars(S(Output("MACD", 0)), dif));
    EXPECT_TRUE(SameBars(S(Output("MACD", 1)), dea));
    EXPECT_TRUE(SameBars(S(Output("MACD", 2)), macd));
    // Attribute 3 is the output's label.
    EXPECT_EQ(ToText(store_.GetRetAttr("MACD", 2, 3)), "macd");
    EXPECT_EQ(store_.GetRetAttr("MACD", 2, 2).integer(), kStyleColorStick);

    ASSERT_TRUE(store_.CompileParse("", "KDJ"));
    ASSERT_EQ(store_.Execute("KDJ", &stream_, 0, 11, kChartNames), kExecuteOk);
    const Series llv = LLV(S(bars_.low), 9).AsSeries(), hhv = HHV(S(bars_.high), 9).AsSeries();
    Series rsv(300);
    for (std::size_t i = 0; i < 300; ++i) {
        // RSV is empty while the 9-bar window is not full, or when the high equals the low, which
        // would divide by zero. Otherwise it is close's place in the range as a percent: close
        // 3510 with low 3500 and high 3520 gives 50.
        rsv[i] = (IsEmpty(llv[i]) || hhv[i] == llv[i])
                     ? E
                     : (bars_.close[i] - llv[i]) / (hhv[i] - llv[i]) * 100;
    }
    // K = SMA(RSV,3,1) and D = SMA(K,3,1). Only outputs 0 and 1 are compared.
    const Series k = SMA(S(rsv), 3, 1).AsSeries();
    EXPECT_TRUE(SameBars(S(Output("KDJ", 0)), k));
    EXPECT_TRUE(SameBars(S(Output("KDJ", 1)), SMA(S(k), 3, 1).AsSeries()));
}

TEST_F(ShippedDefinitions, TheNewest60BarsGiveTheSameLastValueForShortIndicators) {
    // The chart recomputes on every tick over the newest 60 bars only.
    TMemoryStream tail;
    // Copies records 240 to 299: the offset is 240 * 88 = 21120 bytes and the length is 60 * 88 =
    // 5280 bytes.
    tail.Write(stream_.Memory() + (300 - 60) * 88, 60 * 88);
    tail.SetPosition(0);
    for (const char* name : {"KDJ", "BOLL", "WR", "CCI"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(store_.CompileParse("", name));
        // Skips the candlestick output when output 0 has the K-line style.
        const int first = store_.GetRetAttr(name, 0, 2).integer() == kStyleKLine ? 1 : 0;
        ASSERT_EQ(store_.Execute(name, &stream_, 0, 11, kChartNames), kExecuteOk);
        // The last bar of the full 300-bar run.
        const double full = Output(name, first).back();
        ASSERT_EQ(store_.Execute(name, &tail, 0, 11, kChartNames), kExecuteOk);
        const Series part = Output(name, first);
        ASSERT_EQ(part.size(), 60u);
        // KDJ smooths from its first bar, so a short history shifts it slightly.
        EXPECT_NEAR(part.back(), full, std::string(name) == "KDJ" ? 5.0 : 1e-9);
    }
}

}  // namespace
}  // namespace cl::indicator
