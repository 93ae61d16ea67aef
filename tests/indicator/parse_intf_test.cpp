// The definition store: loading (code page, missing and broken files), the
// tree, group and name lookup, parameters, secret formulas, running over a
// record stream and reading outputs back.
#include "indicator/parse_intf.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "indicator/indicator_functions.h"
#include "test_support.h"

namespace cl::indicator {
namespace {

using testing_support::E;
using testing_support::S;
using testing_support::SameBars;
using testing_support::SampleBars;

// Directory of the fixture files; CL_INDICATOR_TEST_DIR is a string literal, so it joins "/data/"
// at compile time.
const std::string kData = CL_INDICATOR_TEST_DIR "/data/";
// Names bound in order to consecutive doubles of each record, starting at the offset passed to
// Execute: here slots 0 to 6, open through average price.
const std::vector<std::string> kChartNames = {"open", "high", "low",    "close",
                                              "hold", "vol",  "avprice"};

// Bars as the chart keeps them: records of 11 doubles, the first seven
// open, high, low, close, open interest, volume, average price.
TMemoryStream ChartStream(const SampleBars& b, std::size_t extra_bytes = 0) {
    TMemoryStream s;
    for (std::size_t i = 0; i < b.close.size(); ++i) {
        // Slot 8 holds the bar's index and slots 7, 9 and 10 hold zero. A reader that stepped by
        // the seven names instead of the 11-double record would pick up these values and fail the
        // comparisons.
        const double rec[11] = {b.open[i],
                                b.high[i],
                                b.low[i],
                                b.close[i],
                                b.hold[i],
                                b.vol[i],
                                b.avprice[i],
                                0,
                                static_cast<double>(i),
                                0,
                                0};
        s.Write(rec, sizeof rec);
    }
    // Zero bytes after the last record leave a partial trailing record. For example, 44 bytes is
    // half of an 88-byte record, which StreamRules expects Execute to reject.
    const std::vector<char> pad(extra_bytes, '\0');
    s.Write(pad.data(), pad.size());
    // Rewound because Execute reads from the stream's current position, as the from_fourth case in
    // StreamRules shows.
    s.SetPosition(0);
    return s;
}

std::vector<double> Doubles(const TMemoryStream& s) {
    // Size / 8 drops any trailing partial double. The bytes are copied as they are, so the
    // comparisons below are exact and not approximate.
    std::vector<double> out(s.Size() / 8);
    std::memcpy(out.data(), s.Memory(), out.size() * 8);
    return out;
}

TEST(ParseIntfLoading, ReadsTheCodePageItDeclares) {
    std::vector<std::string> log;
    // Every message the store logs is collected here. The empty log checked below shows the
    // declared code page was read without complaint.
    TParseIntf store(kData + "definitions.dat", [&](const std::string& t) { log.push_back(t); });
    EXPECT_TRUE(store.Loaded());
    EXPECT_TRUE(log.empty());
    // Two groups are expected. For groups, EditorText is the bare name when there is no Memo; for
    // items, it is the name and key joined by a blank.
    const auto tree = store.GetParseTree();
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0].Name, "主图指标");
    EXPECT_EQ(tree[0].EditorText(), "主图指标");  // no Memo
    EXPECT_EQ(tree[1].EditorText(), "副图");
    ASSERT_EQ(tree[0].Items.size(), 2u);  // the element without Name is not listed
    EXPECT_EQ(tree[0].Items[0].Name, "AVG2");
    EXPECT_EQ(tree[0].Items[0].Key, "两均线");
    EXPECT_EQ(tree[0].Items[0].Tag, "ZBItem");
    EXPECT_EQ(tree[0].Items[0].EditorText(), "AVG2 两均线");
    EXPECT_EQ(tree[0].Items[1].Tag, "Other");
    EXPECT_EQ(tree[1].Items[0].Name, "SHARED");
}

// A file that does not exist counts as loaded with no definitions and no message, so any later
// compile simply finds nothing.
TEST(ParseIntfLoading, MissingFileIsAnEmptySetWithoutMessage) {
    std::vector<std::string> log;
    TParseIntf store(kData + "no_such_file.dat", [&](const std::string& t) { log.push_back(t); });
    EXPECT_TRUE(store.Loaded());
    EXPECT_TRUE(store.GetParseTree().empty());
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(store.CompileParse("", "MACD"));
}

TEST(ParseIntfLoading, UnreadableFilesAreLoggedAndFindNothing) {
    // One fixture is not XML at all and the other holds bytes that cannot be read. Each must yield
    // exactly one log line starting with the prefix; rfind(prefix, 0) == 0 is a starts-with test.
    for (const char* file : {"not_xml.dat", "bad_bytes.dat"}) {
        std::vector<std::string> log;
        TParseIntf store(kData + file, [&](const std::string& t) { log.push_back(t); });
        EXPECT_FALSE(store.Loaded()) << file;
        ASSERT_EQ(log.size(), 1u) << file;
        EXPECT_EQ(log[0].rfind("Load Xml False:", 0), 0u) << log[0];
        EXPECT_TRUE(store.GetParseTree().empty());
        EXPECT_FALSE(store.CompileParse("", "AVG2"));
    }
    // Without a log procedure, the same failure is still reported through Loaded().
    TParseIntf quiet(kData + "not_xml.dat");  // no log procedure: nothing to tell
    EXPECT_FALSE(quiet.Loaded());
}

TEST(ParseIntfDefinitions, GroupAndNameLookup) {
    TParseIntf store(kData + "definitions.dat");
    EXPECT_FALSE(store.CompileParse("副图指标", "AVG2"));  // held by another group
    EXPECT_FALSE(store.CompileParse("", "avg2"));          // names compare exactly
    // Blanks around the name are trimmed before lookup, although case still matters, as the line
    // above shows.
    EXPECT_TRUE(store.CompileParse("", " AVG2 "));
    EXPECT_TRUE(store.CompileParse("主图指标", "AVG2"));

    // One name in two groups: one entry, the first group wins without a group.
    int first = -1, second = -1;
    // With an empty group, the entry comes from the first group holding SHARED, and attribute type
    // 3 reads "main".
    ASSERT_TRUE(store.CompileParse("", "SHARED"));
    store.GetRetCount("SHARED", first);
    EXPECT_EQ(ToText(store.GetRetAttr("SHARED", 0, 3)), "main");
    ASSERT_TRUE(store.CompileParse("副图指标", "SHARED"));
    // GetRetCount finds the entry even in lower case, unlike CompileParse. Equal indexes show that
    // both compiles refill one entry, now from the second group, so type 3 reads "sub".
    store.GetRetCount("shared", second);
    EXPECT_EQ(ToText(store.GetRetAttr("SHARED", 0, 3)), "sub");
    EXPECT_EQ(first, second);
}

TEST(ParseIntfDefinitions, ParameterKinds) {
    TParseIntf store(kData + "definitions.dat");
    // FindDefinition reads the parsed definition without compiling it.
    const auto def = store.FindDefinition("", "AVG2");
    ASSERT_TRUE(def);
    EXPECT_EQ(def->ParamList, (NameValueList{{"N", "3"}}));  // no val and no itype are skipped
    EXPECT_EQ(def->SourceList, std::vector<std::string>{"IF"});
    EXPECT_EQ(def->SeriesMap, (NameValueList{{"SRC", "close"}}));
    EXPECT_EQ(def->Memo, "收盘价的N周期均线");

    // NOVALPARAM still compiles after its incomplete parameter is dropped. Every bar then reads
    // -1, the value GetParamRules expects GetParam to give for a name missing from the list.
    ASSERT_TRUE(store.CompileParse("", "NOVALPARAM"));
    TMemoryStream bars = ChartStream(SampleBars(4));
    // The arguments are: the definition name, the record stream, the first double to read, the
    // record size in doubles, and the names for the doubles read.
    ASSERT_EQ(store.Execute("NOVALPARAM", &bars, 0, 11, kChartNames), kExecuteOk);
    TMemoryStream out;
    ASSERT_TRUE(store.GetRetValue("NOVALPARAM", 0, &out, 0));
    EXPECT_EQ(Doubles(out), (std::vector<double>{-1, -1, -1, -1}));
}

TEST(ParseIntfDefinitions, SecretFormulaEqualsItsPlainTwin) {
    TParseIntf store(kData + "definitions.dat");
    const auto plain = store.FindDefinition("", "PLAIN");
    const auto secret = store.FindDefinition("", "SECRET");
    ASSERT_TRUE(plain && secret);
    EXPECT_TRUE(secret->Secret);
    EXPECT_EQ(secret->Formula, plain->Formula);
    EXPECT_NE(plain->Formula.find("X > 0"), std::string::npos);  // entities decoded twice
    EXPECT_NE(plain->Formula.find("上涨部分"), std::string::npos);

    SampleBars bars(20);
    TMemoryStream stream = ChartStream(bars);
    // Both names run over the same stream. This works because Execute leaves the stream at
    // position 0 (checked in OutputsAndAttributes), so the second run again sees all 20 bars.
    std::vector<double> results[2];
    int k = 0;
    for (const char* name : {"PLAIN", "SECRET"}) {
        ASSERT_TRUE(store.CompileParse("", name)) << store.GetErrorMsg(name);
        ASSERT_EQ(store.Execute(name, &stream, 0, 11, kChartNames), kExecuteOk);
        TMemoryStream out;
        ASSERT_TRUE(store.GetRetValue(name, 0, &out, 0));
        results[k++] = Doubles(out);
    }
    EXPECT_EQ(results[0], results[1]);
    ASSERT_EQ(results[0].size(), 20u);
    // Per bar, the output is close minus open, floored at zero.
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(results[0][i], std::max(bars.close[i] - bars.open[i], 0.0));
    }
}

TEST(ParseIntfDefinitions, FailuresAndTheirMessages) {
    TParseIntf store(kData + "definitions.dat");
    EXPECT_FALSE(store.CompileParse("", "BROKEN"));
    // The message is the name as asked, then line:column, then the parser's text; column 6 is the
    // ';' right after "x :=".
    EXPECT_EQ(store.GetErrorMsg("BROKEN"), "BROKEN: 1:6 Expression expected but ';' found");
    EXPECT_EQ(store.GetErrorMsg("broken"), "broken: 1:6 Expression expected but ';' found");
    // A name that was never compiled has no message, not an error.
    EXPECT_EQ(store.GetErrorMsg("NEVER"), "");
    // A banned name raises EParseError out of CompileParse instead of returning false, as the
    // banned-name tests in the script file show.
    EXPECT_THROW(store.CompileParse("", "BANNED"), EParseError);
    EXPECT_FALSE(store.CompileParse("", "EMPTY"));
    EXPECT_FALSE(store.CompileParse("", "DRYFAIL"));
    EXPECT_FALSE(store.CompileParse("", "NOT_THERE"));
    // The index is preset to 7 so the check proves that GetRetCount writes -1 for an unknown name,
    // as well as returning 0.
    int index = 7;
    EXPECT_EQ(store.GetRetCount("NOT_THERE", index), 0);
    EXPECT_EQ(index, -1);
}

TEST(ParseIntfRun, OutputsAndAttributes) {
    TParseIntf store(kData + "definitions.dat");
    ASSERT_TRUE(store.CompileParse("主图指标", "AVG2"));
    int index = -1;
    // AVG2 has two outputs and, being the only entry compiled in this store, sits at index 0.
    EXPECT_EQ(store.GetRetCount("AVG2", index), 2);
    EXPECT_EQ(index, 0);
    // Pairs of attribute type and expected value for output 1. Type 2 is the style (output 0 gives
    // kStyleKLine below), and type 3 is the output's name as text.
    const std::pair<int, std::int64_t> attrs[] = {{0, 0xFF00FF00}, {1, 2}, {2, 1}};
    for (const auto& [type, want] : attrs) {
        EXPECT_EQ(store.GetRetAttr("AVG2", 1, type).integer(), want) << type;
        // Lookup by entry index must give the same attributes as lookup by name.
        EXPECT_EQ(store.GetRetAttr(index, 1, type).integer(), want) << type;
    }
    EXPECT_EQ(store.GetRetAttr("AVG2", 0, 2).integer(), kStyleKLine);
    EXPECT_EQ(ToText(store.GetRetAttr("AVG2", 1, 3)), "ma");
    // An output past the end, a negative output, an unknown type 4, an unknown name and an unknown
    // index all give kNoRetAttr.
    for (const Value& v : {store.GetRetAttr("AVG2", 2, 0), store.GetRetAttr("AVG2", -1, 0),
                           store.GetRetAttr("AVG2", 1, 4), store.GetRetAttr("NOPE", 0, 0),
                           store.GetRetAttr(5, 0, 0)}) {
        EXPECT_EQ(v.integer(), kNoRetAttr);
    }

    SampleBars bars(10);
    TMemoryStream stream = ChartStream(bars);
    ASSERT_EQ(store.Execute("AVG2", &stream, 0, 11, kChartNames), kExecuteOk);
    // Execute leaves the input stream at position 0 after reading it.
    EXPECT_EQ(stream.Position(), 0u);
    TMemoryStream out;
    ASSERT_TRUE(store.GetRetValue("AVG2", 1, &out, 0));
    // The output stream is left at 0, ready to be read from its start.
    EXPECT_EQ(out.Position(), 0u);
    // Output 1 is the 3-bar moving average of the closes.
    EXPECT_TRUE(SameBars(S(Doubles(out)), MA(S(bars.close), 3).AsSeries()));
    // Output 0 is reached here by entry index 0 rather than by name.
    ASSERT_TRUE(store.GetRetValue(0, 0, &out, 0));  // the candlestick placeholder has no bars
    EXPECT_EQ(out.Size(), 0u);
    // An output past the end, a null stream and an unknown name all return false and write
    // nothing.
    EXPECT_FALSE(store.GetRetValue("AVG2", 2, &out, 0));
    EXPECT_FALSE(store.GetRetValue("AVG2", 1, nullptr, 0));
    EXPECT_FALSE(store.GetRetValue("NOPE", 0, &out, 0));
}

TEST(ParseIntfRun, StickOutputsCarryTheSecondSeries) {
    TParseIntf store(kData + "definitions.dat");
    ASSERT_TRUE(store.CompileParse("", "STICKS")) << store.GetErrorMsg("STICKS");
    SampleBars bars(6);
    TMemoryStream stream = ChartStream(bars);
    ASSERT_EQ(store.Execute("STICKS", &stream, 0, 11, kChartNames), kExecuteOk);
    TMemoryStream out;
    // The last argument 1 asks for both series, interleaved per bar as first value then second
    // value, so 6 bars give 12 doubles.
    ASSERT_TRUE(store.GetRetValue("STICKS", 0, &out, 1));
    const std::vector<double> pairs = Doubles(out);
    ASSERT_EQ(pairs.size(), 12u);
    for (std::size_t i = 0; i < 6; ++i) {
        const bool up = bars.close[i] > bars.open[i];
        EXPECT_EQ(pairs[2 * i], up ? bars.open[i] : E);
        EXPECT_EQ(pairs[2 * i + 1], up ? bars.close[i] : E);
    }
}

// What the chart draws an icon or a price-to-price stick from: each output's
// kind, icon, width and hollow flag as the dry run published them, and both
// ends of every bar after a run over five hand-made bars.
TEST(ParseIntfRun, IconAndStickOutputsForTheChart) {
    // bar:       0 up, 1 down, 2 doji, 3 up, 4 down
    const double open[] = {10, 11, 9, 9, 13};
    const double high[] = {12, 12, 10, 14, 13};
    const double low[] = {9, 8, 9, 9, 10};
    const double close[] = {11, 9, 9, 13, 11};
    // style, icon and color are compared against FStyle, FSubStyle and FColor. Width and hollow
    // are compared against Param0 and Param1 of stick outputs only. first and second are the
    // expected ends per bar.
    struct Case {
        const char* what;
        const char* formula;
        int style;
        std::uint32_t icon;
        double width;
        double hollow;
        std::uint32_t color;
        std::vector<double> first, second;
    };
    // The formulas use &gt; because they are written inside XML. For example, in case two, bar 0
    // has no previous close and gives E; only bar 3 (13 > 9) holds, giving its high of 14.
    const std::vector<Case> cases = {
        {"icon where the condition holds",
         "DrawIcon(C &gt; O, L, 1);",
         kStyleIcon,
         1,
         0,
         0,
         0,
         {9, E, E, 9, E},
         {E, E, E, E, E}},
        {"icon: a warm-up bar is empty",
         "DrawIcon(C &gt; REF(C, 1), H, 2);",
         kStyleIcon,
         2,
         0,
         0,
         0,
         {E, E, E, 14, E},
         {E, E, E, E, E}},
        {"solid sticks, both prices equal on the doji",
         "STICKLINE(C &gt;= O, O, C, 4, 0, $FFFF0000);",
         kStyleStick,
         0,
         4,
         0,
         0xFFFF0000,
         {10, E, 9, 9, E},
         {11, E, 9, 13, E}},
        {"hollow sticks, width 0 is the widest",
         "STICKLINE(C &gt; O, L, H, 0, 1, $FF00FF00);",
         kStyleStick,
         0,
         10,
         1,
         0xFF00FF00,
         {9, E, E, 9, E},
         {12, E, E, 14, E}},
        {"sticks: a warm-up bar is empty in both ends, width 12 is capped",
         "STICKLINE(C &gt; REF(C, 1), REF(C, 1), C, 12, 1, $FF00FFFF);",
         kStyleStick,
         0,
         10,
         1,
         0xFF00FFFF,
         {E, E, E, 9, E},
         {E, E, E, 13, E}},
        {"sticks from a constant",
         "STICKLINE(C &gt; 0, 10, C, 3, 0, $FFFFFFFF);",
         kStyleStick,
         0,
         3,
         0,
         0xFFFFFFFF,
         {10, 10, 10, 10, 10},
         {11, 9, 9, 13, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A directory per process id keeps test processes running at the same time from sharing a
        // file.
        const auto dir = std::filesystem::temp_directory_path() /
                         ("cl_icon_stick_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const std::string file = (dir / "defs.dat").string();
        // The single group carries xmlns "g", the group name that CompileParse is given below.
        std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"utf-8\"?><root><G xmlns=\"g\">"
                               "<ZBItem Name=\"T\"><Code>"
                            << c.formula << "</Code></ZBItem></G></root>";
        // The store reads the file in its constructor, so the directory can be removed at once.
        TParseIntf store(file);
        std::filesystem::remove_all(dir);
        ASSERT_TRUE(store.CompileParse("g", "T")) << store.GetErrorMsg("T");
        const TParseItem* item = store.GetRetItem("T", 0);
        ASSERT_NE(item, nullptr);
        // These attributes are checked before any Execute, so they come from the compile alone.
        EXPECT_EQ(item->FStyle, c.style);
        EXPECT_EQ(item->FSubStyle, c.icon);
        EXPECT_EQ(item->FColor, c.color);
        if (c.style == kStyleStick) {
            EXPECT_EQ(item->FParamList.Param0, c.width);
            EXPECT_EQ(item->FParamList.Param1, c.hollow);
        }
        // The formula draws one output, so index 1 is already past the end.
        EXPECT_EQ(store.GetRetItem("T", 1), nullptr);
        EXPECT_EQ(store.GetRetItem("NOPE", 0), nullptr);

        TMemoryStream stream;
        for (int i = 0; i < 5; ++i) {
            // Vol is 1 and every slot after close is otherwise zero; only open, high, low and
            // close matter to these formulas.
            const double rec[11] = {open[i], high[i], low[i], close[i], 0, 1, 0, 0, 0, 0, 0};
            stream.Write(rec, sizeof rec);
        }
        stream.SetPosition(0);
        ASSERT_EQ(store.Execute("T", &stream, 0, 11, kChartNames), kExecuteOk);
        TMemoryStream out;
        ASSERT_TRUE(store.GetRetValue("T", 0, &out, 1));
        const std::vector<double> pairs = Doubles(out);
        ASSERT_EQ(pairs.size(), 10u);
        std::vector<double> first, second;
        for (std::size_t k = 0; k < 5; ++k) {
            first.push_back(pairs[2 * k]);
            second.push_back(pairs[2 * k + 1]);
        }
        EXPECT_TRUE(SameBars(S(first), c.first));
        EXPECT_TRUE(SameBars(S(second), c.second));
    }
}

TEST(ParseIntfRun, StreamRules) {
    TParseIntf store(kData + "definitions.dat");
    ASSERT_TRUE(store.CompileParse("", "AVG2"));
    SampleBars bars(10);
    TMemoryStream whole = ChartStream(bars);
    // 44 extra bytes make 10.5 records of 88 bytes. A stream that does not split into whole
    // records gives kExecuteNoData.
    TMemoryStream half_record = ChartStream(bars, 44);  // 10.5 records
    TMemoryStream empty;
    TMemoryStream from_fourth = ChartStream(bars);
    // 4 * 88 bytes is the start of the fifth record, so the run sees the last 6 of the 10 bars.
    from_fourth.SetPosition(4 * 88);
    TMemoryStream at_end = ChartStream(bars);
    // At the end of the stream there are no bars left, which gives no data.
    at_end.SetPosition(at_end.Size());

    EXPECT_EQ(store.Execute("AVG2", &whole, 0, 11, kChartNames), kExecuteOk);
    EXPECT_EQ(store.Execute("AVG2", &half_record, 0, 11, kChartNames), kExecuteNoData);
    TMemoryStream out;
    EXPECT_FALSE(store.GetRetValue("AVG2", 1, &out, 0));  // the failed call cleared the outputs
    EXPECT_EQ(store.Execute("AVG2", &empty, 0, 11, kChartNames), kExecuteNoData);
    // A null stream, an empty name list and a record size of 0 each give kExecuteNoData.
    EXPECT_EQ(store.Execute("AVG2", nullptr, 0, 11, kChartNames), kExecuteNoData);
    EXPECT_EQ(store.Execute("AVG2", &whole, 0, 11, {}), kExecuteNoData);
    EXPECT_EQ(store.Execute("AVG2", &at_end, 0, 11, kChartNames), kExecuteNoData);
    EXPECT_EQ(store.Execute("AVG2", &whole, 5, 11, kChartNames), kExecuteNoData);  // 5 + 7 > 11
    EXPECT_EQ(store.Execute("AVG2", &whole, 0, 0, kChartNames), kExecuteNoData);
    // An entry never compiled is not an error for Execute.
    EXPECT_EQ(store.Execute("UNCOMPILED", &whole, 0, 11, kChartNames), kExecuteOk);

    ASSERT_EQ(store.Execute("AVG2", &from_fourth, 0, 11, kChartNames), kExecuteOk);
    ASSERT_TRUE(store.GetRetValue("AVG2", 1, &out, 0));
    EXPECT_EQ(Doubles(out).size(), 6u);

    ASSERT_TRUE(store.CompileParse("", "RUNFAIL"));
    EXPECT_EQ(store.Execute("RUNFAIL", &whole, 0, 11, kChartNames), kExecuteFailed);
    // RUNFAIL compiles but fails while running. Its message carries the position of the failing
    // division in the user's text.
    EXPECT_NE(store.GetErrorMsg("RUNFAIL").find("2:10 Division by zero"), std::string::npos)
        << store.GetErrorMsg("RUNFAIL");
}

TEST(ParseIntfRun, EachNameTakesItsOwnDoubleOfEveryRecord) {
    TParseIntf store(kData + "definitions.dat");
    SampleBars bars(10);
    TMemoryStream stream = ChartStream(bars);
    // Seven names over records of 11 doubles give seven series of 10 bars.
    ASSERT_TRUE(store.CompileParse("", "SEVEN"));
    ASSERT_EQ(store.Execute("SEVEN", &stream, 0, 11, kChartNames), kExecuteOk);
    const std::vector<double>* want[] = {&bars.open, &bars.high, &bars.low,    &bars.close,
                                         &bars.hold, &bars.vol,  &bars.avprice};
    for (int i = 0; i < 7; ++i) {
        TMemoryStream out;
        ASSERT_TRUE(store.GetRetValue("SEVEN", i, &out, 0));
        EXPECT_EQ(Doubles(out), *want[i]) << i;
    }
    // Starting at double 3 of each record: close, then open interest.
    ASSERT_TRUE(store.CompileParse("", "PAIR"));
    // Starting at double 3 with two names binds "first" to the close slot and "second" to the open
    // interest slot.
    ASSERT_EQ(store.Execute("PAIR", &stream, 3, 11, {"first", "second"}), kExecuteOk);
    TMemoryStream out;
    ASSERT_TRUE(store.GetRetValue("PAIR", 0, &out, 0));
    EXPECT_EQ(Doubles(out), bars.close);
    ASSERT_TRUE(store.GetRetValue("PAIR", 1, &out, 0));
    EXPECT_EQ(Doubles(out), bars.hold);
}

// A run cuts an input out of the records only when it reads it. Inputs a
// formula reaches without naming its alias must still arrive: SAR reads high
// and low itself, GetInitArray names a series in a string, and an alias in
// any case or next to an operator is still that alias.
TEST(ParseIntfRun, InputsReachedWithoutTheirAliasStillArrive) {
    const SampleBars bars(40);
    const struct {
        const char* what;
        const char* formula;
        Value want;
    } cases[] = {
        {"SAR reads high and low", "DrawLine(SAR(4, 2, 20), 'S', 1, 1, LINE);",
         SAR(S(bars.high), S(bars.low), 4, 2, 20)},
        {"series named in a string", "DrawLine(GetInitArray('vol'), 'V', 1, 1, LINE);",
         S(bars.vol)},
        {"alias in upper case beside operators", "X:=(CLOSE+O)*2;DrawLine(X, 'X', 1, 1, LINE);",
         S([&] {
             // The expected series is (close + open) * 2 per bar, built by hand.
             script::Series x;
             for (std::size_t i = 0; i < 40; ++i) x.push_back((bars.close[i] + bars.open[i]) * 2);
             return x;
         }())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate directory per process, as in the icon test; the store has read the file
        // before the directory is removed.
        const auto dir = std::filesystem::temp_directory_path() /
                         ("cl_unnamed_inputs_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const std::string file = (dir / "defs.dat").string();
        std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"utf-8\"?><root><G xmlns=\"g\">"
                               "<ZBItem Name=\"T\"><Code>"
                            << c.formula << "</Code></ZBItem></G></root>";
        TParseIntf store(file);
        std::filesystem::remove_all(dir);
        ASSERT_TRUE(store.CompileParse("g", "T")) << store.GetErrorMsg("T");
        // A fresh stream per case, read from its first record.
        TMemoryStream stream = ChartStream(bars);
        ASSERT_EQ(store.Execute("T", &stream, 0, 11, kChartNames), kExecuteOk)
            << store.GetErrorMsg("T");
        TMemoryStream out;
        ASSERT_TRUE(store.GetRetValue("T", 0, &out, 0));
        EXPECT_TRUE(SameBars(S(Doubles(out)), c.want.AsSeries()));
    }
}

TEST(ParseIntfRun, RecompilingKeepsTheEntryAndItsOutputs) {
    TParseIntf store(kData + "definitions.dat");
    ASSERT_TRUE(store.CompileParse("", "AVG2"));
    // Compiling the same name twice keeps one entry, and its output count and run still work.
    ASSERT_TRUE(store.CompileParse("", "AVG2"));
    int index = -1;
    EXPECT_EQ(store.GetRetCount("AVG2", index), 2);
    TMemoryStream stream = ChartStream(SampleBars(5));
    EXPECT_EQ(store.Execute("AVG2", &stream, 0, 11, kChartNames), kExecuteOk);
}

}  // namespace
}  // namespace cl::indicator
