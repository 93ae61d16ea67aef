// The stop-loss centre without a trade connection: its settings and their
// file, the price queue, the check of one instrument, the close orders of a
// position line and the thread's waking and stopping.
#include "state/stop_loss_center.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "full_disk.h"
#include "net/ctp_text.h"
#include "state/depth_quote.h"
#include "store_fixture.h"

namespace cl::state {
namespace {

namespace fs = std::filesystem;
using net::Raw;
using net::WriteRaw;
using test::Instrument;

// rb2410 (SHFE, today's positions kept apart) at index 0 and MA409 (CZCE,
// PositionDateType '2') at index 1, both trading, last prices 3500 with
// limits 3800 / 3200. The context has no connection but reports the trade
// session up, so the check runs and every send fails with the context's text.
class StopLossTest : public ::testing::Test {
  protected:
    // The folder name joins the pid and the current test's name, so every test starts with an
    // empty folder of its own that File() points into.
    StopLossTest() {
        dir = fs::temp_directory_path() /
              ("cl_stop_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        store.SetAppPath(dir.string() + "/");
        store.SetServerIndex(kServerDomestic);
        auto rb = Instrument("rb2410", "rb", "SHFE", 10);
        // '1' keeps today's lots apart, so a close splits into close-today and close. MA409's '2'
        // gives a single order, as CloseOrdersTest shows.
        rb.PositionDateType = '1';
        auto ma = Instrument("MA409", "MA", "CZCE", 10);
        ma.PositionDateType = '2';
        store.AddOrUpdateInstrument(rb);
        store.AddOrUpdateInstrument(ma);
        // The index is rebuilt after both adds so rb2410 and MA409 get the indexes 0 and 1 that
        // SetQuote and CheckCode use.
        store.RebuildInstrumentIndex();
        SetStatus("rb", '2');
        SetStatus("MA", '2');
        SetQuote(0, 3500);
        SetQuote(1, 3500);
        // The context is built after the store is filled. Connect and login status 2 are the
        // values CheckWaitsForATradingSessionAndAPrice changes to hold the check back.
        ctx = std::make_unique<TApiContext>(store);
        ctx->TradeConnectStatus = 2;
        ctx->TradeLoginStatus = 2;
    }
    ~StopLossTest() override {
        // The centre references the context, so it goes first, then the context, then the folder.
        center.reset();
        ctx.reset();
        fs::remove_all(dir);
    }

    // Built on first use so a test can change the store or the app path before the centre exists,
    // as AnUnwritableFolderKeepsTheSettingsInMemory does.
    TStopLossCenter& Center() {
        if (!center) {
            StopLossOptions o;
            o.clock = &clock;
            o.investorId = "30001";
            center = std::make_unique<TStopLossCenter>(*ctx, o);
        }
        return *center;
    }
    // A second centre on the same file, as after a restart.
    std::vector<TStopLossPrice> Reloaded() {
        StopLossOptions o;
        o.clock = &clock;
        o.investorId = "30001";
        // A separate centre with the same investor id reads the same file. Its entries show what
        // was saved, not what the first centre holds in memory.
        TStopLossCenter again(*ctx, o);
        again.DoLoadStopLossInfo();
        return again.Entries();
    }
    fs::path File() const { return dir / "30001_StopLossInfo.json"; }
    std::string FileText() const {
        std::ifstream in(File(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void WriteFile(const std::string& bytes) const {
        // trunc discards earlier content, so a later load reads exactly these bytes.
        std::ofstream(File(), std::ios::binary | std::ios::trunc) << bytes;
    }

    void SetStatus(std::string_view product, char status) {
        CThostFtdcInstrumentStatusField s{};
        // Status is set per product ("rb"), not per instrument id.
        WriteRaw(s.InstrumentID, product);
        s.InstrumentStatus = status;
        store.SetInstrumentStatus(s);
    }
    void SetQuote(int32_t idx, double last, double upper = 3800, double lower = 3200) {
        store.WithMarket([&](TMarketData& m) {
            // The default limits sit either side of 3500. A lower limit of 0 is how
            // CloseCancelsFirstAndNeedsAPriceLimit removes the limit.
            m.QuoteList[size_t(idx)].LastPrice = last;
            m.QuoteList[size_t(idx)].UpperLimitPrice = upper;
            m.QuoteList[size_t(idx)].LowerLimitPrice = lower;
        });
    }
    void AddLine(std::string_view code, char direct, int32_t volume, int32_t tVol,
                 int32_t shortFrozen = 0) {
        store.WithAccount([&](TAccountData& a) {
            TPositionRec line{};
            WriteRaw(line.Code, code);
            line.Direct = direct;
            line.Hedge = '1';
            line.Volume = volume;
            line.TVol = tVol;
            // The older lots are the rest of the volume: volume 5 with tVol 2 gives YVol 3.
            line.YVol = volume - tVol;
            line.ShortFrozen = shortFrozen;
            a.PositionList.push_back(line);
        });
    }
    // Log lines without their time stamp.
    std::vector<std::string> Logs() {
        std::vector<std::string> out;
        std::string line;
        while (store.TakeLog(line)) out.push_back(line.size() > 9 ? line.substr(9) : line);
        return out;
    }

    fs::path dir;
    net::ManualClock clock;
    TTradeStore store;
    std::unique_ptr<TApiContext> ctx;
    std::unique_ptr<TStopLossCenter> center;  // last: stopped first
};

TStopLossPrice Make(std::string_view code, int32_t buy, double buyLoss, double buyProfit,
                    int32_t sell, double sellLoss, double sellProfit) {
    // Value-initialised, so every field not set below, and the rest of Code, is zero.
    TStopLossPrice e{};
    WriteRaw(e.Code, code);
    e.Buy = buy;
    e.BuyLoss = buyLoss;
    e.BuyProfit = buyProfit;
    e.Sell = sell;
    e.SellLoss = sellLoss;
    e.SellProfit = sellProfit;
    return e;
}

void ExpectSame(const std::vector<TStopLossPrice>& want, const std::vector<TStopLossPrice>& got) {
    // ASSERT returns only from this helper on a size mismatch, and the calling test goes on.
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(std::string(Raw(want[i].Code)));
        EXPECT_EQ(Raw(want[i].Code), Raw(got[i].Code));
        EXPECT_EQ(want[i].Buy, got[i].Buy);
        EXPECT_EQ(want[i].BuyLoss, got[i].BuyLoss);
        EXPECT_EQ(want[i].BuyProfit, got[i].BuyProfit);
        EXPECT_EQ(want[i].Sell, got[i].Sell);
        EXPECT_EQ(want[i].SellLoss, got[i].SellLoss);
        EXPECT_EQ(want[i].SellProfit, got[i].SellProfit);
    }
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// --- settings ---------------------------------------------------------------

TEST(StopLossFileNameTest, NamesTheInvestorsFileInsideTheProgramFolder) {
    // Built with fs::path so the separator matches the platform.
    EXPECT_EQ((fs::path("/app/") / "30001_StopLossInfo.json").string(),
              StopLossFileName("/app/", "30001"));
    // Empty and dot names, separators in either direction, and a colon all give an empty name, so
    // no investor id can place the file outside the folder.
    for (const char* bad : {"", ".", "..", "../30001", "a/b", "a\\b", "c:x"}) {
        EXPECT_EQ("", StopLossFileName("/app/", bad)) << bad;
    }
}

TEST_F(StopLossTest, SettersKeepOneEntryPerInstrumentAndTheFileFollows) {
    struct Case {
        const char* name;
        std::function<void(TStopLossCenter&)> apply;
        std::vector<TStopLossPrice> want;
    };
    const std::vector<Case> cases = {
        {"both long prices",
         [](auto& c) { c.SetCodeStopLoss("rb2410", '0', 3400, 3600); },
         {Make("rb2410", 1, 3400, 3600, 0, 0, 0)}},
        {"any other direction is the short side",
         [](auto& c) { c.SetCodeStopLoss("rb2410", 'x', 3600, 3400); },
         {Make("rb2410", 0, 0, 0, 1, 3600, 3400)}},
        {"a stop price alone watches the side",
         [](auto& c) { c.SetCodeStopPrice("rb2410", '1', 3600); },
         {Make("rb2410", 0, 0, 0, 1, 3600, 0)}},
        {"clearing the stop keeps the take price watched",
         [](auto& c) {
             c.SetCodeStopLoss("rb2410", '0', 3400, 3600);
             // Clearing the stop zeroes BuyLoss, but Buy stays 1 because the take price 3600 is
             // still set.
             c.SetCodeStopPrice("rb2410", '0', 0);
         },
         {Make("rb2410", 1, 0, 3600, 0, 0, 0)}},
        {"a take price joins a stored stop price",
         [](auto& c) {
             c.SetCodeStopPrice("rb2410", '0', 3400);
             c.SetCodeTakePrice("rb2410", '0', 3600);
         },
         {Make("rb2410", 1, 3400, 3600, 0, 0, 0)}},
        {"clearing the last price removes the entry",
         [](auto& c) {
             c.SetCodeTakePrice("rb2410", '0', 3600);
             c.SetCodeTakePrice("rb2410", '0', 0);
         },
         {}},
        {"one side cleared keeps the other",
         [](auto& c) {
             c.SetCodeStopLoss("rb2410", '0', 3400, 0);
             // The sides are separate field groups, so setting the short side leaves the long 3400
             // in place until the next call zeroes it.
             c.SetCodeStopLoss("rb2410", '1', 3600, 0);
             c.SetCodeStopLoss("rb2410", '0', 0, 0);
         },
         {Make("rb2410", 0, 0, 0, 1, 3600, 0)}},
        {"negative prices watch nothing",
         [](auto& c) { c.SetCodeStopLoss("rb2410", '0', -1, -2); },
         {}},
        {"instruments in order of their first setting",
         [](auto& c) {
             c.SetCodeStopPrice("MA409", '1', 2600);
             c.SetCodeStopPrice("rb2410", '0', 3400);
             // MA409 keeps first place although it is touched again last, so a later setting
             // updates an entry in place rather than moving it.
             c.SetCodeTakePrice("MA409", '1', 2400);
         },
         {Make("MA409", 0, 0, 0, 1, 2600, 2400), Make("rb2410", 1, 3400, 0, 0, 0, 0)}},
    };
    // Each case starts from a new centre and no file. It then compares memory, the count and a
    // reloaded centre, so memory and file must agree.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the centre and the file keeps one case's settings from leaking into the next.
        center.reset();
        fs::remove(File());
        c.apply(Center());
        ExpectSame(c.want, Center().Entries());
        EXPECT_EQ(int32_t(c.want.size()), Center().GetCount());
        ExpectSame(c.want, Reloaded());
    }
}

TEST_F(StopLossTest, GettersAnswerOnlyForAWatchedSide) {
    auto& c = Center();
    c.SetCodeStopLoss("rb2410", '0', 0, 3600);  // long: take price only
    c.SetCodeStopLoss("rb2410", '1', 3700, 0);  // short: stop price only
    double price = -1;
    EXPECT_TRUE(c.GetCodeTakePrice("rb2410", '0', price));
    EXPECT_EQ(3600, price);
    // A watched side hands out its price even when it is 0, then says false.
    EXPECT_FALSE(c.GetCodeStopPrice("rb2410", '0', price));
    EXPECT_EQ(0, price);
    EXPECT_TRUE(c.GetCodeStopPrice("rb2410", '1', price));
    EXPECT_EQ(3700, price);

    price = -1;
    EXPECT_FALSE(c.GetCodeStopPrice("rb2410", 'x', price));  // only '0' and '1' answer
    EXPECT_FALSE(c.GetCodeStopPrice("MA409", '0', price));   // no entry
    c.SetCodeStopLoss("rb2410", '1', 0, 0);                  // short side off
    EXPECT_FALSE(c.GetCodeStopPrice("rb2410", '1', price));
    // For a side that is not watched, false leaves price untouched. A watched side at 0 instead
    // writes the 0.
    EXPECT_EQ(-1, price);
}

TEST_F(StopLossTest, BothPricesZeroForAnUnknownInstrumentStillRewritesTheFile) {
    auto& c = Center();
    c.SetCodeStopPrice("MA409", '1', 2600);
    // The stale bytes show that the call rewrites the file: clearing an instrument that has no
    // entry still saves the current list.
    WriteFile("stale");
    EXPECT_TRUE(c.SetCodeStopLoss("rb2410", '0', 0, 0));
    EXPECT_EQ(1, c.GetCount());
    ExpectSame({Make("MA409", 0, 0, 0, 1, 2600, 0)}, Reloaded());

    fs::remove(File());
    center.reset();
    // Even with no entries the save creates the file, holding an empty JSON array.
    EXPECT_TRUE(Center().SetCodeStopLoss("rb2410", '0', 0, 0));
    EXPECT_EQ(0, Center().GetCount());
    ASSERT_TRUE(fs::exists(File()));
    EXPECT_EQ(nlohmann::json::array(), nlohmann::json::parse(FileText()));
}

TEST_F(StopLossTest, BadSettingsAreRefusedAndTouchNothing) {
    auto& c = Center();
    c.SetCodeStopLoss("rb2410", '0', 3400, 3600);
    // The snapshot lets the test show that none of the refused calls below rewrites the file.
    const std::string before = FileText();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(c.SetCodeStopLoss("", '0', 3400, 0));
    // 31 characters are refused, while the 30-character id at the end is accepted.
    EXPECT_FALSE(c.SetCodeStopLoss(std::string(31, 'a'), '0', 3400, 0));
    // NaN and either infinity are refused outright with false, whereas negative prices are
    // accepted and watch nothing.
    EXPECT_FALSE(c.SetCodeStopLoss("rb2410", '0', nan, 0));
    EXPECT_FALSE(c.SetCodeStopLoss("rb2410", '0', 3400, inf));
    EXPECT_FALSE(c.SetCodeStopPrice("rb2410", '0', nan));
    EXPECT_FALSE(c.SetCodeTakePrice("rb2410", '0', -inf));
    ExpectSame({Make("rb2410", 1, 3400, 3600, 0, 0, 0)}, c.Entries());
    EXPECT_EQ(before, FileText());
    EXPECT_TRUE(c.SetCodeStopLoss(std::string(30, 'a'), '0', 1, 0));  // the longest id
}

// A full disk while the settings change: the file keeps the settings saved
// before, nothing half-written is left beside it, the failure is in the log,
// and the next save once there is room writes the current settings.
TEST_F(StopLossTest, AFullDiskKeepsTheSavedSettingsAndSaysSo) {
    TStopLossCenter& c = Center();
    ASSERT_TRUE(c.SetCodeStopLoss("rb2410", '0', 3400, 3600));
    const std::string saved = FileText();
    ASSERT_NE("", saved);
    std::string line;
    // Drains earlier log lines so only the save failure is searched for below.
    while (store.TakeLog(line)) {
    }
    {
        // The disk counts as full only while full is in scope.
        cl::test::FullDisk full;
        // The call returns true even though the save fails, because the setting is kept in memory.
        EXPECT_TRUE(c.SetCodeStopLoss("MA409", '1', 3600, 3400));  // kept in memory
    }
    EXPECT_EQ(saved, FileText());
    EXPECT_EQ(std::vector<std::string>{}, cl::test::LeftoverTemporaries(dir));
    bool told = false;
    while (store.TakeLog(line)) told = told || line.find("止损设置保存失败") != std::string::npos;
    EXPECT_TRUE(told);
    // Both entries stay in memory though only rb2410 reached the file.
    EXPECT_EQ(2u, c.Entries().size());

    ASSERT_TRUE(c.SetCodeStopLoss("rb2410", '0', 3300, 3600));
    // The first save with room writes both entries, including MA409, which the full disk had kept
    // out of the file.
    EXPECT_EQ(2u, Reloaded().size());
}

TEST_F(StopLossTest, ReadsWhatOtherWritersLeaveAndKeepsAnUnreadableFile) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<TStopLossPrice> want;
        bool unreadable;
    };
    // A valid entry in the file's JSON form, reused and altered by the cases below.
    const std::string entry =
        R"({"Code":"rb2410","Buy":1,"BuyLoss":3400,"BuyProfit":3600.5,"Sell":0,"SellLoss":0,"SellProfit":0})";
    const std::vector<Case> cases = {
        {"our own form", "[" + entry + "]", {Make("rb2410", 1, 3400, 3600.5, 0, 0, 0)}, false},
        {"with a byte-order mark",
         "\xEF\xBB\xBF[" + entry + "]",
         {Make("rb2410", 1, 3400, 3600.5, 0, 0, 0)},
         false},
        {"8-bit code page text",
         "[{\"Code\":\"\xB2\xE2\xCA\xD4\",\"Buy\":0,\"BuyLoss\":0,\"BuyProfit\":0,\"Sell\":1,"
         "\"SellLoss\":1.5,\"SellProfit\":0}]",
         {Make("测试", 0, 0, 0, 1, 1.5, 0)},
         false},
        {"a repeated instrument keeps the later entry",
         "[" + entry + "," +
             R"({"Code":"rb2410","Buy":0,"BuyLoss":0,"BuyProfit":0,"Sell":1,"SellLoss":3700,"SellProfit":0})" +
             "]",
         {Make("rb2410", 0, 0, 0, 1, 3700, 0)},
         false},
        {"empty list", "[]", {}, false},
        {"not JSON", "[{\"Code\":", {}, true},
        {"not a list", "{\"Code\":\"rb2410\"}", {}, true},
        {"a field missing", R"([{"Code":"rb2410","Buy":1}])", {}, true},
        {"a field of the wrong kind",
         "[" + std::string(entry).replace(entry.find("3400"), 4, "\"x\"") + "]",
         {},
         true},
        {"an id too long",
         R"([{"Code":")" + std::string(31, 'a') +
             R"(","Buy":1,"BuyLoss":1,"BuyProfit":0,"Sell":0,"SellLoss":0,"SellProfit":0}])",
         {},
         true},
    };
    // An unreadable file is kept under this name so its bytes survive later saves.
    const fs::path bad = File().string() + ".bad";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(bad);
        // Removing the previous .bad and draining the log make both checks below see this case
        // alone.
        Logs();
        WriteFile(c.bytes);
        center.reset();
        Center().DoLoadStopLossInfo();
        ExpectSame(c.want, Center().Entries());
        // Only an unreadable file leaves a .bad copy and a log line. A readable one, even an empty
        // list, does neither.
        EXPECT_EQ(c.unreadable, fs::exists(bad));
        EXPECT_EQ(c.unreadable, !Logs().empty());
        if (c.unreadable) {
            // The trader's file survives the next save next to the new one.
            Center().SetCodeStopPrice("rb2410", '0', 3300);
            std::ifstream in(bad, std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            EXPECT_EQ(c.bytes, s.str());
        }
    }

    fs::remove(File());
    center.reset();
    Center().DoLoadStopLossInfo();  // no file: nothing, silently
    EXPECT_EQ(0, Center().GetCount());
    EXPECT_TRUE(Logs().empty());
}

TEST_F(StopLossTest, AnUnwritableFolderKeepsTheSettingsInMemory) {
    // The folder is never created, so every save fails. The trailing empty element keeps the
    // ending slash.
    store.SetAppPath((dir / "missing" / "").string());
    auto& c = Center();
    EXPECT_TRUE(c.SetCodeStopPrice("rb2410", '0', 3400));
    EXPECT_EQ(1, c.GetCount());
    const auto logs = Logs();
    ASSERT_EQ(1u, logs.size());
    // find must return 0, so the failure text starts the line once the stamp is stripped.
    EXPECT_EQ(0u, logs[0].find("止损设置保存失败:"));
}

TEST_F(StopLossTest, AddPriceQueuesAnInstrumentOnce) {
    auto& c = Center();
    c.AddPrice(0);
    c.AddPrice(1);
    c.AddPrice(0);
    // A repeated index is dropped and first-queued order is kept: 0, 1, 0 queues 0 then 1.
    EXPECT_EQ((std::vector<int32_t>{0, 1}), c.PendingPrices());
}

// --- the check ---------------------------------------------------------------

TEST_F(StopLossTest, CheckTurnsOffACrossedSideAndClosesItsLine) {
    struct Case {
        const char* name;
        TStopLossPrice entry;
        double last;
        std::vector<std::string> logs;  // in order, without the close's failures
        std::vector<TStopLossPrice> after;
        int32_t closes;  // close orders tried (each fails without a connection)
    };
    // A long stop fires when the last price is at or below it and a long take at or above it.
    // Short sides are the other way round, and equality counts as crossed.
    const std::vector<Case> cases = {
        {"long stop above the last price: nothing",
         Make("rb2410", 1, 3500, 0, 0, 0, 0),
         3501,
         {},
         {Make("rb2410", 1, 3500, 0, 0, 0, 0)},
         0},
        {"long stop at the last price",
         Make("rb2410", 1, 3500, 0, 0, 0, 0),
         3500,
         {"[rb2410]多头止损，当前价格 3500"},
         {},
         2},
        {"long take profit reached",
         Make("rb2410", 1, 0, 3600, 0, 0, 0),
         3600.5,
         {"[rb2410]多头止盈，当前价格 3600.5"},
         {},
         2},
        {"short stop below the last price: nothing",
         Make("rb2410", 0, 0, 0, 1, 3500, 0),
         3499,
         {},
         {Make("rb2410", 0, 0, 0, 1, 3500, 0)},
         0},
        {"short stop at the last price",
         Make("rb2410", 0, 0, 0, 1, 3500, 0),
         3500,
         {"[rb2410]空头止损，当前价格 3500"},
         {},
         1},
        {"short take profit reached",
         Make("rb2410", 0, 0, 0, 1, 0, 3400),
         3399.75,
         {"[rb2410]空头止盈，当前价格 3399.75"},
         {},
         1},
        {"only the short side triggers: the long side stays",
         Make("rb2410", 1, 3300, 3700, 1, 3550, 0),
         3560,
         {"[rb2410]空头止损，当前价格 3560"},
         {Make("rb2410", 1, 3300, 3700, 0, 3550, 0)},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.WithAccount([](TAccountData& a) { a.PositionList.clear(); });
        // Fresh lines each case: the long line of 5 with 2 today gives two close orders, and the
        // short line of 1, all today, gives one.
        AddLine("rb2410", '0', 5, 2);  // two close orders: today's 2, then 3
        AddLine("rb2410", '1', 1, 1);
        SetQuote(0, c.last);
        center.reset();
        fs::remove(File());
        auto& sl = Center();
        sl.SetCodeStopLoss("rb2410", '0', c.entry.BuyLoss, c.entry.BuyProfit);
        // A side whose two prices are both 0 stays unwatched, so each case watches only the sides
        // it fills in.
        sl.SetCodeStopLoss("rb2410", '1', c.entry.SellLoss, c.entry.SellProfit);
        Logs();
        sl.CheckCode(0);
        const auto logs = Logs();
        std::vector<std::string> triggers, failures;
        for (const auto& l : logs) {
            (l.rfind("提交订单失败:", 0) == 0 ? failures : triggers).push_back(l);
        }
        EXPECT_EQ(c.logs, triggers);
        EXPECT_EQ(std::vector<std::string>(size_t(c.closes), "提交订单失败:账户未登录或断线"),
                  failures);
        // Only the crossed side's flag drops to 0 and its prices stay, as SellLoss 3550 shows in
        // the last case. An entry with no watched side left is removed.
        ExpectSame(c.after, sl.Entries());
        ExpectSame(c.after, Reloaded());
    }
}

// Never silently: the trader must be able to see why a stop went away.
TEST_F(StopLossTest, ASideWithoutItsLineIsTurnedOffWithALogLine) {
    AddLine("rb2410", '1', 1, 1);
    auto& sl = Center();
    sl.SetCodeStopLoss("rb2410", '0', 3300, 0);  // no long line
    sl.SetCodeStopLoss("rb2410", '1', 3900, 0);  // short line, not crossed
    Logs();
    sl.CheckCode(0);
    // The short stop at 3900 is above the last price of 3500, so it is not crossed; only the long
    // side is switched off.
    EXPECT_EQ((std::vector<std::string>{"[rb2410]多头持仓已不存在,关闭多头止损止盈"}), Logs());
    // Switching off clears the Buy flag but keeps BuyLoss 3300, both in memory and in the file.
    ExpectSame({Make("rb2410", 0, 3300, 0, 1, 3900, 0)}, Reloaded());
}

TEST_F(StopLossTest, CheckWaitsForATradingSessionAndAPrice) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // Each case breaks one precondition. The stop at 3600 is crossed at 3500, so only that broken
    // condition keeps the check from acting.
    const std::vector<Case> cases = {
        {"trade login not up", [this] { ctx->TradeLoginStatus = 1; }},
        {"trade connection lost", [this] { ctx->TradeConnectStatus = -1; }},
        {"a login running", [this] { ctx->LoginRunning = true; }},
        {"instrument not trading", [this] { SetStatus("rb", '6'); }},
        {"no last price yet", [this] { SetQuote(0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every condition is restored before arranging, because the cases share one fixture.
        ctx->TradeConnectStatus = 2;
        ctx->TradeLoginStatus = 2;
        ctx->LoginRunning = false;
        SetStatus("rb", '2');
        SetQuote(0, 3500);
        store.WithAccount([](TAccountData& a) { a.PositionList.clear(); });
        AddLine("rb2410", '0', 5, 2);
        center.reset();
        fs::remove(File());
        Center().SetCodeStopLoss("rb2410", '0', 3600, 0);  // crossed at 3500
        c.arrange();
        Logs();
        Center().CheckCode(0);
        // No log line and an unchanged entry show that the check skipped quietly instead of
        // closing or switching the side off.
        EXPECT_TRUE(Logs().empty());
        ExpectSame({Make("rb2410", 1, 3600, 0, 0, 0, 0)}, Center().Entries());
    }
}

// --- closing a line ---------------------------------------------------------

TEST(CloseOrdersTest, SplitsTodaysLotsWhereTheExchangeKeepsThemApart) {
    struct Want {
        char direction, offset;
        int32_t volume;
    };
    struct Case {
        const char* name;
        char dateType, direct;
        int32_t volume, tVol;
        std::vector<Want> want;
    };
    // The order direction is opposite to the line's. With date type '1', today's lots go first
    // with offset '3', capped at the volume, and the rest go with '1'. Date type '2' sends one '1'
    // order for the whole volume.
    const std::vector<Case> cases = {
        {"5 long, 2 of today", '1', '0', 5, 2, {{'1', '3', 2}, {'1', '1', 3}}},
        {"all of today", '1', '0', 3, 3, {{'1', '3', 3}}},
        {"none of today", '1', '0', 4, 0, {{'1', '1', 4}}},
        {"short, today's count above the volume", '1', '1', 4, 6, {{'0', '3', 4}}},
        {"no distinction of today's lots", '2', '0', 5, 2, {{'1', '1', 5}}},
        {"no distinction, short", '2', '1', 2, 2, {{'0', '1', 2}}},
        {"empty line", '1', '0', 0, 0, {}},
    };
    TLoginInfo login;
    login.BrokerID = "LXSim";
    // The investor id fills both InvestorID and UserID of every order.
    login.InvestorID = "30001";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto inst = Instrument("rb2410", "rb", "SHFE", 10);
        inst.PositionDateType = c.dateType;
        TPositionRec line{};
        WriteRaw(line.Code, "rb2410");
        line.Direct = c.direct;
        line.Hedge = '1';
        line.Volume = c.volume;
        line.TVol = c.tVol;
        // The price passed, 3200, becomes each order's LimitPrice.
        const auto orders = CloseOrders(inst, line, 3200, login);
        ASSERT_EQ(c.want.size(), orders.size());
        for (size_t i = 0; i < orders.size(); ++i) {
            const CThostFtdcOrderField& o = orders[i];
            EXPECT_EQ(c.want[i].direction, o.Direction);
            EXPECT_EQ(c.want[i].offset, o.CombOffsetFlag[0]);
            EXPECT_EQ(c.want[i].volume, o.VolumeTotalOriginal);
            EXPECT_EQ(c.want[i].volume, o.VolumeTotal);
            EXPECT_EQ(3200, o.LimitPrice);
            EXPECT_EQ('2', o.OrderPriceType);
            EXPECT_EQ('1', o.CombHedgeFlag[0]);
            EXPECT_EQ("rb2410", Raw(o.InstrumentID));
            EXPECT_EQ("SHFE", Raw(o.ExchangeID));
            EXPECT_EQ("LXSim", Raw(o.BrokerID));
            EXPECT_EQ("30001", Raw(o.InvestorID));
            EXPECT_EQ("30001", Raw(o.UserID));
        }
    }
}

TEST(OrdersToCancelTest, TakesTheOrdersThatHoldTheLinesVolume) {
    auto order = [](std::string_view ref, std::string_view id, char direction, char offset,
                    char status) {
        CThostFtdcOrderField o{};
        WriteRaw(o.OrderRef, ref);
        WriteRaw(o.InstrumentID, id);
        o.Direction = direction;
        o.CombOffsetFlag[0] = offset;
        o.OrderStatus = status;
        return o;
    };
    const std::deque<CThostFtdcOrderField> working = {
        order("1", "rb2410", '0', '0', '3'),  // opens long
        order("2", "rb2410", '1', '0', '3'),  // opens short
        order("3", "rb2410", '1', '1', '1'),  // closes long
        order("4", "rb2410", '1', '3', '3'),  // closes long today
        order("5", "rb2410", '0', '1', '3'),  // closes short
        order("6", "MA409", '1', '1', '3'),   // another instrument
        order("7", "rb2410", '1', '1', 'a'),  // status not known
    };
    auto refs = [&](char direct) {
        TPositionRec line{};
        WriteRaw(line.Code, "rb2410");
        line.Direct = direct;
        std::vector<std::string> out;
        for (const auto& o : OrdersToCancel(line, working)) out.emplace_back(Raw(o.OrderRef));
        return out;
    };
    // The long line takes orders that open long or sell to close ('1' and '3'). The short line
    // takes those that open short or buy to close. Other instruments and the unknown status 'a'
    // are left out.
    EXPECT_EQ((std::vector<std::string>{"1", "3", "4"}), refs('0'));
    EXPECT_EQ((std::vector<std::string>{"2", "5"}), refs('1'));
}

TEST_F(StopLossTest, CloseCancelsFirstAndNeedsAPriceLimit) {
    // The cancels are tried (and fail without a connection) before the sends.
    store.WithAccount([](TAccountData& a) {
        CThostFtdcOrderField o{};
        WriteRaw(o.InstrumentID, "rb2410");
        WriteRaw(o.OrderSysID, "77");
        o.Direction = '1';
        o.CombOffsetFlag[0] = '1';
        o.OrderStatus = '3';
        a.WorkingOrderList.push_back(o);
    });
    TPositionRec line{};
    WriteRaw(line.Code, "rb2410");
    line.Direct = '0';
    line.Hedge = '1';
    line.Volume = 5;
    line.TVol = 5;
    // With ShortFrozen 1 the cancel is tried and its failure is the first log line. With 0 in the
    // next call, no cancel line appears.
    line.ShortFrozen = 1;
    Center().ClosePosition(0, line);
    // There is only one send failure, because all 5 lots are today's and go as one order.
    EXPECT_EQ((std::vector<std::string>{"账户未登录或断线!", "提交订单失败:账户未登录或断线"}),
              Logs());

    // Without a lower limit (and no way to query one) nothing is sent.
    SetQuote(0, 3500, 3800, 0);
    line.ShortFrozen = 0;
    Center().ClosePosition(0, line);
    EXPECT_EQ((std::vector<std::string>{"提交订单失败:[rb2410]无涨跌停价"}), Logs());

    // An exchange without today's positions logs its own failure text.
    SetQuote(1, 3500);
    WriteRaw(line.Code, "MA409");
    Center().ClosePosition(1, line);
    // MA409, with date type '2', fails with a different text, which uses a full-width colon.
    EXPECT_EQ((std::vector<std::string>{"提交委托失败：账户未登录或断线"}), Logs());
}

// --- the thread ---------------------------------------------------------------

TEST_F(StopLossTest, StartLoadsTheFileAndAQueuedPriceIsCheckedAtOnce) {
    // The saved long stop of 3500 is crossed by the fixture's last price of 3500.
    WriteFile(
        R"([{"Code":"rb2410","Buy":1,"BuyLoss":3500,"BuyProfit":0,"Sell":0,"SellLoss":0,"SellProfit":0}])");
    AddLine("rb2410", '0', 5, 2);
    store.WithAccount([](TAccountData& a) {
        a.PositionList[0].AvgPrice = 3400;
        // Cost is the average price times the volume times the 10 passed to Instrument: 3400 × 5 ×
        // 10 = 170000.
        a.PositionList[0].Cost = 3400 * 5 * 10;
    });
    test::MessageSink sink(store);
    auto& sl = Center();
    sl.Start();
    // The count is already 1 right after Start, so the file is loaded before Start returns.
    EXPECT_EQ(1, sl.GetCount());
    Logs();
    // The clock never moves: only the queued price can wake the thread.
    sl.AddPrice(0);
    // Logs() empties the log on each call, so lines are collected across polls for up to ten
    // seconds.
    std::vector<std::string> seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Contains(seen, "[rb2410]多头止损，当前价格 3500") &&
           std::chrono::steady_clock::now() < end) {
        for (auto& l : Logs()) seen.push_back(l);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(Contains(seen, "[rb2410]多头止损，当前价格 3500"));
    sl.Stop();
    // The triggered side was the entry's only watched side, so the entry is gone once stopped.
    EXPECT_EQ(0, sl.GetCount());
    // Marking the line changed the funds: the funds-changed form of 1125.
    bool funds = false;
    for (const auto& m : sink.Drain()) {
        funds = funds || (m.CMD == kMsgQuoteChanged && m.WParam == 0 && m.LParam == -1);
    }
    EXPECT_TRUE(funds);
}

TEST_F(StopLossTest, StopEndsEveryWaitAtOnce) {
    // The clock never moves, so each of these waits would last for ever
    // unless the stop request ends it.
    auto& sl = Center();
    ctx->TradeLoginStatus = 0;  // the thread pauses for the session
    sl.Start();
    // Running is true right after Start even though the thread is blocked waiting for a session.
    EXPECT_TRUE(sl.Running());
    sl.Stop();
    EXPECT_FALSE(sl.Running());
    sl.Stop();  // again: nothing

    ctx->TradeLoginStatus = 2;  // the thread waits for a price
    sl.Start();
    sl.Stop();
    EXPECT_FALSE(sl.Running());
    sl.Start();  // and the destructor stops it
}

}  // namespace
}  // namespace cl::state
