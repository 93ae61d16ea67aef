// The service under heavy, careless and hostile clients: an account whose
// day is far larger than what may be queued for one connection still
// resynchronizes; password guessing slows down; password checks leave the
// loop free; connections that never log in are closed.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "net/ctp_text.h"
#include "net/trade_command_ids.h"
#include "sim/sim_log.h"
#include "sim_fixture.h"

namespace cl::sim::test {
namespace {

class AbuseTest : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        config_.limits.maxOutputBytes = 256 * 1024;
        config_.engine.initialBalance = 1e9;  // room for thousands of resting orders
        config_.clock = &netClock_;
        StartSim();
    }
    // Moves the connection clock (time-outs, login slow-down).
    net::ManualClock netClock_;
};

// A login request on a connection that authenticated before.
void SendLogin(RawClient& raw, const std::string& user, const std::string& password,
               int32_t requestId) {
    CThostFtdcReqUserLoginField login{};
    std::strcpy(login.BrokerID, "LXSim");
    net::WriteRaw(login.UserID, user);
    net::WriteRaw(login.Password, password);
    raw.Send(net::BuildLoginRequest(requestId, raw.Session(), &login, sizeof login, {}));
}

int32_t ErrorOf(const std::optional<net::Packet>& answer) {
    return answer ? reinterpret_cast<const CThostFtdcRspInfoField*>(answer->body())->ErrorID : -1;
}

// Resting orders straight through the engine, to give the account a day
// larger than any output limit.
void PlaceResting(Simulator& sim, const std::string& user, int count) {
    sim.RunOnLoop([&] {
        TradingEngine& engine = sim.Engine(Entry::Domestic);
        Account* a = engine.Find(user);
        ASSERT_NE(a, nullptr);
        const double price =
            engine.Market().Live(size_t(engine.Catalog().FindInstrument("m2505"))).LowerLimitPrice;
        for (int k = 0; k < count; ++k) {
            CThostFtdcInputOrderField in{};
            std::strcpy(in.InstrumentID, "m2505");
            in.OrderPriceType = '2';
            in.Direction = '0';
            in.CombOffsetFlag[0] = '0';
            in.CombHedgeFlag[0] = '1';
            in.LimitPrice = price;
            in.VolumeTotalOriginal = 1;
            in.TimeCondition = '3';
            in.VolumeCondition = '1';
            in.ContingentCondition = '1';
            const auto err = engine.InsertOrder(*a, in, OrderOrigin{1, 1, k});
            ASSERT_FALSE(err) << "order " << k << ": " << err->text;
        }
    });
}

// Copies of the account's last report make its day's flow `size` reports
// long, in the store the replay reads from: faster than orders would.
void FillFlow(Simulator& sim, const std::string& user, int32_t size) {
    sim.RunOnLoop([&] {
        TradingEngine& engine = sim.Engine(Entry::Domestic);
        Account* a = engine.Find(user);
        ASSERT_NE(a, nullptr);
        SimStore& store = sim.Store();
        const int32_t entry = int32_t(Entry::Domestic);
        const std::string flow = "private:" + user;
        const auto last =
            store.ReadReports(entry, flow, engine.TradingDay(), a->flowCount - 1, a->flowCount, 1);
        ASSERT_EQ(last.size(), 1u);
        net::Packet p(last[0].packet.data(), last[0].packet.size());
        SimStore::Transaction tx(store);
        while (a->flowCount < size) {
            p.head().RptID = ++a->flowCount;
            store.AppendReport(entry, flow, engine.TradingDay(), p.head().RptID, p.data(),
                               p.size());
        }
        tx.Commit();
    });
}

TEST_F(AbuseTest, ADayLargerThanTheOutputLimitReplaysInFull) {
    TradeClient trader(*sim_);
    ASSERT_TRUE(trader.Ready("big"));
    PlaceResting(*sim_, "big", 10);
    auto flowSize = [&] {
        return sim_->RunOnLoop(
            [&] { return sim_->Engine(Entry::Domestic).Find("big")->flowCount; });
    };
    // A day of 10,000 reports, about 7 MB: more than the sockets' buffers and
    // the output limit together, so a replay sent at once would be cut off.
    FillFlow(*sim_, "big", 10000);
    ASSERT_GE(flowSize(), 10000);

    for (int32_t mode : {kResumeRestart, kResumeResume}) {
        SCOPED_TRACE(mode);
        TradeClient c(*sim_);
        ASSERT_TRUE(c.Connect());
        TLX_LoginResumeTail tail{};
        tail.Private.Day = uint32_t(DayNumber(kTestDate));
        tail.Private.Start = mode == kResumeResume ? 10 : 0;
        ASSERT_EQ(c.Login("big", "pw123", mode, kResumeNone, tail).ErrorID, 0);
        // A live report during the replay comes after it, in order.
        PlaceResting(*sim_, "big", 1);
        const int32_t last = flowSize();
        int32_t expected = tail.Private.Start + 1;
        while (expected <= last) {
            auto p =
                c.raw.WaitFor([](const net::Packet& pk) { return pk.head().CMD >= 201; }, 5000);
            ASSERT_TRUE(p) << "stopped at report " << expected;
            ASSERT_EQ(p->head().RptID, expected);
            ++expected;
        }
    }
}

TEST_F(AbuseTest, AReplayNeverSendsReportsOfAGroupNotYetCommitted) {
    TradeClient owner(*sim_);
    ASSERT_TRUE(owner.Ready("ray"));
    PlaceResting(*sim_, "ray", 1);
    FillFlow(*sim_, "ray", 10000);
    auto flowSize = [&] {
        return sim_->RunOnLoop(
            [&] { return sim_->Engine(Entry::Domestic).Find("ray")->flowCount; });
    };

    // A slow client replays the day: it reads nothing yet, so the replay
    // waits for its socket to drain.
    TradeClient slow(*sim_);
    ASSERT_TRUE(slow.Connect());
    ASSERT_EQ(slow.Login("ray", "pw123", kResumeRestart, kResumeNone).ErrorID, 0);

    // Meanwhile an order of the account is handled but its group is not
    // committed: its reports are in the flow, not yet on disk.
    sim_->RunOnLoop([&] { sim_->Store().HoldGroups(true); });
    owner.Order("m2505", '0', '0', 0, 1, 0, '1', '1');  // any price, immediate or cancel
    // (The request counts as handled only after its group: wait for its reports.)
    const int32_t committed = 10000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (flowSize() == committed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const int32_t last = flowSize();
    ASSERT_GT(last, committed);

    // The slow client catches up with what is on disk, and no further: a
    // round trip shows nothing else was sent.
    std::vector<int32_t> seen;
    auto readReports = [&](int32_t upTo) {
        while (seen.empty() || seen.back() < upTo) {
            auto p = slow.raw.WaitFor([](const net::Packet& pk) { return pk.head().CMD >= 201; });
            if (!p) return;
            seen.push_back(p->head().RptID);
        }
    };
    readReports(committed);
    ASSERT_EQ(seen.size(), size_t(committed));
    slow.Account();
    for (const net::Packet& p : slow.raw.Queue())
        EXPECT_LT(p.head().CMD, 201) << "report " << p.head().RptID << " before its commit";

    // Once the group commits, its reports follow live, each once.
    sim_->RunOnLoop([&] { sim_->Store().HoldGroups(false); });
    readReports(last);
    slow.Account();
    for (const net::Packet& p : slow.raw.Queue())
        if (p.head().CMD >= 201) seen.push_back(p.head().RptID);
    ASSERT_EQ(seen.size(), size_t(last));
    for (size_t k = 0; k < seen.size(); ++k) ASSERT_EQ(seen[k], int32_t(k + 1));
}

// The day's orders and trades written straight to the store, faster than
// trading them: `orders` orders alternating between two instruments and
// `trades` trades, each record telling its number.
struct LargeDay {
    std::vector<CThostFtdcOrderField> orders;
    std::vector<CThostFtdcTradeField> trades;
};
LargeDay FillDay(Simulator& sim, const std::string& user, int32_t orders, int32_t trades) {
    LargeDay day;
    sim.RunOnLoop([&] {
        TradingEngine& engine = sim.Engine(Entry::Domestic);
        Account* a = engine.Find(user);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->orderCount, 0);
        SimStore& store = sim.Store();
        const int32_t entry = int32_t(Entry::Domestic);
        SimStore::Transaction tx(store);
        for (int32_t seq = 1; seq <= orders; ++seq) {
            CThostFtdcOrderField o{};
            net::WriteRaw(o.InstrumentID, seq % 2 ? "m2505" : "c2505");
            net::WriteRaw(o.ExchangeID, "DCE");
            net::WriteRaw(o.OrderSysID, std::to_string(seq));
            net::WriteRaw(o.InsertTime, "09:30:00");
            net::WriteText(o.StatusMsg, "已撤单");
            o.LimitPrice = 3000 + seq;
            store.SaveOrder(entry, user, engine.TradingDay(), seq, o);
            day.orders.push_back(o);
        }
        for (int32_t seq = 1; seq <= trades; ++seq) {
            StoredTrade t;
            net::WriteRaw(t.record.InstrumentID, "m2505");
            net::WriteRaw(t.record.TradeID, std::to_string(seq));
            net::WriteRaw(t.record.TradeTime, "09:30:00");
            t.record.Price = 3000 + seq;
            t.record.SequenceNo = seq;
            store.InsertTrade(entry, user, engine.TradingDay(), seq, t);
            day.trades.push_back(t.record);
        }
        tx.Commit();
        a->orderCount = orders;
        a->tradeCount = trades;
    });
    return day;
}

template <typename Record>
void ExpectSameRecords(const std::vector<Record>& got, const std::vector<Record>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(Record)), 0) << "record " << i;
}

// An answer's packets: full ones, the last one marked last and no other.
void ExpectWholeAnswer(const std::vector<net::Packet>& packets, size_t records, size_t size) {
    ASSERT_FALSE(packets.empty());
    const size_t per = 200;
    ASSERT_EQ(packets.size(), std::max<size_t>(1, (records + per - 1) / per));
    for (size_t k = 0; k < packets.size(); ++k) {
        const bool last = k + 1 == packets.size();
        EXPECT_EQ(packets[k].head().Last, last ? 1 : 0) << k;
        const size_t n = last ? records - k * per : per;
        EXPECT_EQ(size_t(packets[k].head().PkgLen), 88 + n * size) << k;
    }
}

TEST_F(AbuseTest, OrderAndTradeListsLargerThanTheOutputLimitAreAnsweredWhole) {
    TradeClient big(*sim_);
    ASSERT_TRUE(big.Ready("lists"));
    // 13,000 orders (8.5 MB) and 26,000 trades (8.7 MB): each answer is more
    // than the sockets' buffers and the output limit together, so one sent
    // at once would be cut off.
    const LargeDay day = FillDay(*sim_, "lists", 13000, 26000);

    // Both asked at once and nothing read yet: the lists wait for the client.
    CThostFtdcQryOrderField allOrders{};
    CThostFtdcQryTradeField allTrades{};
    ASSERT_TRUE(big.raw.Request(net::cmd::kQryOrder, 1, allOrders));
    ASSERT_TRUE(big.raw.Request(net::cmd::kQryTrade, 2, allTrades));

    // Meanwhile another client is served.
    TradeClient other(*sim_);
    ASSERT_TRUE(other.Ready("other"));
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(other.raw.Send(net::BuildKeepAlive(other.raw.Session())));
        ASSERT_TRUE(other.raw.WaitForCmd(net::cmd::kHeartBeat)) << k;
    }

    // The answers come whole and in the order asked: every order packet
    // before the first trade packet.
    std::vector<net::Packet> orderPackets, tradePackets;
    while (tradePackets.empty() || tradePackets.back().head().Last != 1) {
        auto p = big.raw.WaitFor(
            [](const net::Packet& pk) {
                return pk.head().CMD == net::cmd::kQryOrder || pk.head().CMD == net::cmd::kQryTrade;
            },
            10000);
        ASSERT_TRUE(p) << orderPackets.size() << " order and " << tradePackets.size()
                       << " trade packets";
        if (p->head().CMD == net::cmd::kQryOrder) {
            ASSERT_TRUE(tradePackets.empty()) << "an order packet after the trades began";
            orderPackets.push_back(std::move(*p));
        } else {
            tradePackets.push_back(std::move(*p));
        }
    }
    ExpectWholeAnswer(orderPackets, day.orders.size(), sizeof(CThostFtdcOrderField));
    ExpectSameRecords(Records<CThostFtdcOrderField>(orderPackets), day.orders);
    ExpectWholeAnswer(tradePackets, day.trades.size(), sizeof(CThostFtdcTradeField));
    ExpectSameRecords(Records<CThostFtdcTradeField>(tradePackets), day.trades);
    for (const auto& p : orderPackets) EXPECT_EQ(int32_t(p.head().RequestID), 1);
    for (const auto& p : tradePackets) EXPECT_EQ(int32_t(p.head().RequestID), 2);

    // Filters read the whole day but send only what matches, down to none.
    struct Case {
        const char* name;
        const char* instrument;
        const char* sysId;
        std::function<bool(const CThostFtdcOrderField&)> keep;
    };
    const Case cases[] = {
        {"one instrument", "c2505", "",
         [](const CThostFtdcOrderField& o) { return net::Raw(o.InstrumentID) == "c2505"; }},
        {"one order, the last", "", "13000",
         [](const CThostFtdcOrderField& o) { return net::Raw(o.OrderSysID) == "13000"; }},
        {"an instrument without orders", "y2505", "",
         [](const CThostFtdcOrderField&) { return false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CThostFtdcQryOrderField q{};
        net::WriteRaw(q.InstrumentID, c.instrument);
        net::WriteRaw(q.OrderSysID, c.sysId);
        ASSERT_TRUE(big.raw.Request(net::cmd::kQryOrder, 3, q));
        const auto packets = big.raw.WaitAnswer(net::cmd::kQryOrder, 10000);
        std::vector<CThostFtdcOrderField> want;
        std::copy_if(day.orders.begin(), day.orders.end(), std::back_inserter(want), c.keep);
        ExpectWholeAnswer(packets, want.size(), sizeof(CThostFtdcOrderField));
        ExpectSameRecords(Records<CThostFtdcOrderField>(packets), want);
    }

    // Clients that hang up in the middle of a list, one while it is read
    // turn by turn (a filter that matches nothing), one after a few
    // packets: the lists end with them, and the next one is whole.
    for (bool readSome : {false, true}) {
        SCOPED_TRACE(readSome);
        TradeClient quitter(*sim_);
        ASSERT_TRUE(quitter.Ready("lists"));
        CThostFtdcQryOrderField q{};
        if (!readSome) net::WriteRaw(q.InstrumentID, "y2505");
        ASSERT_TRUE(quitter.raw.Request(net::cmd::kQryOrder, 4, q));
        for (int k = 0; readSome && k < 3; ++k)
            ASSERT_TRUE(quitter.raw.WaitForCmd(net::cmd::kQryOrder));
    }
    ASSERT_TRUE(big.raw.Request(net::cmd::kQryOrder, 5, allOrders));
    const auto again = big.raw.WaitAnswer(net::cmd::kQryOrder, 10000);
    ExpectWholeAnswer(again, day.orders.size(), sizeof(CThostFtdcOrderField));
    ExpectSameRecords(Records<CThostFtdcOrderField>(again), day.orders);
}

// Another client logs in and has a keep-alive answered: the loop has handled
// what was sent to it before, and nothing of it has been read yet.
void ServeAnother(Simulator& sim) {
    TradeClient other(sim);
    ASSERT_TRUE(other.Ready("other"));
    ASSERT_TRUE(other.raw.Send(net::BuildKeepAlive(other.raw.Session())));
    ASSERT_TRUE(other.raw.WaitForCmd(net::cmd::kHeartBeat));
}

// Open lots put straight into the account's memory, trade ids 1 to n,
// alternately of two instruments: what the position details list.
void AddLots(Simulator& sim, const std::string& user, int n) {
    sim.RunOnLoop([&] {
        TradingEngine& engine = sim.Engine(Entry::Domestic);
        Account* a = engine.Find(user);
        ASSERT_NE(a, nullptr);
        for (int k = 1; k <= n; ++k) {
            StoredLot l;
            l.id = k;
            l.instrument = k % 2 ? "m2505" : "c2505";
            l.exchange = "DCE";
            l.openDate = engine.TradingDay();
            l.tradeId = std::to_string(k);
            l.volume = 1;
            l.openPrice = 3000 + k % 100;
            a->lots.push_back(l);
        }
    });
}

TEST_F(AbuseTest, PositionDetailsOfMoreLotsThanTheOutputLimitAreAnsweredWhole) {
    TradeClient big(*sim_);
    ASSERT_TRUE(big.Ready("lots"));
    // 30,000 open lots (8.6 MB of details), put straight into the account:
    // more than the sockets' buffers and the output limit together.
    constexpr int kLots = 30000;
    AddLots(*sim_, "lots", kLots);
    // Asked and not read yet; another client is served meanwhile.
    CThostFtdcQryInvestorPositionDetailField all{};
    ASSERT_TRUE(big.raw.Request(net::cmd::kQryInvestorPositionDetail, 1, all));
    ServeAnother(*sim_);

    const auto packets = big.raw.WaitAnswer(net::cmd::kQryInvestorPositionDetail, 10000);
    ExpectWholeAnswer(packets, kLots, sizeof(CThostFtdcInvestorPositionDetailField));
    const auto details = Records<CThostFtdcInvestorPositionDetailField>(packets);
    ASSERT_EQ(details.size(), size_t(kLots));
    for (size_t i = 0; i < details.size(); ++i)
        ASSERT_EQ(net::Raw(details[i].TradeID), std::to_string(i + 1)) << i;
    ASSERT_TRUE(big.raw.Send(net::BuildKeepAlive(big.raw.Session())));
    EXPECT_TRUE(big.raw.WaitForCmd(net::cmd::kHeartBeat));

    // A filter answers what matches, and a small list is answered at once.
    CThostFtdcQryInvestorPositionDetailField one{};
    net::WriteRaw(one.InstrumentID, "c2505");
    ASSERT_TRUE(big.raw.Request(net::cmd::kQryInvestorPositionDetail, 2, one));
    const auto half = big.raw.WaitAnswer(net::cmd::kQryInvestorPositionDetail, 10000);
    ExpectWholeAnswer(half, kLots / 2, sizeof(CThostFtdcInvestorPositionDetailField));
    net::WriteRaw(one.InstrumentID, "y2505");
    ASSERT_TRUE(big.raw.Request(net::cmd::kQryInvestorPositionDetail, 3, one));
    ExpectWholeAnswer(big.raw.WaitAnswer(net::cmd::kQryInvestorPositionDetail, 10000), 0,
                      sizeof(CThostFtdcInvestorPositionDetailField));
}

TEST_F(AbuseTest, ASettlementStatementLargerThanTheOutputLimitIsAnsweredWhole) {
    TradeClient big(*sim_);
    ASSERT_TRUE(big.Ready("statement"));
    // The statement of a day of 80,000 trades, a line each as the service
    // writes them (8.3 MB of text): more than the sockets' buffers and the
    // output limit together.
    std::string text;
    for (int k = 1; k <= 80000; ++k)
        text += "|20250304|DCE|m2505|买|" + std::to_string(3000 + k % 100) +
                ".0|1|30000.00|开|1.50|0.00|" + std::string(40, '-') + "|" + std::to_string(k) +
                "|\n";
    sim_->RunOnLoop([&] {
        sim_->Store().SaveStatement(int32_t(Entry::Domestic), "statement", 20250304, text);
    });
    CThostFtdcQrySettlementInfoField q{};
    net::WriteRaw(q.TradingDay, "20250304");
    ASSERT_TRUE(big.raw.Request(net::cmd::kQrySettlementInfo, 1, q));
    ServeAnother(*sim_);  // read only once the loop has handled the request
    const auto packets = big.raw.WaitAnswer(net::cmd::kQrySettlementInfo, 10000);
    ASSERT_FALSE(packets.empty());
    ASSERT_EQ(packets.back().head().Last, 1);
    std::string got;
    for (const auto& r : Records<CThostFtdcSettlementInfoField>(packets))
        got += net::GbkToUtf8(std::string(r.Content, strnlen(r.Content, sizeof r.Content)));
    // A piece that would cut a character in two ends in a space instead;
    // the text itself has none.
    std::erase(got, ' ');
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text);
}

// Lists built at once count in the fronts' output budget while the client
// has not read them: past it, more are refused as busy, not held.
class HeldListBudgetTest : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        config_.limits.maxOutputBytes = 256 * 1024;
        config_.limits.outputBudgetBytes = 40 << 20;
        StartSim();
    }
};

TEST_F(HeldListBudgetTest, ListsBuiltAtOnceKeepWithinTheOutputBudget) {
    // 17.3 MB of details an answer, more than the sockets' buffers can take
    // unread: two fit in the 40 MiB budget, not three.
    constexpr int kLots = 60000;
    std::vector<std::unique_ptr<TradeClient>> readers;
    for (int k = 0; k < 3; ++k) {
        readers.push_back(std::make_unique<TradeClient>(*sim_));
        ASSERT_TRUE(readers.back()->Ready("lots")) << k;
        if (k == 0) AddLots(*sim_, "lots", kLots);
    }
    CThostFtdcQryInvestorPositionDetailField all{};
    // The first two lists begin, and their clients read no further.
    std::vector<net::Packet> firsts;
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(readers[k]->raw.Request(net::cmd::kQryInvestorPositionDetail, 1, all));
        auto first = readers[k]->raw.WaitForCmd(net::cmd::kQryInvestorPositionDetail, 10000);
        ASSERT_TRUE(first) << k;
        firsts.push_back(std::move(*first));
    }
    // The third is refused at once.
    ASSERT_TRUE(readers[2]->raw.Request(net::cmd::kQryInvestorPositionDetail, 1, all));
    const auto refused = readers[2]->raw.WaitAnswer(net::cmd::kQryInvestorPositionDetail, 10000);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(reinterpret_cast<const CThostFtdcRspInfoField*>(refused[0].body())->ErrorID, 1);
    auto queued = [&] { return sim_->RunOnLoop([&] { return sim_->Budget().queued; }); };
    EXPECT_LE(queued(), size_t(40 << 20));

    // Read, the first list gives its room back to the next request.
    for (int k = 0; k < 2; ++k) {
        std::vector<net::Packet> whole;
        whole.push_back(std::move(firsts[size_t(k)]));
        for (auto& p : readers[k]->raw.WaitAnswer(net::cmd::kQryInvestorPositionDetail, 10000))
            whole.push_back(std::move(p));
        ExpectWholeAnswer(whole, kLots, sizeof(CThostFtdcInvestorPositionDetailField));
    }
    ASSERT_TRUE(readers[2]->raw.Request(net::cmd::kQryInvestorPositionDetail, 2, all));
    ExpectWholeAnswer(readers[2]->raw.WaitAnswer(net::cmd::kQryInvestorPositionDetail, 10000),
                      kLots, sizeof(CThostFtdcInvestorPositionDetailField));
    EXPECT_EQ(queued(), 0u);

    // A client that hangs up in the middle of its list gives the room back
    // once the service sees it gone.
    ASSERT_TRUE(readers[1]->raw.Request(net::cmd::kQryInvestorPositionDetail, 3, all));
    ASSERT_TRUE(readers[1]->raw.WaitForCmd(net::cmd::kQryInvestorPositionDetail, 10000));
    EXPECT_GT(queued(), size_t(4 << 20));
    readers[1].reset();
    for (int i = 0; i < 300 && queued() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(queued(), 0u);
}

TEST_F(AbuseTest, ManyFinishedOrdersLeaveTheDuplicateCheckAndRestingOrdersRight) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("busy"));
    PlaceResting(*sim_, "busy", 500);
    // Cancel them all: the day is full of finished orders.
    sim_->RunOnLoop([&] {
        TradingEngine& engine = sim_->Engine(Entry::Domestic);
        Account* a = engine.Find("busy");
        for (const OrderState& o : std::vector<OrderState>(a->orders)) {
            CThostFtdcInputOrderActionField act{};
            std::memcpy(act.OrderSysID, o.order.OrderSysID, sizeof act.OrderSysID);
            act.ActionFlag = '0';
            engine.ActionOrder(*a, act, OrderOrigin{1, 1, 0});
        }
        EXPECT_TRUE(a->working.empty());
    });
    CThostFtdcInputOrderField o{};
    std::strcpy(o.BrokerID, "LXSim");
    std::strcpy(o.InstrumentID, "m2505");
    std::strcpy(o.OrderRef, "42");
    o.OrderPriceType = '1';  // any price: fills at once
    o.Direction = '0';
    o.CombOffsetFlag[0] = '0';
    o.CombHedgeFlag[0] = '1';
    o.VolumeTotalOriginal = 1;
    o.TimeCondition = '1';
    o.VolumeCondition = '1';
    o.ContingentCondition = '1';
    c.raw.Request(14, 1, o);
    ASSERT_TRUE(c.NextTrade());
    c.raw.Request(14, 2, o);  // the same reference again
    auto refused = c.raw.WaitForCmd(14);
    ASSERT_TRUE(refused);
    EXPECT_EQ(reinterpret_cast<const CThostFtdcRspInfoField*>(refused->body())->ErrorID, 22);
    // Every order of the day is indexed once, finished or not.
    sim_->RunOnLoop([&] {
        Account* a = sim_->Engine(Entry::Domestic).Find("busy");
        EXPECT_EQ(a->refs.Size(), 501u);
    });
}

TEST_F(AbuseTest, WrongPasswordsSlowDownLoginsButEveryLoginIsAnswered) {
    std::vector<std::string> lines;
    std::mutex linesLock;
    SetLogSink([&](const std::string& line) {
        std::lock_guard<std::mutex> g(linesLock);
        lines.push_back(line);
    });
    TradeClient owner(*sim_);
    ASSERT_TRUE(owner.Ready("victim"));
    TradeClient guesser(*sim_);
    ASSERT_TRUE(guesser.Connect());
    ASSERT_EQ(guesser.Login("victim", "guess0").ErrorID, 3);
    auto delayed = [&] {
        return sim_->RunOnLoop([&] { return sim_->Trade(Entry::Domestic).DelayedLogins(); });
    };
    // The first failures are answered at once.
    for (int i = 1; i < 3; ++i) {
        SendLogin(guesser.raw, "victim", "guess" + std::to_string(i), 10 + i);
        EXPECT_EQ(ErrorOf(guesser.raw.WaitForCmd(4)), 3) << i;
    }
    // Then each attempt waits, longer each time, within the client's wait.
    for (int64_t wait : {250, 500, 1000, 2000, 2000}) {
        SCOPED_TRACE(wait);
        SendLogin(guesser.raw, "victim", "guess", 20);
        for (int i = 0; i < 300 && delayed() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(delayed(), 1u);
        netClock_.Advance(wait - 1);
        sim_->RunOnLoop([] {});
        EXPECT_EQ(delayed(), 1u);
        netClock_.Advance(1);
        EXPECT_EQ(ErrorOf(guesser.raw.WaitForCmd(4)), 3);
    }
    // The right password waits too, then clears the account's count.
    SendLogin(owner.raw, "victim", "pw123", 30);
    for (int i = 0; i < 300 && delayed() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    netClock_.Advance(2000);
    EXPECT_EQ(ErrorOf(owner.raw.WaitForCmd(4)), 0);
    SendLogin(guesser.raw, "victim", "guess", 40);
    EXPECT_EQ(ErrorOf(guesser.raw.WaitForCmd(4)), 3);
    EXPECT_EQ(delayed(), 0u);

    std::unique_lock<std::mutex> g(linesLock);
    const auto slowed = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("login slowed down") != std::string::npos;
    });
    g.unlock();  // the sink takes this lock under the logger's own
    SetLogSink([](const std::string&) {});
    EXPECT_EQ(slowed, 1);
}

TEST_F(AbuseTest, PasswordChecksLeaveTheLoopFreeAndAnswersInOrder) {
    StopSim();
    config_.engine.hashIterations = 100'000;
    StartSim();
    auto authenticate = [](RawClient& raw) {
        CThostFtdcReqAuthenticateField auth{};
        std::strcpy(auth.BrokerID, "LXSim");
        std::strcpy(auth.AuthCode, "8052739164025817");
        std::strcpy(auth.AppID, "LX_Client_Test");
        return raw.Request(3, 1, auth) && ErrorOf(raw.WaitForCmd(3)) == 0;
    };
    TradeClient second(*sim_), bystander(*sim_);
    ASSERT_TRUE(second.Connect());
    ASSERT_TRUE(bystander.Connect());
    ASSERT_TRUE(authenticate(second.raw));
    SendLogin(second.raw, "slow", "pw123", 49);  // opens the account
    ASSERT_EQ(ErrorOf(second.raw.WaitForCmd(4, 30000)), 0);
    // A login and a request behind it on the same connection, while the
    // workers are busy: the loop still answers another client's keep-alive.
    WorkersHeld held(*sim_, sim_->Config().workerThreads);
    SendLogin(second.raw, "slow", "pw123", 50);
    ASSERT_TRUE(second.raw.Send(net::BuildKeepAlive(second.raw.Session())));
    ASSERT_TRUE(bystander.raw.Send(net::BuildKeepAlive(bystander.raw.Session())));
    ASSERT_TRUE(bystander.raw.WaitForCmd(2, 30000));
    // Had the check run on the loop, the login's answer would have been sent
    // before the bystander's.
    second.raw.Drain(50);
    EXPECT_TRUE(
        std::none_of(second.raw.Queue().begin(), second.raw.Queue().end(),
                     [](const net::Packet& p) { return p.head().CMD == 4 || p.head().CMD == 2; }))
        << "the password was checked on the loop, or the keep-alive overtook the login";
    held.Release();
    // The login's answer comes first, then the keep-alive's (the replayed
    // reports of the login are no answer).
    auto login = second.raw.WaitFor(
        [](const net::Packet& p) { return p.head().CMD == 4 || p.head().CMD == 2; }, 30000);
    ASSERT_TRUE(login);
    EXPECT_EQ(int(login->head().CMD), 4);
    EXPECT_EQ(ErrorOf(login), 0);
    EXPECT_TRUE(second.raw.WaitForCmd(2));
}

// The old password of a change is a guess like a login's: checked off the
// loop, counted, and slowed down.
TEST_F(AbuseTest, PasswordChangesAreCheckedOffTheLoopAndCountAsGuesses) {
    TradeClient owner(*sim_), bystander(*sim_);
    ASSERT_TRUE(owner.Ready("changer"));
    ASSERT_TRUE(bystander.Connect());
    auto change = [&](const char* oldPassword, const char* newPassword, int32_t id) {
        CThostFtdcUserPasswordUpdateField r{};
        std::strcpy(r.BrokerID, "LXSim");
        std::strcpy(r.UserID, "changer");
        std::strcpy(r.OldPassword, oldPassword);
        std::strcpy(r.NewPassword, newPassword);
        owner.raw.Request(6, id, r);
    };
    {
        WorkersHeld held(*sim_, sim_->Config().workerThreads);
        change("wrong", "new1", 1);
        ASSERT_TRUE(bystander.raw.Send(net::BuildKeepAlive(bystander.raw.Session())));
        ASSERT_TRUE(bystander.raw.WaitForCmd(2));
        owner.raw.Drain(50);
        EXPECT_TRUE(std::none_of(owner.raw.Queue().begin(), owner.raw.Queue().end(),
                                 [](const net::Packet& p) { return p.head().CMD == 6; }))
            << "the old password was checked on the loop";
    }
    EXPECT_EQ(ErrorOf(owner.raw.WaitForCmd(6)), 14);
    for (int32_t id : {2, 3}) {
        change("wrong", "new1", id);
        EXPECT_EQ(ErrorOf(owner.raw.WaitForCmd(6)), 14);
    }
    // A fourth guess waits; so does the right one after it.
    change("pw123", "new1", 4);
    for (int i = 0; i < 300 && sim_->RunOnLoop([&] {
             return sim_->Trade(Entry::Domestic).DelayedLogins();
         }) == 0;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(sim_->RunOnLoop([&] { return sim_->Trade(Entry::Domestic).DelayedLogins(); }), 1u);
    netClock_.Advance(250);
    EXPECT_EQ(ErrorOf(owner.raw.WaitForCmd(6)), 0);
    // The right old password cleared the count: the new one logs in at once.
    TradeClient again(*sim_);
    ASSERT_TRUE(again.Connect());
    EXPECT_EQ(again.Login("changer", "new1").ErrorID, 0);
}

TEST_F(AbuseTest, ConnectionsThatNeverLogInAreClosed) {
    TradeClient loggedIn(*sim_), lingering(*sim_);
    ASSERT_TRUE(loggedIn.Ready("ok"));
    ASSERT_TRUE(lingering.Connect());
    netClock_.AdvanceSeconds(61);
    sim_->RunOnLoop([&] { sim_->Trade(Entry::Domestic).Server().CheckTimeouts(); });
    EXPECT_TRUE(lingering.raw.Closed());
    EXPECT_FALSE(loggedIn.raw.Closed(200));
}

TEST_F(AbuseTest, TheServiceRaisesItsOpenFileLimit) {
    StopSim();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max <= 256) GTEST_SKIP() << "hard limit too low to lower";
    rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    StartSim();
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
}

}  // namespace
}  // namespace cl::sim::test
