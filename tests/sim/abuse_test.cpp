// The service under heavy and careless clients: an account whose day is far
// larger than what may be queued for one connection still resynchronizes.
#include <gtest/gtest.h>

#include <cstring>

#include "sim_fixture.h"

namespace cl::sim::test {
namespace {

class AbuseTest : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        config_.limits.maxOutputBytes = 256 * 1024;
        config_.engine.initialBalance = 1e9;  // room for thousands of resting orders
        StartSim();
    }
};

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

TEST_F(AbuseTest, ADayLargerThanTheOutputLimitReplaysInFull) {
    TradeClient trader(*sim_);
    ASSERT_TRUE(trader.Ready("big"));
    PlaceResting(*sim_, "big", 10);
    auto flowSize = [&] {
        return sim_->RunOnLoop(
            [&] { return int32_t(sim_->Engine(Entry::Domestic).Find("big")->privateFlow.size()); });
    };
    // A day of 10,000 reports, about 7 MB: more than the sockets' buffers and
    // the output limit together, so a replay sent at once would be cut off.
    // The replay reads the day's flow from memory; copies of a real report
    // fill it faster than orders would.
    sim_->RunOnLoop([&] {
        auto& flow = sim_->Engine(Entry::Domestic).Find("big")->privateFlow;
        const net::Packet model(flow.back().data(), flow.back().size());
        while (flow.size() < 10000) {
            net::Packet p(model.data(), model.size());
            p.head().RptID = int32_t(flow.size() + 1);
            flow.push_back(std::move(p));
        }
    });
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
        EXPECT_EQ(a->orderKeys.size(), 501u);
    });
}

}  // namespace
}  // namespace cl::sim::test
