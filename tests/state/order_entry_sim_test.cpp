// Order paths against the real simulated service: what reaches the service
// when a close is split between today's and older lots, and when a chart
// order turns a long into a short.
#include "state/order_entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/ctp_text.h"
#include "sim/simulator.h"
#include "sim_fixture.h"
#include "state/api_context.h"
#include "state/login_sequence.h"
#include "state/price_kinds.h"

namespace cl::state {
namespace {

namespace fs = std::filesystem;
using net::Raw;
using testing::WaitUntil;

// The suite rolls the trading day, so it has a simulator of its own.
testing::SharedSimulator& EntrySim() {
    // The day roll and every login in the close test go through this call, so they rely on it
    // reaching one and the same service each time.
    return testing::SharedSimulator::Get("cl_order_entry_sim", false);
}

// One logged-in client of an account.
class Client {
  public:
    explicit Client(const std::string& account) : account_(account) {
        // The path carries the account and the process id, so the two clients of one test and
        // concurrent runs each get their own directory; removing it first clears whatever an
        // earlier run left behind.
        dir_ = fs::temp_directory_path() /
               ("cl_order_entry_" + account + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The path is handed over with a trailing slash, as a prefix for the store's files.
        store.SetAppPath(dir_.string() + "/");
        ApiContextOptions o;
        o.throttleMs = 20;
        ctx = std::make_unique<TApiContext>(store, o);
        entry = std::make_unique<TOrderEntry>(*ctx);
    }
    ~Client() {
        // The entry holds a reference into the context and the context one into the store, so they
        // are torn down in that order before the directory is removed.
        entry.reset();
        ctx.reset();
        fs::remove_all(dir_);
    }

    // Returns the login sequence's result; its progress texts are dropped and its failure text is
    // kept so assertions can print it.
    bool Login() {
        TLoginRequest r;
        r.account = account_;
        r.password = "pw";
        r.server = EntrySim().Server(0);
        TLoginSequence login(*ctx);
        const bool ok = login.Run(r, [](const std::string&) {});
        failure = login.FailureText();
        return ok;
    }
    std::optional<TPositionRec> Line(const std::string& id, char direct) {
        // Looks up the line with hedge flag '1'; a missing line and one whose volume is zero or
        // less both come back empty, so a fully closed side reads as absent.
        return store.WithAccount([&](const TAccountData& a) -> std::optional<TPositionRec> {
            const TPositionRec* p = a.FindPosition(id, direct, '1');
            if (!p || p->Volume <= 0) return std::nullopt;
            return *p;
        });
    }
    // Orders of this login, oldest first, from the service's own reports.
    std::vector<CThostFtdcOrderField> Orders() {
        // OrderList holds the newest order at the front, hence the reversal; callers index from an
        // earlier size() to see only what was added since.
        return store.WithAccount([](const TAccountData& a) {
            return std::vector<CThostFtdcOrderField>(a.OrderList.rbegin(), a.OrderList.rend());
        });
    }
    // Buys volume lots at the upper limit and waits until the line holds them.
    void BuyFilled(const std::string& id, int32_t volume) {
        // The wait target counts from what the line already holds, so the buy of 5 after the day
        // roll waits for 3 + 5 = 8.
        const int32_t before = Line(id, '0') ? Line(id, '0')->Volume : 0;
        const auto q = *store.GetQuote(store.FindInstrument(id));
        std::string message;
        // Buying at the upper limit prices above any ask, so the open fills at once instead of
        // resting.
        ASSERT_TRUE(entry->CommitOrder(id, volume, '0', '0', q.UpperLimitPrice, message))
            << message;
        ASSERT_TRUE(
            WaitUntil([&] { return Line(id, '0') && Line(id, '0')->Volume == before + volume; }));
    }
    TActiveCode Code(const std::string& id) {
        return TActiveCode::Create(store.FindInstrument(id), id);
    }

    TTradeStore store;
    std::unique_ptr<TApiContext> ctx;
    std::unique_ptr<TOrderEntry> entry;
    std::string failure;

  private:
    std::string account_;
    fs::path dir_;
};

// An instrument whose exchange keeps today's lots apart, trading now, with
// a quote inside its limits.
std::string TodayApartInstrument(TTradeStore& store) {
    // Takes the first instrument that passes. A bid above the lower limit and an upper limit above
    // the ask keep both the limit-priced buy and the later closes inside the limits. An empty
    // string comes back when none qualifies, which each test asserts against.
    for (int32_t i = 0; i < store.InstrumentCount(); ++i) {
        auto quote = store.GetQuote(i);
        auto inst = store.InstrumentAt(i);
        if (quote && inst && inst->PositionDateType == '1' && quote->AskPrice1 > 0 &&
            quote->BidPrice1 > quote->LowerLimitPrice && quote->LowerLimitPrice > 0 &&
            quote->UpperLimitPrice > quote->AskPrice1 && inst->VolumeMultiple > 0 &&
            inst->VolumeMultiple < 100 && store.IsTradingNow(i)) {
            return std::string(Raw(inst->InstrumentID));
        }
    }
    return {};
}

struct SentOrder {
    char direction;
    char offset;
    int32_t volume;
    // Equality here and PrintTo below let EXPECT_EQ compare whole vectors of these and print them
    // on failure.
    bool operator==(const SentOrder&) const = default;
};

std::vector<SentOrder> Sent(const std::vector<CThostFtdcOrderField>& orders, size_t from) {
    std::vector<SentOrder> out;
    // Starts at from, the order count taken before the step under test, so only that step's orders
    // are compared.
    for (size_t i = from; i < orders.size(); ++i) {
        out.push_back(
            {orders[i].Direction, orders[i].CombOffsetFlag[0], orders[i].VolumeTotalOriginal});
    }
    return out;
}

void PrintTo(const SentOrder& o, std::ostream* os) {
    *os << "{" << o.direction << "," << o.offset << "," << o.volume << "}";
}

TEST(OrderEntrySim, ClosesSplitTodayAndOlderLotsAsTheExchangeRequires) {
    // Two accounts give each close path a line of its own, with the same 5 today's and 3 older
    // lots.
    Client threeKey("40501"), grid("40502");
    ASSERT_TRUE(threeKey.Login()) << threeKey.failure;
    ASSERT_TRUE(grid.Login()) << grid.failure;
    const std::string id = TodayApartInstrument(threeKey.store);
    ASSERT_FALSE(id.empty());
    for (Client* c : {&threeKey, &grid}) {
        // The rates are fetched before trading so the client can book the fills it receives.
        ASSERT_TRUE(c->ctx->QryMarginRate(id));
        ASSERT_TRUE(c->ctx->QryCommissionRate(id));
        c->BuyFilled(id, 3);
        // Logging out before the roll makes the next login a fresh session on the new trading day.
        c->ctx->TradeLogout();
    }
    // The three lots become older ones; five more are bought today.
    EntrySim().Sim().RunOnLoop([] { EntrySim().Sim().Engine(sim::Entry::Domestic).RollDay(); });
    for (Client* c : {&threeKey, &grid}) {
        ASSERT_TRUE(c->Login()) << c->failure;
        c->BuyFilled(id, 5);
        const auto line = c->Line(id, '0');
        ASSERT_TRUE(line);
        ASSERT_EQ(5, ClosableToday(*line));
        ASSERT_EQ(3, ClosableOlder(*line));
    }

    // Three-key close of 6: close-today 5, then close 1.
    {
        // With no line passed, the state comes from the store's long line of 5 today's and 3 older
        // lots.
        const auto button = threeKey.entry->CloseButtonState(threeKey.Code(id), std::nullopt);
        ASSERT_EQ("平今优先", button.Caption);
        const size_t before = threeKey.Orders().size();
        // A sell of 6 at the limit kind: the 5 today's lots go as a close-today ('3') and the 1
        // left over as a plain close ('1').
        const TOrderTicket t = threeKey.entry->PrepareThreeKeyClose(
            threeKey.Code(id), button.Tag, 6, kPriceLimit, 0, button.Caption);
        ASSERT_TRUE(t.Ok()) << t.Error;
        const TOrderOutcome out = threeKey.entry->Execute(t);
        EXPECT_EQ((std::vector<std::string>{"平仓优先平今委托已提交", "平仓委托已提交"}),
                  out.Toasts);
        EXPECT_EQ(2, out.OrdersSent);
        ASSERT_TRUE(WaitUntil([&] { return threeKey.Orders().size() == before + 2; }));
        EXPECT_EQ((std::vector<SentOrder>{{'1', '3', 5}, {'1', '1', 1}}),
                  Sent(threeKey.Orders(), before));
        // The long line is left with 8 - 6 = 2 older lots.
        ASSERT_TRUE(WaitUntil([&] {
            auto l = threeKey.Line(id, '0');
            return l && l->Volume == 2;
        }));
    }
    // A grid close takes the whole line: close-today 5, then close 3.
    {
        const size_t before = grid.Orders().size();
        // The grid close takes all 8 lots of the line, 5 as close-today and 3 as a plain close,
        // yet reports a single toast.
        const TOrderTicket t = grid.entry->PrepareGridClose(*grid.Line(id, '0'));
        ASSERT_TRUE(t.Ok()) << t.Error;
        EXPECT_EQ(8, t.Volume);
        const TOrderOutcome out = grid.entry->Execute(t);
        EXPECT_EQ(std::vector<std::string>{"平仓已提交..."}, out.Toasts);
        EXPECT_EQ(2, out.OrdersSent);
        ASSERT_TRUE(WaitUntil([&] { return grid.Orders().size() == before + 2; }));
        EXPECT_EQ((std::vector<SentOrder>{{'1', '3', 5}, {'1', '1', 3}}),
                  Sent(grid.Orders(), before));
    }
}

TEST(OrderEntrySim, ChartSellWithAutomaticOpenCloseTurnsALongIntoAShort) {
    Client c("40503");
    ASSERT_TRUE(c.Login()) << c.failure;
    const std::string id = TodayApartInstrument(c.store);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(c.ctx->QryMarginRate(id));
    ASSERT_TRUE(c.ctx->QryCommissionRate(id));
    c.BuyFilled(id, 1);

    const size_t before = c.Orders().size();
    // Selling 2 with automatic open/close while holding 1 long: 1 lot closes the long and the
    // other opens a short.
    const TOrderTicket t = c.entry->PrepareChartOrder(c.Code(id), true, 2, true);
    ASSERT_TRUE(t.Ok()) << t.Error;
    const TOrderOutcome out = c.entry->Execute(t);
    EXPECT_EQ((std::vector<std::string>{"平仓已提交...", "开仓委托已提交"}), out.Toasts);
    ASSERT_TRUE(WaitUntil([&] { return c.Orders().size() == before + 2; }));
    // The long lot was bought today, so its close is a close-today.
    EXPECT_EQ((std::vector<SentOrder>{{'1', '3', 1}, {'1', '0', 1}}), Sent(c.Orders(), before));

    // Without automatic open/close the same request only opens.
    const size_t again = c.Orders().size();
    // With automatic open/close off, both lots are sent as a sell open ('0') regardless of the
    // lines held.
    const TOrderOutcome open =
        c.entry->Execute(c.entry->PrepareChartOrder(c.Code(id), true, 2, false));
    EXPECT_EQ(std::vector<std::string>{"开仓委托已提交"}, open.Toasts);
    ASSERT_TRUE(WaitUntil([&] { return c.Orders().size() == again + 1; }));
    EXPECT_EQ((std::vector<SentOrder>{{'1', '0', 2}}), Sent(c.Orders(), again));
}

TEST(OrderEntrySim, OrdersFailWithTheConnectionsTextWhenLoggedOut) {
    Client c("40504");
    ASSERT_TRUE(c.Login()) << c.failure;
    const std::string id = TodayApartInstrument(c.store);
    ASSERT_FALSE(id.empty());
    // The ticket is prepared while logged in; the connection only matters when Execute sends it,
    // so logging out afterwards makes it fail with nothing sent.
    const TOrderTicket t = c.entry->PrepareButtonOrder(c.Code(id), false, 1, kPriceOpposite, 0);
    ASSERT_TRUE(t.Ok()) << t.Error;
    c.ctx->TradeLogout();
    const TOrderOutcome out = c.entry->Execute(t);
    EXPECT_EQ(std::vector<std::string>{"委托失败:账户未登录或断线"}, out.Toasts);
    EXPECT_EQ(0, out.OrdersSent);
    std::string message;
    // An unknown instrument makes CommitOrder return false with the message filled in.
    EXPECT_FALSE(c.entry->CommitOrder("nosuch1", 1, '0', '0', 1, message));
    EXPECT_EQ("合约不存在!", message);
}

}  // namespace
}  // namespace cl::state
