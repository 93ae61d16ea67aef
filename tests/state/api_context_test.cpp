// The session layer against the real simulated service, in process, on
// ephemeral loopback ports: the login sequence, orders and cancels, funds.
#include "state/api_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <tuple>

#include "net/clock.h"
#include "net/ctp_text.h"
#include "sim/simulator.h"
#include "sim/trade_errors.h"
#include "sim_fixture.h"
#include "state/login_sequence.h"

namespace cl::state {
namespace {

namespace fs = std::filesystem;

using testing::LoopbackSimConfig;
using testing::WaitUntil;

// Every control call below (holding answers or requests, counting requests, pinning prices,
// dropping connections) addresses this entry of the shared simulator.
constexpr auto kEntry = sim::Entry::Domestic;

std::string Address(uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

// One simulator for the suite: starting it builds the market and its history.
testing::SharedSimulator& SuiteSim() {
    // Each test of this fixture reaches the same named instance through this call, so accounts and
    // market state live on from one test to the next.
    return testing::SharedSimulator::Get("cl_state_sim", true);
}

// A fresh store, context and program folder per test; messages are collected.
class ApiContextTest : public ::testing::Test {
  protected:
    ApiContextTest() {
        // The folder name joins the process id and the current test's name so that tests and
        // concurrent runs never share a folder; removing it first clears anything a previous run
        // with the same id left behind.
        dir = fs::temp_directory_path() /
              ("cl_ctx_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The trailing slash matters because the store's files land directly under this path: the
        // login test finds Logined.dat and 30001/Private.con inside dir.
        store.SetAppPath(dir.string() + "/");
        store.SetMainForm(&store);
        // The callback runs on the store's message thread, not the test thread, so every append
        // and every read of messages takes the same lock.
        store.SetUIDelivery([this](const TPostMessageRec& m) {
            std::lock_guard<std::mutex> g(lock);
            messages.push_back(m);
        });
        ApiContextOptions o;
        o.throttleMs = 20;
        // The context is built after the store is fully set up, since it takes the store in its
        // constructor.
        ctx = std::make_unique<TApiContext>(store, o);
    }
    ~ApiContextTest() override {
        // Order matters: the context goes first, then delivery stops so the callback, which
        // captures this, never writes into messages or lock after they are destroyed, and only
        // then is the folder removed.
        ctx.reset();
        store.MessageThread().Stop();  // no delivery into members being destroyed
        fs::remove_all(dir);
    }

    // Runs the whole login sequence synchronously on the calling thread; status texts are appended
    // only when a vector is given, and the failure text is kept in failure for the assertion
    // messages of the callers.
    bool Login(int serverIndex, const std::string& account, const std::string& password,
               std::vector<std::string>* statuses = nullptr) {
        TLoginRequest r;
        r.serverIndex = serverIndex;
        r.account = account;
        r.password = password;
        r.server = SuiteSim().Server(serverIndex);
        TLoginSequence login(*ctx);
        const bool ok = login.Run(r, [&](const std::string& s) {
            if (statuses) statuses->push_back(s);
        });
        failure = login.FailureText();
        return ok;
    }

    size_t CountMessages(uint16_t msg) {
        // Counts under the lock because the message thread may append while the test thread reads.
        std::lock_guard<std::mutex> g(lock);
        return size_t(std::count_if(messages.begin(), messages.end(),
                                    [&](const TPostMessageRec& m) { return m.CMD == msg; }));
    }

    // A working order of the store by its reference.
    std::optional<CThostFtdcOrderField> Order(const std::string& ref) {
        // Copies the matching order out of the account access, so callers can read it afterwards;
        // nullopt when no order has this reference yet, which the WaitUntil loops treat as not
        // ready.
        return store.WithAccount([&](const TAccountData& a) -> std::optional<CThostFtdcOrderField> {
            for (const auto& o : a.OrderList) {
                if (net::Raw(o.OrderRef) == ref) return o;
            }
            return std::nullopt;
        });
    }

    // Rebuilds the context with a clock the test moves (the trade session's
    // reconnect rule reads it), before logging in.
    void UseManualClock() {
        // Must run before Login: the old context is dropped and a new one built whose trade
        // session reads the test's clock and runs its timer every 20 ms, so a reconnect happens
        // only after the test advances the clock.
        ApiContextOptions o;
        o.throttleMs = 20;
        o.tradeSession.clock = &clock;
        o.tradeSession.timerIntervalMs = 20;
        ctx.reset();
        ctx = std::make_unique<TApiContext>(store, o);
    }
    size_t TradeCount() {
        return store.WithAccount([](const TAccountData& a) { return a.TradeList.size(); });
    }
    size_t DetailCount() {
        return store.WithAccount([](const TAccountData& a) { return a.PositionDetailList.size(); });
    }
    int32_t LongVolume(const std::string& id) {
        return store.WithAccount([&](const TAccountData& a) {
            // Zero when no matching position row exists, so a position closed down to nothing
            // reads the same as one never opened.
            const TPositionRec* p = a.FindPosition(id, '0', '1');
            return p ? p->Volume : 0;
        });
    }

    // The first instrument with a live quote and room under its upper limit.
    std::string LiveInstrument(CThostFtdcDepthMarketDataField& q) {
        // Scans instruments in index order and takes the first with an ask, an upper limit above
        // that ask (a buy at the upper limit then crosses and fills at once) and a volume multiple
        // from 1 to 99; returns an empty id when none qualifies, which every caller asserts
        // against.
        for (int32_t i = 0; i < store.InstrumentCount(); ++i) {
            auto quote = store.GetQuote(i);
            auto inst = store.InstrumentAt(i);
            if (quote && inst && quote->AskPrice1 > 0 &&
                quote->UpperLimitPrice > quote->AskPrice1 && inst->VolumeMultiple > 0 &&
                inst->VolumeMultiple < 100) {
                q = *quote;
                return std::string(net::Raw(inst->InstrumentID));
            }
        }
        return {};
    }

    CThostFtdcOrderField Template(const std::string& id, char direction, char offset, double price,
                                  int volume) {
        // OrderRef is left empty here; SendOrder fills it in the caller's struct, which is why the
        // tests read the reference only after sending.
        CThostFtdcOrderField o{};
        net::WriteText(o.BrokerID, "LXSim");
        net::WriteText(o.InstrumentID, id);
        o.OrderPriceType = '2';
        o.Direction = direction;
        o.CombOffsetFlag[0] = offset;
        o.CombHedgeFlag[0] = '1';
        // The caller's price becomes the limit price; the tests pass the upper limit to fill at
        // once and the lower limit to rest.
        o.LimitPrice = price;
        o.VolumeTotalOriginal = volume;
        o.RequestID = 9;
        return o;
    }

    fs::path dir;
    TTradeStore store;
    net::ManualClock clock;
    // Declared after store and clock, which it is given, so it is destroyed before them even
    // without the explicit reset in the destructor.
    std::unique_ptr<TApiContext> ctx;
    std::mutex lock;
    std::vector<TPostMessageRec> messages;
    // Text of the last Login's failure, printed by the login assertions.
    std::string failure;
};

TEST_F(ApiContextTest, LoginSequenceRunsEveryStepOnceAndSkipsWhatIsKept) {
    std::vector<std::string> statuses;
    ASSERT_TRUE(Login(0, "30001", "pw30001", &statuses)) << failure;
    // Every step's status text in the order the first login of a fresh account must report them,
    // each once.
    const std::vector<std::string> expected = {
        "登录查询行情...", "登录订阅行情...",     "登录交易...",   "确认账单情况...",
        "查询合约表...",   "查询品种保证金组...", "查保证金率...", "查询交易参数...",
        "查询组保证金...", "查询持仓...",         "查询委托...",   "查询成交...",
        "查询资金...",     "查询行情...",         "登录完成"};
    // The confirmation notice is filtered out so the comparison holds whether or not it was
    // reported; the second login below checks it is absent.
    std::vector<std::string> withoutConfirm = statuses;
    withoutConfirm.erase(std::remove(withoutConfirm.begin(), withoutConfirm.end(), "自动确认账单!"),
                         withoutConfirm.end());
    EXPECT_EQ(expected, withoutConfirm);
    EXPECT_FALSE(ctx->LoginRunning);
    // A finished login leaves the trade login status at 2 and the running flag cleared.
    EXPECT_EQ(2, ctx->TradeLoginStatus.load());
    EXPECT_GT(store.InstrumentCount(), 10);
    EXPECT_GT(store.GetTradingAccount().Balance, 0);
    EXPECT_EQ("30001", ctx->LoginInfo().InvestorID);
    EXPECT_TRUE(fs::exists(dir / "Logined.dat"));
    EXPECT_TRUE(fs::exists(dir / "30001" / "Private.con"));

    // A second login in the same process: quote links kept, no reference data.
    ctx->TradeLogout();
    // Logging out of trading alone resets the trade login status to 0; the second login then
    // starts at the trade step, with no reference-data queries.
    EXPECT_EQ(0, ctx->TradeLoginStatus.load());
    statuses.clear();
    ASSERT_TRUE(Login(0, "30001", "pw30001", &statuses)) << failure;
    EXPECT_EQ("登录交易...", statuses.front());
    EXPECT_EQ(statuses.end(), std::find(statuses.begin(), statuses.end(), "查询合约表..."));
    EXPECT_EQ(statuses.end(), std::find(statuses.begin(), statuses.end(), "自动确认账单!"));
}

TEST_F(ApiContextTest, WrongPasswordFailsWithTheServicesTextAndKeepsQuotes) {
    // The first login with this password sets up the account, so the next attempt with another
    // password is refused.
    ASSERT_TRUE(Login(0, "30002", "right-one")) << failure;  // opens the account
    ctx->TradeLogout();
    std::vector<std::string> statuses;
    EXPECT_FALSE(Login(0, "30002", "wrong-one", &statuses));
    // The service's own refusal, word for word, not a text of the client's.
    EXPECT_EQ(sim::kErrInvalidLogin.text, ctx->LastError());
    EXPECT_EQ(failure, ctx->LastError());
    // After the refusal the trade link is torn down (status 0, no trader API) while the
    // query-quote link stays connected at status 2, and the last status reported is the trade
    // login step where it stopped.
    EXPECT_EQ(0, ctx->TradeConnectStatus.load());
    EXPECT_FALSE(ctx->HasTraderApi());
    EXPECT_TRUE(ctx->HasQueryQuote());
    EXPECT_EQ(2, ctx->QuoteConnectStatus.load());
    EXPECT_EQ("登录交易...", statuses.back());
}

TEST_F(ApiContextTest, ForeignEntryQueriesExchangeRates) {
    std::vector<std::string> statuses;
    // Server index 1 is the foreign entry; its login adds an exchange-rate query, and the store
    // then reports itself foreign.
    ASSERT_TRUE(Login(1, "30003", "pw", &statuses)) << failure;
    EXPECT_NE(statuses.end(), std::find(statuses.begin(), statuses.end(), "查询币种汇率..."));
    EXPECT_TRUE(store.IsForeign());
}

TEST_F(ApiContextTest, OrdersFillRestAndCancel) {
    CThostFtdcOrderField early = Template("x", '0', '0', 1, 1);
    std::string err;
    // Before any login SendOrder refuses at once, returns false and writes the reason into err.
    EXPECT_FALSE(ctx->SendOrder(early, err));
    EXPECT_EQ("账户未登录或断线", err);

    ASSERT_TRUE(Login(0, "30004", "pw", nullptr)) << failure;
    CThostFtdcDepthMarketDataField q{};
    const std::string id = LiveInstrument(q);
    ASSERT_FALSE(id.empty());
    // Both rate queries for the chosen instrument must succeed before the order goes out; the
    // margin checks below follow from them.
    ASSERT_TRUE(ctx->QryMarginRate(id));
    ASSERT_TRUE(ctx->QryCommissionRate(id));

    // A buy at the upper limit, which LiveInstrument made sure is above the ask, fills in full at
    // once.
    CThostFtdcOrderField buy = Template(id, '0', '0', q.UpperLimitPrice, 1);
    ASSERT_TRUE(ctx->SendOrder(buy, err)) << err;
    const std::string ref(net::Raw(buy.OrderRef));
    // The trade report is awaited first, then the order's own status, since the two arrive as
    // separate reports.
    ASSERT_TRUE(WaitUntil([&] { return CountMessages(kMsgTradeReport) >= 1; }));
    ASSERT_TRUE(WaitUntil([&] {
        auto o = Order(ref);
        return o && o->OrderStatus == '0';
    }));
    // One fill gives one trade and one long position line for the instrument, with margin now
    // held.
    EXPECT_EQ(1u, store.WithAccount([](const TAccountData& a) { return a.TradeList.size(); }));
    const auto lines = store.Positions();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(id, std::string(net::Raw(lines[0].Code)));
    EXPECT_EQ('0', lines[0].Direct);
    EXPECT_GT(store.GetTradingAccount().CurrMargin, 0);

    // A buy far below the market rests, then is cancelled.
    CThostFtdcOrderField rest = Template(id, '0', '0', q.LowerLimitPrice, 1);
    ASSERT_TRUE(ctx->SendOrder(rest, err)) << err;
    const std::string restRef(net::Raw(rest.OrderRef));
    ASSERT_TRUE(WaitUntil([&] {
        auto o = Order(restRef);
        return o && o->OrderStatus == '3';
    }));
    // While the order rests its margin is frozen; the cancel must release it back to zero.
    EXPECT_GT(store.GetTradingAccount().FrozenMargin, 0);
    ASSERT_TRUE(ctx->CancelOrderReq(*Order(restRef), err)) << err;
    ASSERT_TRUE(WaitUntil([&] {
        auto o = Order(restRef);
        return o && o->OrderStatus == '5';
    }));
    EXPECT_EQ(0, store.GetTradingAccount().FrozenMargin);
    // The filled buy, the resting buy and its cancel each post order reports, so at least three
    // are expected.
    EXPECT_GE(CountMessages(kMsgOrderReport), 3u);
}

// An order and a cancel go out while a funds or a position-detail refresh
// waits for its answer: the simulator holds the answer, and both reach it
// while the answer is still held.
TEST_F(ApiContextTest, OrdersAndCancelsDoNotWaitBehindAHeldQuery) {
    ASSERT_TRUE(Login(0, "30005", "pw", nullptr)) << failure;
    CThostFtdcDepthMarketDataField q{};
    const std::string id = LiveInstrument(q);
    ASSERT_FALSE(id.empty());
    sim::TestControl& control = SuiteSim().Sim().Control();
    struct Case {
        const char* what;
        uint16_t cmd;
        // A member pointer to the refresh under test, called on the test's context inside the
        // worker thread.
        bool (TApiContext::*query)();
    };
    const Case cases[] = {
        {"funds", 34, &TApiContext::QryTradingAccount},
        {"position details", 45, &TApiContext::QryPositionDetail},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The simulator keeps the answer to this command back, so the refresh started next blocks
        // until it is released.
        control.HoldAnswers(kEntry, k.cmd);
        std::atomic<bool> answered{false}, returned{false};
        std::thread refresh([&] {
            answered = (ctx.get()->*k.query)();
            returned = true;
        });
        // Waiting until exactly one answer is held proves the refresh is in flight before the
        // order goes out.
        ASSERT_TRUE(control.WaitHeld(kEntry, k.cmd, 1));

        std::string err;
        // The insert count is read before sending, so the wait below checks for precisely one more
        // request.
        const uint64_t inserts = control.Requests(kEntry, 14);
        CThostFtdcOrderField rest = Template(id, '0', '0', q.LowerLimitPrice, 1);
        EXPECT_TRUE(ctx->SendOrder(rest, err)) << err;
        EXPECT_TRUE(control.WaitRequests(kEntry, 14, inserts + 1));
        const std::string ref(net::Raw(rest.OrderRef));
        EXPECT_TRUE(WaitUntil([&] {
            auto o = Order(ref);
            return o && o->OrderStatus == '3';
        }));
        // Same for cancels: the count is taken before the cancel request is sent.
        const uint64_t actions = control.Requests(kEntry, 17);
        if (auto working = Order(ref)) {
            EXPECT_TRUE(ctx->CancelOrderReq(*working, err)) << err;
        }
        EXPECT_TRUE(control.WaitRequests(kEntry, 17, actions + 1));
        // Still one held answer and a worker that has not returned together show the order and the
        // cancel reached the service while the refresh was blocked.
        EXPECT_EQ(1u, control.HeldAnswers(kEntry, k.cmd)) << "the query was answered meanwhile";
        EXPECT_FALSE(returned) << "the order and the cancel waited for the query to give up";

        // Released only after the checks; the worker then gets its answer and joins with a
        // successful result.
        control.ReleaseAnswers(kEntry, k.cmd);
        refresh.join();
        EXPECT_TRUE(answered);
    }
}

// A fill reported while a position refresh is in flight counts once, whether
// the answer was made before the fill (the simulator holds the answer) or
// after it (the simulator holds the request); a close reported meanwhile
// makes the refresh ask again instead of showing the closed lot.
TEST_F(ApiContextTest, FillDuringAPositionRefreshCountsOnce) {
    ASSERT_TRUE(Login(0, "30006", "pw", nullptr)) << failure;
    CThostFtdcDepthMarketDataField q{};
    const std::string id = LiveInstrument(q);
    ASSERT_FALSE(id.empty());
    sim::TestControl& control = SuiteSim().Sim().Control();
    constexpr uint16_t kDetails = 45;
    struct Case {
        const char* what;
        bool holdRequest;
        char direction, offset;
    };
    const Case cases[] = {
        {"open, answer made before the fill", false, '0', '0'},
        {"open, answer made after the fill", true, '0', '0'},
        {"another open, answer made before the fill", false, '0', '0'},
        {"close, answer made before the fill", false, '1', '3'},
        {"close, answer made after the fill", true, '1', '3'},
    };
    // Running count of long lots the store must show: +1 for each open, -1 for each close, so the
    // cases give 1, 2, 3, 2, 1.
    int32_t lots = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Holding the request means the answer is made after the fill; holding the answer means it
        // was made before.
        if (k.holdRequest) {
            control.HoldRequests(kEntry, kDetails);
        } else {
            control.HoldAnswers(kEntry, kDetails);
        }
        // The refresh blocks on the held request or answer until it is released after the fill is
        // in.
        std::thread refresh([&] { ctx->QryPositionDetail(); });
        ASSERT_TRUE(k.holdRequest ? control.WaitHeldRequests(kEntry, kDetails, 1)
                                  : control.WaitHeld(kEntry, kDetails, 1));
        const size_t trades = TradeCount();
        const bool buy = k.direction == '0';
        // A buy at the upper limit or a sell at the lower limit crosses the book and fills during
        // the hold.
        CThostFtdcOrderField o =
            Template(id, k.direction, k.offset, buy ? q.UpperLimitPrice : q.LowerLimitPrice, 1);
        std::string err;
        EXPECT_TRUE(ctx->SendOrder(o, err)) << err;
        lots += k.offset == '0' ? 1 : -1;
        // The fill must be in the store before the held refresh is released, so the refresh result
        // and the fill report meet.
        EXPECT_TRUE(WaitUntil([&] { return TradeCount() == trades + 1; }));
        if (k.holdRequest) {
            control.ReleaseRequests(kEntry, kDetails);
        } else {
            control.ReleaseAnswers(kEntry, kDetails);
        }
        refresh.join();
        // Each lot is its own detail row, so both the long volume and the detail count equal lots
        // when the fill counts once and a closed lot is not shown again.
        EXPECT_EQ(lots, LongVolume(id));
        EXPECT_EQ(size_t(lots), DetailCount());
    }
}

// A refresh that cannot be sent (the trade link is down) keeps every list
// and its rows as they were.
TEST_F(ApiContextTest, RefreshThatCannotBeSentKeepsTheLists) {
    // With the clock standing still the session does not reconnect on its own, so the link stays
    // down for the refresh checks below.
    UseManualClock();
    ASSERT_TRUE(Login(0, "30007", "pw", nullptr)) << failure;
    CThostFtdcDepthMarketDataField q{};
    const std::string id = LiveInstrument(q);
    ASSERT_FALSE(id.empty());
    std::string err;
    CThostFtdcOrderField buy = Template(id, '0', '0', q.UpperLimitPrice, 1);
    ASSERT_TRUE(ctx->SendOrder(buy, err)) << err;
    CThostFtdcOrderField rest = Template(id, '0', '0', q.LowerLimitPrice, 1);
    ASSERT_TRUE(ctx->SendOrder(rest, err)) << err;
    // Waits for the state the lists are captured in: one filled buy and one resting buy.
    ASSERT_TRUE(WaitUntil([&] {
        auto o = Order(std::string(net::Raw(rest.OrderRef)));
        return TradeCount() == 1 && o && o->OrderStatus == '3';
    }));
    // Refreshed while the link is up, so the captured lists reflect the service's answers.
    ASSERT_TRUE(ctx->QryPositionDetail());
    ASSERT_TRUE(ctx->QryOrders());
    ASSERT_TRUE(ctx->QryTrades());
    auto lists = [&] {
        return std::make_tuple(DetailCount(), LongVolume(id), TradeCount(),
                               store.OrderRows()->size(), store.WorkingOrderRows()->size(),
                               store.PositionRows()->size(), store.TradeRows()->size());
    };
    const auto before = lists();
    // One detail row from the filled buy and one working order, the resting buy.
    EXPECT_EQ(1u, std::get<0>(before));
    EXPECT_EQ(1u, std::get<4>(before));

    SuiteSim().Sim().Control().DropConnections(kEntry);
    // The lost-link message shows the session has noticed; only then must the refreshes fail
    // without sending.
    ASSERT_TRUE(WaitUntil([&] { return CountMessages(kMsgTradeLost) >= 1; }));
    EXPECT_FALSE(ctx->QryPositionDetail());
    EXPECT_FALSE(ctx->QryOrders());
    EXPECT_FALSE(ctx->QryTrades());
    // The tuple compares all seven counts at once, including the display rows.
    EXPECT_EQ(before, lists());
}

// Fills made while the link was down come with the resumed private flow
// after the re-login; with the re-query of details, orders and trades that
// follows a reconnect, every lot and trade still counts once.
TEST_F(ApiContextTest, ReconnectReportsMissedFillsOnce) {
    UseManualClock();
    ASSERT_TRUE(Login(0, "30008", "pw", nullptr)) << failure;
    CThostFtdcDepthMarketDataField q{};
    const std::string id = LiveInstrument(q);
    ASSERT_FALSE(id.empty());
    const double tick = store.GetInstrument(id)->PriceTick;
    sim::TestControl& control = SuiteSim().Sim().Control();
    std::string err;
    CThostFtdcOrderField buy = Template(id, '0', '0', q.UpperLimitPrice, 1);
    ASSERT_TRUE(ctx->SendOrder(buy, err)) << err;
    ASSERT_TRUE(WaitUntil([&] { return TradeCount() == 1; }));
    // Pinned well above the resting order's price until the link is down.
    const double restPrice = q.LowerLimitPrice + 20 * tick;
    ASSERT_TRUE(control.SetPrice(kEntry, id, restPrice + 10 * tick));
    CThostFtdcOrderField rest = Template(id, '0', '0', restPrice, 1);
    ASSERT_TRUE(ctx->SendOrder(rest, err)) << err;
    const std::string restRef(net::Raw(rest.OrderRef));
    ASSERT_TRUE(WaitUntil([&] {
        auto o = Order(restRef);
        return o && o->OrderStatus == '3';
    }));

    control.DropConnections(kEntry);
    ASSERT_TRUE(WaitUntil([&] { return CountMessages(kMsgTradeLost) >= 1; }));
    // The price drops below the resting order's limit only after the link is lost, so the fill
    // happens with no client connected.
    ASSERT_TRUE(control.SetPrice(kEntry, id, restPrice - tick));  // fills while nobody listens
    // Five seconds on the test's clock make the next reconnect attempt due; the session's 20 ms
    // timer then picks it up.
    clock.AdvanceSeconds(5);  // the next reconnect attempt is due
    ASSERT_TRUE(WaitUntil([&] { return CountMessages(kMsgTradeReconnected) >= 1; }));
    // Reconnecting alone does not bring the fill; the re-login resumes the private flow, which
    // delivers the missed trade.
    ASSERT_TRUE(ctx->TradeReLogin()) << ctx->LastError();
    ASSERT_TRUE(WaitUntil([&] { return TradeCount() == 2; })) << "the missed fill was reported";

    // What the main window asks for after a reconnect.
    EXPECT_TRUE(ctx->QryPositionDetail());
    EXPECT_TRUE(ctx->QryOrders());
    EXPECT_TRUE(ctx->QryTrades());
    EXPECT_TRUE(ctx->QryTradingAccount());
    // Two lots, two detail rows and two trades: the re-queries after the resumed flow did not
    // count the missed fill twice, and the resting order now shows as filled.
    EXPECT_EQ(2, LongVolume(id));
    EXPECT_EQ(2u, DetailCount());
    EXPECT_EQ(2u, TradeCount());
    auto filled = Order(restRef);
    ASSERT_TRUE(filled);
    EXPECT_EQ('0', filled->OrderStatus);
    // The pin is lifted so tests after this one, on the same simulator, see a free price again.
    control.SetPrice(kEntry, id, restPrice - tick, /*pin=*/false);
}

TEST_F(ApiContextTest, SubscribedQuotesReachTheStoreWithTheirFlags) {
    ASSERT_TRUE(Login(0, "30006", "pw", nullptr)) << failure;
    auto inst = store.InstrumentAt(0);
    ASSERT_TRUE(inst);
    const std::string id(net::Raw(inst->InstrumentID));
    // A first subscription returns 0 and the store marks the instrument subscribed once the
    // service confirms.
    EXPECT_EQ(0, ctx->SubscribeCode(id));
    ASSERT_TRUE(WaitUntil([&] { return store.IsSubscribed(id); }));
    EXPECT_EQ(0, ctx->SubscribeCode(id));  // already subscribed: nothing sent
    // Live updates arrive as 1125 with the instrument's index, and every trade
    // the front reports leaves a classified tick.
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::lock_guard<std::mutex> g(lock);
            return std::any_of(messages.begin(), messages.end(), [](const TPostMessageRec& m) {
                // LParam carries the instrument's index, 0 here, and WParam must carry the tick
                // flag.
                return m.CMD == kMsgQuoteChanged && m.LParam == 0 && (m.WParam & kQuoteTick);
            });
        },
        10'000));
    auto tick = store.GetTick(0);
    ASSERT_TRUE(tick);
    EXPECT_GT(tick->Last_Price, 0);
    EXPECT_GT(tick->Vol, 0);
    EXPECT_GT(store.GetQuote(0)->LastPrice, 0);
}

TEST_F(ApiContextTest, RefusedOpenOrderPostsTheRefusal) {
    ASSERT_TRUE(Login(0, "30005", "pw", nullptr)) << failure;
    auto inst = store.InstrumentAt(0);
    ASSERT_TRUE(inst);
    CThostFtdcOrderField huge =
        Template(std::string(net::Raw(inst->InstrumentID)), '0', '0', 1e7, 1);
    std::string err;
    ASSERT_TRUE(ctx->SendOrder(huge, err));
    ASSERT_TRUE(WaitUntil([&] { return CountMessages(kMsgOrderRefused) >= 1; }));
    // Holding the lock while iterating keeps the message thread from appending during the loop.
    std::lock_guard<std::mutex> g(lock);
    for (const auto& m : messages) {
        if (m.CMD == kMsgOrderRefused) {
            EXPECT_EQ(0, m.LParam);  // an open order
        }
    }
}

// A simulator of its own that the test stops and starts again on the same
// ports and database, as a service restart looks to the client.
TEST(ApiContextRestart, TradeReconnectPostsAndReLoginResumesWithoutDuplicates) {
    // The test runs its own simulator so it can stop and restart it without disturbing the shared
    // one.
    const fs::path dir = fs::temp_directory_path() / ("cl_restart_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    sim::SimulatorConfig c = LoopbackSimConfig(dir);
    auto service = std::make_unique<sim::Simulator>(c);
    std::string error;
    ASSERT_TRUE(service->Start(&error)) << error;
    // The ports chosen at the first start are written back into the config, so the restarted
    // service binds the same ports and the client's addresses stay valid.
    c.domestic.trade.port = service->TradePort(sim::Entry::Domestic);
    c.domestic.mdSubscribe.port = service->MdSubscribePort(sim::Entry::Domestic);
    c.domestic.mdQuery.port = service->MdQueryPort(sim::Entry::Domestic);
    // A copy of the first listed server, with its three hosts pointed at this service.
    TTradeServer server = TradeServerList()[0];
    server.Host = Address(c.domestic.trade.port);
    server.MDHost = Address(c.domestic.mdSubscribe.port);
    server.MDQryHost = Address(c.domestic.mdQuery.port);

    TTradeStore store;
    store.SetAppPath(dir.string() + "/");
    store.SetMainForm(&store);
    std::mutex lock;
    std::vector<TPostMessageRec> messages;
    // The callback captures these locals by reference; message delivery is stopped before the test
    // returns, before they are destroyed.
    store.SetUIDelivery([&](const TPostMessageRec& m) {
        std::lock_guard<std::mutex> g(lock);
        messages.push_back(m);
    });
    auto count = [&](uint16_t msg) {
        std::lock_guard<std::mutex> g(lock);
        return std::count_if(messages.begin(), messages.end(),
                             [&](const TPostMessageRec& m) { return m.CMD == msg; });
    };
    // The trade session's reconnect rule reads a clock the test moves.
    net::ManualClock clock;
    ApiContextOptions o;
    o.throttleMs = 20;
    o.tradeSession.clock = &clock;
    o.tradeSession.timerIntervalMs = 20;
    TApiContext ctx(store, o);
    TLoginRequest r;
    r.account = "30100";
    r.password = "pw";
    r.server = server;
    TLoginSequence login(ctx);
    // The same status callback is not needed here, so an empty one is passed.
    ASSERT_TRUE(login.Run(r, {})) << login.FailureText();

    auto inst = store.InstrumentAt(0);
    auto quote = store.GetQuote(0);
    ASSERT_TRUE(inst && quote && quote->UpperLimitPrice > 0);
    CThostFtdcOrderField buy{};
    net::WriteText(buy.BrokerID, "LXSim");
    // The instrument id is copied as the whole fixed-size field, straight from the store's
    // instrument record.
    std::memcpy(buy.InstrumentID, inst->InstrumentID, sizeof buy.InstrumentID);
    buy.OrderPriceType = '2';
    buy.Direction = '0';
    buy.CombOffsetFlag[0] = '0';
    buy.CombHedgeFlag[0] = '1';
    // The upper limit makes the buy fill at once, giving the one trade awaited below.
    buy.LimitPrice = quote->UpperLimitPrice;
    buy.VolumeTotalOriginal = 1;
    std::string err;
    ASSERT_TRUE(ctx.SendOrder(buy, err)) << err;
    auto trades = [&] {
        return store.WithAccount([](const TAccountData& a) { return a.TradeList.size(); });
    };
    ASSERT_TRUE(WaitUntil([&] { return trades() == 1; }));

    // Destroying the service closes its connections; the client must post exactly one lost-link
    // message and set the connect status to -1.
    service.reset();  // the service goes away
    ASSERT_TRUE(WaitUntil([&] { return count(kMsgTradeLost) == 1; }));
    EXPECT_EQ(-1, ctx.TradeConnectStatus.load());
    EXPECT_EQ("交易连接断开", ctx.LastError());

    // Rebuilt from the same config, so the same ports and the same database: the client sees a
    // restart, not a new service.
    service = std::make_unique<sim::Simulator>(c);
    ASSERT_TRUE(service->Start(&error)) << error;
    clock.AdvanceSeconds(5);  // the next reconnect attempt is due
    // Exactly one reconnect message, and connect status 2 again, after the clock makes the attempt
    // due.
    ASSERT_TRUE(WaitUntil([&] { return count(kMsgTradeReconnected) == 1; }));
    EXPECT_EQ(2, ctx.TradeConnectStatus.load());

    ASSERT_TRUE(ctx.TradeReLogin()) << ctx.LastError();

    // Trading goes on in the resumed session. Reports come in order, so once
    // the new order's trade is in, anything replayed came before it.
    ASSERT_TRUE(ctx.SendOrder(buy, err)) << err;
    const std::string ref(net::Raw(buy.OrderRef));
    ASSERT_TRUE(WaitUntil([&] {
        // Waits until the front of the trade list is the new order's trade; as reports come in
        // order, any replayed report has been processed by then.
        return store.WithAccount([&](const TAccountData& a) {
            return !a.TradeList.empty() && net::Raw(a.TradeList.front().OrderRef) == ref;
        });
    }));
    // The first fill and the new one make two; a replayed first fill counted again would make
    // three.
    EXPECT_EQ(2u, trades()) << "a replayed report was counted again";
    // Delivery stops while messages and lock still exist, since the callback writes into them.
    store.MessageThread().Stop();  // before the messages it delivers into go
    service.reset();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace cl::state
