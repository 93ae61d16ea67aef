// The market-data sessions of the connection context against the real
// simulated service, in process on ephemeral loopback ports: what the status
// bar reads of each session, and chart history loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "sim_fixture.h"
#include "state/api_context.h"

namespace cl::state {
namespace {

namespace fs = std::filesystem;

testing::SharedSimulator& SuiteSim() {
    return testing::SharedSimulator::Get("cl_quote_sessions_sim", false);
}

class QuoteSessionsTest : public ::testing::Test {
  protected:
    QuoteSessionsTest() : dir("cl_quote_sessions") {
        store.SetAppPath(dir.path().string() + "/");
        ApiContextOptions o;
        o.throttleMs = 20;
        ctx = std::make_unique<TApiContext>(store, o);
    }
    ~QuoteSessionsTest() override { ctx.reset(); }

    testing::TempDir dir;
    TTradeStore store;
    std::unique_ptr<TApiContext> ctx;
};

TEST_F(QuoteSessionsTest, SessionHealthFollowsEachSession) {
    const TTradeServer server = SuiteSim().Server(0);
    for (TSessionKind kind :
         {TSessionKind::Trade, TSessionKind::QuoteQuery, TSessionKind::QuoteSubscribe}) {
        const TSessionHealth h = ctx->SessionHealth(kind);
        EXPECT_EQ(0, h.State);
        EXPECT_EQ(-1, h.LastPacketAgeMs);
        EXPECT_EQ(0, h.ReconnectCount);
        EXPECT_EQ("", h.Address);
    }

    ASSERT_TRUE(ctx->QuoteQueryLogin(server));
    ASSERT_TRUE(ctx->QuoteLogin(server));
    ctx->SetSavedLogin("health01", "pw");
    ASSERT_TRUE(ctx->TradeLogin(server)) << ctx->LastError();
    const struct {
        TSessionKind kind;
        std::string address;
    } cases[] = {{TSessionKind::Trade, server.Host},
                 {TSessionKind::QuoteQuery, server.MDQryHost},
                 {TSessionKind::QuoteSubscribe, server.MDHost}};
    for (const auto& c : cases) {
        const TSessionHealth h = ctx->SessionHealth(c.kind);
        EXPECT_EQ(2, h.State) << c.address;
        EXPECT_GE(h.LastPacketAgeMs, 0) << c.address;
        EXPECT_EQ(0, h.ReconnectCount) << c.address;
        EXPECT_EQ(c.address, h.Address);
    }

    ctx->QuoteLogout();
    EXPECT_EQ(0, ctx->SessionHealth(TSessionKind::QuoteSubscribe).State);
    EXPECT_EQ(2, ctx->SessionHealth(TSessionKind::QuoteQuery).State);
    ctx->TradeLogout();
    EXPECT_EQ(0, ctx->SessionHealth(TSessionKind::Trade).State);
}

}  // namespace
}  // namespace cl::state
