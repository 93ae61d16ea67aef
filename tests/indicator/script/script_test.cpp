// The interpreter: golden programs (cases/*.fml, expected output in
// "// expect:" comments), a table of compile and run errors with their
// positions, and the host interface.
#include "indicator/script/script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace cl::indicator::script {
namespace {

// Renders a value the way the golden files write it: Null as "Null", a Double always with a
// fraction or exponent, a series as a bracketed list with "empty" for marker bars, and everything
// else through ToText.
std::string Show(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::kNull:
            return "Null";
        case Value::Kind::kDouble: {
            // A trailing ".0" tells a Double from an Integer in the expectations.
            std::string s = FormatNumber(v.real());
            // If FormatNumber gives "3" for the Double 3.0, this appends ".0" to make "3.0". Text
            // such as "2.5" or an exponent form is left as it is, so an Integer 3 and a Double 3
            // print differently.
            if (s.find_first_of(".e") == std::string::npos) s += ".0";
            return s;
        }
        case Value::Kind::kSeries: {
            std::string s = "[";
            const Series& x = v.AsSeries();
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (i) s += ", ";
                s += IsEmpty(x[i]) ? "empty" : FormatNumber(x[i]);
            }
            return s + "]";
        }
        default:
            return ToText(v);
    }
}

// A script with the test host's routines: Print(V) records V; Bars(N) gives
// the series 1..N; EMPTYV is the empty marker.
struct TestHost {
    Script script;
    std::vector<std::string> printed;

    // The two routines and the constant are registered before any program text is set, so every
    // golden program and error case can use Print, Bars and EMPTYV by name.
    TestHost() {
        script.AddMethod("procedure Print(V: Variant);",
                         [this](const std::string&, std::span<Value> a) {
                             // a[0] always exists here because the header declares exactly one
                             // parameter, and calls with too few or too many arguments fail to
                             // compile (see not_enough_arguments and too_many_arguments).
                             printed.push_back(Show(a[0]));
                             return Value();
                         });
        script.AddMethod("function Bars(N: Integer): array of Double;",
                         [](const std::string&, std::span<Value> a) {
                             Series s;
                             // For N of 0 or less the loop does not run and an empty series is
                             // returned. Bars(3) gives [1, 2, 3].
                             for (std::int64_t i = 1; i <= a[0].integer(); ++i) {
                                 s.push_back(static_cast<double>(i));
                             }
                             return Value::Array(std::move(s));
                         });
        script.AddConst("EMPTYV", "Double", Value::Real(kEmptyMarker));
    }
};

// The case names are sorted because directory_iterator order is unspecified, and sorting keeps
// parameter order the same from run to run. Each stem becomes a gtest test name, so a stem may
// contain only letters, digits and underscores.
std::vector<std::string> CaseFiles() {
    std::vector<std::string> names;
    for (const auto& e :
         std::filesystem::directory_iterator(CL_INDICATOR_TEST_DIR "/script/cases")) {
        if (e.path().extension() == ".fml") names.push_back(e.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class GoldenProgram : public testing::TestWithParam<std::string> {};

TEST_P(GoldenProgram, PrintsWhatItsCommentsExpect) {
    std::ifstream in(std::string(CL_INDICATOR_TEST_DIR "/script/cases/") + GetParam() + ".fml");
    ASSERT_TRUE(in) << GetParam();
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> expected;
    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);) {
        auto at = line.find("// expect: ");
        // 11 is the length of "// expect: ", so the rest of the line is one expected printout.
        // Markers are collected in file order, and lines without a marker are ignored.
        if (at != std::string::npos) expected.push_back(line.substr(at + 11));
    }

    TestHost host;
    host.script.SetText(text.str());
    // The position and message are streamed so that a failing golden file shows where the
    // interpreter stopped.
    ASSERT_TRUE(host.script.Compile()) << host.script.ErrorPos() << " " << host.script.ErrorMsg();
    ASSERT_TRUE(host.script.Execute()) << host.script.ErrorPos() << " " << host.script.ErrorMsg();
    // The whole list is compared, so an extra, missing or reordered Print fails the case.
    EXPECT_EQ(host.printed, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenProgram, testing::ValuesIn(CaseFiles()),
                         [](const auto& info) { return info.param; });

struct ErrorCase {
    const char* name;
    const char* program;
    bool at_run;      // false: Compile fails; true: Compile succeeds, Execute fails
    // Positions are 1-based and count characters, not bytes. In after_wide_blanks, "begin" fills
    // columns 1-5, the two-byte blank is column 6, "Print(1)" is 7-14 and the three-byte blank is
    // 15, so the second Print is at column 16.
    const char* pos;  // "line:column"
    // This only has to occur somewhere in the message, so the wording around it may change.
    const char* message_part;
};

const ErrorCase kErrors[] = {
    {"undeclared", "begin\n  x := 1;\nend.", false, "2:3", "Undeclared identifier: 'x'"},
    {"after_brace_comment", "begin\n{ one;\n  two := 3 }\n  Print( ;\nend.", false, "4:10",
     "Expression expected"},
    {"after_paren_comment", "begin (* a\n b *) Print(1)\n  Print(2);\nend.", false, "3:3",
     "';' expected"},
    {"after_chinese_comment", "begin\n  { 均线 } Print(1) Print(2);\nend.", false, "2:19",
     "';' expected"},
    {"unterminated_string", "begin\n  Print('abc);\nend.", false, "2:9", "Unterminated string"},
    {"unterminated_comment", "begin\n  { never closed\nend.", false, "2:3", "Unterminated comment"},
    {"after_wide_blanks", "begin\xC2\xA0Print(1)\xE3\x80\x80Print(2); end.", false, "1:16",
     "';' expected but identifier 'Print' found"},
    {"double_quotes", "begin Print(\"a\"); end.", false, "1:13", "single quotes"},
    {"constant_division_by_zero", "begin Print(1 div 0); end.", false, "1:15", "Division by zero"},
    {"missing_end", "begin\n  Print(1);\n", false, "3:1", "'end' expected but end of text found"},
    {"missing_dot", "begin Print(1); end", false, "1:20", "'.' expected"},
    {"not_enough_arguments", "begin Print(); end.", false, "1:7", "Not enough actual parameters"},
    {"too_many_arguments", "begin Print(1, 2); end.", false, "1:7", "Too many actual parameters"},
    {"procedure_as_value", "var x: Variant; begin x := Print(1); end.", false, "1:28",
     "is a procedure"},
    {"break_outside_loop", "begin break; end.", false, "1:7", "outside a loop"},
    {"assign_to_constant", "begin EMPTYV := 1; end.", false, "1:7", "constant 'EMPTYV'"},
    {"loop_counter_not_variable", "begin for Print := 1 to 2 do; end.", false, "1:11",
     "not a variable"},
    {"redeclared", "var a: Integer; a: Double; begin end.", false, "1:17", "Identifier redeclared"},
    {"unknown_type", "var a: Money; begin end.", false, "1:8", "Unknown type 'Money'"},
    {"inline_var_leaves_scope", "begin begin var t := 1; end; Print(t); end.", false, "1:36",
     "Undeclared identifier: 't'"},
    {"case_label_not_constant", "var i: Integer; begin case 1 of i: ; end; end.", false, "1:33",
     "constant"},
    {"run_division_by_zero", "var i: Integer;\nbegin\n  i := 0;\n  Print(1 div i);\nend.", true,
     "4:11", "Division by zero"},
    {"run_float_division_by_zero", "var d: Double;\nbegin\n  Print(1 / d);\nend.", true, "3:11",
     "Division by zero"},
    {"text_is_not_a_number", "var s: String;\nbegin\n  s := 'abc';\n  Print(s * 2);\nend.", true,
     "4:11", "Conversion error: could not convert 'abc' (String) to Double"},
    {"typed_argument_conversion", "var s: String;\nbegin\n  s := 'x';\n  Print(Bars(s));\nend.",
     true, "4:14", "Conversion error: could not convert 'x' (String) to Integer"},
    {"constant_argument_conversion", "begin\n  Print(Bars('x'));\nend.", true, "2:14",
     "Conversion error: could not convert 'x' (String) to Integer"},
    {"series_as_condition", "begin\n  if Bars(3) > 1 then Print(1);\nend.", true, "2:14",
     "not a series"},
    {"null_as_condition", "var v: Variant;\nbegin\n  while v do;\nend.", true, "3:9",
     "Conversion error: could not convert Null to Boolean"},
    {"index_out_of_range", "var x: Variant;\nbegin\n  x := Bars(3);\n  Print(x[3]);\nend.", true,
     "4:10", "Index 3 out of range (0..2)"},
    {"index_of_scalar", "var x: Integer;\nbegin\n  x[0] := 1;\nend.", true, "3:8",
     "Conversion error: could not convert Integer to a series"},
    {"series_shift", "begin Print(Bars(2) shl 1); end.", true, "1:21", "needs integers"},
    {"string_minus_series", "begin Print(Bars(2) - 'a'); end.", true, "1:21",
     "Conversion error: could not convert 'a' (String) to Double"},
    {"sqrt_of_negative", "var d: Double;\nbegin\n  d := -4;\n  Print(SQRT(d));\nend.", true, "4:9",
     "SQRT is not defined for -4"},
    {"length_of_number", "var d: Double; begin Print(LENGTH(d)); end.", true, "1:28",
     "LENGTH needs a series or a string"},
};

class ScriptError : public testing::TestWithParam<ErrorCase> {};

TEST_P(ScriptError, IsReportedWhereTheUserMadeIt) {
    const ErrorCase& c = GetParam();
    TestHost host;
    host.script.SetText(c.program);
    bool compiled = host.script.Compile();
    // Compile must fail exactly for the compile-time cases and succeed for the run-time ones. On a
    // mismatch the test stops here, before Execute runs.
    ASSERT_EQ(compiled, c.at_run) << host.script.ErrorPos() << " " << host.script.ErrorMsg();
    if (c.at_run) {
        EXPECT_FALSE(host.script.Execute());
    }
    // This is checked after whichever step failed, so ErrorPos and ErrorMsg must still describe
    // that failure.
    EXPECT_EQ(host.script.ErrorPos(), c.pos) << host.script.ErrorMsg();
    EXPECT_NE(host.script.ErrorMsg().find(c.message_part), std::string::npos)
        << host.script.ErrorMsg();
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptError, testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptLimits, EndlessLoopStopsWithAnError) {
    TestHost host;
    host.script.SetLoopLimit(1000);
    host.script.SetText("begin\n  while True do ;\nend.");
    ASSERT_TRUE(host.script.Compile());
    EXPECT_FALSE(host.script.Execute());
    EXPECT_EQ(host.script.ErrorPos(), "2:3");
    EXPECT_NE(host.script.ErrorMsg().find("step limit"), std::string::npos);
}

TEST(ScriptLimits, DeepNestingFailsToCompileInsteadOfCrashing) {
    TestHost host;
    // Five thousand nested parentheses. Compile must return false with a nesting message, and the
    // process must not crash.
    host.script.SetText("begin Print(" + std::string(5000, '(') + "1" + std::string(5000, ')') +
                        "); end.");
    EXPECT_FALSE(host.script.Compile());
    EXPECT_NE(host.script.ErrorMsg().find("nested too deeply"), std::string::npos);
}

TEST(ScriptHost, RegisteredNamesAreCaseInsensitiveAndVariablesStartFreshEachRun) {
    Script s;
    int calls = 0;
    // The text "7" is converted to Integer at registration; BadRegistrationsAreRefused shows that
    // "ten" throws there.
    s.AddConst("Limit", "Integer", Value::Text("7"));
    s.AddVariable("Total", "Integer", Value::Integer(5));
    s.AddVariable("Nothing", "Double");
    s.AddMethod("function Twice(X: Double): Double;",
                [&](const std::string& name, std::span<Value> a) {
                    ++calls;
                    // The script writes "twice", but the host receives the registered name in
                    // upper case.
                    EXPECT_EQ(name, "TWICE");
                    EXPECT_EQ(a[0].kind(), Value::Kind::kDouble);  // converted before the call
                    return Value::Real(a[0].real() * 2);
                });
    // TOTAL, total, twice and LIMIT are written in cases that differ from the registrations, so
    // lookup must ignore case.
    s.SetText("begin\n  TOTAL := total + twice(LIMIT);\nend.");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    ASSERT_TRUE(s.Execute()) << s.ErrorMsg();
    // 5 + Twice(7) = 5 + 14 = 19.
    EXPECT_EQ(ToDouble(s.GetVariable("total")), 19.0);
    ASSERT_TRUE(s.Execute());
    // A second run that kept its old value would give 19 + 14 = 33.
    EXPECT_EQ(ToDouble(s.GetVariable("Total")), 19.0);  // not 33: a run starts from 5 again
    // A variable registered without a value starts as Null.
    EXPECT_TRUE(s.GetVariable("Nothing").IsNull());
    // One host call per Execute.
    EXPECT_EQ(calls, 2);
}

TEST(ScriptHost, CompileIsNeededBeforeRunningAndAfterChanges) {
    Script s;
    // Fails because nothing has been compiled yet.
    EXPECT_FALSE(s.Execute());
    s.SetText("begin end.");
    ASSERT_TRUE(s.Compile());
    EXPECT_TRUE(s.Execute());
    s.SetText("begin x := 1; end.");
    // SetText drops the compiled program, so Execute fails until Compile succeeds again.
    EXPECT_FALSE(s.Execute());
    EXPECT_FALSE(s.Compile());
    s.AddVariable("x", "Integer");
    // Registering x after a failed Compile lets the same text compile, because registrations count
    // at the next Compile.
    EXPECT_TRUE(s.Compile());
    s.SetSyntaxType("JScript");
    // Another syntax type makes Compile fail with a message that names it.
    EXPECT_FALSE(s.Compile());
    EXPECT_NE(s.ErrorMsg().find("JScript"), std::string::npos);
    // After Clear the JScript setting no longer blocks compiling.
    s.Clear();
    s.SetText("begin end.");
    EXPECT_TRUE(s.Compile());
}

TEST(ScriptHost, BadRegistrationsAreRefused) {
    Script s;
    // Each bad registration throws at once instead of waiting for Compile: an unknown type, a
    // constant text that cannot convert to its type, a header without a name, a parameter of
    // unknown type, and a function without a result type.
    EXPECT_THROW(s.AddVariable("a", "Money"), std::invalid_argument);
    EXPECT_THROW(s.AddConst("b", "Integer", Value::Text("ten")), EConversionError);
    EXPECT_THROW(s.AddMethod("function (x: Integer): Integer;", {}), std::invalid_argument);
    EXPECT_THROW(s.AddMethod("function F(x: Money): Integer;", {}), std::invalid_argument);
    EXPECT_THROW(s.AddMethod("function F(x: Integer);", {}), std::invalid_argument);
}

TEST(ScriptHost, HostExceptionsEndTheRunAtTheCall) {
    Script s;
    s.AddMethod("procedure Boom;", [](const std::string&, std::span<Value>) -> Value {
        throw std::runtime_error("host says no");
    });
    s.SetText("begin\n  Boom;\nend.");
    ASSERT_TRUE(s.Compile());
    EXPECT_FALSE(s.Execute());
    EXPECT_EQ(s.ErrorMsg(), "host says no");
    EXPECT_EQ(s.ErrorPos(), "2:3");
}

}  // namespace
}  // namespace cl::indicator::script
