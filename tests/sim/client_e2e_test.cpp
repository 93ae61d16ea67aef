// The client's own connection code against the service: the trader facade
// logs in, queries and trades; the market-data facades log in with the fixed
// account, read history and trading times, and receive live quotes.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "net/trader_api.h"
#include "quote/quote_api.h"
#include "sim_fixture.h"

namespace cl::sim::test {
namespace {

// What the trader callbacks deliver, for the test thread to wait on.
struct TraderEvents {
    // Every field below is guarded by m, because the callbacks run on the facade's threads while
    // the test thread waits.
    std::mutex m;
    std::condition_variable cv;
    bool connected = false;
    // Keys are the numbers the callbacks pass: 3 authenticate, 4 login, 19 confirm, 43 settlement,
    // 41 instruments, 34 account.
    std::map<int, CThostFtdcRspInfoField> lastInfo;  // by command-like key
    // Holds each key whose final response (last == true) has arrived.
    std::set<int> done;
    CThostFtdcRspUserLoginField login{};
    std::vector<CThostFtdcInstrumentField> instruments;
    std::vector<CThostFtdcOrderField> orders;
    std::vector<CThostFtdcTradeField> trades;
    CThostFtdcTradingAccountField account{};
    std::string statement;

    // Blocks under m until pred holds or ms milliseconds pass. It returns pred's final value, so
    // false means a timeout, and pred may read the fields without locking.
    template <typename Pred>
    bool Wait(Pred pred, int ms = 5000) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), pred);
    }
    // The caller must already hold m. Error info is copied when present, but the key counts as
    // done only on the last record, so a multi-record answer such as the instrument list is
    // complete only after its final piece.
    void Done(int key, const CThostFtdcRspInfoField* info, bool last) {
        if (info) lastInfo[key] = *info;
        if (last) done.insert(key);
        cv.notify_all();
    }
};
// The callbacks are capture-less lambdas stored in a plain struct, so they reach the test's state
// through this pointer. The fixture sets it in SetUp and clears it in TearDown.
TraderEvents* gEvents = nullptr;

// Polls a condition nothing signals (the facade's query gate).
template <typename Pred>
bool Eventually(Pred pred, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Builds the callback table. Each handler locks m, copies its record when one is given, and
// reports completion under its fixed key.
TStruct_TraderSpi Callbacks() {
    TStruct_TraderSpi spi{};
    spi.OnFrontConnected = [](int32_t) {
        std::lock_guard<std::mutex> g(gEvents->m);
        gEvents->connected = true;
        gEvents->cv.notify_all();
    };
    spi.OnRspAuthenticate = [](int32_t, CThostFtdcRspAuthenticateField*,
                               CThostFtdcRspInfoField* info, int32_t, bool last) {
        std::lock_guard<std::mutex> g(gEvents->m);
        gEvents->Done(3, info, last);
    };
    spi.OnRspUserLogin = [](int32_t, CThostFtdcRspUserLoginField* r, CThostFtdcRspInfoField* info,
                            int32_t, bool last) {
        std::lock_guard<std::mutex> g(gEvents->m);
        if (r) gEvents->login = *r;
        gEvents->Done(4, info, last);
    };
    spi.OnRspSettlementInfoConfirm = [](int32_t, CThostFtdcSettlementInfoConfirmField*,
                                        CThostFtdcRspInfoField* info, int32_t, bool last) {
        std::lock_guard<std::mutex> g(gEvents->m);
        gEvents->Done(19, info, last);
    };
    spi.OnRspQrySettlementInfo = [](int32_t, CThostFtdcSettlementInfoField* r,
                                    CThostFtdcRspInfoField* info, int32_t, bool last) {
        std::lock_guard<std::mutex> g(gEvents->m);
        if (r)
            gEvents->statement += std::string(r->Content, strnlen(r->Content, sizeof r->Content));
        gEvents->Done(43, info, last);
    };
    spi.OnRspQryInstrument = [](int32_t, CThostFtdcInstrumentField* r, CThostFtdcRspInfoField* info,
                                int32_t, bool last) {
        std::lock_guard<std::mutex> g(gEvents->m);
        if (r) gEvents->instruments.push_back(*r);
        gEvents->Done(41, info, last);
    };
    spi.OnRspQryTradingAccount = [](int32_t, CThostFtdcTradingAccountField* r,
                                    CThostFtdcRspInfoField* info, int32_t, bool last) {
        std::lock_guard<std::mutex> g(gEvents->m);
        if (r) gEvents->account = *r;
        gEvents->Done(34, info, last);
    };
    // Order and trade pushes are not answers to a request, so they notify waiters directly rather
    // than through Done.
    spi.OnRtnOrder = [](int32_t, CThostFtdcOrderField* r) {
        std::lock_guard<std::mutex> g(gEvents->m);
        gEvents->orders.push_back(*r);
        gEvents->cv.notify_all();
    };
    spi.OnRtnTrade = [](int32_t, CThostFtdcTradeField* r) {
        std::lock_guard<std::mutex> g(gEvents->m);
        gEvents->trades.push_back(*r);
        gEvents->cv.notify_all();
    };
    return spi;
}

// The part of the client's store the market-data facades write to.
class QuoteSink : public quote::IQuoteStoreSink {
  public:
    // Only instruments, depth quotes, time-span text, subscriptions and the last login error are
    // recorded. The other hooks of the sink do nothing.
    std::mutex m;
    std::vector<CThostFtdcInstrumentField> instruments;
    std::map<std::string, CThostFtdcDepthMarketDataField> quotes;
    int updates = 0;
    std::string timeSpans;
    std::set<std::string> subscribed;
    std::string lastError;

    void AddLog(std::string_view, bool) override {}
    void PostQuoteLinkLost(bool) override {}
    void PostQuoteLoggedIn(bool) override {}
    bool AppClosing() const override { return false; }
    void SetQuoteConnectionStatus(int32_t) override {}
    void SetQuoteLoginStatus(int32_t) override {}
    std::string LastLoginError() const override { return lastError; }
    void SetLastLoginError(std::string_view t) override { lastError = std::string(t); }
    void AddExchange(const CThostFtdcExchangeField&) override {}
    void AddProduct(const CThostFtdcProductField&) override {}
    void AddInstrument(const CThostFtdcInstrumentField& r) override {
        std::lock_guard<std::mutex> g(m);
        instruments.push_back(r);
    }
    void ReplaceQuote(const CThostFtdcDepthMarketDataField&) override {}
    // Keeps the newest quote for each instrument and counts every update, so repeated quotes for
    // one instrument still raise the count.
    void UpdateDepthQuote(const CThostFtdcDepthMarketDataField& r) override {
        std::lock_guard<std::mutex> g(m);
        quotes[r.InstrumentID] = r;
        ++updates;
    }
    void LoadTradeTimesFromText(const std::string& json) override {
        std::lock_guard<std::mutex> g(m);
        timeSpans = json;
    }
    // Refuses an empty id and reports true only when the id was not already subscribed.
    bool AddSubscribed(std::string_view id) override {
        std::lock_guard<std::mutex> g(m);
        return !id.empty() && subscribed.insert(std::string(id)).second;
    }
    bool RemoveSubscribed(std::string_view id) override {
        std::lock_guard<std::mutex> g(m);
        return subscribed.erase(std::string(id)) > 0;
    }
    bool IsSubscribed(std::string_view id) const override {
        return subscribed.count(std::string(id)) > 0;
    }
};

class ClientEndToEndTest : public SimFixture {
  protected:
    // The simulator is started before the callbacks can fire. The trader facade's flow files go
    // beside the temporary database and are deleted after the test.
    void SetUp() override {
        SimFixture::SetUp();
        StartSim();
        gEvents = &events_;
        flowDir_ = db_.Path() + ".flow";
    }
    void TearDown() override {
        SimFixture::TearDown();
        gEvents = nullptr;
        std::filesystem::remove_all(flowDir_);
    }
    TraderEvents events_;
    std::string flowDir_;
};

// Runs the client's usual order: connect, authenticate, log in, read and confirm the settlement,
// list instruments, trade one lot, then read the account.
TEST_F(ClientEndToEndTest, TraderFacadeLogsInQueriesAndTrades) {
    net::TLXApiClass api(flowDir_);
    const TStruct_TraderSpi spi = Callbacks();
    api.RegisterSpi(&spi);
    api.RegisterFront("tcp://127.0.0.1:" + std::to_string(sim_->TradePort(Entry::Domestic)));
    api.SubscribePrivateTopic(THOST_TERT_QUICK);
    api.SubscribePublicTopic(THOST_TERT_RESTART);
    api.Init();
    // Init connects in the background, so no request is sent before OnFrontConnected has been
    // seen.
    ASSERT_TRUE(events_.Wait([&] { return events_.connected; }));

    CThostFtdcReqAuthenticateField auth{};
    std::strcpy(auth.BrokerID, "LXSim");
    std::strcpy(auth.UserID, "rita");
    // The auth code comes from the service's own configuration, so authentication is expected to
    // succeed with ErrorID 0.
    std::strcpy(auth.AuthCode, config_.tradeFront.authCode.c_str());
    std::strcpy(auth.AppID, "LX_Client_Test");
    ASSERT_EQ(api.ReqAuthenticate(&auth, 3), 0);
    ASSERT_TRUE(events_.Wait([&] { return events_.done.count(3); }));
    EXPECT_EQ(events_.lastInfo[3].ErrorID, 0);

    CThostFtdcReqUserLoginField login{};
    std::strcpy(login.BrokerID, "LXSim");
    std::strcpy(login.UserID, "rita");
    std::strcpy(login.Password, "pw");
    ASSERT_EQ(api.ReqUserLogin(&login, 0), 0);
    ASSERT_TRUE(events_.Wait([&] { return events_.done.count(4); }));
    ASSERT_EQ(events_.lastInfo[4].ErrorID, 0);
    // The trading day the service reports matches the fixture's test date.
    EXPECT_STREQ(events_.login.TradingDay, "20250304");
    EXPECT_EQ(api.TradingDayPosition().Day, DayNumber(kTestDate));

    CThostFtdcQrySettlementInfoField qs{};
    std::strcpy(qs.BrokerID, "LXSim");
    std::strcpy(qs.InvestorID, "rita");
    ASSERT_EQ(api.ReqQrySettlementInfo(&qs, 0), 0);
    ASSERT_TRUE(events_.Wait([&] { return events_.done.count(43); }));
    ASSERT_TRUE(Eventually([&] { return !api.QueryInFlight(); }));  // reopened after the callback
    EXPECT_NE(net::GbkToUtf8(events_.statement).find("结算单"), std::string::npos);

    CThostFtdcSettlementInfoConfirmField confirm{};
    std::strcpy(confirm.BrokerID, "LXSim");
    std::strcpy(confirm.InvestorID, "rita");
    ASSERT_EQ(api.ReqSettlementInfoConfirm(&confirm, 0), 0);
    ASSERT_TRUE(events_.Wait([&] { return events_.done.count(19); }));
    ASSERT_TRUE(Eventually([&] { return !api.QueryInFlight(); }));  // reopened after the callback

    CThostFtdcQryInstrumentField qi{};
    ASSERT_EQ(api.ReqQryInstrument(&qi, 7), 0);
    ASSERT_TRUE(events_.Wait([&] { return events_.done.count(41); }));
    ASSERT_TRUE(Eventually([&] { return !api.QueryInFlight(); }));  // reopened after the callback
    EXPECT_GT(events_.instruments.size(), 100u);

    // The depth is read on the simulator's loop thread. Using its first ask as the buy limit lets
    // the order fill at once, and the trade price is checked against it.
    const auto depth = sim_->RunOnLoop([&] {
        auto& m = sim_->Market(Entry::Domestic);
        return m.Live(size_t(sim_->Engine(Entry::Domestic).Catalog().FindInstrument("y2505")));
    });
    CThostFtdcInputOrderField o{};
    std::strcpy(o.BrokerID, "LXSim");
    std::strcpy(o.InvestorID, "rita");
    std::strcpy(o.InstrumentID, "y2505");
    std::strcpy(o.OrderRef, "1");
    std::strcpy(o.UserID, "rita");
    o.OrderPriceType = '2';
    o.Direction = '0';
    o.CombOffsetFlag[0] = '0';
    o.CombHedgeFlag[0] = '1';
    o.LimitPrice = depth.AskPrice1;
    o.VolumeTotalOriginal = 1;
    o.TimeCondition = '3';
    o.VolumeCondition = '1';
    o.MinVolume = 1;
    o.ContingentCondition = '1';
    o.ForceCloseReason = '0';
    ASSERT_EQ(api.ReqOrderInsert(&o, 11), 0);
    // Waits for the first trade push. By then the order has gone through at least three order
    // pushes, and the last one carries status '0'.
    ASSERT_TRUE(events_.Wait([&] { return !events_.trades.empty(); }));
    EXPECT_DOUBLE_EQ(events_.trades[0].Price, depth.AskPrice1);
    EXPECT_GE(events_.orders.size(), 3u);
    EXPECT_EQ(events_.orders.back().OrderStatus, '0');
    // The facade tracks how far the private flow got.
    EXPECT_TRUE(Eventually([&] { return api.PrivatePosition().Start == 4; }));

    CThostFtdcQryTradingAccountField qa{};
    std::strcpy(qa.BrokerID, "LXSim");
    std::strcpy(qa.InvestorID, "rita");
    ASSERT_EQ(api.ReqQryTradingAccount(&qa, 1), 0);
    ASSERT_TRUE(events_.Wait([&] { return events_.done.count(34); }));
    EXPECT_NEAR(events_.account.Commission, 2.5, 1e-9);  // y: 2.5 a lot
}

// The query facade logs in with the fixed account and reads the trading-time text, SHFE codes, 100
// fifteen-minute bars and the acm data. The live facade then subscribes to two instruments and
// must receive quotes.
TEST_F(ClientEndToEndTest, QuoteFacadesReadHistoryAndLiveQuotes) {
    QuoteSink sink;
    quote::TQueryQuote query(sink);
    query.SetHost("127.0.0.1", sim_->MdQueryPort(Entry::Domestic));
    ASSERT_EQ(query.TryLogin("QMX", "vextomarik"), 0);
    ASSERT_EQ(query.TryQryTimeSpan(), 0);
    // The time spans reach the sink as text containing the "systype" key.
    EXPECT_NE(sink.timeSpans.find("\"systype\""), std::string::npos);
    ASSERT_EQ(query.TryQryCodes("SHFE"), 0);
    EXPECT_FALSE(sink.instruments.empty());
    ASSERT_EQ(query.TryQryKline("rb2505", LP_15MinLine, 100, 0, 0), 0);
    const auto bars = query.GetKline(true);
    EXPECT_EQ(bars.size(), 100u);
    ASSERT_EQ(query.TryQryAcm("rb2505", 0), 0);
    EXPECT_FALSE(query.GetAcm(true).empty());

    quote::TLongQuote live(sink);
    live.SetHost("127.0.0.1", sim_->MdSubscribePort(Entry::Domestic));
    ASSERT_EQ(live.TryLogin("QMX", "vextomarik"), 0);
    ASSERT_EQ(live.TrySubCode(std::vector<std::string>{"rb2505", "SR505"}), 0);
    // Advances the simulated clock 250 at a time, for up to 200 steps. It reads the sink under its
    // lock and stops early once more than 20 updates have arrived and both ids are subscribed.
    for (int i = 0; i < 200; ++i) {
        Advance(250);
        std::lock_guard<std::mutex> g(sink.m);
        if (sink.updates > 20 && sink.subscribed.size() == 2) break;
    }
    // What the pumps published reaches the sink on the client's reader, which
    // may lag them on a loaded machine.
    Eventually([&] {
        std::lock_guard<std::mutex> g(sink.m);
        return sink.updates > 20 && sink.subscribed.size() == 2;
    });
    // Holds the sink's lock while checking, because the client's reader may still be writing to
    // it.
    std::lock_guard<std::mutex> g(sink.m);
    EXPECT_EQ(sink.subscribed.size(), 2u);
    EXPECT_GT(sink.updates, 20);
    ASSERT_TRUE(sink.quotes.count("SR505"));
}

}  // namespace
}  // namespace cl::sim::test
