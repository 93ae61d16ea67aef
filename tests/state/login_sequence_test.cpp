// The login sequence and what it leaves for the windows, against the real
// simulated service on loopback: it always ends (never leaving LoginRunning
// set), the typed account cannot lead the flow files out of the program
// folder, the login tick and query results are readable, and the stop-loss
// centre follows the account that logged in.
#include "state/login_sequence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include <unistd.h>

#include "net/clock.h"
#include "sim_fixture.h"
#include "state/api_context.h"
#include "state/stop_loss_center.h"

namespace cl::state {
namespace {

namespace fs = std::filesystem;

testing::SharedSimulator& SuiteSim() {
    return testing::SharedSimulator::Get("cl_login_seq_sim", false);
}

// A fresh program folder, store and context per login scene.
class Scene {
  public:
    explicit Scene(const std::string& name, ApiContextOptions options = {})
        : dir_("cl_login_" + name) {
        store.SetAppPath(dir_.path().string() + "/");
        options.throttleMs = 20;
        // The hello's one-second wait is the product's; on a loaded test
        // machine the shared service can take longer to answer it.
        options.tradeSession.handshakeWaitMs = 5000;
        options.quoteOptions.session.handshakeWaitMs = 5000;
        ctx = std::make_unique<TApiContext>(store, std::move(options));
    }
    ~Scene() {
        ctx.reset();
        store.MessageThread().Stop();
    }
    bool Login(const std::string& account, const TLoginSequence::StatusFn& onStatus = {}) {
        TLoginRequest r;
        r.serverIndex = 0;
        r.account = account;
        r.password = "pw";
        r.server = SuiteSim().Server(0);
        TLoginSequence login(*ctx);
        const bool ok = login.Run(r, onStatus);
        failure = login.FailureText();
        return ok;
    }
    const fs::path& dir() const { return dir_.path(); }

    testing::TempDir dir_;
    TTradeStore store{false};
    std::unique_ptr<TApiContext> ctx;
    std::string failure;
};

// Whatever step throws, the sequence ends through its failure path: the
// message, the trade session released, LoginRunning cleared; and the next
// attempt on the same context logs in.
TEST(LoginSequenceTest, AnExceptionInAnyStepEndsTheSequenceThroughTheFailurePath) {
    for (const char* step : {"登录查询行情...", "登录订阅行情...", "登录交易...", "确认账单情况...",
                             "查询合约表...", "查询持仓...", "查询行情...", "登录完成"}) {
        SCOPED_TRACE(step);
        Scene s("throws");
        bool seenRunning = false;
        const bool ok = s.Login("40001", [&](const std::string& status) {
            seenRunning = s.ctx->LoginRunning.load();
            if (status == step) throw std::runtime_error("界面已关闭");
        });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(seenRunning);
        EXPECT_FALSE(s.ctx->LoginRunning.load());
        EXPECT_EQ("登录失败:界面已关闭", s.failure);
        EXPECT_FALSE(s.ctx->HasTraderApi());
        EXPECT_LE(s.ctx->TradeConnectStatus.load(), 0);
        EXPECT_TRUE(s.Login("40001")) << s.failure;
        EXPECT_FALSE(s.ctx->LoginRunning.load());
    }
}

TEST(LoginSequenceTest, ATraderFacadeThatCannotBeBuiltLeavesTheTradeStepsText) {
    auto failures = std::make_shared<std::atomic<int>>(1);
    ApiContextOptions o;
    o.makeTrader = [failures](const std::string& folder, const net::SessionOptions& session) {
        if (failures->fetch_sub(1) > 0) throw std::system_error(EAGAIN, std::generic_category());
        return std::make_shared<net::TLXApiClass>(folder, session);
    };
    Scene s("no_facade", o);
    EXPECT_FALSE(s.Login("40002"));
    EXPECT_EQ("登录失败:构建通信接口失败!", s.failure);
    EXPECT_EQ("登录失败:构建通信接口失败!", s.ctx->LastError());
    EXPECT_FALSE(s.ctx->LoginRunning.load());
    EXPECT_FALSE(s.ctx->HasTraderApi());
    // Nothing stays stuck: the next attempt builds its facade and logs in.
    EXPECT_TRUE(s.Login("40002")) << s.failure;
}

TEST(LoginSequenceTest, TheTypedAccountNamesAFolderInsideTheProgramFolder) {
    Scene s("hostile");
    const std::string name = "x" + std::to_string(::getpid());
    const fs::path outside = s.dir().parent_path() / name;
    ASSERT_FALSE(fs::exists(outside));
    // The service refuses such an account, but the flow files are opened
    // before it answers.
    EXPECT_FALSE(s.Login("../" + name));
    EXPECT_EQ("CTP:不合法的登录", s.failure);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(s.dir() / ("%2E.%2F" + name) / "Private.con"));
}

TEST(LoginSequenceTest, TheLoginTickAndQueryResultsAreThereToRead) {
    Scene s("tick");
    EXPECT_EQ(0, s.ctx->LoginTick());
    EXPECT_FALSE(s.ctx->QryTradingAccount());
    EXPECT_EQ(TQueryEnd::NotSent, TApiContext::LastQueryResult().end);  // not logged in

    const int64_t before = net::SystemClock().NowMs();
    ASSERT_TRUE(s.Login("40003")) << s.failure;
    const int64_t tick = s.ctx->LoginTick();
    EXPECT_GE(tick, before);
    EXPECT_LE(tick, net::SystemClock().NowMs());

    EXPECT_TRUE(s.ctx->QryTrades());
    EXPECT_TRUE(TApiContext::LastQueryResult().Answered());
    EXPECT_FALSE(TApiContext::LastQueryResult().TimedOut());

    // A new login is a new tick, which tells readers a login happened.
    ASSERT_TRUE(s.Login("40003")) << s.failure;
    EXPECT_GT(s.ctx->LoginTick(), tick);
}

// A second login as another account must not keep (or act on) the first
// account's stops; logging back in brings them back from their file.
TEST(LoginSequenceTest, TheStopLossCentreFollowsTheInvestorWhoLoggedIn) {
    Scene s("stops");
    ASSERT_TRUE(s.Login("40011")) << s.failure;
    TStopLossCenter centre(*s.ctx);
    centre.Start();
    ASSERT_TRUE(centre.SetCodeStopLoss("rb2505", '0', 3000, 4000));
    EXPECT_EQ(s.dir() / "40011_StopLossInfo.json", fs::path(centre.FileName()));

    ASSERT_TRUE(s.Login("40012")) << s.failure;
    centre.FollowLogin();
    EXPECT_EQ(s.dir() / "40012_StopLossInfo.json", fs::path(centre.FileName()));
    EXPECT_EQ(0, centre.GetCount());
    // A setter after the switch writes the new investor's file only.
    ASSERT_TRUE(centre.SetCodeStopLoss("cu2501", '1', 70000, 60000));
    EXPECT_TRUE(fs::exists(s.dir() / "40012_StopLossInfo.json"));

    ASSERT_TRUE(s.Login("40011")) << s.failure;
    ASSERT_TRUE(centre.SetCodeTakePrice("rb2505", '0', 4100));  // follows by itself
    EXPECT_EQ(s.dir() / "40011_StopLossInfo.json", fs::path(centre.FileName()));
    ASSERT_EQ(1, centre.GetCount());
    EXPECT_EQ(3000, centre.Entry("rb2505")->BuyLoss);
    EXPECT_EQ(4100, centre.Entry("rb2505")->BuyProfit);
    EXPECT_FALSE(centre.Entry("cu2501"));
    centre.Stop();
}

}  // namespace
}  // namespace cl::state
