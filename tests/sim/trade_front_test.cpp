// The trade front over TCP: login, queries, orders, refusals, flows, restart
// and day roll, with a raw socket client.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sim_fixture.h"

namespace cl::sim::test {
namespace {

// Each test gets a freshly started simulator from SimFixture. Depth and Refusal read, over the raw
// connection, the answers the tests need most often.
class TradeFrontTest : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        StartSim();
    }

    // Sends the depth query for one instrument and expects exactly one record; command 42 is named
    // kQryDepth in the test control tests. With no record it returns a zeroed one, so the test
    // goes on with zero prices after the failure is recorded.
    CThostFtdcDepthMarketDataField Depth(TradeClient& c, const std::string& id) {
        CThostFtdcQryDepthMarketDataField q{};
        net::WriteRaw(q.InstrumentID, id);
        auto v = c.Query<CThostFtdcDepthMarketDataField>(42, &q, sizeof q);
        EXPECT_EQ(v.size(), 1u) << id;
        return v.empty() ? CThostFtdcDepthMarketDataField{} : v.front();
    }
    // Waits for the refusal answer of an order insert.
    CThostFtdcRspInfoField Refusal(TradeClient& c, CThostFtdcInputOrderField* echoed = nullptr) {
        // The answer of command 14 begins with the response info. When `echoed` is given, the
        // order sent back is copied from offset 88 of the body. Without an answer the result has
        // ErrorID 0, after the failure is recorded.
        auto a = c.raw.WaitForCmd(14);
        CThostFtdcRspInfoField info{};
        EXPECT_TRUE(a);
        if (!a) return info;
        std::memcpy(&info, a->body(), sizeof info);
        if (echoed) std::memcpy(echoed, a->body() + 88, sizeof *echoed);
        return info;
    }
};

// A first login opens an account holding 1,000,000 and answers the basic queries. The 2 and 0
// after the password are the private and public flow modes, as a later test's argument comments
// name them.
TEST_F(TradeFrontTest, LoginOpensAccountAndAnswersQueries) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Connect());
    CThostFtdcRspUserLoginField login{};
    const auto info = c.Login("alice", "secret", 2, 0, {}, &login);
    ASSERT_EQ(info.ErrorID, 0) << Utf8(info.ErrorMsg);
    EXPECT_STREQ(login.TradingDay, "20250304");
    EXPECT_EQ(login.FrontID, 1);
    EXPECT_EQ(login.SessionID, c.raw.Session());
    // A new account has placed no order yet, so MaxOrderRef is "0".
    EXPECT_STREQ(login.MaxOrderRef, "0");
    EXPECT_STREQ(login.UserID, "alice");

    // The opening statement of the previous trading day, in GBK.
    CThostFtdcQrySettlementInfoField qs{};
    // The statement comes as several records. Each Content is cut at its first zero byte, or at
    // its full size when it has none; the pieces are then joined and converted from GBK.
    auto pieces = c.Query<CThostFtdcSettlementInfoField>(43, &qs, sizeof qs);
    ASSERT_FALSE(pieces.empty());
    std::string gbk;
    for (const auto& p : pieces)
        gbk += std::string(p.Content, strnlen(p.Content, sizeof p.Content));
    const std::string text = net::GbkToUtf8(gbk);
    EXPECT_NE(text.find("交易结算单"), std::string::npos);
    EXPECT_NE(text.find("1000000.00"), std::string::npos);
    // The statement belongs to 20250303, the day before the login's trading day of 20250304.
    EXPECT_STREQ(pieces.front().TradingDay, "20250303");

    // Not confirmed yet, then confirmed.
    CThostFtdcQrySettlementInfoConfirmField qc{};
    // There is no confirmation record before Confirm, and one dated on the trading day after it.
    EXPECT_TRUE(c.Query<CThostFtdcSettlementInfoConfirmField>(47, &qc, sizeof qc).empty());
    ASSERT_TRUE(c.Confirm());
    auto confirms = c.Query<CThostFtdcSettlementInfoConfirmField>(47, &qc, sizeof qc);
    ASSERT_EQ(confirms.size(), 1u);
    EXPECT_STREQ(confirms[0].ConfirmDate, "20250304");

    const auto acct = c.Account();
    EXPECT_DOUBLE_EQ(acct.Balance, 1'000'000);
    EXPECT_DOUBLE_EQ(acct.Available, 1'000'000);
    EXPECT_DOUBLE_EQ(acct.PreBalance, 1'000'000);
    EXPECT_STREQ(acct.CurrencyID, "CNY");

    CThostFtdcQryInstrumentField qi{};
    auto instruments = c.Query<CThostFtdcInstrumentField>(41, &qi, sizeof qi);
    ASSERT_GT(instruments.size(), 100u);
    bool czce = false, shfe = false;
    for (const auto& i : instruments) {
        if (std::string(i.ExchangeID) == "CZCE" && std::string(i.InstrumentID) == "SR505")
            czce = true;
        if (std::string(i.InstrumentID) == "cu2504") {
            shfe = true;
            EXPECT_EQ(i.VolumeMultiple, 5);
            EXPECT_DOUBLE_EQ(i.PriceTick, 10);
            EXPECT_EQ(i.MaxMarginSideAlgorithm, '1');
            EXPECT_EQ(i.IsTrading, 1);
        }
    }
    EXPECT_TRUE(czce);
    EXPECT_TRUE(shfe);

    CThostFtdcQryExchangeField qe{};
    EXPECT_EQ(c.Query<CThostFtdcExchangeField>(39, &qe, sizeof qe).size(), 6u);
    CThostFtdcQryInstrumentCommissionRateField qr{};
    std::strcpy(qr.InstrumentID, "cu2504");
    // Asked for cu2504, the rate comes back for that instrument. Asked for the product "cu", one
    // record comes back under the product's own id.
    auto rates = c.Query<CThostFtdcInstrumentCommissionRateField>(38, &qr, sizeof qr);
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_DOUBLE_EQ(rates[0].OpenRatioByMoney, 5e-05);
    std::strcpy(qr.InstrumentID, "cu");  // by product
    rates = c.Query<CThostFtdcInstrumentCommissionRateField>(38, &qr, sizeof qr);
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_STREQ(rates[0].InstrumentID, "cu");
    EXPECT_TRUE(c.Positions().empty());

    // A second login of the same account with a wrong password is refused.
    TradeClient other(*sim_);
    ASSERT_TRUE(other.Connect());
    const auto bad = other.Login("alice", "wrong");
    // The wrong password is refused with ErrorID 3, even while the same account is logged in on
    // another connection.
    EXPECT_EQ(bad.ErrorID, 3);
    EXPECT_EQ(Utf8(bad.ErrorMsg), "CTP:不合法的登录");
}

// At 21:30 the login's trading day is already the 5th, and the confirmation carries that day, not
// the calendar date. Pump lets the simulator act on the moved clock before the client connects.
TEST_F(TradeFrontTest, ConfirmationNamesTheTradingDayAtNight) {
    // 21:30: the calendar says the 4th, the trading day is the 5th.
    clock_.Set(TestMoment(kTestDate, 21 * 3600 + 30 * 60));
    sim_->Pump();
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Connect());
    CThostFtdcRspUserLoginField login{};
    ASSERT_EQ(c.Login("nora", "pw", 2, 2, {}, &login).ErrorID, 0);
    EXPECT_STREQ(login.TradingDay, "20250305");
    ASSERT_TRUE(c.Confirm());
    CThostFtdcQrySettlementInfoConfirmField qc{};
    auto confirms = c.Query<CThostFtdcSettlementInfoConfirmField>(47, &qc, sizeof qc);
    ASSERT_EQ(confirms.size(), 1u);
    EXPECT_STREQ(confirms[0].ConfirmDate, login.TradingDay);
}

// A keep-alive is answered as command 2 with no body (PkgLen 0) and the connection's own session
// id.
TEST_F(TradeFrontTest, KeepAliveIsAnswered) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(c.raw.Send(net::BuildKeepAlive(c.raw.Session())));
    auto beat = c.raw.WaitForCmd(2);
    ASSERT_TRUE(beat);
    EXPECT_EQ(int32_t(beat->head().PkgLen), 0);
    EXPECT_EQ(int32_t(beat->head().SessionID), c.raw.Session());
}

// A login that skips authentication is refused with 63. An authentication request (command 3) with
// these hand-made credentials gets 63 too.
TEST_F(TradeFrontTest, LoginNeedsTheEntrysAuthentication) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Connect());
    const auto info = c.Login("bob", "pw", 2, 2, {}, nullptr, /*authenticate=*/false);
    EXPECT_EQ(info.ErrorID, 63);
    CThostFtdcReqAuthenticateField auth{};
    std::strcpy(auth.BrokerID, "LXSim");
    std::strcpy(auth.AuthCode, "0000000000000000");
    std::strcpy(auth.AppID, "LX_Client_Test");
    c.raw.Request(3, 1, auth);
    auto a = c.raw.WaitForCmd(3);
    ASSERT_TRUE(a);
    EXPECT_EQ(reinterpret_cast<const CThostFtdcRspInfoField*>(a->body())->ErrorID, 63);
}

// Before login, both a funds query (command 34) and an order (command 14) are refused with ErrorID
// 6.
TEST_F(TradeFrontTest, RequestsBeforeLoginAreRefused) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Connect());
    CThostFtdcQryTradingAccountField q{};
    CThostFtdcRspInfoField info{};
    c.Query<CThostFtdcTradingAccountField>(34, &q, sizeof q, &info);
    EXPECT_EQ(info.ErrorID, 6);
    c.Order("m2505", '0', '0', 3000, 1);
    EXPECT_EQ(Refusal(c).ErrorID, 6);
}

// A buy priced 5 above the ask fills at the ask, not at its limit. Taking at most three lots, and
// no more than the best level holds, keeps it to a single fill.
TEST_F(TradeFrontTest, MarketableOrderFillsAtTheOppositeBest) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("carol"));
    const auto d = Depth(c, "m2505");
    ASSERT_GT(d.AskPrice1, 0);
    const int32_t volume = std::min(d.AskVolume1, 3);
    c.Order("m2505", '0', '0', d.AskPrice1 + 5, volume);
    // Reports arrive as 'a', then '3' with an OrderSysID, then '0' once filled. The session's
    // first order has OrderRef "1".
    auto submitted = c.NextOrder([](const auto& o) { return o.OrderStatus == 'a'; });
    ASSERT_TRUE(submitted);
    EXPECT_STREQ(submitted->OrderRef, "1");
    auto accepted = c.NextOrder([](const auto& o) { return o.OrderStatus == '3'; });
    ASSERT_TRUE(accepted);
    EXPECT_STRNE(accepted->OrderSysID, "");
    auto filled = c.NextOrder([](const auto& o) { return o.OrderStatus == '0'; });
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->VolumeTraded, volume);
    EXPECT_EQ(Utf8(filled->StatusMsg), "全部成交");
    auto trade = c.NextTrade();
    ASSERT_TRUE(trade);
    EXPECT_DOUBLE_EQ(trade->Price, d.AskPrice1);
    EXPECT_EQ(trade->Volume, volume);
    EXPECT_STREQ(trade->OrderSysID, accepted->OrderSysID);

    // Money, by the broker's rules: m is 10 t a lot, 8% margin, 1.5 a lot.
    const auto acct = c.Account();
    // For example, with 3 lots and an ask of 3000, commission is 4.5 and margin is 3000 × 10 × 3 ×
    // 0.08 = 7200. Available is then Balance less 7200.
    EXPECT_NEAR(acct.Commission, 1.5 * volume, 1e-9);
    EXPECT_NEAR(acct.CurrMargin, d.AskPrice1 * 10 * volume * 0.08, 1e-6);
    EXPECT_NEAR(acct.Balance, 1'000'000 - acct.Commission + acct.PositionProfit, 1e-6);
    EXPECT_NEAR(acct.Available, acct.Balance - acct.CurrMargin, 1e-6);

    auto positions = c.Positions("m2505");
    ASSERT_EQ(positions.size(), 1u);
    // A long position shows PosiDirection '2', and all of it counts as opened today.
    EXPECT_EQ(positions[0].PosiDirection, '2');
    EXPECT_EQ(positions[0].Position, volume);
    EXPECT_EQ(positions[0].TodayPosition, volume);
    EXPECT_EQ(positions[0].OpenVolume, volume);
    auto details = c.Details();
    ASSERT_EQ(details.size(), 1u);
    EXPECT_STREQ(details[0].TradeID, trade->TradeID);
    EXPECT_STREQ(details[0].OpenDate, "20250304");

    // The next order continues the reference numbers.
    c.Order("m2505", '1', '1', d.BidPrice1 - 5, volume);
    // A sell to close ('1', '1') priced 5 below the bid fills at once and takes the next
    // reference, "2".
    auto closeSubmitted = c.NextOrder([](const auto& o) { return o.OrderStatus == 'a'; });
    ASSERT_TRUE(closeSubmitted);
    EXPECT_STREQ(closeSubmitted->OrderRef, "2");
    ASSERT_TRUE(c.NextOrder([](const auto& o) { return o.OrderStatus == '0'; }));
    auto closeTrade = c.NextTrade();
    ASSERT_TRUE(closeTrade);
    EXPECT_EQ(closeTrade->OffsetFlag, '1');
    EXPECT_TRUE(c.Positions("m2505").empty() || c.Positions("m2505")[0].Position == 0);
    const auto after = c.Account();
    // Close profit is the price difference times 10 t times the lots: 3010 against 3000 over 3
    // lots gives 300. Commission is 1.5 a lot on each side, and margin returns to zero.
    EXPECT_NEAR(after.CloseProfit, (closeTrade->Price - trade->Price) * 10 * volume, 1e-6);
    EXPECT_NEAR(after.Commission, 3.0 * volume, 1e-9);
    EXPECT_NEAR(after.CurrMargin, 0, 1e-9);
}

// Fees are money: every fill books whole cents, also where the rate by value
// gives fractions of one (copper: 0.00005 of the value to open, 0.0001 to
// close today, 5 t a lot).
TEST_F(TradeFrontTest, FillsBookTheirCommissionInWholeCents) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("uma"));
    const auto d = Depth(c, "cu2504");
    // With the ask at 75010, the open fee is 75010 × 5 × 0.00005 = 18.7525, which is not whole
    // cents. An ask giving whole cents would show nothing, so the assertion below stops the test
    // in that case.
    const double openFee = d.AskPrice1 * 5 * 0.00005;
    ASSERT_NE(std::round(openFee * 100), openFee * 100) << "a whole-cent fee shows nothing";
    c.Order("cu2504", '0', '0', d.AskPrice1, 1);
    auto open = c.NextTrade();
    ASSERT_TRUE(open);
    ASSERT_DOUBLE_EQ(open->Price, d.AskPrice1);
    const double afterOpen = c.Account().Commission;
    // The booked fee lies within half a cent of the exact one and holds no fraction of a cent.
    EXPECT_NEAR(afterOpen, openFee, 0.005);
    EXPECT_DOUBLE_EQ(afterOpen * 100, std::round(afterOpen * 100));

    const auto d2 = Depth(c, "cu2504");
    // Offset '3' closes today's lot, at the bid of a fresh quote.
    c.Order("cu2504", '1', '3', d2.BidPrice1, 1);
    auto close = c.NextTrade();
    ASSERT_TRUE(close);
    // The close fee uses 0.0001 of the actual fill price, not of the quote.
    const double closeFee = close->Price * 5 * 0.0001;
    const double total = c.Account().Commission;
    EXPECT_NEAR(total - afterOpen, closeFee, 0.005);
    EXPECT_DOUBLE_EQ(total * 100, std::round(total * 100));
}

// A buy at the bid rests below the ask. The market advances in steps of 300, up to 3000 times,
// until a trade comes, and the fill is priced at the order's limit.
TEST_F(TradeFrontTest, RestingOrderFillsWhenTheMarketCrossesIt) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("dave"));
    const auto d = Depth(c, "SR505");
    const double limit = d.BidPrice1;  // below the ask: rests
    c.Order("SR505", '0', '0', limit, 2);
    auto accepted = c.NextOrder([](const auto& o) { return o.OrderStatus == '3'; });
    ASSERT_TRUE(accepted);
    std::optional<CThostFtdcTradeField> trade;
    for (int i = 0; i < 3000 && !trade; ++i) {
        Advance(300);
        trade = c.NextTrade(1);
    }
    ASSERT_TRUE(trade) << "the market never crossed " << limit;
    EXPECT_DOUBLE_EQ(trade->Price, limit);  // a resting order trades at its own price
    EXPECT_STREQ(trade->OrderSysID, accepted->OrderSysID);
}

// On the thin cu2504 book, an order five lots larger than the best ask level trades that level. It
// leaves 5 open with status '1'.
TEST_F(TradeFrontTest, PartialFillWhenLargerThanTheBestLevel) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("erin"));
    const auto d = Depth(c, "cu2504");  // a thin book
    const int32_t volume = d.AskVolume1 + 5;
    c.Order("cu2504", '0', '0', d.AskPrice1, volume);
    auto part = c.NextOrder([](const auto& o) { return o.OrderStatus == '1'; });
    ASSERT_TRUE(part);
    EXPECT_EQ(part->VolumeTraded, d.AskVolume1);
    EXPECT_EQ(part->VolumeTotal, 5);
    EXPECT_EQ(Utf8(part->StatusMsg), "部分成交");
}

// A canceled order shows status '5' and a cancel time, and its frozen margin is freed. A second
// cancel of the same order is refused with 26 on command 17, followed by a command 204 packet. An
// unknown OrderSysID gets 25.
TEST_F(TradeFrontTest, CancelAndCancelAgain) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("fay"));
    const auto d = Depth(c, "m2505");
    c.Order("m2505", '0', '0', d.BidPrice1 - 20, 1);
    auto accepted = c.NextOrder([](const auto& o) { return o.OrderStatus == '3'; });
    ASSERT_TRUE(accepted);
    c.Cancel(accepted->OrderSysID);
    auto canceled = c.NextOrder([](const auto& o) { return o.OrderStatus == '5'; });
    ASSERT_TRUE(canceled);
    EXPECT_EQ(Utf8(canceled->StatusMsg), "已撤单");
    EXPECT_STRNE(canceled->CancelTime, "");
    EXPECT_NEAR(c.Account().FrozenMargin, 0, 1e-9);

    c.Cancel(accepted->OrderSysID);
    auto refused = c.raw.WaitForCmd(17);
    ASSERT_TRUE(refused);
    const auto* info = reinterpret_cast<const CThostFtdcRspInfoField*>(refused->body());
    EXPECT_EQ(info->ErrorID, 26);
    EXPECT_TRUE(c.raw.WaitForCmd(204));
    c.Cancel("999999");
    refused = c.raw.WaitForCmd(17);
    ASSERT_TRUE(refused);
    EXPECT_EQ(reinterpret_cast<const CThostFtdcRspInfoField*>(refused->body())->ErrorID, 25);
}

// Each case sends an order the front must refuse. The command 14 answer carries the broker's
// ErrorID and text and echoes the order, with its instrument and a nonempty OrderRef. A command
// 203 packet then repeats the ErrorID.
TEST_F(TradeFrontTest, RefusalsCarryTheBrokersErrorAndTheOrder) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("gus"));
    const auto m = Depth(c, "m2505");
    const auto cu = Depth(c, "cu2504");
    const auto iff = Depth(c, "IF2504");
    struct Case {
        const char* name;
        std::string instrument;
        char direction, offset;
        double price;
        int32_t volume;
        int32_t errorId;
        const char* text;
    };
    // cu2504 moves by 10, so ask + 3 lies off its grid. Ten IF2504 lots at the ask are expected to
    // be refused for funds.
    const Case cases[] = {
        {"no such instrument", "xx9999", '0', '0', 100, 1, 16, "CTP:找不到合约"},
        {"volume zero", "m2505", '0', '0', m.AskPrice1, 0, 15, "CTP:报单字段有误:报单数量不合法"},
        {"off the tick grid", "cu2504", '0', '0', cu.AskPrice1 + 3, 1, 15,
         "CTP:报单字段有误:报单价格不是最小变动价位的整数倍"},
        {"above the limit", "m2505", '0', '0', m.UpperLimitPrice + 1, 1, 15,
         "CTP:报单字段有误:报单价格超出涨跌停板"},
        {"funds", "IF2504", '0', '0', iff.AskPrice1, 10, 31, "CTP:资金不足"},
        {"close without position", "m2505", '1', '1', m.BidPrice1, 1, 30, "CTP:平仓量超过持仓量"},
        {"close today without position", "cu2504", '1', '3', cu.BidPrice1, 1, 50,
         "CTP:平今仓位不足"},
        {"close yesterday without position", "cu2504", '1', '4', cu.BidPrice1, 1, 51,
         "CTP:平昨仓位不足"},
    };
    // Request ids run from 11 upward, one for each case.
    int32_t req = 10;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        c.Order(tc.instrument, tc.direction, tc.offset, tc.price, tc.volume, ++req);
        CThostFtdcInputOrderField echoed{};
        const auto info = Refusal(c, &echoed);
        EXPECT_EQ(info.ErrorID, tc.errorId);
        EXPECT_EQ(Utf8(info.ErrorMsg), tc.text);
        EXPECT_EQ(std::string(echoed.InstrumentID), tc.instrument);
        EXPECT_STRNE(echoed.OrderRef, "");
        auto err = c.raw.WaitForCmd(203);
        ASSERT_TRUE(err);
        EXPECT_EQ(reinterpret_cast<const CThostFtdcRspInfoField*>(err->body())->ErrorID,
                  tc.errorId);
    }
    // Packets of command 201 carry order records, and none may arrive within 100 after all the
    // refusals.
    EXPECT_FALSE(c.raw.WaitForCmd(201, 100)) << "no refused order becomes an order";
}

// `send` builds a one-lot limit buy of m2505 with the given reference; an empty reference leaves
// the number to the front. `placed` waits until the order with that reference reaches status '3'.
TEST_F(TradeFrontTest, OrderReferencesNeverWrapAndPricesSnapToTheGrid) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("rex"));
    const auto m = Depth(c, "m2505");
    const double resting = m.BidPrice1 - 5;  // never fills
    int32_t req = 10;
    auto send = [&](const char* ref, double price) {
        CThostFtdcInputOrderField o{};
        std::strcpy(o.BrokerID, "LXSim");
        std::strcpy(o.InstrumentID, "m2505");
        std::strcpy(o.OrderRef, ref);
        o.OrderPriceType = '2';
        o.Direction = '0';
        o.CombOffsetFlag[0] = '0';
        o.CombHedgeFlag[0] = '1';
        o.LimitPrice = price;
        o.VolumeTotalOriginal = 1;
        o.TimeCondition = '3';
        o.VolumeCondition = '1';
        o.ContingentCondition = '1';
        c.raw.Request(14, ++req, o);
    };
    auto placed = [&](const std::string& ref) {
        return c.NextOrder([&](const CThostFtdcOrderField& o) {
            return o.OrderRef == ref && o.OrderStatus == '3';
        });
    };

    // Sets the account's highest reference to twelve nines.
    send("999999999999", resting);
    ASSERT_TRUE(placed("999999999999"));
    // The next number would not fit in the reference: refused, not wrapped.
    send("", resting);
    EXPECT_EQ(Refusal(c).ErrorID, 15);
    // A reference of the client's own still works, and a price within
    // rounding noise of the grid is stored on it.
    send("7", resting + 1e-9);
    auto o = placed("7");
    ASSERT_TRUE(o);
    // resting + 1e-9 is stored as exactly resting. 1e-3 off m2505's 1-point grid is refused.
    EXPECT_EQ(o->LimitPrice, resting);
    send("8", resting + 1e-3);
    EXPECT_EQ(Utf8(Refusal(c).ErrorMsg), "CTP:报单字段有误:报单价格不是最小变动价位的整数倍");

    TradeClient again(*sim_);
    ASSERT_TRUE(again.Connect());
    CThostFtdcRspUserLoginField login{};
    ASSERT_EQ(again.Login("rex", "pw123", 2, 3, {}, &login).ErrorID, 0);
    // A new session still sees twelve nines as the highest reference, after the client used "7"
    // and "8".
    EXPECT_STREQ(login.MaxOrderRef, "999999999999");
}

// After login but without Confirm, an order is refused with 42.
TEST_F(TradeFrontTest, OrdersNeedTheStatementConfirmed) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Connect());
    ASSERT_EQ(c.Login("hal", "pw").ErrorID, 0);
    c.Order("m2505", '0', '0', 3000, 1);
    const auto info = Refusal(c);
    EXPECT_EQ(info.ErrorID, 42);
    EXPECT_EQ(Utf8(info.ErrorMsg), "CTP:结算结果未确认");
}

TEST_F(TradeFrontTest, LargerSideMarginOnShfe) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("ivy"));
    const auto d = Depth(c, "cu2504");
    c.Order("cu2504", '0', '0', d.AskPrice1, 1);
    ASSERT_TRUE(c.NextTrade());
    const auto d2 = Depth(c, "cu2505");
    c.Order("cu2505", '1', '0', d2.BidPrice1, 1);
    auto t2 = c.NextTrade();
    ASSERT_TRUE(t2);
    // Long one cu2504, short one cu2505: only the larger side is charged.
    const double longMargin = d.AskPrice1 * 5 * 0.1, shortMargin = t2->Price * 5 * 0.1;
    // For example, 75000 long and 75200 short give 37,500 against 37,600, so 37,600 is charged.
    // The product-group query (command 51) shows both sides under "cu".
    EXPECT_NEAR(c.Account().CurrMargin, std::max(longMargin, shortMargin), 1e-6);
    CThostFtdcQryInvestorProductGroupMarginField q{};
    auto groups = c.Query<CThostFtdcInvestorProductGroupMarginField>(51, &q, sizeof q);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_STREQ(groups[0].ProductGroupID, "cu");
    EXPECT_NEAR(groups[0].LongUseMargin, longMargin, 1e-6);
    EXPECT_NEAR(groups[0].ShortUseMargin, shortMargin, 1e-6);
}

// The first session's resting order yields reports 1 and 2. A login with private mode 3 gets
// neither, but sees report 3 onward, which also reaches the first session. Mode 0 replays reports
// 1 to 4 in order, and mode 1 with a resume tail starts right after the given id.
TEST_F(TradeFrontTest, ReconnectWithQuickGetsOnlyNewReportsAndRestartReplays) {
    TradeClient first(*sim_);
    ASSERT_TRUE(first.Ready("jay"));
    const auto d = Depth(first, "m2505");
    first.Order("m2505", '0', '0', d.BidPrice1 - 30, 1);
    auto accepted = first.raw.WaitFor([](const net::Packet& p) {
        return p.head().CMD == 201 &&
               reinterpret_cast<const CThostFtdcOrderField*>(p.body())->OrderStatus == '3';
    });
    ASSERT_TRUE(accepted);
    const int32_t lastRpt = accepted->head().RptID;  // submitted, then accepted
    EXPECT_EQ(lastRpt, 2);

    // Quick: nothing of the earlier flow.
    TradeClient quick(*sim_);
    ASSERT_TRUE(quick.Connect());
    ASSERT_EQ(quick.Login("jay", "pw123", /*private*/ 2, /*public*/ 3).ErrorID, 0);
    quick.raw.Drain(100);
    for (const auto& p : quick.raw.Queue())
        EXPECT_NE(uint16_t(p.head().CMD), 201) << "old report RptID " << int32_t(p.head().RptID);
    // New reports reach both sessions, numbered on.
    quick.Order("m2505", '0', '0', d.BidPrice1 - 30, 1);
    auto fresh = quick.raw.WaitForCmd(201);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(int32_t(fresh->head().RptID), lastRpt + 1);
    EXPECT_TRUE(
        first.raw.WaitFor([&](const net::Packet& p) { return p.head().RptID == lastRpt + 1; }));
    quick.raw.Drain(50);

    // Restart: the whole day's flow in order.
    TradeClient restart(*sim_);
    ASSERT_TRUE(restart.Connect());
    ASSERT_EQ(restart.Login("jay", "pw123", 0, 3).ErrorID, 0);
    std::vector<int32_t> ids;
    // lastRpt + 2 = 4: the submitted and accepted reports of each of the two resting orders.
    for (int i = 0; i < lastRpt + 2; ++i) {
        auto p = restart.raw.WaitFor([](const net::Packet& pk) { return pk.head().CMD >= 201; });
        ASSERT_TRUE(p);
        ids.push_back(p->head().RptID);
    }
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], int32_t(i + 1));

    // Resume from a position: only what follows it.
    TradeClient resume(*sim_);
    ASSERT_TRUE(resume.Connect());
    TLX_LoginResumeTail tail{};
    // The tail's day is the day number of kTestDate, and Start is the last report already held, 2.
    // So the next report sent is 3.
    tail.Private.Day = uint16_t(DayNumber(kTestDate));
    tail.Private.Start = lastRpt;
    ASSERT_EQ(resume.Login("jay", "pw123", 1, 3, tail).ErrorID, 0);
    auto next = resume.raw.WaitFor([](const net::Packet& pk) { return pk.head().CMD >= 201; });
    ASSERT_TRUE(next);
    EXPECT_EQ(int32_t(next->head().RptID), lastRpt + 1);
}

// With public mode 0, the first command 205 packet is public report 1, an instrument status record
// with status '2'.
TEST_F(TradeFrontTest, PublicFlowCarriesInstrumentStatus) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Connect());
    ASSERT_EQ(c.Login("kim", "pw", 2, 0).ErrorID, 0);
    auto status = c.raw.WaitForCmd(205);
    ASSERT_TRUE(status);
    EXPECT_EQ(int32_t(status->head().RptID), 1);
    const auto rec = ReportRecord<CThostFtdcInstrumentStatusField>(*status);
    EXPECT_EQ(rec.InstrumentStatus, '2');
    EXPECT_STRNE(rec.InstrumentID, "");
}

// An HTTP request on one connection closes only that connection; the other session's account stays
// at 1,000,000.
TEST_F(TradeFrontTest, GarbageClosesOnlyThatConnection) {
    TradeClient good(*sim_);
    ASSERT_TRUE(good.Ready("lee"));
    TradeClient bad(*sim_);
    ASSERT_TRUE(bad.Connect());
    const char garbage[] = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    bad.raw.SendBytes(garbage, sizeof garbage);
    EXPECT_TRUE(bad.raw.Closed());
    EXPECT_DOUBLE_EQ(good.Account().Balance, 1'000'000);
    // A request before the hello closes its connection too.
    RawClient rude;
    ASSERT_TRUE(rude.Connect("127.0.0.1", sim_->TradePort(Entry::Domestic)));
    CThostFtdcQryTradingAccountField q{};
    rude.Request(34, 1, q);
    EXPECT_TRUE(rude.Closed());
}

// Balance less position profit is compared across the restart, because the market moves the
// position profit in the meantime. The wrong password still gets 3, and MaxOrderRef "1" counts the
// one order placed before.
TEST_F(TradeFrontTest, RestartKeepsAccountsPositionsAndFlows) {
    double balance = 0;
    {
        TradeClient c(*sim_);
        ASSERT_TRUE(c.Ready("mia", "first-pass"));
        const auto d = Depth(c, "m2505");
        c.Order("m2505", '0', '0', d.AskPrice1, 1);
        ASSERT_TRUE(c.NextTrade());
        balance = c.Account().Balance - c.Account().PositionProfit;
    }
    StopSim();
    StartSim();
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Connect());
    EXPECT_EQ(c.Login("mia", "wrong").ErrorID, 3);
    ASSERT_TRUE(c.Connect());
    CThostFtdcRspUserLoginField login{};
    ASSERT_EQ(c.Login("mia", "first-pass", 0, 3, {}, &login).ErrorID, 0);
    EXPECT_STREQ(login.MaxOrderRef, "1");
    // The day's flow survived: the restart replay has the fill.
    EXPECT_TRUE(c.raw.WaitForCmd(202));
    const auto acct = c.Account();
    EXPECT_NEAR(acct.Balance - acct.PositionProfit, balance, 1e-6);
    auto pos = c.Positions("m2505");
    ASSERT_EQ(pos.size(), 1u);
    EXPECT_EQ(pos[0].Position, 1);
    // Still confirmed for the day.
    c.Order("m2505", '0', '0', 1, 1);
    // Price 1 serves only to draw a refusal, whose ErrorID is checked to be anything but 42.
    EXPECT_NE(Refusal(c).ErrorID, 42);
}

// 17:00:01 ends the 4th, so the next login falls on the 5th and must confirm again. The two lots
// bought on the 4th become yesterday's: closing today's lots is refused with 50, closing
// yesterday's fills, and its profit counts from the previous settlement price.
TEST_F(TradeFrontTest, DayRollMakesTodaysPositionsYesterdays) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("ned"));
    const auto d = Depth(c, "cu2504");
    c.Order("cu2504", '0', '0', d.AskPrice1, 2);
    auto trade = c.NextTrade();
    ASSERT_TRUE(trade);
    // 17:00 ends the trading day of the 4th; the sessions of the day end.
    clock_.Set(TestMoment(kTestDate, 17 * 3600 + 1));
    sim_->Pump();
    EXPECT_TRUE(c.raw.Closed());

    TradeClient next(*sim_);
    ASSERT_TRUE(next.Connect());
    CThostFtdcRspUserLoginField login{};
    ASSERT_EQ(next.Login("ned", "pw123", 2, 2, {}, &login).ErrorID, 0);
    EXPECT_STREQ(login.TradingDay, "20250305");
    next.Order("cu2504", '1', '4', d.BidPrice1, 1);
    EXPECT_EQ(Refusal(next).ErrorID, 42);  // a new day's statement to confirm
    ASSERT_TRUE(next.Confirm());

    auto pos = next.Positions("cu2504");
    ASSERT_EQ(pos.size(), 1u);
    EXPECT_EQ(pos[0].PositionDate, '2');  // yesterday's, kept apart on SHFE
    EXPECT_EQ(pos[0].YdPosition, 2);
    EXPECT_EQ(pos[0].TodayPosition, 0);
    auto details = next.Details();
    ASSERT_EQ(details.size(), 1u);
    EXPECT_STREQ(details[0].OpenDate, "20250304");
    // Marked to the settlement price: the new day's previous settlement.
    const auto acct = next.Account();
    // Close profit and commission start from zero on the new day, while the carried position keeps
    // a PreMargin.
    EXPECT_NEAR(acct.CloseProfit, 0, 1e-9);
    EXPECT_NEAR(acct.Commission, 0, 1e-9);
    EXPECT_GT(acct.PreMargin, 0);

    // Closing today fails (nothing opened today); closing yesterday works.
    const auto now = Depth(next, "cu2504");
    next.Order("cu2504", '1', '3', now.BidPrice1, 1);
    EXPECT_EQ(Refusal(next).ErrorID, 50);
    next.Order("cu2504", '1', '4', now.BidPrice1, 1);
    auto close = next.NextTrade();
    ASSERT_TRUE(close);
    // For one lot of 5 t, a close at 75100 with a previous settlement of 75000 gives 500.
    EXPECT_NEAR(next.Account().CloseProfit, (close->Price - now.PreSettlementPrice) * 5, 1e-6);

    // The statement of the 4th tells of the opening trade.
    CThostFtdcQrySettlementInfoField qs{};
    // The statement is asked for by trading day, here the day of the opening trade.
    std::strcpy(qs.TradingDay, "20250304");
    std::string gbk;
    for (const auto& p : next.Query<CThostFtdcSettlementInfoField>(43, &qs, sizeof qs))
        gbk += std::string(p.Content, strnlen(p.Content, sizeof p.Content));
    const std::string text = net::GbkToUtf8(gbk);
    EXPECT_NE(text.find("cu2504"), std::string::npos);
    EXPECT_NE(text.find("成交记录"), std::string::npos);
}

// A quote subscription (command 88) on a trade connection is answered with the instrument. A
// command 243 packet then brings a full depth record. As the market advances in steps of 250, a
// command 244 packet follows whose body starts with the instrument id.
TEST_F(TradeFrontTest, TradeFrontCarriesQuotesToo) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("olga"));
    const char* ids[] = {"m2505"};
    ASSERT_TRUE(c.raw.Send(net::BuildSubscribeText(88, ids)));
    auto answer = c.raw.WaitForCmd(88);
    ASSERT_TRUE(answer);
    EXPECT_STREQ(
        reinterpret_cast<const CThostFtdcSpecificInstrumentField*>(answer->body())->InstrumentID,
        "m2505");
    auto full = c.raw.WaitForCmd(243);
    ASSERT_TRUE(full);
    EXPECT_STREQ(ReportRecord<CThostFtdcDepthMarketDataField>(*full).InstrumentID, "m2505");
    std::optional<net::Packet> diff;
    for (int i = 0; i < 40 && !diff; ++i) {
        Advance(250);
        diff = c.raw.WaitForCmd(244, 5);
    }
    ASSERT_TRUE(diff);
    EXPECT_STREQ(reinterpret_cast<const char*>(diff->body()), "m2505");
}

}  // namespace
}  // namespace cl::sim::test
