// The client against a simulated service that fails on cue, as on a bad day:
// the trade front drops in the middle of a list answer or of the login, the
// market-data fronts restart under a subscription, a front goes silent, the
// links flap again and again, the private flow is replayed from wherever the
// front chooses, the program closes in the middle of the login, and the disk
// is full when the flow positions are saved. After each, the client must come
// back by itself (as the main window drives it) with every list complete and
// nothing counted twice, or end at once, and lose nothing already saved.
//
// The sessions' clocks are injected: the 5-second reconnect, the 50-second
// keep-alive and the 60-second time-out are reached by moving the clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "full_disk.h"
#include "net/clock.h"
#include "net/ctp_text.h"
#include "net/trade_command_ids.h"
#include "quote/quote_commands.h"
#include "sim/simulator.h"
#include "sim/trade_front.h"
#include "sim_fixture.h"
#include "state/api_context.h"
#include "state/login_sequence.h"
#include "state/order_entry.h"

namespace cl::state {
namespace {

namespace fs = std::filesystem;
using net::Raw;
using sim::Entry;
using testing::WaitUntil;
namespace cmd = net::cmd;

// The suite's service: every list answer one record per packet, so an answer
// can be cut after its first record. Its faults are cleared after each test.
class FaultSimEnv : public ::testing::Environment {
  public:
    FaultSimEnv()
        : dir_(fs::temp_directory_path() / ("cl_faults_sim_" + std::to_string(getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        sim::SimulatorConfig c = testing::LoopbackSimConfig(dir_);
        c.tradeFront.maxRecordsPerPacket = 1;
        sim_ = std::make_unique<sim::Simulator>(c);
        std::string error;
        if (!sim_->Start(&error)) throw std::runtime_error("simulator: " + error);
    }
    void TearDown() override {
        sim_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    sim::Simulator& Sim() { return *sim_; }

  private:
    fs::path dir_;
    std::unique_ptr<sim::Simulator> sim_;
};

FaultSimEnv& Env() {
    static FaultSimEnv* env =
        static_cast<FaultSimEnv*>(::testing::AddGlobalTestEnvironment(new FaultSimEnv));
    return *env;
}
sim::Simulator& Sim() {
    return Env().Sim();
}
sim::TestControl& Control() {
    return Sim().Control();
}

// What the trader sees of an account: every list as ids (sorted, repeats
// kept, so a doubled record shows), the position lines and the funds that
// follow from the trades.
struct Picture {
    std::vector<std::string> orders, trades, details;
    std::map<std::string, std::vector<int32_t>> lines;  // code/direction -> volume, today, older
    double commission = 0;
    double closeProfit = 0;

    bool operator==(const Picture& o) const {
        return orders == o.orders && trades == o.trades && details == o.details &&
               lines == o.lines && std::abs(commission - o.commission) < 1e-6 &&
               std::abs(closeProfit - o.closeProfit) < 1e-6;
    }
};

std::ostream& operator<<(std::ostream& os, const Picture& p) {
    auto list = [&](const char* name, const std::vector<std::string>& v) {
        os << name << "[";
        for (const auto& s : v) os << s << " ";
        os << "] ";
    };
    list("orders", p.orders);
    list("trades", p.trades);
    list("details", p.details);
    for (const auto& [k, v] : p.lines) os << k << "=" << v[0] << "/" << v[1] << "/" << v[2] << " ";
    return os << "commission " << p.commission << " close profit " << p.closeProfit;
}

int TimesIn(const std::vector<std::string>& log, const std::string& part) {
    return int(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

// One trader's client, with the clock of its sessions in the test's hand.
class Client {
  public:
    explicit Client(std::string account, const std::string& folder = "")
        : account_(std::move(account)),
          dir_(fs::temp_directory_path() / ("cl_faults_" + (folder.empty() ? account_ : folder) +
                                            "_" + std::to_string(getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        store.SetAppPath(dir_.string() + "/");
        ApiContextOptions o;
        o.throttleMs = 20;
        for (net::SessionOptions* s : {&o.tradeSession, &o.quoteOptions.session}) {
            s->clock = &clock;
            s->timerIntervalMs = 10;
        }
        o.makeTrader = [this](const std::string& flowFolder, const net::SessionOptions& session) {
            auto api = std::make_shared<net::TLXApiClass>(flowFolder, session);
            std::lock_guard<std::mutex> g(traderLock_);
            trader_ = api;
            return api;
        };
        ctx = std::make_unique<TApiContext>(store, o);
        entry = std::make_unique<TOrderEntry>(*ctx);
    }
    ~Client() {
        entry.reset();
        ctx.reset();
        store.MessageThread().Stop();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    bool Login() {
        TLoginRequest r;
        r.account = account_;
        r.password = "pw";
        r.server = testing::SimServer(Sim(), 0);
        TLoginSequence login(*ctx);
        const bool ok = login.Run(r, {});
        failure = login.FailureText();
        return ok;
    }
    // The session clients retry every 5 s of their clock: move it until the
    // session named is up again.
    bool ComeBack(const std::function<bool()>& up) {
        for (int i = 0; i < 40; ++i) {
            if (WaitUntil(up, 250)) return true;
            clock.AdvanceSeconds(5);
        }
        return up();
    }
    bool TradeUp() {
        return ComeBack([&] { return ctx->TradeConnectStatus == 2; });
    }
    // What the main window does when the trade link is back.
    bool ReLogin() {
        if (!ctx->TradeReLogin()) return false;
        ctx->QryPositionDetail();
        ctx->QryOrders();
        ctx->QryTrades();
        ctx->QryTradingAccount();
        return true;
    }
    Picture Look() {
        return store.WithAccount([](const TAccountData& a) {
            Picture p;
            for (const auto& o : a.OrderList)
                p.orders.push_back(std::string(Raw(o.OrderSysID)) + ":" + o.OrderStatus);
            for (const auto& t : a.TradeList) p.trades.emplace_back(Raw(t.TradeID));
            for (const auto& d : a.PositionDetailList)
                p.details.push_back(std::string(Raw(d.TradeID)) + ":" + std::to_string(d.Volume));
            for (const auto& l : a.PositionList)
                if (l.Volume > 0)
                    p.lines[std::string(Raw(l.Code)) + "/" + l.Direct] = {l.Volume, l.TVol, l.YVol};
            p.commission = a.TradingAccount.Commission;
            p.closeProfit = a.TradingAccount.CloseProfit;
            std::sort(p.orders.begin(), p.orders.end());
            std::sort(p.trades.begin(), p.trades.end());
            std::sort(p.details.begin(), p.details.end());
            return p;
        });
    }
    std::vector<std::string> TakeLog() {
        std::vector<std::string> out;
        std::string line;
        while (store.TakeLog(line)) out.push_back(line);
        return out;
    }
    // An instrument trading now with room inside its limits.
    std::string Tradable() {
        for (int32_t i = 0; i < store.InstrumentCount(); ++i) {
            auto q = store.GetQuote(i);
            auto inst = store.InstrumentAt(i);
            if (q && inst && q->AskPrice1 > 0 && q->LowerLimitPrice > 0 &&
                q->BidPrice1 > q->LowerLimitPrice && q->UpperLimitPrice > q->AskPrice1 &&
                inst->VolumeMultiple > 0 && store.IsTradingNow(i))
                return std::string(Raw(inst->InstrumentID));
        }
        return {};
    }
    // Buys at the upper limit (filled at once) or at the lower limit (rests).
    void Buy(const std::string& id, int32_t volume, bool filled) {
        const size_t trades = Look().trades.size();
        const auto q = *store.GetQuote(store.FindInstrument(id));
        std::string message;
        const size_t orders = Look().orders.size();
        ASSERT_TRUE(entry->CommitOrder(id, volume, '0', '0',
                                       filled ? q.UpperLimitPrice : q.LowerLimitPrice, message))
            << message;
        if (filled) {
            ASSERT_TRUE(WaitUntil([&] { return Look().trades.size() > trades; }));
        } else {
            ASSERT_TRUE(WaitUntil([&] { return Look().orders.size() > orders; }));
        }
    }
    std::shared_ptr<net::TLXApiClass> Trader() {
        std::lock_guard<std::mutex> g(traderLock_);
        return trader_.lock();
    }
    const fs::path& Dir() const { return dir_; }

    net::ManualClock clock;
    TTradeStore store{false};
    std::unique_ptr<TApiContext> ctx;
    std::unique_ptr<TOrderEntry> entry;
    std::string failure;

  private:
    std::string account_;
    fs::path dir_;
    std::mutex traderLock_;
    std::weak_ptr<net::TLXApiClass> trader_;
};

class FaultsTest : public ::testing::Test {
  protected:
    void SetUp() override { Env(); }
    void TearDown() override {
        Control().SetSilent(Entry::Domestic, false);
        Control().Reset();
        Control().StartMarketData(Entry::Domestic);  // false when they never stopped
    }
    // An account with filled and resting orders: several orders, trades and
    // position details, so that every list answer has more than one record.
    // Returns the service's picture of it, as a fresh login sees it.
    Picture Trade(const std::string& account) {
        Client c(account, account + "_setup");
        EXPECT_TRUE(c.Login()) << c.failure;
        const std::string id = c.Tradable();
        EXPECT_NE("", id);
        c.Buy(id, 1, true);
        c.Buy(id, 2, true);
        c.Buy(id, 1, false);
        return Truth(account);
    }
    static Picture Truth(const std::string& account) {
        Client c(account, account + "_truth");
        EXPECT_TRUE(c.Login()) << c.failure;
        return c.Look();
    }
};

// A list answer cut after its first record, or torn in the middle of a
// packet: the refresh is abandoned (the list shown before stays whole), the
// client reconnects, logs in again and the lists are complete, nothing twice.
TEST_F(FaultsTest, AListAnswerCutShortLeavesTheListWholeAndIsAskedAgain) {
    const Picture truth = Trade("70001");
    ASSERT_GE(truth.orders.size(), 3u);
    ASSERT_GE(truth.trades.size(), 2u);
    ASSERT_GE(truth.details.size(), 2u);
    struct Case {
        const char* name;
        uint16_t command;
        bool tear;
        std::function<bool(TApiContext&)> query;
    };
    const std::vector<Case> cases = {
        {"orders cut", cmd::kQryOrder, false, [](TApiContext& c) { return c.QryOrders(); }},
        {"trades cut", cmd::kQryTrade, false, [](TApiContext& c) { return c.QryTrades(); }},
        {"details cut", cmd::kQryInvestorPositionDetail, false,
         [](TApiContext& c) { return c.QryPositionDetail(); }},
        {"orders torn", cmd::kQryOrder, true, [](TApiContext& c) { return c.QryOrders(); }},
        {"details torn", cmd::kQryInvestorPositionDetail, true,
         [](TApiContext& c) { return c.QryPositionDetail(); }},
    };
    Client c("70001");
    ASSERT_TRUE(c.Login()) << c.failure;
    ASSERT_EQ(truth, c.Look());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.tear) {
            Control().TearNextAnswer(Entry::Domestic, k.command);
        } else {
            Control().CutAfterAnswers(Entry::Domestic, k.command, 1);
        }
        k.query(*c.ctx);
        ASSERT_TRUE(WaitUntil([&] { return c.ctx->TradeConnectStatus == -1; }));
        EXPECT_EQ(truth, c.Look());  // the shown lists stay as they were

        ASSERT_TRUE(c.TradeUp());
        ASSERT_TRUE(c.ReLogin()) << c.ctx->LastError();
        EXPECT_EQ(truth, c.Look());
    }
}

// The trade link dropped while each step of the login waits for its answer:
// the login ends (in failure, or done with what it had), and the way back the
// program takes (a new login, or the reconnect and re-login of the main
// window) leaves every list complete and nothing twice.
TEST_F(FaultsTest, ALoginCutAtAnyStepEndsAndTheWayBackIsComplete) {
    const Picture truth = Trade("70002");
    const struct {
        const char* step;
        uint16_t command;
    } steps[] = {
        {"authenticate", cmd::kAuthenticate},
        {"login", cmd::kUserLogin},
        {"settlement confirmation", cmd::kQrySettlementInfoConfirm},
        {"instruments", cmd::kQryInstrument},
        {"position details", cmd::kQryInvestorPositionDetail},
        {"orders", cmd::kQryOrder},
        {"trades", cmd::kQryTrade},
        {"funds", cmd::kQryTradingAccount},
        {"depth quotes", cmd::kQryDepthMarketData},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        Client c("70002");
        Control().HoldRequests(Entry::Domestic, s.command);
        auto login = std::async(std::launch::async, [&] { return c.Login(); });
        ASSERT_TRUE(Control().WaitHeldRequests(Entry::Domestic, s.command, 1, 30'000));
        ASSERT_GE(Control().DropConnections(Entry::Domestic), 1u);
        Control().Reset();  // the held request's connection is gone: nothing answers it
        ASSERT_EQ(std::future_status::ready, login.wait_for(std::chrono::seconds(60)));
        const bool loggedIn = login.get();
        EXPECT_FALSE(c.ctx->LoginRunning.load());
        if (loggedIn) {
            ASSERT_TRUE(c.TradeUp());
            ASSERT_TRUE(c.ReLogin()) << c.ctx->LastError();
        } else {
            ASSERT_TRUE(c.Login()) << c.failure;
        }
        EXPECT_EQ(truth, c.Look());
    }
}

// A fill made while the link was down reaches the client whichever way the
// front resumes the private flow at the re-login: the whole day again
// (RESTART), from the last report received (RESUME), or only what is new
// (QUICK, the fill then comes with the lists asked again). Every trade counts
// once in the positions and the funds, before and after the lists are asked
// again.
TEST_F(FaultsTest, TradesReplayedAtAReLoginCountOnce) {
    const struct {
        const char* name;
        int32_t mode;
        bool fillInReplay;  // the fill arrives before the lists are asked again
    } cases[] = {
        {"restart", sim::kResumeRestart, true},
        {"resume", sim::kResumeResume, true},
        {"quick", sim::kResumeQuick, false},
    };
    int n = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string account = "7010" + std::to_string(n++);
        Trade(account);
        Client c(account);
        ASSERT_TRUE(c.Login()) << c.failure;
        const std::string id = c.Tradable();
        ASSERT_NE("", id);
        // A resting buy one tick inside the lower limit, filled while the
        // link is down.
        const auto q = *c.store.GetQuote(c.store.FindInstrument(id));
        const double tick = c.store.InstrumentAt(c.store.FindInstrument(id))->PriceTick;
        std::string message;
        const size_t orders = c.Look().orders.size();
        ASSERT_TRUE(c.entry->CommitOrder(id, 1, '0', '0', q.LowerLimitPrice + 2 * tick, message))
            << message;
        ASSERT_TRUE(WaitUntil([&] { return c.Look().orders.size() > orders; }));
        const Picture before = c.Look();

        ASSERT_GE(Control().DropConnections(Entry::Domestic), 1u);
        ASSERT_TRUE(WaitUntil([&] { return c.ctx->TradeConnectStatus == -1; }));
        ASSERT_TRUE(Control().SetPrice(Entry::Domestic, id, q.LowerLimitPrice + tick, false));
        const Picture truth = Truth(account);
        ASSERT_EQ(before.trades.size() + 1, truth.trades.size());

        Control().ForcePrivateResume(Entry::Domestic, k.mode);
        ASSERT_TRUE(c.TradeUp());
        c.TakeLog();
        ASSERT_TRUE(c.ctx->TradeReLogin()) << c.ctx->LastError();
        // An answer comes after every report sent before it.
        ASSERT_TRUE(c.ctx->QrySettlementConfirm());
        const Picture replayed = c.Look();
        if (k.fillInReplay) {
            EXPECT_EQ(truth.trades, replayed.trades);
            EXPECT_EQ(truth.lines, replayed.lines);
            EXPECT_NEAR(truth.commission, replayed.commission, 1e-6);
        } else {
            EXPECT_EQ(before.trades, replayed.trades);
            EXPECT_EQ(before.lines, replayed.lines);
        }
        if (k.mode == sim::kResumeRestart) {
            // Every trade of the day came again, and was recognised.
            EXPECT_EQ(int(before.trades.size()), TimesIn(c.TakeLog(), "重复的成交回报已忽略"));
        }
        ASSERT_TRUE(c.ReLogin());
        EXPECT_EQ(truth, c.Look());
    }
}

// The market-data fronts go away under a subscription and come back on the
// same ports: both links log in again by themselves, the main window
// subscribes again, and quotes flow on both the subscription and the query
// link.
TEST_F(FaultsTest, QuotesResumeAfterTheMarketDataFrontsRestart) {
    Client c("70003");
    ASSERT_TRUE(c.Login()) << c.failure;
    const std::string id = c.Tradable();
    ASSERT_NE("", id);
    const int32_t index = c.store.FindInstrument(id);
    const double tick = c.store.InstrumentAt(index)->PriceTick;
    const std::vector<TActiveCode> codes = {TActiveCode::Create(index, id)};
    ASSERT_EQ(0, c.ctx->SubscribeCodes(codes));
    const double base = c.store.GetQuote(index)->LastPrice;
    auto quoted = [&](double price) {
        return WaitUntil(
            [&] { return std::abs(c.store.GetQuote(index)->LastPrice - price) < 1e-9; });
    };
    ASSERT_TRUE(Control().SetPrice(Entry::Domestic, id, base + tick));
    ASSERT_TRUE(quoted(base + tick));
    c.TakeLog();

    Control().StopMarketData(Entry::Domestic);
    ASSERT_TRUE(WaitUntil([&] {
        return c.ctx->QuoteConnectStatus == 0 &&
               c.ctx->SessionHealth(TSessionKind::QuoteQuery).State != 2;
    }));
    std::vector<std::string> log = c.TakeLog();
    c.clock.AdvanceSeconds(5);  // a reconnect while nothing listens fails
    ASSERT_TRUE(Control().SetPrice(Entry::Domestic, id, base + 2 * tick));
    ASSERT_TRUE(Control().StartMarketData(Entry::Domestic));
    // The login status stays 2 through a loss: the links' own logins tell.
    ASSERT_TRUE(c.ComeBack([&] {
        for (std::string& line : c.TakeLog()) log.push_back(std::move(line));
        return TimesIn(log, "订阅行情服务登录成功") >= 1 &&
               TimesIn(log, "查询行情服务登录成功") >= 1;
    }));
    EXPECT_GE(c.ctx->SessionHealth(TSessionKind::QuoteSubscribe).ReconnectCount, 1);

    // What the main window does on the subscription link's login.
    c.store.ClearSubscribed();
    ASSERT_EQ(0, c.ctx->SubscribeCodes(codes));
    ASSERT_TRUE(Control().SetPrice(Entry::Domestic, id, base + 3 * tick));
    EXPECT_TRUE(quoted(base + 3 * tick));
    std::vector<TLX_KLineRec> bars;
    EXPECT_EQ(0, c.ctx->QueryKLines(id, LP_1MinLine, 10, 0, 0, bars));
    EXPECT_FALSE(bars.empty());
}

// A trade front that stops answering while its connection stays open: the
// keep-alive is answered while the front lives, and once it is silent the
// client gives the connection up at the 61st second of silence and connects
// again, where the re-login works.
TEST_F(FaultsTest, ASilentTradeFrontIsGivenUpAfterSixtySecondsAndReconnected) {
    Client c("70004");
    ASSERT_TRUE(c.Login()) << c.failure;
    auto age = [&] { return c.ctx->SessionHealth(TSessionKind::Trade).LastPacketAgeMs; };
    auto reconnects = [&] { return c.ctx->SessionHealth(TSessionKind::Trade).ReconnectCount; };

    for (int round = 0; round < 2; ++round) {  // a live front answers every keep-alive
        c.clock.AdvanceSeconds(50);
        ASSERT_TRUE(WaitUntil([&] { return age() < 1000; })) << age();
    }
    EXPECT_EQ(2, c.ctx->TradeConnectStatus.load());
    EXPECT_EQ(0, reconnects());

    Control().SetSilent(Entry::Domestic, true);
    c.clock.AdvanceSeconds(50);  // a keep-alive goes out, unanswered
    c.clock.AdvanceSeconds(11);
    ASSERT_TRUE(WaitUntil([&] { return c.ctx->TradeConnectStatus == -1; }));
    Control().SetSilent(Entry::Domestic, false);
    ASSERT_TRUE(c.TradeUp());
    EXPECT_EQ(1, reconnects());
    EXPECT_TRUE(c.ReLogin()) << c.ctx->LastError();
}

struct ProcessFigures {
    int threads = 0;
    long rssKb = 0;
};

ProcessFigures ReadProcess() {
    ProcessFigures f;
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Threads:", 0) == 0) f.threads = std::stoi(line.substr(8));
        if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::stol(line.substr(6));
    }
    return f;
}

// Every front dropped again and again, the client coming back each time as
// the program does (reconnect, automatic market-data login, trade re-login):
// no thread is left behind and memory does not grow with the rounds.
TEST_F(FaultsTest, AReconnectStormLeavesNoThreadsOrMemoryBehind) {
    Client c("70005");
    ASSERT_TRUE(c.Login()) << c.failure;
    auto round = [&] {
        Control().StopMarketData(Entry::Domestic);
        ASSERT_GE(Control().DropConnections(Entry::Domestic), 1u);
        ASSERT_TRUE(WaitUntil(
            [&] { return c.ctx->TradeConnectStatus == -1 && c.ctx->QuoteConnectStatus == 0; }));
        std::vector<std::string> log = c.TakeLog();
        ASSERT_TRUE(Control().StartMarketData(Entry::Domestic));
        ASSERT_TRUE(c.ComeBack([&] {
            for (std::string& line : c.TakeLog()) log.push_back(std::move(line));
            return c.ctx->TradeConnectStatus == 2 && TimesIn(log, "订阅行情服务登录成功") >= 1 &&
                   TimesIn(log, "查询行情服务登录成功") >= 1;
        }));
        ASSERT_TRUE(c.ctx->TradeReLogin()) << c.ctx->LastError();
        c.TakeLog();
    };
    for (int i = 0; i < 3; ++i) round();  // the first rounds make what every round reuses
    const ProcessFigures before = ReadProcess();
    constexpr int kRounds = 40;
    for (int i = 0; i < kRounds && !HasFatalFailure(); ++i) round();
    ASSERT_FALSE(HasFatalFailure());
    // Threads that end after the round (a finished re-login worker) are given
    // their time to go.
    EXPECT_TRUE(WaitUntil([&] { return ReadProcess().threads <= before.threads; }))
        << before.threads << " threads before, " << ReadProcess().threads << " after";
    const ProcessFigures after = ReadProcess();
    RecordProperty("threads_before", before.threads);
    RecordProperty("threads_after", after.threads);
    RecordProperty("rss_kb_before", int(before.rssKb));
    RecordProperty("rss_kb_after", int(after.rssKb));
    // A leak of a connection's buffers or a thread's stack per round would be
    // megabytes over the rounds; allocator noise is far less. AddressSanitizer
    // holds freed blocks back in its quarantine, so there RSS says nothing and
    // its own leak check stands in.
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(after.rssKb - before.rssKb, 8 * 1024)
        << before.rssKb << " kB before, " << after.rssKb << " kB after " << kRounds << " rounds";
#endif
    EXPECT_EQ(kRounds + 3, c.ctx->SessionHealth(TSessionKind::Trade).ReconnectCount);
}

// The program closed while each step of the login waits for the service,
// on the market-data fronts (connect, login, trading-time spans) and on the
// trade front: the login ends at once (no step sits out its wait of
// seconds), and the shutdown that follows (log out of everything, free the
// connections) ends too.
TEST_F(FaultsTest, ClosingDuringAnyLoginStepEndsAtOnce) {
    using sim::Front;
    const struct {
        const char* step;
        Front front;
        uint16_t command;
    } steps[] = {
        {"market-data query hello", Front::MdQuery, quote::kCmdHello},
        {"market-data query login", Front::MdQuery, quote::kCmdUserLogin},
        {"trading-time spans", Front::MdQuery, quote::kCmdQryTimeSpans},
        {"subscription hello", Front::MdSubscribe, quote::kCmdHello},
        {"subscription login", Front::MdSubscribe, quote::kCmdUserLogin},
        {"hello", Front::Trade, cmd::kHello},
        {"authenticate", Front::Trade, cmd::kAuthenticate},
        {"login", Front::Trade, cmd::kUserLogin},
        {"settlement confirmation", Front::Trade, cmd::kQrySettlementInfoConfirm},
        {"products", Front::Trade, cmd::kQryProduct},
        {"instruments", Front::Trade, cmd::kQryInstrument},
        {"position details", Front::Trade, cmd::kQryInvestorPositionDetail},
        {"orders", Front::Trade, cmd::kQryOrder},
        {"funds", Front::Trade, cmd::kQryTradingAccount},
        {"depth quotes", Front::Trade, cmd::kQryDepthMarketData},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        auto c = std::make_unique<Client>("70006");
        Control().HoldRequests(Entry::Domestic, s.front, s.command);
        auto login = std::async(std::launch::async, [&] { return c->Login(); });
        ASSERT_TRUE(Control().WaitHeldRequests(Entry::Domestic, s.front, s.command, 1, 30'000));
        const auto closing = std::chrono::steady_clock::now();
        c->store.SetAppClosing(true);
        ASSERT_EQ(std::future_status::ready, login.wait_for(std::chrono::seconds(30)));
        const auto ended = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - closing)
                               .count();
        EXPECT_LT(ended, 2000) << "ms from the close to the end of the login";
        EXPECT_FALSE(login.get());
        EXPECT_FALSE(c->ctx->LoginRunning.load());
        auto shutdown = std::async(std::launch::async, [&] {
            c->ctx->TradeLogout();
            c->ctx->QuoteLogout();
            c->ctx->QuoteQueryLogout();
            c.reset();
        });
        ASSERT_EQ(std::future_status::ready, shutdown.wait_for(std::chrono::seconds(30)));
        Control().Reset();
    }
}

// A full disk while the report-flow positions are saved: the file keeps the
// position saved before (a short or empty file would make the next login ask
// for the whole flow again), the log says so once, and the next save with
// room writes the new position. A saved login that cannot be written does
// not stop the login and is told in the log.
TEST_F(FaultsTest, AFullDiskKeepsTheSavedFlowPositionAndSaysSo) {
    Client c("70007");
    fs::create_directories(c.Dir() / "Logined.dat");  // a folder where the file belongs
    ASSERT_TRUE(c.Login()) << c.failure;
    EXPECT_EQ(1, TimesIn(c.TakeLog(), "登录信息保存失败"));
    auto api = c.Trader();
    ASSERT_TRUE(api);
    const fs::path file = fs::path(api->FlowPath()) / "Private.con";
    auto onDisk = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string id = c.Tradable();
    ASSERT_NE("", id);
    c.Buy(id, 1, true);
    api->FlushTopicFiles();
    ASSERT_EQ(sizeof(TLX_TopTicMem), onDisk().size());
    const int32_t start = api->PrivatePosition().Start;  // a copy: the field is unaligned
    ASSERT_GT(start, 0);

    // The flusher saves on its own every 5 s: a new fill is needed whose
    // position it has not saved yet when the disk fills.
    std::string before;
    bool pending = false;
    for (int attempt = 0; attempt < 5 && !pending; ++attempt) {
        c.Buy(id, 1, true);
        before = onDisk();
        TLX_TopTicMem disk{};
        std::memcpy(&disk, before.data(), std::min(before.size(), sizeof disk));
        cl::test::FullDisk full;
        pending = api->PrivatePosition().Start > disk.Start;
        api->FlushTopicFiles();
        api->FlushTopicFiles();
    }
    ASSERT_TRUE(pending);
    EXPECT_EQ(before, onDisk());
    EXPECT_EQ(std::vector<std::string>{}, cl::test::LeftoverTemporaries(api->FlowPath()));
    EXPECT_EQ(1, TimesIn(c.TakeLog(), "流水文件保存失败"));

    api->FlushTopicFiles();
    TLX_TopTicMem now{};
    const std::string after = onDisk();
    ASSERT_EQ(sizeof now, after.size());
    std::memcpy(&now, after.data(), sizeof now);
    const int32_t held = api->PrivatePosition().Start, saved = now.Start;
    EXPECT_EQ(held, saved);
}

}  // namespace
}  // namespace cl::state
