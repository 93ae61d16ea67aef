// The assessment query of the session layer against the real simulated
// service: the daily rows and the figures of a range, as the command line
// reports them from the same database.
#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "net/ctp_text.h"
#include "sim/cli.h"
#include "sim/simulator.h"
#include "sim_fixture.h"
#include "state/api_context.h"
#include "state/login_sequence.h"

namespace cl::state {
namespace {

namespace fs = std::filesystem;

// A service of its own: the test rolls its trading day.
testing::SharedSimulator& SuiteSim() {
    return testing::SharedSimulator::Get("cl_state_assessment", false);
}

class AssessmentSimTest : public ::testing::Test {
  protected:
    AssessmentSimTest() {
        dir = fs::temp_directory_path() / ("cl_assess_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        store.SetAppPath(dir.string() + "/");
        store.SetMainForm(&store);
        store.SetUIDelivery([](const TPostMessageRec&) {});
        ApiContextOptions o;
        o.throttleMs = 20;
        ctx = std::make_unique<TApiContext>(store, o);
    }
    ~AssessmentSimTest() override {
        ctx.reset();
        store.MessageThread().Stop();
        fs::remove_all(dir);
    }
    bool Login(const std::string& account) {
        TLoginRequest r;
        r.account = account;
        r.password = "pw";
        r.server = SuiteSim().Server(0);
        TLoginSequence login(*ctx);
        const bool ok = login.Run(r, [](const std::string&) {});
        failure = login.FailureText();
        return ok;
    }
    size_t Trades() {
        return store.WithAccount([](const TAccountData& a) { return a.TradeList.size(); });
    }
    // Moves the price of an instrument (ten lots a point or so) to p and
    // trades one lot at the opposite best price, which fills at once.
    bool Trade(const std::string& id, double p, double tick, char direction, char offset) {
        if (!SuiteSim().Sim().Control().SetPrice(sim::Entry::Domestic, id, p)) return false;
        CThostFtdcOrderField o{};
        net::WriteText(o.BrokerID, "LXSim");
        net::WriteText(o.InstrumentID, id);
        o.OrderPriceType = '2';
        o.Direction = direction;
        o.CombOffsetFlag[0] = offset;
        o.CombHedgeFlag[0] = '1';
        o.LimitPrice = direction == '0' ? p + tick : p - tick;
        o.VolumeTotalOriginal = 1;
        const size_t before = Trades();
        std::string err;
        if (!ctx->SendOrder(o, err)) return false;
        return testing::WaitUntil([&] { return Trades() > before; });
    }

    fs::path dir;
    TTradeStore store;
    std::unique_ptr<TApiContext> ctx;
    std::string failure;
};

// One round trip on the first day (won 20 ticks), a day roll, then the query:
// the settled day and today's row, and figures that say what the command
// line says from the same database.
TEST_F(AssessmentSimTest, DaysAndFiguresMatchTheCommandLineReport) {
    TAssessment none;
    EXPECT_FALSE(ctx->QryAssessment("", "", none));
    EXPECT_EQ(none.Error, "没有登录");

    ASSERT_TRUE(Login("asr01")) << failure;
    std::string id;
    double price = 0, tick = 0;
    for (int32_t i = 0; i < store.InstrumentCount() && id.empty(); ++i) {
        auto quote = store.GetQuote(i);
        auto inst = store.InstrumentAt(i);
        const std::string exchange(inst ? net::Raw(inst->ExchangeID) : "");
        // A close is a plain close outside SHFE and INE, which want close-today.
        if (quote && inst && quote->LastPrice > 0 && inst->VolumeMultiple == 10 &&
            inst->PriceTick >= 1 && exchange != "SHFE" && exchange != "INE") {
            id = net::Raw(inst->InstrumentID);
            tick = inst->PriceTick;
            price = std::round(quote->LastPrice / tick) * tick;
        }
    }
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(Trade(id, price, tick, '0', '0'));
    ASSERT_TRUE(Trade(id, price + 22 * tick, tick, '1', '1'));
    const int32_t day = SuiteSim().Sim().Engine(sim::Entry::Domestic).TradingDay();
    SuiteSim().Sim().Control().RollDay(sim::Entry::Domestic);
    ASSERT_TRUE(Login("asr01")) << failure;

    TAssessment a;
    ASSERT_TRUE(ctx->QryAssessment("", "", a)) << a.Error;
    ASSERT_EQ(a.Days.size(), 2u);
    EXPECT_EQ(std::string(net::Raw(a.Days[0].TradingDay)), std::to_string(day));
    EXPECT_EQ(a.Days[0].Settled, '1');
    EXPECT_EQ(a.Days[0].TradeCount, 2);
    EXPECT_EQ(a.Days[0].PreBalance, 1'000'000);
    EXPECT_EQ(a.Days[1].Settled, '0');
    EXPECT_EQ(a.Days[1].PreBalance, a.Days[0].Balance);
    EXPECT_EQ(a.Days[0].Drawdown, 0);  // a gain: the close is the peak
    EXPECT_EQ(a.Days[1].Drawdown, 0);
    const CThostFtdcAssessmentField& f = a.Figures;
    EXPECT_EQ(f.Days, 2);
    EXPECT_EQ(f.RoundTrips, 1);
    EXPECT_EQ(f.Wins, 1);
    EXPECT_DOUBLE_EQ(f.GrossProfit, 20 * tick * 10);  // bought at p + 1 tick, sold at p + 21
    EXPECT_DOUBLE_EQ(f.NetProfit, a.Days[0].Balance - 1'000'000);
    EXPECT_EQ(f.ProfitFactor, DBL_MAX);  // no loss
    EXPECT_GT(f.Volatility, 0.0);        // a gain, then a day without trades
    EXPECT_LT(f.RiskAdjusted, DBL_MAX);

    // The command line, from the service's database.
    sim::CliOptions o;
    std::string error;
    ASSERT_TRUE(sim::ParseCommandLine(
        {"report", "asr01", "--csv", "--db", SuiteSim().Sim().Config().databasePath}, o, error))
        << error;
    std::ostringstream out, err;
    ASSERT_EQ(sim::RunAccountCommand(o, out, err), 0) << err.str();
    char expected[64];
    std::snprintf(expected, sizeof expected, "\nnet_profit,%.2f\n", f.NetProfit);
    EXPECT_NE(out.str().find(expected), std::string::npos) << out.str();
    std::snprintf(expected, sizeof expected, "\nround_trips,%d\n", f.RoundTrips);
    EXPECT_NE(out.str().find(expected), std::string::npos) << out.str();
    std::snprintf(expected, sizeof expected, "\ncommission,%.2f\n", f.Commission);
    EXPECT_NE(out.str().find(expected), std::string::npos) << out.str();

    // A range of the first day alone; a range the wrong way round is refused.
    TAssessment first;
    ASSERT_TRUE(ctx->QryAssessment(std::to_string(day), std::to_string(day), first));
    ASSERT_EQ(first.Days.size(), 1u);
    EXPECT_EQ(first.Figures.Days, 1);
    TAssessment wrong;
    EXPECT_FALSE(ctx->QryAssessment("20991231", "20990101", wrong));
    EXPECT_EQ(wrong.Error, "CTP:查询字段有误:交易日不合法");
    EXPECT_TRUE(wrong.Days.empty());
    // The query gate is open again: the next query goes through.
    EXPECT_TRUE(ctx->QryAssessment("", "", a)) << a.Error;
}

}  // namespace
}  // namespace cl::state
