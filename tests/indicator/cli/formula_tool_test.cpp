// chengling-formula: CSV in, one column per output out, errors with their
// positions and exit statuses.
#include "indicator/cli/formula_tool.h"

#include <gtest/gtest.h>

#include <sstream>

namespace cl::indicator::cli {
namespace {

// Built by string-literal concatenation with the build-supplied CL_INDICATOR_TEST_DIR; every test
// input file below is named relative to it.
const std::string kData = CL_INDICATOR_TEST_DIR "/data/";
const std::string kBars = kData + "bars.csv";
// Handed to every RunFormulaTool call as its last argument; the MACD run below gives no --defs and
// relies on it.
const std::string kShippedDir = CL_SHIPPED_DATA_DIR;

// One run's exit status and everything it wrote to standard output and standard error, so a test
// can check both streams.
struct ToolRun {
    int status;
    std::string out, err;
};

// Runs the tool in-process with string streams in place of the console. args holds only options,
// with no program name in front.
ToolRun Tool(std::vector<std::string> args) {
    std::ostringstream out, err;
    int status = RunFormulaTool(args, out, err, kShippedDir);
    return {status, out.str(), err.str()};
}

// Splits captured text on '\n'. getline drops the final newline, so output ending in "\n" gives no
// empty last element, while an empty line in the middle stays as "".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The three draw calls become three columns in call order, headed by their lowercased names ('K'
// gives k, 'MA3' gives ma3). --param N=7 binds N, so C - C + N is 7 on every bar.
TEST(FormulaTool, WritesOneColumnPerOutputAndOneRowPerBar) {
    ToolRun r = Tool({"--bars", kBars, "--formula",
                      "DrawKLine('K', KLINE);\nDrawLine(MA(C, 3), 'MA3', 1, 1, LINE);\n"
                      "DrawLine(C - C + N, 'n', 1, 1, LINE);",
                      "--param", "N=7"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const auto lines = Lines(r.out);
    // The header plus one row per bar of bars.csv.
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_EQ(lines[0], "k,ma3,n");
    EXPECT_EQ(lines[1], ",,7");  // the placeholder has no bars; MA3 warms up
    // lines[3] is the first full 3-bar window: (3502 + 3500 + 3507) / 3 = 10509 / 3 = 3503,
    // printed with no decimals.
    EXPECT_EQ(lines[2], ",,7");
    // bars 1..3 close at 3502, 3500, 3507
    EXPECT_EQ(lines[3], ",3503,7");
}

TEST(FormulaTool, RunsAShippedIndicatorWithItsParametersOrNewOnes) {
    ToolRun macd = Tool({"--bars", kBars, "--indicator", "MACD"});
    ASSERT_EQ(macd.status, kExitOk) << macd.err;
    EXPECT_EQ(Lines(macd.out)[0], "dif,dea,macd");
    EXPECT_EQ(Lines(macd.out)[1], "0,0,0");

    // --param n=5 overrides BOLL's own parameter, here with the definitions file named explicitly.
    ToolRun boll = Tool({"--bars", kBars, "--indicator", "BOLL", "--defs",
                         kShippedDir + "/TargetCondition.dat", "--param", "n=5"});
    ASSERT_EQ(boll.status, kExitOk) << boll.err;
    const auto lines = Lines(boll.out);
    // Bar 4 is the last bar that a 5-bar window cannot fill, so all four columns are empty.
    EXPECT_EQ(lines[4], ",,,");
    // Bar 5 has the first full window. The eight characters cover the empty first column and the
    // middle band with its trailing comma, and leave the other bands unchecked.
    EXPECT_EQ(lines[5].substr(0, 8), ",3504.2,");  // a 5-bar middle band, not 20
}

TEST(FormulaTool, ReadsTheFormulaFromAFile) {
    ToolRun r = Tool({"--bars", kBars, "--file", kData + "vol_sticks.fml"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(Lines(r.out)[0], "volume,011");
}

// A formula error exits with kExitFormulaError, names the line:column of the fault on err, and
// writes no partial CSV to out.
TEST(FormulaTool, FormulaErrorsNameTheirPositionAndExitOne) {
    // Positions count from 1. In "y := ;" column 6 is the ';' where an expression is missing, and
    // in "x := HHV(x, 2);" it is the 'H' of the call given an Integer. The banned-name message
    // quotes the statement lowercased.
    const std::pair<std::string, std::string> cases[] = {
        {"x := MA(C, 3);\ny := ;", "compile error at 2:6: Expression expected"},
        {"x := 1;\nx := HHV(x, 2);",
         "run error at 2:6: Conversion error: could not convert Integer to a series"},
        {"sum := C;", "Error var name sum := c; which has been banned!"},
    };
    for (const auto& [formula, message] : cases) {
        ToolRun r = Tool({"--bars", kBars, "--formula", formula});
        EXPECT_EQ(r.status, kExitFormulaError) << formula;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

// Bad options and unreadable or malformed inputs all exit with kExitUsage, apart from formula
// errors. Messages are matched as substrings of err.
TEST(FormulaTool, BadArgumentsAndInputsExitTwo) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--formula", "x := 1;"}, "--bars is required"},
        {{"--bars", kBars}, "exactly one of"},
        {{"--bars", kBars, "--formula", "a", "--indicator", "MACD"}, "exactly one of"},
        {{"--bars", kBars, "--formula", "a", "--defs", "x"}, "--defs goes with --indicator"},
        {{"--bars", kBars, "--formula"}, "--formula needs a value"},
        {{"--bars", kBars, "--formula", "a", "--param", "N"}, "--param needs name=value"},
        {{"--bars", kBars, "--frmula", "a"}, "unknown argument '--frmula'"},
        {{"--bars", kData + "missing.csv", "--formula", "a"}, "cannot open"},
        {{"--bars", kData + "bad_bars.csv", "--formula", "a"},
         "bad_bars.csv:3: column close: 'abc' is not a number"},
        {{"--bars", kData + "definitions.dat", "--formula", "a"}, "the header must be"},
        {{"--bars", kBars, "--indicator", "NOPE"}, "no indicator named NOPE"},
        {{"--bars", kBars, "--indicator", "MACD", "--param", "FAST=3"},
         "MACD has no parameter FAST"},
        {{"--bars", kBars, "--indicator", "MACD", "--defs", kData + "not_xml.dat"},
         "Load Xml False:"},
        {{"--bars", kBars, "--file", kData + "missing.fml"}, "cannot open"},
    };
    for (const auto& [args, message] : cases) {
        ToolRun r = Tool(args);
        EXPECT_EQ(r.status, kExitUsage) << message;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
    // --help succeeds without --bars and prints its usage to out, not err.
    ToolRun help = Tool({"--help"});
    EXPECT_EQ(help.status, kExitOk);
    EXPECT_NE(help.out.find("usage: chengling-formula"), std::string::npos);
}

}  // namespace
}  // namespace cl::indicator::cli
