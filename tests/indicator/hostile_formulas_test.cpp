// Formulas a careless or hostile user may write, run over 2,048 bars the way
// the chart runs them: each ends with its result or a clear error, within
// the run's work budget, and none crashes or runs on.
#include <gtest/gtest.h>

#include <string>

#include "indicator/parse_intf.h"
#include "indicator/parse_script.h"
#include "indicator/script/script_error.h"
#include "test_support.h"

namespace cl::indicator {
namespace {

using script::Series;
using testing_support::SameBars;
using testing_support::SampleBars;

// Concatenates n copies of piece, so Repeat(" + C", 2) is " + C + C". It reserves once because the
// table asks for 50,000 copies.
std::string Repeat(const std::string& piece, int n) {
    std::string s;
    s.reserve(piece.size() * std::size_t(n));
    for (int i = 0; i < n; ++i) s += piece;
    return s;
}

// One row of the table. When compiles is false the run is never reached, so runs is not consulted.
struct Hostile {
    const char* name;
    std::string formula;
    bool compiles;
    bool runs;
    const char* error_part;  // of the compile or run error; empty when it runs
};

// Parameterised over kHostile, one test instance per row.
class HostileFormula : public testing::TestWithParam<Hostile> {};

TEST_P(HostileFormula, EndsWithItsResultOrAClearErrorWithinItsBudget) {
    const Hostile& h = GetParam();
    // static, so the 2,048 sample bars are built once and shared by every row.
    static const SampleBars bars(2048);
    TParseScript p;
    // The order kept for every run: ResetParse, SetDataScr to compile, Clear, SetValues for each
    // input series, then Execute.
    p.ResetParse(h.formula, h.name);
    ASSERT_EQ(p.SetDataScr(h.formula), h.compiles) << p.GetErrorMsg();
    if (!h.compiles) {
        EXPECT_NE(p.GetErrorMsg().find(h.error_part), std::string::npos) << p.GetErrorMsg();
        return;
    }
    // Only close, high and low are supplied, and the rows read nothing else.
    p.Clear();
    p.SetValues("close", script::Value::Array(bars.close));
    p.SetValues("high", script::Value::Array(bars.high));
    p.SetValues("low", script::Value::Array(bars.low));
    EXPECT_EQ(p.Execute(), h.runs) << p.GetErrorMsg();
    // Bounded by work counted, never by the clock: at most one step (a
    // window function's charge over 2,048 bars) beyond the budget.
    EXPECT_LE(p.WorkSpent(), p.WorkBudget() + 2048 * 2048);
    if (!h.runs) {
        EXPECT_NE(p.GetErrorMsg().find(h.error_part), std::string::npos) << p.GetErrorMsg();
        return;
    }
    // The row's draw call is expected to publish at least one output, checked at index 0.
    ASSERT_GE(p.RetCount(), 1);
    const TParseItem* out = p.GetRetItem(0);
    ASSERT_EQ(out->FLength, 2048);
    // No bar holds a number nobody could have meant (a stray 8.99e307 or
    // an infinity): a bar has a plausible value or is empty.
    for (int i = 0; i < out->FLength; ++i) {
        const double v = out->GetValueByPos(i);
        // IsEmpty is checked first, so an empty bar passes whatever its stored magnitude.
        ASSERT_TRUE(IsEmpty(v) || std::fabs(v) < 1e12) << i << ": " << v;
    }
}

// ChainOf50000Terms makes 50,001 series additions and runs out of budget. The scalar chain folds
// to C * 50001 / 50001, which is C, and runs. The deep parentheses and 50,000 chained indexes fail
// at compile time. TwoLoopsWithTheirOwnCounter declares i twice, once per loop. LoopOfScalarWork's
// empty error_part matches any message, so that row requires only that the run fails.
const Hostile kHostile[] = {
    {"IndexArithmeticOnWarmUpBars",
     "M := MA(C, 3); X := C; Y := C; Z := C;\n"
     "for var i := 1 to LENGTH(C) - 1 do begin\n"
     "  X[i] := M[i] / 2; Y[i] := M[i] * 2; Z[i] := M[i] - M[i - 1];\n"
     "end;\n"
     "DrawLine(X, 'X', 1, 1, LINE); DrawLine(Y, 'Y', 1, 1, LINE); DrawLine(Z, 'Z', 1, 1, LINE);",
     true, true, ""},
    {"ChainOf50000Terms", "X := C" + Repeat(" + C", 50000) + ";\nDrawLine(X, 'X', 1, 1, LINE);",
     true, false, script::kWorkBudgetMessage},
    {"ChainOf50000ScalarTerms",
     "X := C * (1" + Repeat(" + 1", 50000) + ") / 50001;\nDrawLine(X, 'X', 1, 1, LINE);", true,
     true, ""},
    {"LoopOfSeriesWork",
     "X := C;\nfor var i := 0 to 100000000 do X := X + C;\nDrawLine(X, 'X', 1, 1, LINE);", true,
     false, script::kWorkBudgetMessage},
    {"LoopOfWindowFunctions",
     "X := C;\nfor var i := 0 to 100000 do X := HHV(C, 2000);\nDrawLine(X, 'X', 1, 1, LINE);", true,
     false, script::kWorkBudgetMessage},
    {"LoopOfScalarWork",
     "n := 0;\nfor var i := 0 to 100000000 do n := n + 1;\nDrawLine(C, 'C', 1, 1, LINE);", true,
     false, ""},
    {"NestedParentheses",
     "X := " + std::string(5000, '(') + "C" + std::string(5000, ')') +
         ";\nDrawLine(X, 'X', 1, 1, LINE);",
     false, false, "nested too deeply"},
    {"ChainedIndexes", "X := C" + Repeat("[0]", 50000) + ";\nDrawLine(C, 'C', 1, 1, LINE);", false,
     false, "nested too deeply"},
    {"TwoLoopsWithTheirOwnCounter",
     "X := C; Y := C;\n"
     "for var i := 0 to LENGTH(C) - 1 do X[i] := C[i] * 2;\n"
     "for var i := 0 to LENGTH(C) - 1 do Y[i] := X[i] - C[i];\n"
     "DrawLine(Y, 'Y', 1, 1, LINE);",
     true, true, ""},
};

// Names each instance after its row; gtest needs these names to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, HostileFormula, testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// Closes are 10..50, so MA(C, 3) is empty at bars 0 and 1, then 20, 30, 40. Bar 0 keeps C = 10
// because the loop starts at 1. X[2] = 20 / 2 = 10, Y[2] = -20 * 2 + 1 = -39, and Z[2] = ABS(20 -
// empty) stays empty. Z[3] = |30 - 20| = 10.
TEST(HostileFormulaValues, ABarReadFromAWarmUpBarStaysEmptyInArithmetic) {
    TParseScript p;
    const std::string f =
        "M := MA(C, 3); X := C; Y := C; Z := C;\n"
        "for var i := 1 to LENGTH(C) - 1 do begin\n"
        "  X[i] := M[i] / 2; Y[i] := -M[i] * 2 + 1; Z[i] := ABS(M[i] - M[i - 1]);\n"
        "end;\n"
        "DrawLine(X, 'X', 1, 1, LINE); DrawLine(Y, 'Y', 1, 1, LINE); DrawLine(Z, 'Z', 1, 1, LINE);";
    p.ResetParse(f, "t");
    ASSERT_TRUE(p.SetDataScr(f));
    p.Clear();
    p.SetValues("close", script::Value::Array({10, 20, 30, 40, 50}));
    ASSERT_TRUE(p.Execute()) << p.GetErrorMsg();
    const double E = kEmptyMarker;
    EXPECT_TRUE(SameBars(p.GetRetItem(0)->FData, {10, E, 10, 15, 20}));
    EXPECT_TRUE(SameBars(p.GetRetItem(1)->FData, {10, E, -39, -59, -79}));
    EXPECT_TRUE(SameBars(p.GetRetItem(2)->FData, {10, E, E, 10, 10}));
}

// Every item of every group in the shipped file must compile with its own parameter list, run over
// 2,048 bars with all five price series, and spend under a tenth of the budget.
TEST(HostileFormulaValues, TheShippedIndicatorsSpendAFractionOfTheBudget) {
    TParseIntf store(CL_SHIPPED_DATA_DIR "/TargetCondition.dat");
    const SampleBars bars(2048);
    for (const auto& group : store.GetParseTree()) {
        for (const auto& item : group.Items) {
            const auto def = store.FindDefinition(group.Name, item.Name);
            ASSERT_TRUE(def);
            TParseScript p;
            p.ResetParse(def->Formula, item.Name);
            // Passing the definition's ParamList binds the formula's parameters to their shipped
            // defaults.
            ASSERT_TRUE(p.SetDataScr(def->Formula, &def->ParamList)) << item.Name;
            p.Clear();
            p.SetValues("open", script::Value::Array(bars.open));
            p.SetValues("high", script::Value::Array(bars.high));
            p.SetValues("low", script::Value::Array(bars.low));
            p.SetValues("close", script::Value::Array(bars.close));
            p.SetValues("vol", script::Value::Array(bars.vol));
            ASSERT_TRUE(p.Execute()) << item.Name << ": " << p.GetErrorMsg();
            EXPECT_LT(p.WorkSpent(), p.WorkBudget() / 10) << item.Name;
        }
    }
}

}  // namespace
}  // namespace cl::indicator
