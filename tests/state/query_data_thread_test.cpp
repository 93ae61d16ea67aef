// The background query thread without a trade connection: the refresh
// debounce on a hand-moved clock, the rate queue, and the thread's stopping.
#include "state/query_data_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/ctp_text.h"
#include "store_fixture.h"

namespace cl::state {
namespace {

using net::WriteRaw;

// A store with rb2410 and MA409 and a context that reports the trade session
// up (its queries fail at once without a connection, which is all a round
// needs to be observed).
class QueryThreadTest : public ::testing::Test {
  protected:
    QueryThreadTest() {
        store.AddOrUpdateInstrument(test::Instrument("rb2410", "rb", "SHFE"));
        store.AddOrUpdateInstrument(test::Instrument("MA409", "MA", "CZCE"));
        store.RebuildInstrumentIndex();
        ctx = std::make_unique<TApiContext>(store);
        ctx->TradeConnectStatus = 2;
        ctx->TradeLoginStatus = 2;
        thread = std::make_unique<TThreadQryData>(*ctx, &clock);
    }
    ~QueryThreadTest() override {
        thread.reset();
        ctx.reset();
    }

    net::ManualClock clock;
    TTradeStore store{false};
    std::unique_ptr<TApiContext> ctx;
    std::unique_ptr<TThreadQryData> thread;
};

TEST_F(QueryThreadTest, RefreshWaitsForTheRequestsToSettleAndIsSpaced) {
    // A script on the clock: requests at given times, a round every 500 ms
    // as the thread runs them; the times of the refreshes that follow.
    struct SetQry {
        int64_t at;
        bool onlyFund;
    };
    struct Refresh {
        int64_t at;
        bool positions;
    };
    struct Case {
        const char* name;
        std::vector<SetQry> requests;
        std::vector<Refresh> want;
    };
    const std::vector<Case> cases = {
        // One refresh, 1 to 1.5 s after the second request; the funds-only
        // request does not drop the pending refresh of positions.
        {"two requests 500 ms apart", {{0, false}, {500, true}}, {{2000, true}}},
        {"funds only", {{0, true}}, {{1500, false}}},
        {"a request right after a refresh waits for the spacing",
         {{0, true}, {1600, false}},
         {{1500, false}, {3500, true}}},
        {"a steady stream of requests holds the refresh back",
         {{0, true}, {800, true}, {1600, true}, {2400, true}},
         {{3500, false}}},
        {"nothing asked", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        thread = std::make_unique<TThreadQryData>(*ctx, &clock);
        std::vector<Refresh> got;
        size_t next = 0;
        for (int64_t t = 0; t <= 6000; t += 100) {
            while (next < c.requests.size() && c.requests[next].at == t) {
                thread->SetQry(c.requests[next++].onlyFund);
            }
            if (t % 500 == 0 && t > 0) {
                const TQryRound r = thread->RunRound();
                EXPECT_TRUE(r.ready);
                if (r.refreshed) got.push_back({t, r.positions});
            }
            clock.Advance(100);
        }
        ASSERT_EQ(c.want.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.want[i].at, got[i].at);
            EXPECT_EQ(c.want[i].positions, got[i].positions);
        }
        EXPECT_FALSE(thread->PendingQry());
    }
}

TEST_F(QueryThreadTest, NothingRunsWhileTheSessionIsNotReady) {
    thread->SetQry(false);
    thread->AddCode("rb2410");
    clock.Advance(5000);
    for (auto arrange : {+[](TApiContext& c) { c.TradeLoginStatus = 0; },
                         +[](TApiContext& c) { c.TradeConnectStatus = -1; },
                         +[](TApiContext& c) { c.LoginRunning = true; }}) {
        ctx->TradeConnectStatus = 2;
        ctx->TradeLoginStatus = 2;
        ctx->LoginRunning = false;
        arrange(*ctx);
        const TQryRound r = thread->RunRound();
        EXPECT_FALSE(r.ready);
        EXPECT_FALSE(r.refreshed);
        EXPECT_EQ(std::optional<bool>(false), thread->PendingQry());
        EXPECT_EQ(std::vector<std::string>{"rb2410"}, thread->PendingCodes());
    }
}

TEST_F(QueryThreadTest, RatesAreFetchedOncePerQueuedInstrument) {
    thread->AddCode("zz999");  // not in the reference data (yet)
    thread->AddCode("rb2410");
    thread->AddCode("rb2410");
    thread->AddCode("");
    thread->AddCode("MA409");
    EXPECT_EQ((std::vector<std::string>{"zz999", "rb2410", "MA409"}), thread->PendingCodes());
    CThostFtdcInstrumentMarginRateField margin{};
    WriteRaw(margin.InstrumentID, "rb2410");
    store.SetMarginRate(margin);
    CThostFtdcInstrumentCommissionRateField fee{};
    WriteRaw(fee.InstrumentID, "MA");  // by product
    store.SetCommissionRate(fee);

    // The unknown id waits at the back and holds nobody up.
    TQryRound r = thread->RunRound();
    EXPECT_EQ("", r.rateCode);
    EXPECT_EQ((std::vector<std::string>{"rb2410", "MA409", "zz999"}), thread->PendingCodes());
    r = thread->RunRound();
    EXPECT_EQ("rb2410", r.rateCode);
    EXPECT_FALSE(r.margin);
    EXPECT_TRUE(r.commission);
    r = thread->RunRound();
    EXPECT_EQ("MA409", r.rateCode);
    EXPECT_TRUE(r.margin);
    EXPECT_FALSE(r.commission);
    EXPECT_EQ(std::vector<std::string>{"zz999"}, thread->PendingCodes());

    // Once the instrument is known its rates are fetched and it leaves.
    store.AddOrUpdateInstrument(test::Instrument("zz999", "zz", "DCE"));
    store.RebuildInstrumentIndex();
    r = thread->RunRound();
    EXPECT_EQ("zz999", r.rateCode);
    EXPECT_TRUE(r.margin && r.commission);
    EXPECT_TRUE(thread->PendingCodes().empty());
    r = thread->RunRound();
    EXPECT_EQ("", r.rateCode);
}

TEST_F(QueryThreadTest, TheThreadRunsRoundsOnItsClockAndStopsAtOnce) {
    thread->Start();
    EXPECT_TRUE(thread->Running());
    thread->SetQry(true);
    // Time passes only as the test moves the clock; the refresh follows.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (thread->PendingQry() && std::chrono::steady_clock::now() < end) {
        clock.Advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(thread->PendingQry());
    // The clock stands still now, so only the stop request can end the pause.
    thread->Stop();
    EXPECT_FALSE(thread->Running());

    ctx->TradeLoginStatus = 0;  // the other pause: waiting for the session
    thread->Start();
    thread->Stop();
    EXPECT_FALSE(thread->Running());
}

}  // namespace
}  // namespace cl::state
