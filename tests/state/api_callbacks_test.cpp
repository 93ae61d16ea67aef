// The trader callbacks of the connection context, called the way the trader
// facade calls them, with records a front could send.
#include <gtest/gtest.h>

#include <mutex>

#include "net/ctp_text.h"
#include "state/api_context.h"

namespace cl::state {
namespace {

// Fixture that wires a TTradeStore to a TApiContext. The store acts as its own main form, and its
// UI delivery hook copies each posted message into messages under lock, because delivery runs on
// the store's message thread. Tests call the callbacks through spi with ctx.Tag(), the way the
// trader facade does.
class ApiCallbacksTest : public ::testing::Test {
  protected:
    ApiCallbacksTest() : ctx(store) {
        store.SetMainForm(&store);
        store.SetUIDelivery([this](const TPostMessageRec& m) {
            std::lock_guard<std::mutex> g(lock);
            messages.push_back(m);
        });
    }
    // Stopping the message thread in the destructor body, before the members are destroyed, keeps
    // the delivery hook from writing into messages or lock after they are gone.
    ~ApiCallbacksTest() override { store.MessageThread().Stop(); }

    // Waits up to about 200 ms for the queue to drain, then 5 ms more so a message already taken
    // off the queue can reach the hook. It returns only the messages whose CMD matches.
    std::vector<TPostMessageRec> Messages(uint16_t msg) {
        // Delivery runs on the message thread: wait for what was posted.
        for (int i = 0; i < 200 && store.MessageThread().Pending() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard<std::mutex> g(lock);
        std::vector<TPostMessageRec> out;
        for (const auto& m : messages) {
            if (m.CMD == msg) out.push_back(m);
        }
        return out;
    }
    // Each call drains the store's log queue, so lines returned once are not returned again.
    std::vector<std::string> Logs() {
        std::vector<std::string> out;
        std::string line;
        while (store.TakeLog(line)) out.push_back(line);
        return out;
    }
    static bool Contains(const std::vector<std::string>& logs, const std::string& part) {
        for (const auto& l : logs) {
            if (l.find(part) != std::string::npos) return true;
        }
        return false;
    }

    // store is declared before ctx, so it is constructed first and is ready when ctx(store) runs.
    TTradeStore store;
    TApiContext ctx;
    // Callbacks take an integer tag rather than a pointer; ctx.Tag() is the tag that leads back to
    // ctx.
    const TStruct_TraderSpi spi = TApiContext::CallbackTable();
    std::mutex lock;
    std::vector<TPostMessageRec> messages;
};

TEST_F(ApiCallbacksTest, LoginAnswers) {
    struct Case {
        const char* what;
        int32_t errorId;
        const char* text;
        const char* userId;
        int32_t status;
        const char* lastError;
    } cases[] = {
        {"invalid account", 3, "用户名不合法", "", -1, "用户名不合法"},
        {"other refusal keeps the status", 5, "密码错误", "", 1, "密码错误"},
        {"no user id", 0, "", "", -1, "未知原因"},
        {"accepted", 0, "", "1234567890123456", 2, "登录成功"},
    };
    // Error 3 sets the status to -1. Another non-zero error leaves it at 1. No error but an empty
    // UserID also gives -1 with a generic reason, and a filled UserID gives 2. LastError takes the
    // front's text whenever there is one.
    for (const Case& c : cases) {
        // Each case starts from status 1, so the result shows only what the callback itself set.
        ctx.TradeLoginStatus = 1;
        CThostFtdcRspInfoField info{};
        info.ErrorID = c.errorId;
        net::WriteText(info.ErrorMsg, c.text);
        CThostFtdcRspUserLoginField rec{};
        net::WriteText(rec.UserID, c.userId);
        net::WriteText(rec.TradingDay, "20261214");
        net::WriteText(rec.MaxOrderRef, "41");
        rec.FrontID = 1;
        rec.SessionID = 77;
        spi.OnRspUserLogin(ctx.Tag(), &rec, &info, 0, true);
        EXPECT_EQ(c.status, ctx.TradeLoginStatus.load()) << c.what;
        EXPECT_EQ(c.lastError, ctx.LastError()) << c.what;
    }
    const TLoginInfo info = ctx.LoginInfo();
    // UserID has 16 characters and InvestorID keeps the first 12.
    EXPECT_EQ("123456789012", info.InvestorID);  // at most 12 characters
    EXPECT_EQ(77, info.SessionID);
    EXPECT_EQ("20261214", info.TradingDay);
    // MaxOrderRef 41 plus one gives 42 as the next reference.
    EXPECT_EQ("42", ctx.NextOrderRef());  // continues after MaxOrderRef
}

TEST_F(ApiCallbacksTest, OrderInsertRefusalsTellCloseVolumeProblems) {
    // Across these cases, LParam is non-zero only for a close offset ('1' or '3') paired with one
    // of the two texts shown; an open order or an unrelated text gives 0.
    struct Case {
        char offset;
        const char* text;
        bool nonZero;
    } cases[] = {
        {'0', "平仓量超过持仓量", false},  // an open order: always 0
        {'1', "平仓量超过持仓量", true},
        {'3', "可用资金不足", true},
        {'1', "合约未交易", false},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that Messages counts only this case's refusal.
        messages.clear();
        CThostFtdcRspInfoField info{};
        info.ErrorID = 30;
        net::WriteText(info.ErrorMsg, c.text);
        CThostFtdcInputOrderField order{};
        net::WriteText(order.InstrumentID, "rb2505");
        order.Direction = '1';
        order.CombOffsetFlag[0] = c.offset;
        spi.OnRspOrderInsert(ctx.Tag(), &order, &info, 0, true);
        auto refused = Messages(kMsgOrderRefused);
        ASSERT_EQ(1u, refused.size()) << c.text;
        EXPECT_EQ(c.nonZero, refused[0].LParam != 0) << c.text;
    }
    // The log line joins the front's text and the instrument.
    EXPECT_TRUE(Contains(Logs(), "委托失败:平仓量超过持仓量 -> 合约(rb2505)"));
}

TEST_F(ApiCallbacksTest, ConditionOrderReportedTwiceIsKeptOnce) {
    // Both reports carry the same OrderRef, FrontID and SessionID. The second one updates the
    // first entry's status rather than adding a row.
    CThostFtdcOrderField order{};
    net::WriteText(order.OrderRef, "7");
    order.FrontID = 1;
    order.SessionID = 2;
    order.ContingentCondition = '5';
    spi.OnRtnOrder(ctx.Tag(), &order);
    order.OrderStatus = '5';
    spi.OnRtnOrder(ctx.Tag(), &order);
    EXPECT_EQ(1u,
              store.WithAccount([](const TAccountData& a) { return a.ConditionOrderList.size(); }));
    EXPECT_EQ('5', store.WithAccount(
                       [](const TAccountData& a) { return a.ConditionOrderList[0].OrderStatus; }));
    auto reports = Messages(kMsgOrderReport);
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ(1, reports[0].WParam);
    EXPECT_EQ(-1, reports[0].LParam);
    EXPECT_EQ(0, reports[1].LParam);
}

// The deposit of 100 succeeds, giving a balance of 1100 and 900 available. The withdrawal with
// status '1' changes nothing. Reversing 30 of the deposit gives 1070 and 870 and is booked under
// Withdraw rather than lowering Deposit.
TEST_F(ApiCallbacksTest, BankTransfersMoveFundsOnlyWhenSuccessful) {
    CThostFtdcTradingAccountField funds{};
    funds.Balance = 1000;
    funds.Available = 800;
    store.SetTradingAccount(funds);
    CThostFtdcRspTransferField t{};
    t.TradeAmount = 100;
    t.TransferStatus = '0';
    spi.OnRtnFromBankToFutureByFuture(ctx.Tag(), &t);
    t.TransferStatus = '1';  // a failed withdrawal
    spi.OnRtnFromFutureToBankByFuture(ctx.Tag(), &t);
    CThostFtdcRspRepealField r{};
    r.TradeAmount = 30;
    r.TransferStatus = '0';
    spi.OnRtnRepealFromBankToFutureByBank(ctx.Tag(), &r);  // the deposit reversed in part
    const auto after = store.GetTradingAccount();
    EXPECT_DOUBLE_EQ(1070, after.Balance);
    EXPECT_DOUBLE_EQ(870, after.Available);
    EXPECT_DOUBLE_EQ(100, after.Deposit);
    EXPECT_DOUBLE_EQ(30, after.Withdraw);
    // All three callbacks post a funds message and write a log line, the failed withdrawal
    // included.
    EXPECT_EQ(3u, Messages(kMsgFundsChanged).size());
    const auto logs = Logs();
    EXPECT_TRUE(Contains(logs, "收到入金回报：金额(100.00)"));
    EXPECT_TRUE(Contains(logs, "收到出金回报：金额(100.00)"));
    EXPECT_TRUE(Contains(logs, "收到入金冲正回报：金额(30.00)"));
}

TEST_F(ApiCallbacksTest, ConnectionEvents) {
    ctx.TradeConnectStatus = 2;
    ctx.TradeLoginStatus = 2;
    // A disconnect sets the connection status to -1, records the error text and posts the reason
    // code in WParam.
    spi.OnFrontDisconnected(ctx.Tag(), 0x2001);
    EXPECT_EQ(-1, ctx.TradeConnectStatus.load());
    EXPECT_EQ("交易连接断开", ctx.LastError());
    spi.OnFrontDisconnected(ctx.Tag(), 0x1001);  // already lost: posted once
    auto lost = Messages(kMsgTradeLost);
    ASSERT_EQ(1u, lost.size());
    EXPECT_EQ(0x2001, lost[0].WParam);
    // Reconnecting sets the status to 2 and posts a single reconnect message.
    spi.OnFrontConnected(ctx.Tag());
    EXPECT_EQ(2, ctx.TradeConnectStatus.load());
    EXPECT_EQ(1u, Messages(kMsgTradeReconnected).size());
    // An unknown tag (a freed context) is ignored.
    spi.OnFrontConnected(-5);
}

TEST(TradeFronts, EveryAddressWithAPortIsRegistered) {
    EXPECT_EQ((std::vector<std::string>{"tcp://10.0.0.1:41205", "tcp://front.example.com:41205"}),
              TradeFrontAddresses("10.0.0.1:41205|Front.Example.COM:41205"));
    EXPECT_EQ((std::vector<std::string>{"tcp://127.0.0.1:7001"}),
              TradeFrontAddresses("tcp://127.0.0.1:7001||no-port"));
    EXPECT_TRUE(TradeFrontAddresses("").empty());
}

// Known condition characters map to names; an unknown character or 0 gives the shared unknown
// text.
TEST(ConditionNames, Table) {
    EXPECT_STREQ("立即", ConditionName('1'));
    EXPECT_STREQ("买一价小于等于条件价", ConditionName('H'));
    EXPECT_STREQ("未知", ConditionName('G'));
    EXPECT_STREQ("未知", ConditionName(0));
}

}  // namespace
}  // namespace cl::state
