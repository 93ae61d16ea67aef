// The series function library: the edge cases of every routine as tables.
#include "indicator/indicator_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "test_support.h"

namespace cl::indicator {
namespace {

using script::EConversionError;
using script::Series;
using testing_support::E;
using testing_support::S;
using testing_support::SameBars;
using testing_support::SampleBars;

// call builds the result only when the test runs. With null_result set, the function must return a
// null Value and want is ignored.
struct Case {
    const char* name;
    std::function<Value()> call;
    bool null_result;
    Series want;
};

// gtest finds this overload through argument-dependent lookup and prints only the case name for a
// failing parameter, not the bytes of the std::function.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class SeriesFunction : public testing::TestWithParam<Case> {};

TEST_P(SeriesFunction, GivesTheExpectedBars) {
    const Case& c = GetParam();
    Value got = c.call();
    if (c.null_result) {
        EXPECT_TRUE(got.IsNull()) << "got " << script::KindName(got.kind());
    } else {
        EXPECT_TRUE(SameBars(got, c.want));
    }
}

// kWarmUp starts with three empty bars, as a series from a warm-up would.
const Series kFive = {1, 2, 3, 4, 5};
const Series kWarmUp = {E, E, E, 1, 2, 3, 4, 5, 6, 7};
const Series kPeaks = {1, 5, 2, 4};

// MA over kFive fills only bar 4: (1 + 2 + 3 + 4 + 5) / 5 = 3. After kWarmUp's empty bars, the
// first clean window ends at bar 7 and also averages to 3.
const Case kCases[] = {
    // moving averages and sums
    {"ma_over_five_bars", [] { return MA(S(kFive), 5); }, false, {E, E, E, E, 3}},
    {"ma_over_four_bars_is_null",
     [] {
         // Fewer bars than the count gives null, not a series of empty bars; HHV in the same
         // situation gives empty bars instead.
         return MA(S({1, 2, 3, 4}), 5);
     },
     true,
     {}},
    {"ma_after_empty_bars",
     [] { return MA(S(kWarmUp), 5); },
     false,
     {E, E, E, E, E, E, E, 3, 4, 5}},
    {"ma_null_item", [] { return MA(Value(), 5); }, true, {}},
    {"ma_count_zero", [] { return MA(S(kFive), 0); }, true, {}},
    {"sum", [] { return SUM(S(kFive), 2); }, false, {E, 3, 5, 7, 9}},
    {"wma_weights_newest_most",
     [] {
         // The weights are 1, 2, 3 from oldest to newest: (1*1 + 2*2 + 3*3) / 6 = 14 / 6.
         return WMA(S({1, 2, 3}), 3);
     },
     false,
     {E, E, 14.0 / 6}},
    {"sma_m_equal_count_is_null", [] { return SMA(S(kFive), 3, 3); }, true, {}},
    {"sma_m_zero_is_null", [] { return SMA(S(kFive), 3, 0); }, true, {}},
    {"sma_seeds_after_empty_bars",
     [] {
         // The first non-empty bar seeds the average at 10. Bar 3 is (1*20 + 2*10) / 3 = 40/3. The
         // empty bar 4 stays empty, and bar 5 goes on from 40/3.
         return SMA(S({E, E, 10, 20, E, 20}), 3, 1);
     },
     false,
     {E, E, 10, 40.0 / 3, E, (20 + 2 * 40.0 / 3) / 3}},
    {"ema_count_one_is_null", [] { return EMA(S(kFive), 1); }, true, {}},
    {"ema_is_sma_count_plus_one_weight_two",
     [] {
         // Acts as SMA(X, 4, 2): the seed is 10, then (2*20 + 2*10) / 4 = 15, then (2*30 + 2*15) /
         // 4 = 22.5.
         return EMA(S({10, 20, 30}), 3);
     },
     false,
     {10, 15, 22.5}},
    {"dma_weight_one_over_count",
     [] {
         // With weight 1/2: 10, then (20 + 10) / 2 = 15. The empty bar is skipped, and (30 + 15) /
         // 2 = 22.5 carries 15 across it.
         return DMA(S({10, 20, E, 30}), 2);
     },
     false,
     {10, 15, E, 22.5}},
    {"dma_count_zero_is_null", [] { return DMA(S(kFive), 0); }, true, {}},
    // spread
    {"devsq",
     [] {
         // The mean is 2, and the squared deviations are 1 + 0 + 1 = 2.
         return DEVSQ(S({1, 2, 3}), 3);
     },
     false,
     {E, E, 2}},
    {"varp",
     [] {
         // The mean is 5, and the squared deviations 9, 1, 1, 1, 0, 0, 4, 16 sum to 32. Over the
         // population, 32 / 8 = 4, so STDP below is 2.
         return VARP(S({2, 4, 4, 4, 5, 5, 7, 9}), 8);
     },
     false,
     {E, E, E, E, E, E, E, 4}},
    {"stdp",
     [] {
         return STDP(S({2, 4, 4, 4, 5, 5, 7, 9}), 8);
     },
     false,
     {E, E, E, E, E, E, E, 2}},
    {"varex",
     [] {
         // The mean is 2.5, and the squared deviations sum to 2.25 + 0.25 + 0.25 + 2.25 = 5. As a
         // sample variance that is 5 / (4 - 1) = 5/3.
         return VAREX(S({1, 2, 3, 4}), 4);
     },
     false,
     {E, E, E, 5.0 / 3}},
    {"std",
     [] {
         // The square root of VAREX's 5/3.
         return STD(S({1, 2, 3, 4}), 4);
     },
     false,
     {E, E, E, 1.2909944487358056}},
    {"std_count_one_is_null", [] { return STD(S(kFive), 1); }, true, {}},
    {"varex_count_one_is_null", [] { return VAREX(S(kFive), 1); }, true, {}},
    // A flat window has no spread; rounding must not make it the price.
    {"std_flat_window_is_zero",
     [] {
         return STD(S({3512.1, 3512.1, 3512.1}), 3);
     },
     false,
     {E, E, 0}},
    {"stdp_flat_window_is_zero",
     [] {
         // With count 2, bars 1 and 2 are both full windows, and both must be exactly 0.
         return STDP(S({0.1, 0.1, 0.1}), 2);
     },
     false,
     {E, 0, 0}},
    {"avedev",
     [] {
         // The mean is 3, and |1-3| + |2-3| + |6-3| = 6, so the average deviation is 6 / 3 = 2.
         return AVEDEV(S({1, 2, 6}), 3);
     },
     false,
     {E, E, 2}},
    // regression
    {"forcast_on_a_line",
     [] {
         // Evaluates the least-squares line at the window's last bar. On an exact line that gives
         // back the bar itself: 5, then 7.
         return FORCAST(S({1, 3, 5, 7}), 3);
     },
     false,
     {E, E, 5, 7}},
    {"forcast_scattered",
     [] {
         // With x = 0, 1, 2 the means are 1 and 7/3. The slope is (1/3 + 0 + 5/3) / 2 = 1, so the
         // value at x = 2 is 7/3 + 1 = 10/3.
         return FORCAST(S({2, 1, 4}), 3);
     },
     false,
     {E, E, 10.0 / 3}},
    {"slope",
     [] {
         // 1, 3, 5 has slope 2. For 3, 5, 8 the mean is 16/3, giving (7/3 + 8/3) / 2 = 2.5.
         return SLOPE(S({1, 3, 5, 8}), 3);
     },
     false,
     {E, E, 2, 2.5}},
    {"slope_of_one_bar_has_no_line",
     [] {
         // A one-bar window has no line, so every bar is empty; the result is not null.
         return SLOPE(S({1, 2}), 1);
     },
     false,
     {E, E}},
    {"forcast_of_one_bar_has_no_line",
     [] {
         return FORCAST(S({1, 2}), 1);
     },
     false,
     {E, E}},
    // extremes
    {"hhv", [] { return HHV(S(kPeaks), 3); }, false, {E, E, 5, 5}},
    {"llv", [] { return LLV(S(kPeaks), 3); }, false, {E, E, 1, 2}},
    {"hhv_shorter_than_count_is_all_empty", [] { return HHV(S(kPeaks), 9); }, false, {E, E, E, E}},
    {"llv_count_zero_is_null", [] { return LLV(S(kPeaks), 0); }, true, {}},
    {"llv_above_int_range",
     [] {
         // 3e9 lies above the 32-bit int range and must come back exactly.
         return LLV(S({3e9, 4e9}), 2);
     },
     false,
     {E, 3e9}},
    // references and counting
    {"ref_zero_is_null", [] { return REF(S(kFive), 0); }, true, {}},
    {"ref_one",
     [] {
         // Each bar takes the bar before it, so bar 2 takes bar 1's empty value.
         return REF(S({1, E, 3}), 1);
     },
     false,
     {E, 1, E}},
    {"ref_beyond_the_series",
     [] {
         // A shift past the series' length leaves every bar empty.
         return REF(S({1, 2}), 5);
     },
     false,
     {E, E}},
    {"sumbars",
     [] {
         // Counts back until the sum reaches 5. At bar 2, 3 + 2 = 5 takes 2 bars. Bars 0 and 1
         // never reach 5, and bars 3 and 4 meet the empty bar first, so they are empty.
         return SUMBARS(S({1, 2, 3, E, 4}), 5);
     },
     false,
     {E, E, 2, E, E}},
    {"sumbars_short_is_null",
     [] {
         return SUMBARS(S({1, 2}), 3);
     },
     true,
     {}},
    // stop and reverse: a falling start that flips, rises, flips and falls
    // with a growing acceleration factor
    {"sar",
     [] {
         // The arguments are high, then low, count, step and limit. Count 2 leaves the first two
         // bars empty.
         return SAR(S({10, 11, 12, 13, 12, 10, 9, 8}), S({9, 10, 11, 12, 10, 8, 7, 6}), 2, 2, 20);
     },
     false,
     {E, E, 11, 10, 10.06, 13, 12.9, 12.664}},
    {"sar_step_above_limit_is_null", [] { return SAR(S(kFive), S(kFive), 2, 3, 2); }, true, {}},
    {"sar_count_one_is_null", [] { return SAR(S(kFive), S(kFive), 1, 2, 20); }, true, {}},
    {"sar_without_high_is_null", [] { return SAR(Value(), S(kFive), 2, 2, 20); }, true, {}},
    {"sar_single_bar", [] { return SAR(S({5}), S({4}), 2, 2, 20); }, false, {E}},
    // two and three operands
    {"cross_rising_against_constant",
     [] {
         // A bar is 1 when it is above 3 and the bar before was not. Bar 3 (4 after 3) and bar 6
         // (4 after 2) qualify, and bar 0 has no bar before it.
         return CROSS(S({1, 2, 3, 4, 5, 2, 4}), Value::Integer(3));
     },
     false,
     {E, 0, 0, 1, 0, 0, 1}},
    {"cross_constant_first",
     [] {
         // At bar 2, 3 > 2 while at bar 1, 3 <= 4, so the constant crosses there.
         return CROSS(Value::Integer(3), S({5, 4, 2}));
     },
     false,
     {E, 0, 1}},
    {"cross_empty_bars",
     [] {
         // The empty bar 1 empties itself and bar 2, which needs it as the bar before. At bar 3, 6
         // > 2, but 5 was already above 2.
         return CROSS(S({1, E, 5, 6}), S({2, 2, 2, 2}));
     },
     false,
     {E, E, E, 0}},
    {"cross_two_scalars_is_null",
     [] { return CROSS(Value::Integer(1), Value::Integer(2)); },
     true,
     {}},
    {"every_after_warm_up",
     [] {
         // Bar 2 gives 1 although its window holds two empty bars, which do not count against it.
         // Once the 0 at bar 4 is in a window, the bars that see it give 0.
         return EVERY(S({E, E, 1, 1, 0, 1, 1}), 3);
     },
     false,
     {E, E, 1, 1, 0, 0, 0}},
    {"exist",
     [] {
         // Bar 4's own empty bar gives 0 here, not empty.
         return EXIST(S({0, 1, 0, 0, E, 0}), 2);
     },
     false,
     {E, 1, 1, 0, 0, 0}},
    {"every_count_zero",
     [] {
         // With an empty window, EVERY holds on every bar, and EXIST below never does.
         return EVERY(S({0, 0}), 0);
     },
     false,
     {1, 1}},
    {"exist_count_zero",
     [] {
         return EXIST(S({1, 1}), 0);
     },
     false,
     {0, 0}},
    {"between_either_order",
     [] {
         // The bounds may come in either order, so 3 lies in [2, 4]. The empty bar stays empty.
         return BETWEEN(S({1, 5, 3, E}), Value::Integer(4), Value::Integer(2));
     },
     false,
     {0, 0, 1, E}},
    {"between_series_bounds",
     [] {
         // Bounds are taken bar by bar: 1 lies in [0, 2], 5 in [2, 6], and 1 is outside [2, 4].
         return BETWEEN(S({1, 5, 1}), S({0, 6, 4}), Value::Integer(2));
     },
     false,
     {1, 1, 0}},
    {"between_null_bound", [] { return BETWEEN(S(kFive), Value(), Value::Integer(1)); }, true, {}},
    {"ifthen",
     [] {
         // A non-zero condition takes 10 and a zero takes the third operand. Bar 3 is empty though
         // its condition 2 is non-zero, because the third operand is empty there.
         return IFTHEN(S({1, 0, E, 2}), Value::Integer(10), S({7, 8, 9, E}));
     },
     false,
     {10, 8, E, E}},
    {"range",
     [] {
         // The expected bars follow (X - Y) / X: (10 - 5) / 10 = 0.5 and (5 - 5) / 5 = 0. X = 0
         // gives an empty bar.
         return RANGE(S({10, 0, 5, E}), Value::Integer(5));
     },
     false,
     {0.5, E, 0, E}},
    {"range_two_scalars_is_null",
     [] { return RANGE(Value::Integer(1), Value::Integer(2)); },
     true,
     {}},
    {"max",
     [] {
         return MAX(S({1, 9, E}), Value::Integer(5));
     },
     false,
     {5, 9, E}},
    {"min_constant_first",
     [] {
         return MIN(Value::Integer(5), S({1, 9}));
     },
     false,
     {1, 5}},
    {"max_keeps_the_longer_tail",
     [] {
         // The result takes the longer length, and bar 2, past the shorter series, keeps 9.
         return MAX(S({1, 9, 9}), S({5, 5}));
     },
     false,
     {5, 9, 9}},
    {"max_null", [] { return MAX(Value(), S(kFive)); }, true, {}},
};

// Names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Table, SeriesFunction, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A null argument gives a null result, but a scalar of any kind where a series is needed throws.
TEST(SeriesFunctionErrors, AScalarWhereASeriesIsNeededIsAConversionError) {
    EXPECT_THROW(MA(Value::Integer(5), 3), EConversionError);
    EXPECT_THROW(HHV(Value::Text("abc"), 3), EConversionError);
    EXPECT_THROW(EMA(Value::Real(2.5), 3), EConversionError);
    EXPECT_THROW(BETWEEN(Value::Integer(1), Value::Integer(0), Value::Integer(2)),
                 EConversionError);
    EXPECT_THROW(IFTHEN(Value::Integer(1), S({1}), S({2})), EConversionError);
    EXPECT_THROW(MAX(S({1}), Value::Text("abc")), EConversionError);
    EXPECT_THROW(StickLineData(Value::Integer(1), S({1}), S({2})), EConversionError);
}

// The whole-series window functions take neighbouring windows together;
// every bar must still be exactly what WindowValue gives for its window
// alone (the bar-by-bar path uses WindowValue), over long runs, short runs
// between empty bars, a run's ragged end, and windows holding a NaN or an
// infinity (not finite: empty).
TEST(WindowFunctions, EveryBarIsItsWindowAloneToTheBit) {
    // Adjacent empty bars at 40 and 41, single ones at 150 and 171, a NaN, an infinity, and from
    // bar 250 values scaled by 1e12 with a tiny 1e-9 at 260 beside them.
    const SampleBars bars(300);
    Series x = bars.close;
    for (std::size_t k : {40u, 41u, 150u, 171u}) x[k] = E;
    x[100] = std::nan("");
    x[230] = std::numeric_limits<double>::infinity();
    for (std::size_t k = 250; k < 300; ++k) x[k] *= 1e12;  // large beside small
    x[260] = 1e-9;
    // least keeps VAREX and STD away from count 1, for which they return null.
    const struct {
        TWindowKind kind;
        Value (*fn)(const Value&, std::int64_t);
        std::int64_t least;  // smallest window the function takes
        bool null_when_short;
    } kinds[] = {
        {TWindowKind::kMA, MA, 1, true},         {TWindowKind::kSUM, SUM, 1, true},
        {TWindowKind::kWMA, WMA, 1, true},       {TWindowKind::kDEVSQ, DEVSQ, 1, true},
        {TWindowKind::kVARP, VARP, 1, true},     {TWindowKind::kVAREX, VAREX, 2, true},
        {TWindowKind::kSTDP, STDP, 1, true},     {TWindowKind::kSTD, STD, 2, true},
        {TWindowKind::kAVEDEV, AVEDEV, 1, true}, {TWindowKind::kHHV, HHV, 1, false},
        {TWindowKind::kLLV, LLV, 1, false},
    };
    for (const auto& k : kinds) {
        for (std::int64_t count : {1, 2, 3, 9, 16, 20, 33}) {
            if (count < k.least) continue;
            SCOPED_TRACE(testing::Message() << int(k.kind) << " over " << count);
            const Value got = k.fn(S(x), count);
            ASSERT_TRUE(got.IsSeries());
            const Series& g = got.AsSeries();
            ASSERT_EQ(g.size(), x.size());
            const auto w = static_cast<std::size_t>(count);
            for (std::size_t b = 0; b < x.size(); ++b) {
                double want = E;
                // A bar expects a value only when its window lies inside the series and holds no
                // empty bar. A window whose value is not finite, such as one holding the NaN or
                // the infinity, expects empty.
                if (b + 1 >= w && std::none_of(&x[b + 1 - w], &x[b] + 1, IsEmpty)) {
                    want = WindowValue(k.kind, &x[b + 1 - w], w);
                    if (!std::isfinite(want)) want = E;
                }
                // Bit for bit: a NaN never reaches the output.
                ASSERT_EQ(std::memcmp(&g[b], &want, sizeof want), 0)
                    << "bar " << b << ": " << g[b] << " want " << want;
            }
        }
    }
}

// Two scalars give a scalar, and the text "5" takes part as the number 5.
TEST(SeriesFunctionScalars, MaxAndMinOfTwoScalarsAreScalars) {
    EXPECT_EQ(script::ToDouble(MAX(Value::Integer(3), Value::Text("5"))), 5.0);
    EXPECT_EQ(script::ToDouble(MIN(Value::Integer(3), Value::Real(5))), 3.0);
}

// alias shares x's bars, so any of these functions writing into its argument would show up in
// alias.
TEST(SeriesFunctionArguments, AreNeverModified) {
    Value x = S({3, 1, 2});
    Value alias = x;  // shares the bars
    for (auto f : {&MA, &HHV, &REF, &EMA, &STD}) f(x, 2);
    EXPECT_TRUE(SameBars(alias, {3, 1, 2}));
}

// Where the condition is non-zero the bar takes the price; zero and empty bars stay empty. A
// scalar condition applies to every bar, and a null condition leaves the price as it is.
TEST(IconData, PriceWhereTheConditionHolds) {
    bool publish = false;
    EXPECT_TRUE(SameBars(IconData(S({1, 0, 2, E}), S({5, 6, 7, 8}), publish), {5, E, 7, E}));
    EXPECT_TRUE(publish);
    EXPECT_TRUE(SameBars(IconData(Value::Integer(1), S({5, E}), publish), {5, E}));
    // Price shorter than Cond: the bars past it keep Cond's copy.
    EXPECT_TRUE(SameBars(IconData(S({1, 1, 3}), S({5, 6}), publish), {5, 6, 3}));
    EXPECT_TRUE(SameBars(IconData(Value(), S({5, 6}), publish), {5, 6}));
    EXPECT_TRUE(publish);
    // A null price gives null, and two scalars give null too; publish stays true unless the
    // condition is the scalar 0.
    EXPECT_TRUE(IconData(S({1}), Value(), publish).IsNull());
    EXPECT_TRUE(publish);
    EXPECT_TRUE(IconData(Value::Integer(1), Value::Integer(3), publish).IsNull());
    EXPECT_TRUE(publish);
    IconData(Value::Integer(0), Value::Integer(3), publish);
    EXPECT_FALSE(publish);
}

// Where the condition holds, data takes the first price and second the second price. At bar 2 the
// second price is empty, which empties data too.
TEST(StickLineData, BothPricesWhereTheConditionHolds) {
    StickData d = StickLineData(S({1, 0, 1, 1}), Value::Integer(10), S({3, 4, E, 6}));
    EXPECT_TRUE(SameBars(d.data, {10, E, E, 10}));
    EXPECT_TRUE(SameBars(d.second, {3, E, E, 6}));
    // A null first price gives null data, while second is still filled.
    d = StickLineData(S({1}), Value(), S({2}));
    EXPECT_TRUE(d.data.IsNull());
    EXPECT_TRUE(SameBars(d.second, {2}));
    // An empty condition series leaves the first price whole, and the scalar 0 stays an Integer.
    d = StickLineData(S({}), S({1, 2}), Value::Integer(0));
    EXPECT_TRUE(SameBars(d.data, {1, 2}));
    EXPECT_EQ(d.second.kind(), Value::Kind::kInteger);
}

}  // namespace
}  // namespace cl::indicator
