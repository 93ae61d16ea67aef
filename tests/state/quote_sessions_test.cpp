// The market-data sessions of the connection context against the real
// simulated service, in process on ephemeral loopback ports: what the status
// bar reads of each session, and chart history loads.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/ctp_text.h"
#include "sim/market_generator.h"
#include "sim_fixture.h"
#include "state/api_context.h"

namespace cl::state {
namespace {

namespace fs = std::filesystem;

// Every test in the suite reaches the same simulator through this name, so its state is shared
// between tests.
testing::SharedSimulator& SuiteSim() {
    return testing::SharedSimulator::Get("cl_quote_sessions_sim", false);
}

class QuoteSessionsTest : public ::testing::Test {
  protected:
    // Each test gets its own temporary directory as the store's app path, with a slash appended,
    // and a 20 ms throttle.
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
    // Before any login every session reads as state 0, age -1, no reconnects and no address.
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
    // The trade login takes the saved credentials, while the two quote logins take only the
    // server.
    ctx->SetSavedLogin("health01", "pw");
    ASSERT_TRUE(ctx->TradeLogin(server)) << ctx->LastError();
    // Each session reports the host of its own kind: Host for trade, MDQryHost for the query
    // session and MDHost for the subscription.
    const struct {
        TSessionKind kind;
        std::string address;
    } cases[] = {{TSessionKind::Trade, server.Host},
                 {TSessionKind::QuoteQuery, server.MDQryHost},
                 {TSessionKind::QuoteSubscribe, server.MDHost}};
    for (const auto& c : cases) {
        const TSessionHealth h = ctx->SessionHealth(c.kind);
        EXPECT_EQ(2, h.State) << c.address;
        // The age is only checked to be non-negative, since the exact time since the last packet
        // varies.
        EXPECT_GE(h.LastPacketAgeMs, 0) << c.address;
        EXPECT_EQ(0, h.ReconnectCount) << c.address;
        EXPECT_EQ(c.address, h.Address);
    }

    // After the subscription logs out the query session still reads 2, so the two sessions are
    // tracked apart.
    ctx->QuoteLogout();
    EXPECT_EQ(0, ctx->SessionHealth(TSessionKind::QuoteSubscribe).State);
    EXPECT_EQ(2, ctx->SessionHealth(TSessionKind::QuoteQuery).State);
    ctx->TradeLogout();
    EXPECT_EQ(0, ctx->SessionHealth(TSessionKind::Trade).State);
}

// Bars by their time, to tell one instrument's and period's history from
// another's.
std::map<std::pair<int32_t, int32_t>, double> ByTime(const std::vector<TLX_KLineRec>& bars) {
    std::map<std::pair<int32_t, int32_t>, double> m;
    // A later bar with the same day and time overwrites the earlier close.
    for (const TLX_KLineRec& b : bars) m[{b.ActionDay, b.Time}] = b.C;
    return m;
}

// Whether bars are the answer to the reference's query: as many, and every
// bar that the reference also has (all but those formed since) closes alike.
::testing::AssertionResult SameHistory(const std::vector<TLX_KLineRec>& bars,
                                       const std::vector<TLX_KLineRec>& reference) {
    if (bars.size() != reference.size())
        return ::testing::AssertionFailure()
               << bars.size() << " bars, expected " << reference.size();
    const auto ref = ByTime(reference);
    size_t known = 0;
    // Bars missing from the reference are skipped rather than failed; only bars present in both
    // must close alike.
    for (size_t i = 1; i < bars.size(); ++i) {  // [0], the newest, may still move
        auto it = ref.find({bars[i].ActionDay, bars[i].Time});
        if (it == ref.end()) continue;
        ++known;
        if (it->second != bars[i].C)
            return ::testing::AssertionFailure()
                   << "bar " << bars[i].ActionDay << " " << bars[i].Time << " closes at "
                   << bars[i].C << ", expected " << it->second;
    }
    // Allows at most three bars the reference lacks; e.g. with 40 bars, 37 known of the 39 checked
    // passes, while 36 fails.
    if (known + 3 < bars.size())
        return ::testing::AssertionFailure() << "only " << known << " bars of the reference";
    return ::testing::AssertionSuccess();
}

TEST_F(QuoteSessionsTest, ConcurrentChartLoadsEachGetTheirOwnBars) {
    ASSERT_TRUE(ctx->QuoteQueryLogin(SuiteSim().Server(0)));
    struct Load {
        std::string code;
        int32_t period;
        int32_t count;
        std::vector<TLX_KLineRec> reference;
    };
    // The first two instruments of the service: two products, two price levels.
    sim::Simulator& sim = SuiteSim().Sim();
    // The market list is read on the simulator's loop, keeping an id whenever its product differs
    // from the one before, until two are found.
    const auto ids = sim.RunOnLoop([&] {
        sim::MarketGenerator& m = sim.Market(sim::Entry::Domestic);
        std::vector<std::string> out;
        std::string lastProduct;
        for (size_t i = 0; i < m.Count() && out.size() < 2; ++i) {
            const std::string id(net::Raw(m.Live(i).InstrumentID));
            // The product is the text before the first digit, e.g. rb2410 gives rb; an id with no
            // digit keeps its whole text, since npos takes the rest.
            const std::string product = id.substr(0, id.find_first_of("0123456789"));
            if (product != lastProduct) out.push_back(id);
            lastProduct = product;
        }
        return out;
    });
    ASSERT_EQ(2u, ids.size());
    // Each instrument has a different period and count, so a reply sent to the wrong request shows
    // up as a wrong count or wrong closes.
    Load loads[] = {{ids[0], LP_15MinLine, 40, {}}, {ids[1], LP_30MinLine, 20, {}}};
    for (Load& l : loads) {
        ASSERT_EQ(0, ctx->QueryKLines(l.code, l.period, l.count, 0, 0, l.reference));
        ASSERT_EQ(size_t(l.count), l.reference.size()) << l.code;
    }
    std::vector<TLX_AcmRec> points;
    ASSERT_EQ(0, ctx->QueryAcms(ids[0], 0, points));
    const size_t pointCount = points.size();
    ASSERT_GT(pointCount, 0u);

    std::atomic<int> wrong{0};
    std::vector<std::thread> tasks;
    for (const Load& l : loads) {
        // l is copied into each thread, giving it its own code, period, count and reference, while
        // ctx and wrong are shared by reference.
        tasks.emplace_back([&, l] {
            for (int i = 0; i < 15; ++i) {
                std::vector<TLX_KLineRec> bars;
                const int32_t rc = ctx->QueryKLines(l.code, l.period, l.count, 0, 0, bars);
                const auto same = SameHistory(bars, l.reference);
                if (rc != 0 || !same) {
                    ++wrong;
                    ADD_FAILURE() << l.code << " load " << i << ": rc " << rc << ", "
                                  << same.message();
                }
            }
        });
    }
    // A third thread loads points for the first instrument at the same time, mixing a second kind
    // of query into the same session.
    tasks.emplace_back([&] {
        for (int i = 0; i < 15; ++i) {
            std::vector<TLX_AcmRec> got;
            // Points only ever grow during the day.
            if (ctx->QueryAcms(ids[0], 0, got) != 0 || got.size() < pointCount) ++wrong;
        }
    });
    for (auto& t : tasks) t.join();
    EXPECT_EQ(0, wrong.load());
}

TEST_F(QuoteSessionsTest, TimeSpanTextWithoutSessionsKeepsTheTable) {
    // rb is the only entry, so TradeSpanOf reads 0 while this table stands and -1 once it is
    // replaced.
    store.SetServerIndex(kServerDomestic);
    TProdcutTradeSpans rb;
    rb.products = {"rb"};
    store.SetTradeSpans({rb});
    // None of these replaces the table; the last lacks an id and has systype 1, unlike the text
    // that is accepted below.
    for (const char* text : {"", "not json", "[]", R"([{"systype":1,"products":["rb"]}])"}) {
        ctx->LoadTradeTimesFromText(text);
        EXPECT_EQ(0, store.TradeSpanOf("rb")) << text;
    }
    // This text replaces the table: rb loses its span and ag becomes entry 0.
    ctx->LoadTradeTimesFromText(R"([{"id":7,"systype":0,"products":["ag"]}])");
    EXPECT_EQ(-1, store.TradeSpanOf("rb"));
    EXPECT_EQ(0, store.TradeSpanOf("ag"));
}

}  // namespace
}  // namespace cl::state
