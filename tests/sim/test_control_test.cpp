// The simulator's test control over TCP: held, delayed and dropped answers,
// request counts, moved prices and a rolled day.
#include <gtest/gtest.h>

#include <cstring>

#include "sim_fixture.h"

namespace cl::sim::test {
namespace {

constexpr uint16_t kOrderInsert = 14;
constexpr uint16_t kQryInvestor = 35;
constexpr uint16_t kQryTradingAccount = 34;
constexpr uint16_t kQryDepth = 42;
constexpr uint16_t kQryPositionDetail = 45;

class TestControlTest : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        StartSim();
    }
    TestControl& Control() { return sim_->Control(); }

    void SendFundsQuery(TradeClient& c, int32_t requestId) {
        CThostFtdcQryTradingAccountField q{};
        c.raw.Request(kQryTradingAccount, requestId, &q, sizeof q);
    }
    CThostFtdcDepthMarketDataField Depth(TradeClient& c, const std::string& id) {
        CThostFtdcQryDepthMarketDataField q{};
        net::WriteRaw(q.InstrumentID, id);
        auto v = c.Query<CThostFtdcDepthMarketDataField>(kQryDepth, &q, sizeof q);
        return v.empty() ? CThostFtdcDepthMarketDataField{} : v.front();
    }
};

// The order is handled while the funds answer waits; the answer still comes,
// made from the moment of its request (before the order froze any money).
TEST_F(TestControlTest, HeldAnswerLetsAnOrderThroughAndGoesOutOnRelease) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("holly"));
    const auto d = Depth(c, "m2505");
    ASSERT_GT(d.BidPrice1, 0);

    Control().HoldAnswers(Entry::Domestic, kQryTradingAccount);
    SendFundsQuery(c, 501);
    ASSERT_TRUE(Control().WaitHeld(Entry::Domestic, kQryTradingAccount, 1));

    const uint64_t orders = Control().Requests(Entry::Domestic, kOrderInsert);
    c.Order("m2505", '0', '0', d.BidPrice1 - 20, 1);
    ASSERT_TRUE(Control().WaitRequests(Entry::Domestic, kOrderInsert, orders + 1));
    EXPECT_EQ(Control().HeldAnswers(Entry::Domestic, kQryTradingAccount), 1u);
    ASSERT_TRUE(c.NextOrder([](const auto& o) { return o.OrderStatus == '3'; }))
        << "reports are never held";

    EXPECT_EQ(Control().ReleaseAnswers(Entry::Domestic, kQryTradingAccount), 1u);
    auto answer = c.raw.WaitAnswer(kQryTradingAccount);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(int32_t(answer[0].head().RequestID), 501);
    const auto held = Records<CThostFtdcTradingAccountField>(answer);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_DOUBLE_EQ(held[0].FrozenMargin, 0);
    // Released: the next answer is not held.
    EXPECT_GT(c.Account().FrozenMargin, 0);
    EXPECT_EQ(Control().HeldAnswers(Entry::Domestic, kQryTradingAccount), 0u);
}

// Dropped answers never come; a later request of another command overtakes
// them, and nothing is left to release.
TEST_F(TestControlTest, DroppedAnswersNeverCome) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("drew"));
    Control().DropAnswers(Entry::Domestic, kQryTradingAccount);
    SendFundsQuery(c, 601);
    CThostFtdcQryInvestorField qi{};
    auto investor = c.Query<CThostFtdcInvestorField>(kQryInvestor, &qi, sizeof qi);
    EXPECT_EQ(investor.size(), 1u);
    EXPECT_EQ(Control().Requests(Entry::Domestic, kQryTradingAccount), 1u);
    EXPECT_EQ(Control().HeldAnswers(Entry::Domestic, kQryTradingAccount), 0u);
    EXPECT_EQ(Control().ReleaseAnswers(Entry::Domestic, kQryTradingAccount), 0u);
    for (const auto& p : c.raw.Queue()) EXPECT_NE(uint16_t(p.head().CMD), kQryTradingAccount);
    // Back to normal.
    EXPECT_GT(c.Account().Balance, 0);
}

// A delayed answer is held until its time and then sent by itself; answers
// of other commands pass it.
TEST_F(TestControlTest, DelayedAnswerArrivesAfterOthers) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("della"));
    Control().DelayAnswers(Entry::Domestic, kQryTradingAccount, 200);
    SendFundsQuery(c, 701);
    ASSERT_TRUE(Control().WaitRequests(Entry::Domestic, kQryTradingAccount, 1));
    CThostFtdcQryInvestorField qi{};
    EXPECT_EQ(c.Query<CThostFtdcInvestorField>(kQryInvestor, &qi, sizeof qi).size(), 1u);
    auto answer = c.raw.WaitAnswer(kQryTradingAccount, 5000);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(int32_t(answer[0].head().RequestID), 701);
    Control().Reset();
}

// A held request is handled at its release, so its answer tells of what
// happened meanwhile; requests of other commands pass it.
TEST_F(TestControlTest, HeldRequestAnswersWithTheStateAtItsRelease) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("rhea"));
    const auto d = Depth(c, "m2505");
    ASSERT_GT(d.AskPrice1, 0);
    Control().HoldRequests(Entry::Domestic, kQryPositionDetail);
    CThostFtdcQryInvestorPositionDetailField q{};
    c.raw.Request(kQryPositionDetail, 801, &q, sizeof q);
    ASSERT_TRUE(Control().WaitHeldRequests(Entry::Domestic, kQryPositionDetail, 1));
    EXPECT_EQ(Control().Requests(Entry::Domestic, kQryPositionDetail), 0u);

    c.Order("m2505", '0', '0', d.AskPrice1 + 5, 1);
    auto trade = c.NextTrade();
    ASSERT_TRUE(trade);
    EXPECT_EQ(Control().ReleaseRequests(Entry::Domestic, kQryPositionDetail), 1u);
    const auto details =
        Records<CThostFtdcInvestorPositionDetailField>(c.raw.WaitAnswer(kQryPositionDetail));
    ASSERT_EQ(details.size(), 1u);
    EXPECT_STREQ(details[0].TradeID, trade->TradeID);
    EXPECT_EQ(Control().Requests(Entry::Domestic, kQryPositionDetail), 1u);
}

// A resting buy fills when the price is moved a tick below it; the pinned
// price stays while the market moves on; prices the day does not allow and
// unknown instruments are refused.
TEST_F(TestControlTest, MovedPriceFillsRestingOrdersAndStays) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("mona"));
    const auto d = Depth(c, "m2505");
    const double limit = d.BidPrice1 - 10;  // m moves by 1
    c.Order("m2505", '0', '0', limit, 2);
    ASSERT_TRUE(c.NextOrder([](const auto& o) { return o.OrderStatus == '3'; }));

    ASSERT_TRUE(Control().SetPrice(Entry::Domestic, "m2505", limit - 1));
    auto trade = c.NextTrade();
    ASSERT_TRUE(trade);
    EXPECT_DOUBLE_EQ(trade->Price, limit);
    EXPECT_EQ(trade->Volume, 2);

    // The fill traded at the order's price; from there the walk leaves it.
    const auto moved = Depth(c, "m2505");
    EXPECT_DOUBLE_EQ(moved.LastPrice, limit);
    EXPECT_DOUBLE_EQ(moved.BidPrice1, limit - 2);
    for (int i = 0; i < 20; ++i) Advance(500);
    const auto pinned = Depth(c, "m2505");
    EXPECT_DOUBLE_EQ(pinned.LastPrice, moved.LastPrice);
    EXPECT_DOUBLE_EQ(pinned.BidPrice1, moved.BidPrice1);
    EXPECT_DOUBLE_EQ(pinned.AskPrice1, moved.AskPrice1);

    EXPECT_FALSE(Control().SetPrice(Entry::Domestic, "m2505", d.UpperLimitPrice + 100));
    EXPECT_FALSE(Control().SetPrice(Entry::Domestic, "zz9999", 100));
    EXPECT_FALSE(Control().SetPrice(Entry::Domestic, "m2505", -1));
}

// Dropped connections close on the client's side; logging in again works.
TEST_F(TestControlTest, DroppedConnectionsCloseAndLoginWorksAgain) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("dora"));
    EXPECT_EQ(Control().DropConnections(Entry::Domestic), 1u);
    EXPECT_TRUE(c.raw.Closed());
    TradeClient again(*sim_);
    ASSERT_TRUE(again.Connect());
    EXPECT_EQ(again.Login("dora", "pw123").ErrorID, 0);
}

// Rolling the day settles it, closes the trade sessions and opens the next.
TEST_F(TestControlTest, RollDayOpensTheNextTradingDay) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("rolf"));
    EXPECT_EQ(Control().RollDay(Entry::Domestic), 20250305);
    EXPECT_TRUE(c.raw.Closed());
    TradeClient again(*sim_);
    ASSERT_TRUE(again.Connect());
    CThostFtdcRspUserLoginField login{};
    ASSERT_EQ(again.Login("rolf", "pw123", 2, 3, {}, &login).ErrorID, 0);
    EXPECT_STREQ(login.TradingDay, "20250305");
}

// A day rolled ahead of the clock opens its sessions later than now; orders
// are taken by the clock all the same, so its market must move at once, or a
// resting order would wait for the new day's first session.
TEST_F(TestControlTest, ARolledDaysMarketMovesAndFillsRestingOrdersAtOnce) {
    ASSERT_EQ(Control().RollDay(Entry::Domestic), 20250305);
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("rhea"));
    // A thin book (aluminium trades few lots a level) the account can afford.
    const auto d = Depth(c, "al2505");
    ASSERT_GT(d.AskVolume1, 0);
    ASSERT_LT(d.AskVolume1, 60);
    // More than the best level holds: the rest waits at the upper limit.
    const int32_t volume = d.AskVolume1 + 5;
    c.Order("al2505", '0', '0', d.UpperLimitPrice, volume);
    int32_t traded = 0;
    for (int i = 0; i < 40 && traded < volume; ++i) {
        Advance(500);
        while (auto t = c.NextTrade(100)) traded += t->Volume;
    }
    EXPECT_EQ(traded, volume);
}

}  // namespace
}  // namespace cl::sim::test
