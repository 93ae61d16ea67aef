// Formulas that take ticks bar by bar: each shipped indicator the class
// follows, and a table of formulas over the whole library, equal the
// interpreter's full run bar for bar - after a load, after new bars and after
// the newest bar changes; formulas it cannot follow are refused.
#include "indicator/tick_formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "indicator/parse_intf.h"
#include "indicator/parse_script.h"
#include "test_support.h"

namespace cl::indicator {
namespace {

using script::Series;
using testing_support::SampleBars;

// The order must match the seven fields that Records writes per bar.
const std::vector<std::string> kInputs = {"open", "high", "low", "close", "hold", "vol", "avprice"};

// Bars as the chart's records: the seven inputs, oldest first.
std::vector<double> Records(const SampleBars& b, std::size_t n) {
    // The result is flat and oldest first: bar i starts at index i * 7.
    std::vector<double> r;
    for (std::size_t i = 0; i < n; ++i) {
        const double rec[7] = {b.open[i], b.high[i], b.low[i],    b.close[i],
                               b.hold[i], b.vol[i],  b.avprice[i]};
        r.insert(r.end(), rec, rec + 7);
    }
    return r;
}

// The interpreter's outputs over the first n records.
std::vector<Series> FullRun(const std::string& formula, const NameValueList& params,
                            const std::vector<double>& records, std::size_t n) {
    TParseScript p;
    // The interpreter is reset, given the formula and parameters, and cleared before the inputs
    // are set.
    p.ResetParse(formula, "t");
    EXPECT_TRUE(p.SetDataScr(formula, &params)) << p.GetErrorMsg();
    p.Clear();
    for (std::size_t j = 0; j < kInputs.size(); ++j) {
        Series s(n);
        // Column j of the first n records becomes the series named kInputs[j].
        for (std::size_t i = 0; i < n; ++i) s[i] = records[i * 7 + j];
        p.SetValues(kInputs[j], script::Value::Array(std::move(s)));
    }
    EXPECT_TRUE(p.Execute()) << p.GetErrorMsg();
    std::vector<Series> out;
    for (int i = 0; i < p.RetCount(); ++i) {
        const TParseItem* item = p.GetRetItem(i);
        // An output that is not a series is compared as n empty bars.
        out.push_back(item->FData.IsSeries() ? item->FData.AsSeries() : Series(n, kEmptyMarker));
    }
    return out;
}

void ExpectSame(const TTickFormula& f, const std::vector<Series>& full, std::size_t n) {
    ASSERT_EQ(f.OutputCount(), int(full.size()));
    ASSERT_EQ(f.BarCount(), n);
    for (int i = 0; i < f.OutputCount(); ++i) {
        const Series& got = f.Bars(i);
        for (std::size_t k = 0; k < n; ++k) {
            // An empty Bars(i) is read as all empty.
            const double a = got.empty() ? kEmptyMarker : got[k];
            const double b = full[std::size_t(i)][k];
            if (IsEmpty(b)) {
                ASSERT_TRUE(IsEmpty(a)) << "output " << i << " bar " << k << ": " << a;
            } else {
                // The tolerance is relative for large values and absolute near zero: for 3500 it
                // allows 3.5e-6, and below 1 it allows 1e-9.
                ASSERT_LE(std::fabs(a - b), 1e-9 * std::max(1.0, std::fabs(b)))
                    << "output " << i << " bar " << k;
            }
        }
        // Newest must be the last bar, or the marker when there are no bars or no series.
        EXPECT_EQ(f.Newest(i), n && !got.empty() ? got[n - 1] : kEmptyMarker);
    }
}

// Loads 200 bars, then appends bars and changes the newest one, comparing
// with a full run after each step.
void CheckFollows(const std::string& formula, const NameValueList& params = {}) {
    SCOPED_TRACE(formula);
    // The bars are built once and shared. Records are copied per call, so ticks made for one
    // formula never reach another.
    static const SampleBars bars(260);
    std::vector<double> records = Records(bars, 260);
    auto f = TTickFormula::Build(formula, params, kInputs);
    ASSERT_TRUE(f) << "not followed";
    // Loads 200 bars at a stride of 7 doubles.
    f->Load(records.data(), 200, 7);
    ExpectSame(*f, FullRun(formula, params, records, 200), 200);
    std::size_t n = 200;
    // Steps 0, 3, ..., 27 append a bar (ten appends, 200 to 210 bars, within 260), and the other
    // steps tick. The loop stops once an ASSERT in ExpectSame has failed, because that ASSERT only
    // returns from the helper.
    for (int step = 0; step < 30 && !testing::Test::HasFatalFailure(); ++step) {
        if (step % 3 == 0) {
            f->Append(&records[n * 7]);
            ++n;
        } else {
            // A tick: the newest bar's close, high and low move.
            double* bar = &records[(n - 1) * 7];
            // Odd steps raise the close by 7 and even steps lower it by 11. Step 1 adds 7 and step
            // 2 takes 11 off the same newest bar.
            bar[3] += (step % 2 ? 7 : -11);
            // High and low are widened so the changed bar stays consistent.
            bar[1] = std::max(bar[1], bar[3]);
            bar[2] = std::min(bar[2], bar[3]);
            // The record is changed in place, so the next FullRun sees the same bar as UpdateLast.
            f->UpdateLast(bar);
        }
        ExpectSame(*f, FullRun(formula, params, records, n), n);
    }
}

TEST(TickFormula, FollowsTheShippedIndicatorsWithoutLoops) {
    TParseIntf store(CL_SHIPPED_DATA_DIR "/TargetCondition.dat");
    int followed = 0;
    for (const auto& group : store.GetParseTree()) {
        for (const auto& item : group.Items) {
            const auto def = store.FindDefinition(group.Name, item.Name);
            ASSERT_TRUE(def);
            // A definition is taken to loop when its formula contains "for ", and exactly those
            // definitions must be refused.
            const bool loops = def->Formula.find("for ") != std::string::npos;
            auto f = TTickFormula::Build(def->Formula, def->ParamList, kInputs);
            EXPECT_EQ(f != nullptr, !loops) << item.Name;
            if (!f) continue;
            ++followed;
            CheckFollows(def->Formula, def->ParamList);
        }
    }
    // Twelve shipped definitions must be followed.
    EXPECT_EQ(followed, 12);  // all but OBV
}

TEST(TickFormula, FollowsEveryLibraryFunctionItCompiles) {
    // Each formula must build and then match the interpreter through loads, appends and ticks. The
    // set includes MA(C, 500), which is longer than the 210 bars ever loaded, and a division by C
    // - C.
    const char* formulas[] = {
        "DrawLine(WMA(C, 5) + DEVSQ(C, 4) - VARP(H, 6), 'a', 1, 1, LINE);"
        "DrawLine(VAREX(L, 3) * STDP(C, 7), 'b', 1, 1, LINE);",
        "DrawLine(FORCAST(C, 9), 'f', 1, 1, LINE); DrawLine(SLOPE(C, 9), 's', 1, 1, LINE);",
        "X := EVERY(C > REF(C, 1), 3) + EXIST(C < O, 4) * 10;"
        "DrawLine(X, 'x', 1, 1, LINE); DrawLine(CROSS(MA(C, 3), MA(C, 8)), 'c', 1, 1, LINE);",
        "DrawLine(BETWEEN(C, L + 2, H - 2), 'b', 1, 1, LINE);"
        "DrawLine(RANGE(C, O), 'r', 1, 1, LINE); DrawLine(MIN(H - C, 3), 'm', 1, 1, LINE);",
        "DrawLine(DMA(C, 4) - SMA(C, 5, 2), 'd', 1, 1, LINE);"
        "DrawLine(SAR(4, 2, 20), 's', 1, 1, LINE); DrawLine(-C + ABS(O - C), 'n', 1, 1, LINE);",
        "DrawLine(SQRT(ABS(C - MA(C, 10))) + LN(VOL) + LOG(H) - EXP(-1), 'q', 1, 1, LINE);"
        "DrawLine(ROUND(C / 7) + POW(C - O, 2), 'p', 1, 1, LINE);",
        "X := IFTHEN(C > O, C / (H - L), 0); Y := (C >= O) and (H - L > 10) or not (C = O);"
        "DrawLine(X, 'x', 1, 1, LINE); DrawLine(Y, 'y', 1, 1, LINE);",
        "X := ACCEPT + C; Y := MA(C, 500); Z := C div 3 + C mod 3 + 7 div 2;"
        "DrawKLine('k', USAKLINE); DrawLine(X, 'x', 1, 1, LINE); DrawLine(Y, 'y', 1, 1, LINE);"
        "DrawLine(Z, 'z', 1, 1, LINE); DrawLine(5, 'five', 1, 1, LINE); DrawKLine('none', LINE);",
        "X := C / (C - C); Y := MA(X, 3); DrawLine(Y, 'y', 1, 1, LINE);",
    };
    for (const char* f : formulas) CheckFollows(f);
}

TEST(TickFormula, RefusesWhatOnlyTheInterpreterRuns) {
    // Each of these must make Build return null: a loop, indexing into C, DrawIcon, STICKLINE,
    // SUMBARS, two outputs named 'a' and 'A', MA over a constant, and text cut off before ')'.
    const char* formulas[] = {
        "X := C; for var i := 1 to 3 do X := X + 1; DrawLine(X, 'x', 1, 1, LINE);",
        "if C[0] > 1 then X := C; DrawLine(C, 'c', 1, 1, LINE);",
        "X := C[LENGTH(C) - 1]; DrawLine(C, 'c', 1, 1, LINE);",
        "DrawIcon(C > O, L, 1);",
        "STICKLINE(C > O, O, C, 3, 0, $FFFF0000);",
        "X := SUMBARS(VOL, 10000); DrawLine(X, 'x', 1, 1, LINE);",
        "DrawLine(C, 'a', 1, 1, LINE); DrawLine(O, 'A', 1, 1, LINE);",
        "DrawLine(MA(5, 3), 'm', 1, 1, LINE);",
        "DrawLine(C, 'c', 1, 1, LINE",
    };
    for (const char* f : formulas) EXPECT_FALSE(TTickFormula::Build(f, {}, kInputs)) << f;
    NameValueList bad;
    // A parameter that is not a whole number is also refused.
    bad.Add("N", "5.5");
    EXPECT_FALSE(TTickFormula::Build("DrawLine(MA(C, N), 'm', 1, 1, LINE);", bad, kInputs));
}

}  // namespace
}  // namespace cl::indicator
