// The formula translator: banned names, comment blanking, error positions,
// program reuse, parameters, the drawing procedures and the dry run.
#include "indicator/parse_script.h"

#include <gtest/gtest.h>

#include "indicator/indicator_functions.h"
#include "test_support.h"

namespace cl::indicator {
namespace {

using testing_support::E;
using testing_support::S;
using testing_support::SameBars;
using testing_support::SampleBars;
using testing_support::Series;

// Translates and compiles a formula into a fresh object.
bool Compile(TParseScript& p, const std::string& formula, const NameValueList& params = {}) {
    // A ResetParse must come before every SetDataScr; SetDataScrNeedsAReset shows a second call
    // without one is refused.
    p.ResetParse(formula, "test");
    return p.SetDataScr(formula, &params);
}

void Feed(TParseScript& p, const SampleBars& bars) {
    // Clear empties the memory list, so each run starts with only the inputs set below.
    p.Clear();
    p.SetValues("open", S(bars.open));
    // "HIGH" is in upper case on purpose: SetValues matches names without regard to case, as
    // SetValuesStoresSeriesOnly shows.
    p.SetValues("HIGH", S(bars.high));
    p.SetValues("low", S(bars.low));
    p.SetValues("close", S(bars.close));
    p.SetValues("hold", S(bars.hold));
    p.SetValues("vol", S(bars.vol));
    p.SetValues("avprice", S(bars.avprice));
}

TEST(ParseScriptNames, BannedNamesAreRefusedWithTheStatement) {
    const std::pair<const char*, const char*> banned[] = {
        {"ma := C;", "Error var name ma := c; which has been banned!"},
        {"x := 1;\n  Sum := C + 1;", "Error var name sum := c + 1; which has been banned!"},
        {"ICount := 3;", "Error var name icount := 3; which has been banned!"},
        {"DrawLine := 1;", "Error var name drawline := 1; which has been banned!"},
        {"StartIndex := 1;", "Error var name startindex := 1; which has been banned!"},
        {"endindex := 1;", "Error var name endindex := 1; which has been banned!"},
    };
    // The message repeats the offending statement in lower case, with its leading blanks removed.
    for (const auto& [formula, message] : banned) {
        TParseScript p;
        try {
            Compile(p, formula);
            ADD_FAILURE() << formula << " was accepted";
        } catch (const EParseError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        // A refused formula leaves no compiled program.
        EXPECT_FALSE(p.Compiled());
    }
    TParseScript p;
    // Only the exact names are banned, so a name that merely starts with "ma" is accepted.
    EXPECT_TRUE(Compile(p, "ma5 := MA(C, 5); DrawLine(ma5, 'MA5', 1, 1, LINE);"));
}

TEST(ParseScriptNames, CommentsDeclareNothingAndBanNothing) {
    TParseScript p;
    // Unblanked, "{ a; q := 1; }" would declare q and "{ ; ma := 1; }" ban ma.
    EXPECT_FALSE(Compile(p, "{ a; q := 1; }\nDrawLine(q, 'x', 1, 1, LINE);"));
    EXPECT_EQ(p.GetErrorPos(), "2:10");
    EXPECT_NE(p.GetErrorMsg().find("'q'"), std::string::npos);
    TParseScript p2;
    // Comments in (* *) and after // are blanked as well, so the banned names inside them are not
    // seen.
    EXPECT_TRUE(Compile(p2, "(* ; ma := 1; *) // ; sum := 2;\nx := C;"));
}

TEST(ParseScriptNames, LastStatementWithoutSemicolon) {
    const std::pair<const char*, bool> cases[] = {
        {"x := C", false},                       // assigns a name nothing declares
        {"DrawLine(C, 'c', 1, 1, LINE)", true},  // assigns nothing
        {"y := 1; y := C", true},                // y is declared by the first statement
        {"if C[0] > 0 then z := 1;", false},     // "if c[0] > 0 then z" is declared, not z
    };
    for (const auto& [formula, compiles] : cases) {
        TParseScript p;
        EXPECT_EQ(Compile(p, formula), compiles) << formula << ": " << p.GetErrorMsg();
    }
}

struct PositionCase {
    const char* formula;
    const char* pos;
};

TEST(ParseScriptErrors, PositionsPointAtTheUsersText) {
    // Columns count characters of the user's text. For example, "x := ;" fails at 1:6, the ';'
    // where an expression should start.
    const PositionCase compile_errors[] = {
        {"x := ;", "1:6"},
        {"x := 1;\ny := 2 +;", "2:9"},
        {"{ line one\n  line two }\nx := ;", "3:6"},
        {"\n\n   x := ;", "3:9"},  // leading blank lines are kept
        {"// 均线 ; := \nx := 1 y := 2;", "2:8"},
    };
    for (const auto& c : compile_errors) {
        TParseScript p;
        EXPECT_FALSE(Compile(p, c.formula)) << c.formula;
        EXPECT_EQ(p.GetErrorPos(), c.pos) << c.formula << ": " << p.GetErrorMsg();
    }
    // These formulas compile and fail only when run; the position given is that of the failing
    // call or operator.
    const PositionCase run_errors[] = {
        {"x := MA(5, 3);", "1:6"},
        {"{ a\n b }\nx := 1;\nx := MA(x, 3);", "4:6"},
        {"x := C;\nx := 1 div (LENGTH(C) - LENGTH(C));", "2:8"},
    };
    for (const auto& c : run_errors) {
        TParseScript p;
        ASSERT_TRUE(Compile(p, c.formula)) << c.formula << ": " << p.GetErrorMsg();
        Feed(p, SampleBars(10));
        EXPECT_FALSE(p.Execute()) << c.formula;
        EXPECT_EQ(p.GetErrorPos(), c.pos) << c.formula << ": " << p.GetErrorMsg();
    }
}

TEST(ParseScriptErrors, ErrorsInTheHeaderHaveNoUserPosition) {
    TParseScript p;
    NameValueList params{{"bad name", "1"}};
    // A parameter name with a blank breaks the generated header, which is not the user's text, so
    // no position is given.
    EXPECT_FALSE(Compile(p, "x := 1;", params));
    EXPECT_EQ(p.GetErrorPos(), "");
    EXPECT_FALSE(p.GetErrorMsg().empty());
}

TEST(ParseScriptErrors, ExecuteWithoutAProgramIsRefused) {
    TParseScript p;
    EXPECT_FALSE(p.Execute());
    // A failed compile leaves nothing for Execute to run.
    EXPECT_FALSE(Compile(p, "x := ;"));
    EXPECT_FALSE(p.Execute());
}

TEST(ParseScriptLifecycle, SetDataScrNeedsAReset) {
    TParseScript p;
    // Without a prior ResetParse, SetDataScr refuses even a valid formula.
    EXPECT_FALSE(p.SetDataScr("x := 1;"));
    EXPECT_TRUE(Compile(p, "x := 1;"));
    EXPECT_FALSE(p.SetDataScr("x := 1;"));  // the reset was used up
}

TEST(ParseScriptLifecycle, SameTextIsReusedAndNewParameterValuesApply) {
    const std::string formula = "DrawLine(MA(C, N), 'avg', 1, 1, LINE);";
    const SampleBars bars(30);
    TParseScript p;
    ASSERT_TRUE(Compile(p, formula, {{"N", "3"}}));
    Feed(p, bars);
    ASSERT_TRUE(p.Execute());
    EXPECT_TRUE(SameBars(p.GetRetItem(0)->FData, MA(S(bars.close), 3).AsSeries()));
    const std::vector<std::string> program = p.ProgramLines();

    // A full reset, as the definition store makes, then the same text padded
    // with blanks: the held program is reused (a new translation would hold
    // the leading blanks), and the new value of N applies.
    p.ResetParse("", "");
    NameValueList five{{"N", "5"}};
    ASSERT_TRUE(p.SetDataScr("  " + formula + "\n", &five));
    EXPECT_EQ(p.ProgramLines(), program);
    Feed(p, bars);
    ASSERT_TRUE(p.Execute());
    EXPECT_TRUE(SameBars(p.GetRetItem(0)->FData, MA(S(bars.close), 5).AsSeries()));

    p.ResetParse(formula, "");
    NameValueList missing{{"N", "1"}};
    ASSERT_TRUE(p.SetDataScr(formula, &missing));
    Feed(p, bars);
    ASSERT_TRUE(p.Execute());
    // A 1-bar average gives back the closes themselves.
    EXPECT_TRUE(SameBars(p.GetRetItem(0)->FData, bars.close));
}

TEST(ParseScriptLifecycle, ChangedParameterNamesRecompile) {
    TParseScript p;
    ASSERT_TRUE(Compile(p, "x := N;", {{"N", "3"}}));
    p.ResetParse("", "");
    NameValueList other{{"M", "3"}};
    // A changed set of parameter names forces a new compile, in which N is no longer declared.
    EXPECT_FALSE(p.SetDataScr("x := N;", &other));  // N is no longer declared
}

TEST(ParseScriptLifecycle, RuntimePositionsSurviveReuse) {
    const std::string formula = "x := 1;\nx := MA(x, 3);";
    TParseScript p;
    ASSERT_TRUE(Compile(p, formula));
    p.ResetParse("", "");
    ASSERT_TRUE(p.SetDataScr(formula));
    EXPECT_FALSE(p.Execute());
    EXPECT_EQ(p.GetErrorPos(), "2:6");
}

TEST(ParseScriptParams, GetParamRules) {
    // W is replaced below with a quoted parameter name. C * 0 + makes the value a series of the
    // chart's length.
    const std::string formula = "DrawLine(C * 0 + GetParam(W), 'p', 1, 1, LINE);";
    const struct {
        const char* value;
        const char* asked;
        bool runs;
        double bar;
    } cases[] = {
        {"12", "'N'", true, 12},    {" 7 ", "'n'", true, 7},  {"-3", "'N'", true, -3},
        {"12", "'NOPE'", true, -1}, {"abc", "'N'", false, 0}, {"2.5", "'N'", false, 0},
        {"", "'N'", false, 0},
    };
    for (const auto& c : cases) {
        TParseScript p;
        std::string f = formula;
        f.replace(f.find('W'), 1, c.asked);
        ASSERT_TRUE(Compile(p, f, {{"N", c.value}})) << p.GetErrorMsg();
        Feed(p, SampleBars(3));
        EXPECT_EQ(p.Execute(), c.runs) << c.value << " " << c.asked;
        if (c.runs) {
            EXPECT_TRUE(SameBars(p.GetRetItem(0)->FData, {c.bar, c.bar, c.bar}));
        } else {
            EXPECT_NE(p.GetErrorMsg().find("not an integer"), std::string::npos) << p.GetErrorMsg();
        }
    }
}

TEST(ParseScriptOutputs, DrawingProceduresPublishWithTheirAttributes) {
    TParseScript p;
    ASSERT_TRUE(Compile(p,
                        "DrawKLine('K', KLINE);\n"
                        "DrawKLine('none', LINE);\n"
                        "DrawLine(C, 'MA5', $FF00FF00, 2, DASHED);\n"
                        "DrawIcon(C > O, L, 3);\n"
                        "DrawIcon(C > O, H, 4);\n"
                        "STICKLINE(C > O, O, C, 0, 1, $FFFF0000);\n"
                        "STICKLINE(C > O, O, C, 12, 0, 5);\n"
                        "STICKLINE(C > O, O, C, 4, 0, 5);\n"
                        "DrawLine(avg, 'nothing', 7, 1, LINE);"));
    SampleBars bars(8);
    // Two runs check that the generated names come out the same each time.
    for (int run = 0; run < 2; ++run) {  // the generated names restart every run
        Feed(p, bars);
        ASSERT_TRUE(p.Execute()) << p.GetErrorMsg();
        // Nine drawing calls publish eight outputs: DrawKLine with LINE publishes nothing. Names
        // are kept in lower case, and icons and sticks get generated names.
        ASSERT_EQ(p.RetCount(), 8);
        const char* names[] = {"k", "ma5", "011", "111", "211", "311", "411", "nothing"};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(p.GetRetItem(i)->FName, names[i]);
    }
    const TParseItem* k = p.GetRetItem("K");
    EXPECT_EQ(k->FStyle, kStyleKLine);
    // The candlestick output carries no bars of its own.
    EXPECT_TRUE(k->FData.IsNull());
    const TParseItem* ma5 = p.GetRetItem("ma5");
    EXPECT_EQ(ma5->FColor, 0xFF00FF00u);
    EXPECT_EQ(ma5->FPensize, 2);
    EXPECT_EQ(ma5->FStyle, kStyleDashed);
    EXPECT_TRUE(SameBars(ma5->FData, bars.close));
    // The memory list keeps each output under its name followed by "_ret@@".
    EXPECT_EQ(p.MemList().GetItemIndex("ma5_ret@@") >= 0, true);

    const TParseItem* icon = p.GetRetItem("011");
    EXPECT_EQ(icon->FStyle, kStyleIcon);
    EXPECT_EQ(icon->FSubStyle, 3u);
    for (int i = 0; i < 8; ++i) {
        // An icon holds its price on bars where the condition holds and E elsewhere.
        const double want = bars.close[i] > bars.open[i] ? bars.low[i] : E;
        EXPECT_EQ(icon->GetValueByPos(i), want);
    }
    const TParseItem* stick = p.GetRetItem("211");
    EXPECT_EQ(stick->FStyle, kStyleStick);
    EXPECT_EQ(stick->FColor, 0xFFFF0000u);
    EXPECT_EQ(stick->FParamList.Param0, 10);  // width 0 means the widest
    EXPECT_EQ(stick->FParamList.Param1, 1);
    EXPECT_EQ(p.GetRetItem("311")->FParamList.Param0, 10);  // 12 is capped
    EXPECT_EQ(p.GetRetItem("411")->FParamList.Param0, 4);
    for (int i = 0; i < 8; ++i) {
        const bool up = bars.close[i] > bars.open[i];
        EXPECT_EQ(stick->GetValueByPos(i), up ? bars.open[i] : E);
        EXPECT_EQ(stick->GetValueSecByPos(i), up ? bars.close[i] : E);
    }
    // "nothing" draws an undeclared name: it is still published, but with no bars.
    EXPECT_EQ(p.GetRetItem("nothing")->FLength, 0);
    EXPECT_EQ(p.GetRetItem(8), nullptr);
    EXPECT_EQ(p.GetRetItem("missing"), nullptr);
}

TEST(ParseScriptOutputs, EachRunHoldsOnlyWhatItDrewOverItsOwnBars) {
    // The same object run again and again, as the chart does on every tick:
    // over another number of bars, drawing other outputs, with a new
    // parameter value, then with another formula. Nothing of a run before
    // shows through.
    const std::string formula =
        "if LENGTH(C) > 10 then DrawLine(MA(C, N), 'Long', 1, 1, LINE)\n"
        "else DrawLine(C, 'Short', 2, 1, DASHED);\n"
        "DrawLine(C, 'last', 3, 1, LINE);";
    const SampleBars many(30), few(8);
    TParseScript p;
    ASSERT_TRUE(Compile(p, formula, {{"N", "3"}}));
    auto run = [&p](const SampleBars& bars, const char* first) {
        Feed(p, bars);
        ASSERT_TRUE(p.Execute()) << p.GetErrorMsg();
        ASSERT_EQ(p.RetCount(), 2);
        EXPECT_EQ(p.GetRetItem(0)->FName, first);
        EXPECT_EQ(p.GetRetItem(1)->FName, "last");
        EXPECT_TRUE(SameBars(p.GetRetItem(1)->FData, bars.close));
        EXPECT_EQ(p.GetRetItem(1)->FLength, static_cast<int>(bars.close.size()));
        EXPECT_EQ(p.MemList().Count(), 7 + 2);  // the inputs and the two outputs
    };
    run(many, "long");
    EXPECT_TRUE(SameBars(p.GetRetItem("long")->FData, MA(S(many.close), 3).AsSeries()));
    run(few, "short");
    // An output not drawn in this run is gone from both the outputs and the memory list.
    EXPECT_EQ(p.GetRetItem("long"), nullptr);
    EXPECT_EQ(p.MemList().GetItem("long_ret@@"), nullptr);
    EXPECT_EQ(p.GetRetItem("short")->FColor, 2u);
    EXPECT_EQ(p.GetRetItem("short")->FStyle, kStyleDashed);
    run(many, "long");
    EXPECT_EQ(p.GetRetItem("short"), nullptr);
    // Color and style come from the branch drawn in this run, not from the run before.
    EXPECT_EQ(p.GetRetItem("long")->FColor, 1u);
    EXPECT_EQ(p.GetRetItem("long")->FStyle, kStyleLine);

    // The same text with a new value of N: the program is reused, the value
    // is read anew.
    p.ResetParse("", "");
    NameValueList five{{"N", "5"}};
    ASSERT_TRUE(p.SetDataScr(formula, &five));
    run(many, "long");
    EXPECT_TRUE(SameBars(p.GetRetItem("long")->FData, MA(S(many.close), 5).AsSeries()));
    NameValueList bad{{"N", "five"}};
    p.ResetParse("", "");
    // A bad value still compiles, because the program is reused; it fails only when the run reads
    // N.
    ASSERT_TRUE(p.SetDataScr(formula, &bad));
    Feed(p, many);
    EXPECT_FALSE(p.Execute());
    EXPECT_NE(p.GetErrorMsg().find("not an integer"), std::string::npos) << p.GetErrorMsg();

    // Another text: compiled anew, its own outputs only.
    const std::string other = "DrawLine(C * 2, 'LAST', 4, 1, LINE);";
    // A new text given to ResetParse compiles anew, and only its own output remains.
    p.ResetParse(other, "");
    ASSERT_TRUE(p.SetDataScr(other, &five));
    Feed(p, few);
    ASSERT_TRUE(p.Execute()) << p.GetErrorMsg();
    ASSERT_EQ(p.RetCount(), 1);
    EXPECT_EQ(p.GetRetItem(0)->FColor, 4u);
    Series twice = few.close;
    for (double& v : twice) v *= 2;
    EXPECT_TRUE(SameBars(p.GetRetItem(0)->FData, twice));
    EXPECT_EQ(p.GetRetItem("short"), nullptr);
}

TEST(ParseScriptOutputs, DryRunOverNoDataPublishesEveryOutput) {
    TParseScript p;
    ASSERT_TRUE(Compile(p,
                        "DIF := EMA(CLOSE, 12) - EMA(CLOSE, 26);\n"
                        "DrawLine(DIF, 'DIF', $FFFFFFFF, 1, LINE);\n"
                        "DrawLine(MA(avg, 5), 'A', 2, 1, COLORSTICK);\n"
                        "for var i := 0 to LENGTH(C) - 1 do DIF[i] := 0;"));
    // Clear without feeding inputs gives a dry run over no bars.
    p.Clear();
    ASSERT_TRUE(p.Execute()) << p.GetErrorMsg();
    // Both drawing calls publish with their attributes, while the loop over LENGTH(C) has no bars
    // to touch.
    ASSERT_EQ(p.RetCount(), 2);
    EXPECT_EQ(p.GetRetItem(0)->FName, "dif");
    EXPECT_EQ(p.GetRetItem(0)->FColor, 0xFFFFFFFFu);
    EXPECT_EQ(p.GetRetItem(1)->FStyle, kStyleColorStick);
    EXPECT_TRUE(p.GetRetItem(0)->FData.IsNull());
}

TEST(ParseScriptOutputs, SarReadsTheChartsHighAndLow) {
    TParseScript p;
    ASSERT_TRUE(Compile(p, "DrawLine(SAR(4, 2, 20), 'SAR', 1, 1, POINTDOT);"));
    SampleBars bars(40);
    Feed(p, bars);
    ASSERT_TRUE(p.Execute()) << p.GetErrorMsg();
    EXPECT_TRUE(
        SameBars(p.GetRetItem(0)->FData, SAR(S(bars.high), S(bars.low), 4, 2, 20).AsSeries()));
    EXPECT_EQ(p.GetRetItem(0)->FLength, 40);
}

TEST(ParseScriptOutputs, AFailingRunKeepsWhatItPublished) {
    TParseScript p;
    ASSERT_TRUE(Compile(
        p, "DrawLine(C, 'a', 1, 1, LINE);\nx := HHV(3, 2);\nDrawLine(C, 'b', 1, 1, LINE);"));
    Feed(p, SampleBars(5));
    // The run fails at the second statement, so 'a', drawn before it, stays published and 'b'
    // never is.
    EXPECT_FALSE(p.Execute());
    EXPECT_EQ(p.RetCount(), 1);
    EXPECT_EQ(p.GetErrorPos(), "2:6");
    // HHV is given a number where a series is needed, and the failure is a conversion error at
    // 2:6.
    EXPECT_NE(p.GetErrorMsg().find("Conversion error: could not convert"), std::string::npos);
}

TEST(ParseScriptInputs, SetValuesStoresSeriesOnly) {
    TParseScript p;
    // Values that are not series are refused with -1.
    EXPECT_EQ(p.SetValues("close", Value()), -1);
    EXPECT_EQ(p.SetValues("close", Value::Real(3)), -1);
    // "Close" and "close" name one entry; the second call replaces its bars, so the list holds one
    // item of length 2.
    EXPECT_EQ(p.SetValues("Close", S({1})), 0);
    EXPECT_EQ(p.SetValues("close", S({1, 2})), 0);
    EXPECT_EQ(p.MemList().Count(), 1);
    EXPECT_EQ(p.MemList().GetItem("close")->FLength, 2);
}

TEST(ParseScriptInputs, ArithmeticLeavesTheInputSeriesAlone) {
    // An input read again through GetInitArray is the stored series itself,
    // shared with the memory list and the alias; an operator must give its
    // result bars of their own, run after run.
    TParseScript p;
    ASSERT_TRUE(Compile(p,
                        "X := GetInitArray('close') * 2 - C;\n"
                        "DrawLine(GetInitArray('close') + 1 - 1, 'same', 1, 1, LINE);\n"
                        "DrawLine(C, 'c', 1, 1, LINE);\n"
                        "DrawLine(X, 'x', 1, 1, LINE);"));
    const SampleBars bars(12);
    // Two runs check that no result was written into the stored close series.
    for (int run = 0; run < 2; ++run) {
        Feed(p, bars);
        ASSERT_TRUE(p.Execute()) << p.GetErrorMsg();
        EXPECT_TRUE(SameBars(p.GetRetItem("same")->FData, bars.close));
        EXPECT_TRUE(SameBars(p.GetRetItem("c")->FData, bars.close));
        EXPECT_TRUE(SameBars(p.GetRetItem("x")->FData, bars.close));
        EXPECT_TRUE(SameBars(p.MemList().GetItem("close")->FData, bars.close));
    }
}

TEST(ParseScriptInputs, ElementWiseFormulaMatchesTheLibrary) {
    TParseScript p;
    ASSERT_TRUE(Compile(p,
                        "DIF := EMA(CLOSE, 12) - EMA(CLOSE, 26);\n"
                        "RSV := (C - LLV(L, 9)) / (HHV(H, 9) - LLV(L, 9)) * 100;\n"
                        "DrawLine(DIF, 'DIF', 1, 1, LINE);\n"
                        "DrawLine(RSV, 'RSV', 1, 1, LINE);"));
    SampleBars bars(60);
    Feed(p, bars);
    ASSERT_TRUE(p.Execute()) << p.GetErrorMsg();
    const auto& c = bars.close;
    Value e12 = EMA(S(c), 12), e26 = EMA(S(c), 26);
    Value llv = LLV(S(bars.low), 9), hhv = HHV(S(bars.high), 9);
    script::Series dif(60), rsv(60);
    for (std::size_t i = 0; i < 60; ++i) {
        dif[i] = e12.AsSeries()[i] - e26.AsSeries()[i];
        const double lo = llv.AsSeries()[i], hi = hhv.AsSeries()[i];
        // Expected RSV per bar: E while LLV has no value yet (the 9-bar warm-up) and E where high
        // equals low, since the range is then zero; otherwise the usual percentage.
        rsv[i] = IsEmpty(lo) ? E : (hi == lo ? E : (c[i] - lo) / (hi - lo) * 100);
    }
    EXPECT_TRUE(SameBars(p.GetRetItem("dif")->FData, dif));
    EXPECT_TRUE(SameBars(p.GetRetItem("rsv")->FData, rsv));
}

}  // namespace
}  // namespace cl::indicator
