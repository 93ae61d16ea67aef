// The stop-loss centre against the real simulated service, in process, on
// ephemeral loopback ports: a crossed stop closes a position by itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "net/ctp_text.h"
#include "sim/simulator.h"
#include "sim_fixture.h"
#include "state/api_context.h"
#include "state/login_sequence.h"
#include "state/stop_loss_center.h"

namespace cl::state {
namespace {

namespace fs = std::filesystem;
using net::Raw;

using testing::WaitUntil;

// A simulator of the suite's own: the test rolls its trading day.
testing::SharedSimulator& StopLossSim() {
    return testing::SharedSimulator::Get("cl_stop_sim", false);
}

class StopLossSimTest : public ::testing::Test {
  protected:
    StopLossSimTest() {
        dir = fs::temp_directory_path() / ("cl_stop_sim_client_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        store.SetAppPath(dir.string() + "/");
        ApiContextOptions o;
        o.throttleMs = 20;
        ctx = std::make_unique<TApiContext>(store, o);
    }
    ~StopLossSimTest() override {
        ctx.reset();
        fs::remove_all(dir);
    }

    bool Login(const std::string& account) {
        TLoginRequest r;
        r.account = account;
        r.password = "pw";
        r.server = StopLossSim().Server(0);
        TLoginSequence login(*ctx);
        const bool ok = login.Run(r, [](const std::string&) {});
        failure = login.FailureText();
        return ok;
    }

    CThostFtdcOrderField Template(const std::string& id, char direction, char offset, double price,
                                  int volume) {
        CThostFtdcOrderField o{};
        net::WriteText(o.BrokerID, "LXSim");
        net::WriteText(o.InstrumentID, id);
        o.OrderPriceType = '2';
        o.Direction = direction;
        o.CombOffsetFlag[0] = offset;
        o.CombHedgeFlag[0] = '1';
        o.LimitPrice = price;
        o.VolumeTotalOriginal = volume;
        return o;
    }
    std::optional<TPositionRec> Line(const std::string& id, char direction) {
        return store.WithAccount([&](const TAccountData& a) -> std::optional<TPositionRec> {
            const TPositionRec* p = a.FindPosition(id, direction, '1');
            if (!p || p->Volume <= 0) return std::nullopt;
            return *p;
        });
    }
    std::vector<CThostFtdcOrderField> Orders() {
        return store.WithAccount([](const TAccountData& a) {
            return std::vector<CThostFtdcOrderField>(a.OrderList.begin(), a.OrderList.end());
        });
    }
    std::optional<CThostFtdcOrderField> Order(const std::string& ref) {
        for (const auto& o : Orders()) {
            if (Raw(o.OrderRef) == ref) return o;
        }
        return std::nullopt;
    }
    // Sends an order and waits until the store holds it in `status`.
    std::string Send(const std::string& id, char direction, char offset, double price, int volume,
                     char status) {
        CThostFtdcOrderField o = Template(id, direction, offset, price, volume);
        std::string err;
        EXPECT_TRUE(ctx->SendOrder(o, err)) << err;
        const std::string ref(Raw(o.OrderRef));
        EXPECT_TRUE(WaitUntil([&] {
            auto stored = Order(ref);
            return stored && stored->OrderStatus == status;
        })) << "order "
            << ref << " never reached status " << status;
        return ref;
    }

    fs::path dir;
    TTradeStore store;
    std::unique_ptr<TApiContext> ctx;
    std::string failure;
};

TEST_F(StopLossSimTest, ACrossedStopClosesTheLongLineAtTheLowerLimit) {
    ASSERT_TRUE(Login("30401")) << failure;
    // An instrument of an exchange that keeps today's positions apart, with a
    // live quote inside its limits.
    std::string id;
    int32_t idx = -1;
    for (int32_t i = 0; i < store.InstrumentCount() && id.empty(); ++i) {
        auto quote = store.GetQuote(i);
        auto inst = store.InstrumentAt(i);
        if (quote && inst && inst->PositionDateType != '2' && quote->AskPrice1 > 0 &&
            quote->UpperLimitPrice > quote->AskPrice1 && quote->BidPrice1 > 0 &&
            quote->LowerLimitPrice > 0 && quote->BidPrice1 > quote->LowerLimitPrice &&
            inst->VolumeMultiple > 0 && inst->VolumeMultiple < 100 && store.IsTradingNow(i)) {
            id = Raw(inst->InstrumentID);
            idx = i;
        }
    }
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(ctx->QryMarginRate(id));
    ASSERT_TRUE(ctx->QryCommissionRate(id));

    // Three lots held over the day's end, two more bought today.
    Send(id, '0', '0', store.GetQuote(idx)->UpperLimitPrice, 3, '0');
    ASSERT_TRUE(WaitUntil([&] { return Line(id, '0') && Line(id, '0')->Volume == 3; }));
    ctx->TradeLogout();
    StopLossSim().Sim().RunOnLoop(
        [] { StopLossSim().Sim().Engine(sim::Entry::Domestic).RollDay(); });
    ASSERT_TRUE(Login("30401")) << failure;
    ASSERT_TRUE(Line(id, '0'));
    ASSERT_EQ(3, Line(id, '0')->YVol);
    const auto q = *store.GetQuote(idx);
    ASSERT_GT(q.LowerLimitPrice, 0);
    Send(id, '0', '0', q.UpperLimitPrice, 2, '0');
    ASSERT_TRUE(WaitUntil([&] { return Line(id, '0') && Line(id, '0')->Volume == 5; }));
    EXPECT_EQ(2, Line(id, '0')->TVol);
    // A short lot the stop leaves alone, and a resting close that holds one
    // of the old long lots: the stop must cancel it to close all three.
    Send(id, '1', '0', q.LowerLimitPrice, 1, '0');
    ASSERT_TRUE(WaitUntil([&] { return Line(id, '1').has_value(); }));
    const std::string resting = Send(id, '1', '1', q.UpperLimitPrice, 1, '3');
    ASSERT_TRUE(WaitUntil([&] { return Line(id, '0')->ShortFrozen == 1; }));
    const size_t before = Orders().size();

    TStopLossCenter center(*ctx);
    center.Start();
    // Long stop at the upper limit: crossed by any last price. Short stop at
    // the upper limit: crossed by none.
    ASSERT_TRUE(center.SetCodeStopLoss(id, '0', q.UpperLimitPrice, 0));
    ASSERT_TRUE(center.SetCodeStopLoss(id, '1', q.UpperLimitPrice, 0));
    center.AddPrice(idx);
    ASSERT_TRUE(WaitUntil([&] { return !Line(id, '0'); })) << "the long line was not closed";
    center.Stop();

    EXPECT_EQ('5', Order(resting)->OrderStatus);
    std::vector<CThostFtdcOrderField> closes;
    const auto orders = Orders();
    for (size_t i = 0; i + before < orders.size(); ++i) closes.push_back(orders[i]);
    ASSERT_EQ(2u, closes.size());  // newest first: the close, then the close-today
    EXPECT_EQ('1', closes[0].CombOffsetFlag[0]);
    EXPECT_EQ(3, closes[0].VolumeTotalOriginal);
    EXPECT_EQ('3', closes[1].CombOffsetFlag[0]);
    EXPECT_EQ(2, closes[1].VolumeTotalOriginal);
    for (const auto& o : closes) {
        EXPECT_EQ('1', o.Direction);
        EXPECT_EQ(q.LowerLimitPrice, o.LimitPrice);
        EXPECT_EQ('0', o.OrderStatus);
    }
    ASSERT_TRUE(Line(id, '1'));
    EXPECT_EQ(1, Line(id, '1')->Volume);

    // The long side is off; the untouched short side stays, also on disk.
    TStopLossCenter restarted(*ctx);
    restarted.DoLoadStopLossInfo();
    const auto kept = restarted.Entry(id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(0, kept->Buy);
    EXPECT_EQ(1, kept->Sell);
    EXPECT_EQ(q.UpperLimitPrice, kept->SellLoss);
    EXPECT_EQ(dir / "30401_StopLossInfo.json", fs::path(restarted.FileName()));
}

}  // namespace
}  // namespace cl::state
