// The options that shape the service: closed registration with accounts
// made from the command line, exchange hours, the foreign entry's currency.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "sim/cli.h"
#include "sim_fixture.h"

namespace cl::sim::test {
namespace {

class EntriesTest : public SimFixture {};

// Command 42 is the depth query. An empty answer gives a zeroed record.
CThostFtdcDepthMarketDataField Depth(TradeClient& c, const std::string& id) {
    CThostFtdcQryDepthMarketDataField q{};
    net::WriteRaw(q.InstrumentID, id);
    auto v = c.Query<CThostFtdcDepthMarketDataField>(42, &q, sizeof q);
    return v.empty() ? CThostFtdcDepthMarketDataField{} : v.front();
}

TEST_F(EntriesTest, ClosedRegistrationKnowsOnlyItsAccounts) {
    // Registration is closed, so only accounts made by the account command can log in.
    config_.engine.openRegistration = false;
    CliOptions add;
    add.config = config_;
    add.command = "add";
    add.args = {"known", "pw1"};
    add.balance = 300000;
    std::ostringstream out, err;
    // The account is written to the store before the service starts.
    ASSERT_EQ(RunAccountCommand(add, out, err), 0) << err.str();
    StartSim();

    TradeClient stranger(*sim_);
    ASSERT_TRUE(stranger.Connect());
    // Error 3 refuses a login to an account the store does not know.
    EXPECT_EQ(stranger.Login("stranger", "pw").ErrorID, 3);

    TradeClient c(*sim_);
    ASSERT_TRUE(c.Connect());
    ASSERT_EQ(c.Login("known", "pw1").ErrorID, 0);
    EXPECT_DOUBLE_EQ(c.Account().PreBalance, 300000);
    CThostFtdcQrySettlementInfoField qs{};
    auto pieces = c.Query<CThostFtdcSettlementInfoField>(43, &qs, sizeof qs);
    ASSERT_FALSE(pieces.empty());
    // The settlement text is GBK and is converted before the search; it shows the balance with two
    // decimals.
    EXPECT_NE(net::GbkToUtf8(pieces[0].Content).find("300000.00"), std::string::npos);

    // A password changed from the command line applies to the next login.
    CliOptions passwd = add;
    passwd.command = "passwd";
    passwd.args = {"known", "pw2"};
    ASSERT_EQ(RunAccountCommand(passwd, out, err), 0);
    TradeClient again(*sim_);
    ASSERT_TRUE(again.Connect());
    // The old password is refused with the same error 3 as an unknown account.
    EXPECT_EQ(again.Login("known", "pw1").ErrorID, 3);
    ASSERT_TRUE(again.Connect());
    EXPECT_EQ(again.Login("known", "pw2").ErrorID, 0);
}

TEST_F(EntriesTest, ExchangeHoursRefuseOrdersOutsideTheSessions) {
    config_.sessions = SessionMode::Real;
    // 10×3600+20×60 = 37200 seconds, which is 10:20.
    clock_.Set(TestMoment(kTestDate, 10 * 3600 + 20 * 60));  // the morning break
    StartSim();
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Connect());
    ASSERT_EQ(c.Login("owen", "pw", 2, 2).ErrorID, 0);
    ASSERT_TRUE(c.Confirm());
    const auto d = Depth(c, "cu2504");
    c.Order("cu2504", '0', '0', d.AskPrice1, 1);
    auto refused = c.raw.WaitForCmd(14);
    ASSERT_TRUE(refused);
    // Error 17 refuses an order outside the sessions.
    EXPECT_EQ(reinterpret_cast<const CThostFtdcRspInfoField*>(refused->body())->ErrorID, 17);

    // At 10:30 the session opens: the public flow says so, and orders pass.
    Advance(10 * 60 * 1000 + 1000);
    auto status = c.raw.WaitFor([](const net::Packet& p) {
        if (p.head().CMD != 205) return false;
        const auto* r = reinterpret_cast<const CThostFtdcInstrumentStatusField*>(p.body());
        return std::string(r->InstrumentID) == "cu2504";
    });
    ASSERT_TRUE(status);
    const auto rec = ReportRecord<CThostFtdcInstrumentStatusField>(*status);
    EXPECT_EQ(rec.InstrumentStatus, '2');
    EXPECT_STREQ(rec.EnterTime, "10:30:01");
    const auto now = Depth(c, "cu2504");
    c.Order("cu2504", '0', '0', now.AskPrice1, 1);
    EXPECT_TRUE(c.NextTrade());
}

TEST_F(EntriesTest, ForeignAccountsAreInDollars) {
    StartSim();
    TradeClient c(*sim_, Entry::Foreign);
    ASSERT_TRUE(c.Ready("pat"));
    EXPECT_EQ(c.Account().CurrencyID, std::string("USD"));
    const auto d = Depth(c, "HSI2504");
    ASSERT_GT(d.AskPrice1, 0);
    c.Order("HSI2504", '0', '0', d.AskPrice1, 1);
    auto trade = c.NextTrade();
    ASSERT_TRUE(trade);
    EXPECT_STREQ(trade->InvestUnitID, "HKD");  // the trade says its currency
    // 30 HKD a lot, 8% of 50 HKD a point, both in whole cents of dollars.
    const double hkdToUsd = 0.92 / 7.2;
    const auto acct = c.Account();
    // 30 HKD × 0.92 / 7.2 = 3.8333 USD, which rounds to 3.83.
    EXPECT_DOUBLE_EQ(acct.Commission, 3.83);
    // The margin is rounded to whole HKD cents first, then converted and rounded to whole US
    // cents.
    const double hkdCents = std::round(trade->Price * 50 * 0.08 * 100);
    EXPECT_DOUBLE_EQ(acct.CurrMargin, std::nearbyint(hkdCents * hkdToUsd) / 100);
    CThostFtdcQryExchangeRateField q{};
    std::strcpy(q.FromCurrencyID, "HKD");
    std::strcpy(q.ToCurrencyID, "USD");
    auto rates = c.Query<CThostFtdcExchangeRateField>(54, &q, sizeof q);
    ASSERT_EQ(rates.size(), 1u);
    // The tolerance allows for the rate being stored as a double.
    EXPECT_NEAR(rates[0].ExchangeRate, hkdToUsd, 1e-12);
}

}  // namespace
}  // namespace cl::sim::test
