// The market-data facades against a scripted loopback front.
#include "quote/quote_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "net/clock.h"
#include "net/ctp_text.h"
#include "quote/quote_packets.h"
#include "test_front.h"

namespace cl::quote {
namespace {

using net::Packet;
using net::testing::TestFront;

// Checks pred every 2 ms and returns true as soon as it holds. Returns false once the steady clock
// passes timeoutMs, without checking pred again. Tests use it where results arrive on the front's
// thread after the call under test has returned.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Records what the facades write; every member may be called from any thread.
class FakeStore : public IQuoteStoreSink {
  public:
    // The bool argument is ignored. Each line is appended under the lock, so tests can later
    // search for exact text with Has.
    void AddLog(std::string_view text, bool) override { Push(logs, std::string(text)); }
    // Link-lost and logged-in notices share one list, tagged by facade, so a test can count each
    // kind.
    void PostQuoteLinkLost(bool query) override {
        Push(messages, query ? "lost:query" : "lost:subscribe");
    }
    void PostQuoteLoggedIn(bool query) override {
        Push(messages, query ? "in:query" : "in:subscribe");
    }
    bool AppClosing() const override { return false; }
    // connection and login are atomics, so these two setters take no lock.
    void SetQuoteConnectionStatus(int32_t s) override { connection = s; }
    void SetQuoteLoginStatus(int32_t s) override { login = s; }
    std::string LastLoginError() const override {
        std::lock_guard<std::mutex> g(lock);
        return lastError;
    }
    // Holds the latest refusal reason; the login tests read it back through LastLoginError.
    void SetLastLoginError(std::string_view text) override {
        std::lock_guard<std::mutex> g(lock);
        lastError = text;
    }
    // Only the ID of each record is kept, read through net::Raw, so tests compare plain strings.
    void AddExchange(const CThostFtdcExchangeField& r) override {
        Push(exchanges, std::string(net::Raw(r.ExchangeID)));
    }
    void AddProduct(const CThostFtdcProductField& r) override {
        Push(products, std::string(net::Raw(r.ProductID)));
    }
    void AddInstrument(const CThostFtdcInstrumentField& r) override {
        Push(instruments, std::string(net::Raw(r.InstrumentID)));
    }
    void ReplaceQuote(const CThostFtdcDepthMarketDataField& r) override {
        Push(quotes, std::string(net::Raw(r.InstrumentID)));
    }
    // Instrument and last price are stored under one lock, so lastPrice always belongs to the
    // latest entry in updates.
    void UpdateDepthQuote(const CThostFtdcDepthMarketDataField& r) override {
        std::lock_guard<std::mutex> g(lock);
        updates.push_back(std::string(net::Raw(r.InstrumentID)));
        lastPrice = r.LastPrice;
    }
    void LoadTradeTimesFromText(const std::string& json) override { Push(spans, json); }
    // Returns false for an empty ID or one already present, so the subscribed list never holds an
    // instrument twice.
    bool AddSubscribed(std::string_view id) override {
        std::lock_guard<std::mutex> g(lock);
        if (id.empty() || std::find(subscribed.begin(), subscribed.end(), id) != subscribed.end())
            return false;
        subscribed.emplace_back(id);
        return true;
    }
    // Removes the first match only, and returns false when the ID was never added.
    bool RemoveSubscribed(std::string_view id) override {
        std::lock_guard<std::mutex> g(lock);
        auto it = std::find(subscribed.begin(), subscribed.end(), id);
        if (it == subscribed.end()) return false;
        subscribed.erase(it);
        return true;
    }
    bool IsSubscribed(std::string_view id) const override {
        std::lock_guard<std::mutex> g(lock);
        return std::find(subscribed.begin(), subscribed.end(), id) != subscribed.end();
    }

    // Returns a copy of one of the member lists taken under the lock, so the test thread can read
    // it while the front's thread keeps appending.
    std::vector<std::string> Get(const std::vector<std::string>& v) const {
        std::lock_guard<std::mutex> g(lock);
        return v;
    }
    // Searches a snapshot from Get, not the live vector.
    bool Has(const std::vector<std::string>& v, const std::string& s) const {
        auto all = Get(v);
        return std::find(all.begin(), all.end(), s) != all.end();
    }

    // Guards every vector, lastError and lastPrice. It is mutable so the const readers can lock
    // it.
    mutable std::mutex lock;
    std::vector<std::string> logs, messages, exchanges, products, instruments, quotes, updates,
        spans, subscribed;
    std::string lastError;
    double lastPrice = 0;
    std::atomic<int32_t> connection{0}, login{0};

  private:
    // Every list append goes through here, so no vector is changed without the lock.
    void Push(std::vector<std::string>& v, std::string s) {
        std::lock_guard<std::mutex> g(lock);
        v.push_back(std::move(s));
    }
};

// A market-data front that answers the login (or refuses it), and lets each
// test script the rest.
class QuoteApiTest : public ::testing::Test {
  protected:
    QuoteApiTest() {
        // onPacket runs on the front's thread for every packet it receives. Login requests are
        // handled here and never reach script.
        front.onPacket = [this](const Packet& p) {
            if (p.head().CMD == kCmdUserLogin) {
                CThostFtdcReqUserLoginField user{};
                ReadQuoteRequest<kCmdUserLogin>(p, user);
                // The UserID is recorded before deciding whether to answer, so it is known even
                // for refused or unanswered logins.
                lastUser = std::string(net::Raw(user.UserID));
                // With answerLogin false the request is dropped, and TryLogin waits out
                // loginWaitMs and returns kQuoteTimeout.
                if (answerLogin) {
                    CThostFtdcRspUserLoginField ok{};
                    // A refusal carries error code 3 and the text the refusal test then expects in
                    // LastLoginError and in the log. Otherwise the answer is a single empty login
                    // record.
                    front.Send(refuseLogin ? BuildQuoteErrorAnswer(p.head(), 3, "账号不存在")
                                           : BuildQuoteAnswer<kCmdUserLogin>(p.head().RequestID,
                                                                             std::span(&ok, 1)));
                }
                return;
            }
            // Every other packet goes to the test's own script; without one it is ignored.
            if (script) script(p);
        };
        // Session time comes from the manual clock and moves only when a test advances it. With
        // the hour-long interval, the reconnect test calls OnTimerProc itself.
        options.session.clock = &clock;
        options.session.timerIntervalMs = 3'600'000;
        // Long enough for an answer on a loaded machine or in a sanitizer
        // build; only the time-out cases wait it out.
        options.loginWaitMs = 2000;
        options.queryWaitMs = 2000;
    }

    // Loopback host:port for the front's listening port; a host without a port, as in the first
    // test, does not connect.
    std::string Host() { return "127.0.0.1:" + std::to_string(front.port()); }

    net::ManualClock clock;
    FakeStore store;
    QuoteApiOptions options;
    // Atomic because the front's thread reads these while the test thread sets them.
    std::atomic<bool> answerLogin{true};
    std::atomic<bool> refuseLogin{false};
    // Written on the front's thread by the login handler.
    std::string lastUser;
    // Each test assigns this before creating a facade, so no request can arrive before it is set.
    std::function<void(const Packet&)> script;
    // Declared last, so it is constructed after, and destroyed before, the fields its callback
    // reaches through this.
    TestFront front{99};
};

// Login is refused as not connected with no host and with a portless host. A second TryLogin once
// logged in returns kQuoteOk on the same link, which accepted() == 1 confirms.
TEST_F(QuoteApiTest, LoginWithTheGivenAccount) {
    TQueryQuote q(store, options);
    EXPECT_EQ(kQuoteNotConnected, q.TryLogin("QMX", "vextomarik"));  // no host yet
    q.SetHost("no-port");
    EXPECT_EQ(kQuoteNotConnected, q.TryLogin("QMX", "vextomarik"));
    q.SetHost(Host());
    EXPECT_EQ(kQuoteOk, q.TryLogin("QMX", "vextomarik"));
    EXPECT_EQ("QMX", lastUser);
    EXPECT_TRUE(store.Has(store.logs, "行情查询链接成功!"));
    EXPECT_TRUE(store.Has(store.logs, "查询行情服务登录成功!"));
    EXPECT_TRUE(store.Has(store.messages, "in:query"));
    EXPECT_EQ(kQuoteOk, q.TryLogin("QMX", "vextomarik"));  // already logged in: untouched
    EXPECT_EQ(1, front.accepted());
}

// The refusal's text reaches both LastLoginError and the log. A fresh query facade whose login
// gets no answer times out.
TEST_F(QuoteApiTest, RefusedAndUnansweredLogins) {
    refuseLogin = true;
    TLongQuote sub(store, options);
    sub.SetHost(Host());
    EXPECT_EQ(kQuoteRefused, sub.TryLogin("QMX", "bad"));
    EXPECT_EQ("账号不存在", store.LastLoginError());
    EXPECT_TRUE(store.Has(store.logs, "订阅行情服务登录失败:账号不存在"));

    refuseLogin = false;
    answerLogin = false;
    TQueryQuote q(store, options);
    q.SetHost(Host());
    EXPECT_EQ(kQuoteTimeout, q.TryLogin("QMX", "x"));
}

// Three bars with the middle one at zero volume. GetKline(true) is expected to return only the
// other two, in their original order.
TEST_F(QuoteApiTest, KLinesKeepOnlyBarsWithVolume) {
    std::vector<TLX_KLineRec> bars(3);
    bars[0].V = 10;
    bars[0].C = 3500;
    bars[1].V = 0;
    bars[2].V = 7;
    bars[2].C = 3490;
    TReq_QryPriceAndTick asked{};
    script = [&](const Packet& p) {
        if (p.head().CMD != kCmdQryKLine) return;
        ReadQuoteRequest<kCmdQryKLine>(p, asked);
        for (auto& packet : BuildQuoteAnswerPackets<kCmdQryKLine>(p.head().RequestID, bars, 2))
            front.Send(packet);
    };
    TQueryQuote q(store, options);
    q.SetHost(Host());
    // Before login the query is refused as not connected.
    EXPECT_EQ(kQuoteNotConnected, q.TryQryKline("rb2505", 0, 100, 0, 0));
    ASSERT_EQ(kQuoteOk, q.TryLogin("QMX", "vextomarik"));
    ASSERT_EQ(kQuoteOk, q.TryQryKline("rb2505", 5, 100, 20261212, 93000));
    // Each argument of TryQryKline must reach its own field of the request the front decoded.
    EXPECT_EQ("rb2505", std::string(net::Raw(asked.InstrumentID)));
    EXPECT_EQ(5, asked.Period);
    EXPECT_EQ(100, asked.Count);
    EXPECT_EQ(20261212, asked.ActionDay);
    EXPECT_EQ(93000, asked.FromTime);
    auto got = q.GetKline(true);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(3500, double(got[0].C));
    EXPECT_EQ(3490, double(got[1].C));
    // After GetKline(true) has returned the bars, a read with false is expected to find none.
    EXPECT_TRUE(q.GetKline(false).empty());

    // Bars that all have zero volume still make a successful query, but it yields nothing.
    bars = std::vector<TLX_KLineRec>(2);  // only zero-volume bars
    EXPECT_EQ(kQuoteOk, q.TryQryKline("rb2505", 0, 100, 0, 0));
    EXPECT_TRUE(q.GetKline(false).empty());
}

// Products: of three records, the two "rb" ones reach the store and the empty middle one does not,
// so duplicates are kept. Instruments are never answered, so TryQryCodes waits out queryWaitMs.
TEST_F(QuoteApiTest, QueryResultsAndTheirErrors) {
    script = [&](const Packet& p) {
        const int32_t id = p.head().RequestID;
        switch (p.head().CMD) {
            case kCmdQryProduct: {
                std::vector<CThostFtdcProductField> products(3);
                net::WriteRaw(products[0].ProductID, "rb");
                net::WriteRaw(products[2].ProductID, "rb");  // twice
                front.Send(BuildQuoteAnswer<kCmdQryProduct>(id, products));
                break;
            }
            case kCmdQryExchange: {
                CThostFtdcExchangeField e{};
                net::WriteRaw(e.ExchangeID, "SHFE");
                front.Send(
                    BuildQuoteAnswer<kCmdQryExchange>(id, std::span(&e, 1), true, 9, "部分失败"));
                break;
            }
            case kCmdQryTimeSpans:
                front.Send(BuildTimeSpansAnswer(id, R"([{"id":1}])"));
                break;
            case kCmdQryAcmRec: {
                // Two points, only the second with a price; GetAcm is expected to return one of
                // them.
                std::vector<TLX_AcmRec> points(2);
                points[1].Price = 3501;
                front.Send(BuildQuoteAnswer<kCmdQryAcmRec>(id, points));
                break;
            }
            default:
                break;  // instruments: never answered
        }
    };
    TQueryQuote q(store, options);
    q.SetHost(Host());
    ASSERT_EQ(kQuoteOk, q.TryLogin("QMX", "vextomarik"));
    EXPECT_EQ(kQuoteOk, q.TryQryProducts());
    EXPECT_EQ((std::vector<std::string>{"rb", "rb"}), store.Get(store.products));
    EXPECT_EQ(kQuoteOk, q.TryQryExchanges());
    EXPECT_TRUE(store.Has(store.logs, "查询交易所列表失败:部分失败"));
    EXPECT_EQ(kQuoteOk, q.TryQryTimeSpan());
    EXPECT_EQ(std::vector<std::string>{R"([{"id":1}])"}, store.Get(store.spans));
    EXPECT_EQ(kQuoteOk, q.TryQryAcm("rb2505", 20261212));
    EXPECT_EQ(1u, q.GetAcm(false).size());
    EXPECT_EQ(kQuoteQueryTimeout, q.TryQryCodes("SHFE"));
}

TEST_F(QuoteApiTest, SubscriptionsFollowTheFrontsConfirmations) {
    std::atomic<int> subscribeRequests{0};
    // Every subscribe or unsubscribe request is confirmed once per instrument, with code 0.
    // subscribeRequests counts only subscribe packets.
    script = [&](const Packet& p) {
        if (p.head().CMD == kCmdSubscribeMarketData) {
            ++subscribeRequests;
            for (const std::string& id : ParseSubscribeText(p))
                front.Send(BuildSubscribeAnswer(kCmdSubscribeMarketData, 0, id));
        } else if (p.head().CMD == kCmdUnSubscribeMarketData) {
            for (const std::string& id : ParseSubscribeText(p))
                front.Send(BuildSubscribeAnswer(kCmdUnSubscribeMarketData, 0, id));
        }
    };
    TLongQuote sub(store, options);
    EXPECT_EQ(kQuoteNotConnected, sub.TrySubCode("rb2505"));
    sub.SetHost(Host());
    ASSERT_EQ(kQuoteOk, sub.TryLogin("QMX", "vextomarik"));
    // After login both the connection and the login status read 2.
    EXPECT_EQ(2, store.connection.load());
    EXPECT_EQ(2, store.login.load());
    EXPECT_TRUE(store.Has(store.messages, "in:subscribe"));

    // An empty ID yields kQuoteTimeout.
    EXPECT_EQ(kQuoteTimeout, sub.TrySubCode(""));
    // The empty entry is skipped. The store only gains the two IDs when the front's confirmations
    // arrive, hence the wait.
    EXPECT_EQ(kQuoteOk, sub.TrySubCode(std::vector<std::string>{"rb2505", "", "ag2506"}));
    ASSERT_TRUE(WaitUntil([&] { return store.Get(store.subscribed).size() == 2; }));
    // Subscribing again to a single known ID returns kQuoteOk. A list of only known IDs returns
    // kQuoteNotConnected. Neither sends a request, so the count stays at one.
    EXPECT_EQ(kQuoteOk, sub.TrySubCode("rb2505"));  // already subscribed: nothing sent
    EXPECT_EQ(kQuoteNotConnected, sub.TrySubCode(std::vector<std::string>{"rb2505"}));
    EXPECT_EQ(1, subscribeRequests.load());

    // Unsubscribing an ID never subscribed still returns kQuoteOk. The removal of rb2505 shows
    // only after its confirmation.
    EXPECT_EQ(kQuoteOk, sub.TryUnSubCode("cu2505"));  // not subscribed
    EXPECT_EQ(kQuoteOk, sub.TryUnSubCode("rb2505"));
    ASSERT_TRUE(WaitUntil([&] { return store.Get(store.subscribed).size() == 1; }));
    EXPECT_EQ(std::vector<std::string>{"ag2506"}, store.Get(store.subscribed));
}

TEST_F(QuoteApiTest, LiveQuotesReachTheStore) {
    TLongQuote sub(store, options);
    sub.SetHost(Host());
    ASSERT_EQ(kQuoteOk, sub.TryLogin("QMX", "vextomarik"));
    CThostFtdcDepthMarketDataField full{};
    net::WriteRaw(full.InstrumentID, "rb2505");
    full.LastPrice = 3500;
    // A full snapshot, then a diff with indices 40 and 37, then a diff from full to after. Exactly
    // two UpdateDepthQuote calls are expected, the latest at 3502.
    ASSERT_TRUE(front.Send(BuildDepthReport(full)));

    TLX_Price_Diff_Entry junk[2];
    junk[0].Index = 40;  // beyond the field map: nothing applies
    junk[0].SetDouble(1);
    junk[1].Index = 37;
    junk[1].SetDouble(2);
    ASSERT_TRUE(front.Send(BuildDiffReport("rb2505", "09:30:00", 0, junk)));

    CThostFtdcDepthMarketDataField after = full;
    after.LastPrice = 3502;
    ASSERT_TRUE(front.Send(BuildDiffReport(full, after)));
    ASSERT_TRUE(WaitUntil([&] { return store.Get(store.updates).size() == 2; }));
    EXPECT_EQ(3502, store.lastPrice);
    // The pause lets any further update arrive, so the count check shows none does.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(2u, store.Get(store.updates).size());
}

TEST_F(QuoteApiTest, ADroppedLinkIsReportedOnceAndLogsInAgainByItself) {
    TLongQuote sub(store, options);
    sub.SetHost(Host());
    ASSERT_EQ(kQuoteOk, sub.TryLogin("QMX", "vextomarik"));
    // Dropping the link must clear both Connected and Logined, reset the connection status to 0
    // and log the disconnect.
    front.Drop();
    ASSERT_TRUE(WaitUntil([&] { return !sub.Connected(); }));
    EXPECT_FALSE(sub.Logined());
    EXPECT_EQ(0, store.connection.load());
    EXPECT_TRUE(store.Has(store.logs, "行情查询链接断开..."));

    // After 5 s on the manual clock, the session's timer callback is run by hand on the test
    // thread. The relogin that follows adds a second logged-in notice, while the lost notice stays
    // at one.
    clock.AdvanceSeconds(5);
    sub.Session().Session().OnTimerProc();  // the session's reconnect rule
    ASSERT_TRUE(WaitUntil([&] { return sub.Logined(); }));
    auto messages = store.Get(store.messages);
    EXPECT_EQ(1, std::count(messages.begin(), messages.end(), "lost:subscribe"));
    EXPECT_EQ(2, std::count(messages.begin(), messages.end(), "in:subscribe"));
}

// An answer of cmd to requestId that ends before its error block would start.
Packet AnswerWithoutInfo(uint16_t cmd, int32_t requestId) {
    // Only a zeroed head of kHeadSize bytes with command and request number set, so the packet
    // ends exactly where an error block would begin.
    Packet p(net::kHeadSize);
    std::memset(p.data(), 0, p.size());
    p.head().CMD = cmd;
    p.head().RequestID = requestId;
    p.head().ApiVersion = 6315;
    p.head().Last = 1;
    return p;
}

std::vector<TLX_KLineRec> Bars(double close, int n) {
    // Every bar gets volume 1, so none is dropped by the zero-volume filter.
    std::vector<TLX_KLineRec> bars(static_cast<size_t>(n));
    for (TLX_KLineRec& b : bars) {
        b.V = 1;
        b.C = close;
    }
    return bars;
}

TEST_F(QuoteApiTest, ALateAnswerNeitherEndsNorFillsTheNextQuery) {
    // Shared with the front's thread, which may still run the script after a
    // failed assertion has ended this test.
    struct Asked {
        std::mutex m;
        std::vector<int32_t> ids;  // request numbers, in order
    };
    // Held through a shared_ptr copied into the script, so the front's thread can keep using it
    // after the test body has ended.
    const auto state = std::make_shared<Asked>();
    std::mutex& m = state->m;
    std::vector<int32_t>& asked = state->ids;
    script = [this, state](const Packet& p) {
        if (p.head().CMD != kCmdQryKLine) return;
        std::lock_guard<std::mutex> g(state->m);
        std::vector<int32_t>& asked = state->ids;
        asked.push_back(int32_t(p.head().RequestID));
        // The first request gets no answer here, so it times out. When the second arrives, the
        // first's answer is sent late, just ahead of the real one.
        if (asked.size() == 1) return;  // the first query is held until it times out
        // The first query's answer turns up late, just before the second's.
        front.Send(BuildQuoteAnswer<kCmdQryKLine>(asked[0], Bars(1111, 3)));
        front.Send(BuildQuoteAnswer<kCmdQryKLine>(p.head().RequestID, Bars(2222, 2)));
    };
    TQueryQuote q(store, options);
    q.SetHost(Host());
    ASSERT_EQ(kQuoteOk, q.TryLogin("QMX", "vextomarik"));
    std::vector<TLX_KLineRec> first, second;
    // On time-out the output vector stays empty.
    EXPECT_EQ(kQuoteQueryTimeout, q.TryQryKline("rb2505", 0, 3, 0, 0, first));
    EXPECT_TRUE(first.empty());
    ASSERT_EQ(kQuoteOk, q.TryQryKline("ag2506", 8, 2, 0, 0, second));
    ASSERT_EQ(2u, second.size());
    // Only the second request's bars, each closing at 2222, may fill it; the late 1111 bars must
    // be ignored.
    for (const TLX_KLineRec& b : second) EXPECT_EQ(2222, double(b.C));
    // Locked because the front's thread appends to ids.
    std::lock_guard<std::mutex> g(m);
    ASSERT_EQ(2u, asked.size());
    // Each query must use its own request number, or the late answer could not be told apart.
    EXPECT_NE(asked[0], asked[1]);
}

TEST_F(QuoteApiTest, ALoginAnswerWithoutItsErrorBlockIsARefusal) {
    answerLogin = false;
    // The fixture's handler is replaced entirely, so answerLogin no longer matters. A header-only
    // login answer must count as a refusal with a non-empty error text and no logged-in notice.
    front.onPacket = [&](const Packet& p) {
        if (p.head().CMD == kCmdUserLogin)
            front.Send(AnswerWithoutInfo(kCmdUserLogin, p.head().RequestID));
    };
    TQueryQuote q(store, options);
    q.SetHost(Host());
    EXPECT_EQ(kQuoteRefused, q.TryLogin("QMX", "vextomarik"));
    EXPECT_FALSE(q.Logined());
    EXPECT_FALSE(store.LastLoginError().empty());
    EXPECT_FALSE(store.Has(store.messages, "in:query"));
}

TEST_F(QuoteApiTest, ATimeSpanAnswerWithoutItsErrorBlockFailsAndLoadsNothing) {
    // A header-only time-span answer must make TryQryTimeSpan return kQuoteRefused and load no
    // text into the store.
    script = [&](const Packet& p) {
        if (p.head().CMD == kCmdQryTimeSpans)
            front.Send(AnswerWithoutInfo(kCmdQryTimeSpans, p.head().RequestID));
    };
    TQueryQuote q(store, options);
    q.SetHost(Host());
    ASSERT_EQ(kQuoteOk, q.TryLogin("QMX", "vextomarik"));
    EXPECT_EQ(kQuoteRefused, q.TryQryTimeSpan());
    EXPECT_TRUE(store.Get(store.spans).empty());
}

}  // namespace
}  // namespace cl::quote
