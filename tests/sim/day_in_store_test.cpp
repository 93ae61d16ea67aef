// The day's finished orders, trades and reports live in the store, not in
// the service's memory: queries, replays, cancels of finished orders and the
// duplicate check answer from there as they did from memory, before and
// after a restart.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/trade_command_ids.h"
#include "sim_fixture.h"

namespace cl::sim::test {
namespace {

namespace cmd = net::cmd;

// Reads the error code from the start of an answer's body, read as a response-info record. The
// refused order actions below are checked with it, since they carry no order report.
int32_t ErrorOf(const net::Packet& answer) {
    return reinterpret_cast<const CThostFtdcRspInfoField*>(answer.body())->ErrorID;
}

template <typename Record>
bool SameBytes(const std::vector<Record>& a, const std::vector<Record>& b) {
    // Compares the raw bytes of two record vectors. Two empty vectors count as equal without
    // calling memcmp, and a size mismatch fails before any bytes are read.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Record)) == 0);
}

class DayInStoreTest : public SimFixture {
  protected:
    // Every test starts with a running simulator. Tests that restart call StopSim and then
    // StartSim themselves, against the same store.
    void SetUp() override {
        SimFixture::SetUp();
        StartSim();
    }
    std::vector<CThostFtdcOrderField> Orders(TradeClient& c) {
        CThostFtdcQryOrderField q{};
        return c.Query<CThostFtdcOrderField>(cmd::kQryOrder, &q, sizeof q);
    }
    std::vector<CThostFtdcTradeField> Trades(TradeClient& c) {
        CThostFtdcQryTradeField q{};
        return c.Query<CThostFtdcTradeField>(cmd::kQryTrade, &q, sizeof q);
    }
    CThostFtdcDepthMarketDataField Depth(TradeClient& c, const std::string& id) {
        CThostFtdcQryDepthMarketDataField q{};
        net::WriteRaw(q.InstrumentID, id);
        auto v = c.Query<CThostFtdcDepthMarketDataField>(cmd::kQryDepthMarketData, &q, sizeof q);
        // An empty answer gives a value-initialised record, so callers check that AskPrice1 is
        // above zero before pricing off it.
        return v.empty() ? CThostFtdcDepthMarketDataField{} : v.front();
    }
    // Every report of the account's day, read by a client that logs in
    // with a replay of the whole day.
    std::vector<net::Packet> Replay(const std::string& user, int32_t reports) {
        // A separate client, so that the live watcher's queue is not touched by the replayed
        // stream.
        TradeClient r(*sim_);
        EXPECT_TRUE(r.Connect());
        EXPECT_EQ(r.Login(user, "pw123", kResumeRestart, kResumeNone).ErrorID, 0);
        std::vector<net::Packet> out;
        // Only packets with a command of 201 or above count, the same filter the live watcher
        // uses. A wait that yields nothing ends the loop, so a short result means fewer reports
        // came than were asked for.
        while (int32_t(out.size()) < reports) {
            auto p = r.raw.WaitFor([](const net::Packet& pk) { return pk.head().CMD >= 201; });
            if (!p) break;
            out.push_back(std::move(*p));
        }
        return out;
    }
    int32_t FlowCount(const std::string& user) {
        // Reads the engine's flow counter on the loop thread, so the read does not race the
        // engine's own updates.
        return sim_->RunOnLoop([&] { return sim_->Engine(Entry::Domestic).Find(user)->flowCount; });
    }
    // Fills at the ask (immediate or cancel), a few closes and two resting
    // bids; returns the OrderSysID of the first fill and of a resting bid.
    std::pair<std::string, std::string> TradeADay(TradeClient& c, int fills, int closes) {
        // Ask and bid are read once, so every order of the day is priced off the same snapshot.
        const auto d = Depth(c, "m2505");
        EXPECT_GT(d.AskPrice1, 0);
        std::string firstFill, resting;
        for (int k = 0; k < fills; ++k) {
            // Each buy is priced 10 over the ask so it fills at once, with request IDs 100 and up.
            // For example, fills=20 and closes=3 give 23 trades plus 2 resting bids: 25 orders, as
            // the first test expects.
            c.Order("m2505", '0', '0', d.AskPrice1 + 10, 1, 100 + k, '2', '1');
            const auto t = c.NextTrade();
            EXPECT_TRUE(t) << k;
            if (t && firstFill.empty()) firstFill = net::Raw(t->OrderSysID);
        }
        for (int k = 0; k < closes; ++k) {
            // Each close sells 10 under the bid so it crosses, with request IDs 200 and up.
            c.Order("m2505", '1', '1', d.BidPrice1 - 10, 1, 200 + k, '2', '1');
            EXPECT_TRUE(c.NextTrade()) << "close " << k;
        }
        for (int k = 0; k < 2; ++k) {
            // Each bid is priced 20 under the bid with the default order options, so it rests; the
            // wait is for its report with status '3'.
            c.Order("m2505", '0', '0', d.BidPrice1 - 20, 1, 300 + k);
            const auto o = c.NextOrder([k](const CThostFtdcOrderField& r) {
                return r.RequestID == 300 + k && r.OrderStatus == '3';
            });
            EXPECT_TRUE(o) << "resting " << k;
            // Overwritten on each pass, so the returned ID is that of the second resting bid.
            if (o) resting = net::Raw(o->OrderSysID);
        }
        return {firstFill, resting};
    }
};

TEST_F(DayInStoreTest, QueriesAndReplaysOfTheDayComeFromTheStoreAndSurviveARestart) {
    // An observer sees every report live, as the day happens.
    TradeClient watcher(*sim_);
    // The watcher logs in before any trading, so its queue holds every report of the day from the
    // first one.
    ASSERT_TRUE(watcher.Ready("dora"));
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Connect());
    ASSERT_EQ(c.Login("dora", "pw123").ErrorID, 0);
    TradeADay(c, 20, 3);

    // Only the working orders stay in memory.
    sim_->RunOnLoop([&] {
        const Account* a = sim_->Engine(Entry::Domestic).Find("dora");
        // Only the two resting bids stay in the account's memory, while the counters still cover
        // all 25 orders and 23 trades.
        EXPECT_EQ(a->orders.size(), 2u);
        EXPECT_EQ(a->orderCount, 25);
        EXPECT_EQ(a->tradeCount, 23);
    });
    const auto orders = Orders(c);
    const auto trades = Trades(c);
    const auto positions = c.Positions();
    ASSERT_EQ(orders.size(), 25u);
    ASSERT_EQ(trades.size(), 23u);
    // Trades come back numbered 1 to 23 in query order.
    for (size_t k = 0; k < trades.size(); ++k) EXPECT_EQ(trades[k].SequenceNo, int32_t(k + 1));

    // A replay of the day is, byte for byte, what was sent live.
    const int32_t reports = FlowCount("dora");
    std::vector<net::Packet> live;
    while (int32_t(live.size()) < reports) {
        auto p = watcher.raw.WaitFor([](const net::Packet& pk) { return pk.head().CMD >= 201; });
        ASSERT_TRUE(p) << "live report " << live.size() + 1;
        live.push_back(std::move(*p));
    }
    const auto replayed = Replay("dora", reports);
    ASSERT_EQ(replayed.size(), live.size());
    for (size_t k = 0; k < live.size(); ++k) {
        ASSERT_EQ(replayed[k].size(), live[k].size()) << k;
        // Headers are compared as well as bodies, so the replay must match each packet's whole
        // encoding.
        EXPECT_EQ(std::memcmp(replayed[k].data(), live[k].data(), live[k].size()), 0) << k;
    }

    StopSim();
    StartSim();
    TradeClient again(*sim_);
    ASSERT_TRUE(again.Ready("dora"));
    // Both queries are compared with the vectors read before the restart.
    EXPECT_TRUE(SameBytes(Orders(again), orders));
    EXPECT_TRUE(SameBytes(Trades(again), trades));
    // What the trades add to the positions is counted again from the store.
    const auto after = again.Positions();
    ASSERT_EQ(after.size(), positions.size());
    for (size_t k = 0; k < after.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(after[k].Position, positions[k].Position);
        EXPECT_EQ(after[k].OpenVolume, positions[k].OpenVolume);
        EXPECT_EQ(after[k].CloseVolume, positions[k].CloseVolume);
        EXPECT_EQ(after[k].OpenAmount, positions[k].OpenAmount);
        EXPECT_EQ(after[k].CloseAmount, positions[k].CloseAmount);
        EXPECT_EQ(after[k].Commission, positions[k].Commission);
        EXPECT_EQ(after[k].CloseProfit, positions[k].CloseProfit);
        EXPECT_EQ(after[k].CloseProfitByTrade, positions[k].CloseProfitByTrade);
    }
    // The numbering goes on where the day left it.
    again.raw.Queue().clear();
    const auto d = Depth(again, "m2505");
    again.Order("m2505", '0', '0', d.AskPrice1 + 10, 1, 900, '2', '1');
    const auto t = again.NextTrade();
    ASSERT_TRUE(t);
    // The trade sequence goes on at 24, right after the day's 23.
    EXPECT_EQ(t->SequenceNo, 24);
    // This one order adds four reports to the account's flow.
    EXPECT_EQ(FlowCount("dora"), reports + 4);
}

TEST_F(DayInStoreTest, CancelsOfFinishedOrdersAreToldApartFromUnknownOnes) {
    // Held by pointer so the client can be destroyed before StopSim and made anew against the
    // restarted service.
    auto c = std::make_unique<TradeClient>(*sim_);
    ASSERT_TRUE(c->Ready("cora"));
    // With fills=2 and closes=1, references 1 to 3 are filled and 4 and 5 rest. finished is the
    // first fill's OrderSysID, and working is the second resting bid's.
    const auto [finished, working] = TradeADay(*c, 2, 1);
    ASSERT_FALSE(finished.empty());
    ASSERT_FALSE(working.empty());
    // References are numbered from 1 in order of arrival: 1 was filled.
    const auto first = Orders(*c).front();
    ASSERT_EQ(net::Raw(first.OrderRef), "1");
    struct Case {
        const char* name;
        std::string sysId;
        std::string ref;
        int32_t error;  // 0: cancelled
    };
    // Error 26 marks an order that exists but is finished, and 25 one that is not found. Prefixing
    // "0" shows that the lookup matches the exact text, not its numeric value.
    const std::vector<Case> cases = {
        {"finished, by OrderSysID", finished, "", 26},
        {"finished, by reference", "", "1", 26},
        {"another text of a finished number", "0" + finished, "", 25},
        {"unknown OrderSysID", "99999999", "", 25},
        {"unknown reference", "", "4242", 25},
        {"working, by OrderSysID", working, "", 0},
    };
    // The same cases run before and after a restart, so the answers after it must come from the
    // store.
    for (bool restarted : {false, true}) {
        if (restarted) {
            c.reset();
            StopSim();
            StartSim();
            c = std::make_unique<TradeClient>(*sim_);
            ASSERT_TRUE(c->Connect());
            ASSERT_EQ(c->Login("cora", "pw123").ErrorID, 0);
        }
        for (const Case& k : cases) {
            if (restarted && k.error == 0) continue;  // cancelled before the restart
            SCOPED_TRACE(std::string(k.name) + (restarted ? ", after a restart" : ""));
            CThostFtdcInputOrderActionField act{};
            std::strcpy(act.BrokerID, "LXSim");
            net::WriteRaw(act.InvestorID, "cora");
            net::WriteRaw(act.OrderSysID, k.sysId);
            net::WriteRaw(act.OrderRef, k.ref);
            // The front and session numbers of the first order are copied, so a lookup by
            // reference matches within that session.
            act.FrontID = first.FrontID;
            act.SessionID = first.SessionID;
            act.ActionFlag = '0';
            // Cleared so the wait below sees only this action's answer.
            c->raw.Queue().clear();
            c->raw.Request(cmd::kOrderAction, 7, act);
            // A cancel that succeeds is answered with an order report of status '5'. A refusal
            // comes back under the action command with its error code.
            if (k.error == 0) {
                EXPECT_TRUE(c->NextOrder(
                    [](const CThostFtdcOrderField& r) { return r.OrderStatus == '5'; }));
                continue;
            }
            const auto answer = c->raw.WaitForCmd(cmd::kOrderAction);
            ASSERT_TRUE(answer);
            EXPECT_EQ(ErrorOf(*answer), k.error);
        }
    }
}

TEST_F(DayInStoreTest, AReferenceUsedEarlierInTheDayIsRefusedAfterARestart) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("nora"));
    // One fill, so reference "1" is used in the store before the restart.
    TradeADay(c, 1, 0);
    const auto first = Orders(c).front();
    StopSim();
    StartSim();
    TradeClient again(*sim_);
    ASSERT_TRUE(again.Ready("nora"));
    // The same front and session numbers as before the restart: a reused
    // reference of theirs is a duplicate.
    sim_->RunOnLoop([&] {
        TradingEngine& engine = sim_->Engine(Entry::Domestic);
        Account* a = engine.Find("nora");
        // Filled in directly and inserted through the engine on the loop thread, bypassing the
        // network.
        CThostFtdcInputOrderField in{};
        std::strcpy(in.InstrumentID, "m2505");
        std::strcpy(in.OrderRef, "1");
        in.OrderPriceType = '1';
        in.Direction = '0';
        in.CombOffsetFlag[0] = '0';
        in.CombHedgeFlag[0] = '1';
        in.VolumeTotalOriginal = 1;
        in.TimeCondition = '1';
        in.VolumeCondition = '1';
        in.ContingentCondition = '1';
        const OrderOrigin origin{first.FrontID, first.SessionID, 1};
        const auto refusal = engine.InsertOrder(*a, in, origin);
        ASSERT_TRUE(refusal);
        // Refused with error 22, the duplicate.
        EXPECT_EQ(refusal->id, 22);
        std::strcpy(in.OrderRef, "01");  // another reference, though the same number
        // No refusal is returned for "01".
        EXPECT_FALSE(engine.InsertOrder(*a, in, origin));
    });
}

}  // namespace
}  // namespace cl::sim::test
