// The client's session layer: one connection context owning the trader facade
// and the two market-data facades, the blocking operations the windows call
// (log in, query, send and cancel orders, confirm the statement, change the
// password) and the callbacks that file every answer and report in the store.
//
// Threads: every operation blocks its caller and runs on a worker thread,
// never the UI thread. The context lock lets one trade query through at a
// time, at least 100 ms after the previous one (Throttle); orders and cancels
// bypass it. Callbacks run on
// the trade connection's reader thread and never block; they update the store
// under its locks, log, and post numbered messages to the main window. The
// status codes and the waiting flag are atomics shared by both sides.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "net/trader_api.h"
#include "quote/quote_api.h"
#include "state/list_refresh.h"
#include "state/server_list.h"
#include "state/session_health.h"
#include "state/trade_store.h"
#include "state/ui_messages.h"

namespace cl::state {

// The fixed market-data account.
inline constexpr const char* kQuoteAccount = "QMX";
inline constexpr const char* kQuotePassword = "vextomarik";

// The trade login's identity. Texts are guarded by the context's info lock;
// read them through TApiContext::LoginInfo().
struct TLoginInfo {
    std::string BrokerID;
    std::string InvestorID;  // the login user id, at most 12 characters
    std::string InvestorName;
    int32_t AuthResult = 0;  // 1 when the front accepted the client
    int32_t FrontID = 0;
    int32_t SessionID = 0;
    std::string TradingDay;
    std::string ConfirmDate;
};

// How a trade query ended. Converts to the operations' long-standing bool:
// true when the query went out, whether or not its answer ended in time.
enum class TQueryEnd : uint8_t {
    Answered,  // the answer's last record arrived within the wait
    TimedOut,  // sent, but the answer did not end within the wait (or the
               // program began to close); the next query starts anyway
    NotSent,   // not logged in, or the send was refused (logged)
};
struct TQueryResult {
    TQueryEnd end = TQueryEnd::NotSent;
    operator bool() const { return end != TQueryEnd::NotSent; }
    bool TimedOut() const { return end == TQueryEnd::TimedOut; }
    bool Answered() const { return end == TQueryEnd::Answered; }
};

// The assessment of the logged-in account as the service works it out: the
// daily history and the figures of one range of trading days.
struct TAssessment {
    std::vector<CThostFtdcAssessmentDayField> Days;  // oldest first
    CThostFtdcAssessmentField Figures{};
    std::string Error;  // why there is none: the service's refusal, or no answer
};

// The trade fronts of a server's Host text: every "host:port" part of the
// "|"-separated list, lower-cased, with "tcp://" in front when missing.
std::vector<std::string> TradeFrontAddresses(std::string_view hostText);

// Display text of a ContingentCondition code ("未知" for any other).
const char* ConditionName(char code);

struct ApiContextOptions {
    net::SessionOptions tradeSession;  // tests inject a clock here
    quote::QuoteApiOptions quoteOptions;
    // Scales every answer wait (1 = the real waits); tests shorten them.
    double waitScale = 1.0;
    // Builds the trader facade on its flow folder; null: the real one. Tests
    // inject a factory that throws to stand for a facade that cannot be built.
    std::function<std::shared_ptr<net::TLXApiClass>(const std::string& flowFolder,
                                                    const net::SessionOptions& session)>
        makeTrader;
    int32_t throttleMs = 100;
};

class TApiContext : public quote::IQuoteStoreSink {
  public:
    explicit TApiContext(TTradeStore& store, ApiContextOptions options = {});
    // Logs out of nothing: it stops and frees the facades (no callback runs
    // after it returns).
    ~TApiContext() override;
    TApiContext(const TApiContext&) = delete;
    TApiContext& operator=(const TApiContext&) = delete;

    TTradeStore& Store() { return store_; }
    // The tag the trader callbacks carry to find this context.
    int32_t Tag() const { return tag_; }

    // --- status (0 none, 1 in progress, 2 up; trade connection -1 lost after
    // having been up, trade login -1 refused)
    std::atomic<int32_t> TradeConnectStatus{0};
    std::atomic<int32_t> TradeLoginStatus{0};
    std::atomic<int32_t> QuoteConnectStatus{0};
    std::atomic<int32_t> QuoteLoginStatus{0};
    // Set while the login sequence runs; background threads stay idle.
    std::atomic<bool> LoginRunning{false};
    // Set when the trade link came back while logged in, until the main
    // window's re-login takes it. The news (1139) goes to the main form of
    // the moment: while the login window is that form, a link back during the
    // login's last queries would be told to no one, and the main window must
    // still log in again when it opens.
    std::atomic<bool> ReLoginDue{false};

    // The tick (net::SystemClock, ms) taken right after the last successful
    // trade login; 0 before the first. Any thread. Also tells a reader that a
    // new login happened since it last looked.
    int64_t LoginTick() const { return loginTick_.load(); }
    // How the last trade query run by the calling thread ended (any context):
    // after a Qry... operation returned, a window tells a time-out from a
    // refusal with it. NotSent before the thread's first query.
    static TQueryResult LastQueryResult();

    std::string LastError() const;
    void SetLastError(std::string_view text);  // cut to 80 bytes of GBK
    TLoginInfo LoginInfo() const;
    // The next order reference as decimal text (atomic increment).
    std::string NextOrderRef();
    // The account and password of the current login (20 characters each).
    void SetSavedLogin(std::string_view account, std::string_view password);
    std::string SavedAccount() const;
    std::string SavedPassword() const;
    const TTradeServer& Server() const { return server_; }
    // The statement text of the last QrySettlementInfo.
    std::string SettlementText() const;

    // State, age of the last packet, reconnect count and front of one
    // session; the default (none) when its facade does not exist. Any thread;
    // never waits on the network.
    TSessionHealth SessionHealth(TSessionKind kind) const;

    // --- market data
    bool QuoteLogin(const TTradeServer& server);
    bool QuoteQueryLogin(const TTradeServer& server);
    int32_t SubscribeCode(std::string_view id);
    int32_t SubscribeCodes(const std::vector<TActiveCode>& codes);
    void QuoteLogout();
    void QuoteQueryLogout();
    bool HasQueryQuote() const;
    bool HasLongQuote() const;
    // History for a chart, in one step: out gets exactly the answer to this
    // call's own request (unchanged unless the result is 0), whatever other
    // chart tasks query at the same time. Codes as TQueryQuote's; -1 without
    // a query connection.
    int32_t QueryKLines(std::string_view code, int32_t period, int32_t count, int32_t day,
                        int32_t time, std::vector<TLX_KLineRec>& out);
    int32_t QueryAcms(std::string_view code, int32_t day, std::vector<TLX_AcmRec>& out);
    int32_t QueryTimeSpans();

    // --- trade: each needs the trade login (except TradeLogin) and returns
    // false otherwise; the reason is logged or left in LastError.
    bool TradeLogin(const TTradeServer& server);
    // Authenticates and logs in again on the same facade after a reconnect,
    // resuming the private flow from the last report received.
    bool TradeReLogin();
    bool TradeLogout();
    bool HasTraderApi() const;
    bool QryReferenceData();
    bool QryExchanges();
    bool QryDepthQuote(std::string_view id);
    bool QryTradingAccount();
    // The details, orders and trades are refreshed aside: the shown lists
    // stay until the answer is complete (and stay as they are when the send
    // is refused or the answer fails), and reports that arrive meanwhile are
    // neither doubled nor lost (list_refresh.h). A detail answer that a close
    // trade overtook is dropped and asked for again, up to three times.
    bool QryPositionDetail();
    bool QryOrders();
    bool QryTrades();
    bool QryMarginRate(std::string_view id);
    bool QryCommissionRate(std::string_view id);
    bool QryBrokerTradingParams();
    bool QryExchangeRates();
    bool QryProductGroups(std::string_view productId);
    bool QryProductGroupMargin();
    bool QrySettlementInfo(std::string_view day);
    bool QrySettlementConfirm();
    bool ConfirmSettlement();
    bool UpdatePassword(std::string_view oldPassword, std::string_view newPassword);
    // The account's assessment over [fromDay, toDay] (yyyymmdd; empty for an
    // open end): the daily rows, then the figures, one query after the other
    // like any query. False with out.Error when not logged in, a request
    // cannot be sent, the service refuses or an answer does not come in time;
    // a late answer of an earlier call is never taken for this one's.
    bool QryAssessment(std::string_view fromDay, std::string_view toDay, TAssessment& out);
    // The order's template: OrderRef is filled in. err gets the reason on false.
    // Orders and cancels wait for nothing: they do not take the context lock
    // (a query holds it through its whole wait) and go out at once, whatever
    // query is in flight; the facade serializes the sends.
    bool SendOrder(CThostFtdcOrderField& order, std::string& err);
    bool CancelOrderReq(const CThostFtdcOrderField& order, std::string& err);

    // --- IQuoteStoreSink (the market-data facades write through these)
    void AddLog(std::string_view text, bool withTime) override;
    void PostQuoteLinkLost(bool queryLink) override;
    void PostQuoteLoggedIn(bool queryLink) override;
    bool AppClosing() const override;
    void SetQuoteConnectionStatus(int32_t status) override;
    void SetQuoteLoginStatus(int32_t status) override;
    std::string LastLoginError() const override { return LastError(); }
    void SetLastLoginError(std::string_view text) override { SetLastError(text); }
    void AddExchange(const CThostFtdcExchangeField& rec) override;
    void AddProduct(const CThostFtdcProductField& rec) override;
    void AddInstrument(const CThostFtdcInstrumentField& rec) override;
    void ReplaceQuote(const CThostFtdcDepthMarketDataField& rec) override;
    void UpdateDepthQuote(const CThostFtdcDepthMarketDataField& rec) override;
    void LoadTradeTimesFromText(const std::string& json) override;
    bool AddSubscribed(std::string_view id) override;
    bool RemoveSubscribed(std::string_view id) override;
    bool IsSubscribed(std::string_view id) const override;

    // Trader callbacks; public for the callback table's trampolines.
    struct Callbacks;
    static TStruct_TraderSpi CallbackTable();

  private:
    friend struct Callbacks;

    // Sleeps until ms have passed since the last request; then marks now.
    void Throttle(int32_t ms);
    // Polls the waiting flag every stepMs until cleared or waitMs pass (both
    // scaled); true when cleared.
    bool Wait(int32_t waitMs, int32_t stepMs = 10);
    int32_t Scaled(int32_t ms) const;
    // The common pattern of a trade query: lock, throttle, set waiting, send,
    // wait, throttle. logOnFail gets the code text appended. The result
    // (also kept as the thread's LastQueryResult) tells whether the answer
    // ended in time.
    template <class Send>
    TQueryResult Query(Send&& send, int32_t waitMs, const std::string& failText,
                       int32_t stepMs = 10);
    // Query for a list refreshed aside (list_refresh.h): the list is replaced
    // only by a complete answer and kept when the send is refused.
    template <class Send>
    TQueryResult RefreshQuery(TRefreshList list, Send&& send, int32_t waitMs,
                              const std::string& failText);
    std::shared_ptr<net::TLXApiClass> Trader() const;
    std::shared_ptr<quote::TLongQuote> LongQuote() const;
    std::shared_ptr<quote::TQueryQuote> QueryQuote() const;
    // Whether the trade login is up; when not, also records NotSent as the
    // thread's LastQueryResult, since every query operation asks it first.
    bool LoggedIn() const;
    void ReleaseTrader();
    bool Authenticate(int32_t waitMs);
    bool SendLogin(int32_t waitMs, const char* sendFail, const char* timeout);

    TTradeStore& store_;
    const ApiContextOptions options_;
    const int32_t tag_;
    TTradeServer server_;

    std::mutex lock_;  // the context lock: one trade request at a time
    std::atomic<bool> waiting_{false};
    std::atomic<int64_t> lastRequestMs_{0};

    mutable std::mutex infoLock_;  // guards the texts below
    TLoginInfo info_;
    std::string lastError_;
    std::string savedAccount_, savedPassword_;
    std::string settlementText_;
    TAssessment assessment_;       // filled by the answers of assessmentRequest_
    bool assessmentDone_ = false;  // its last answer came
    int32_t assessmentRequest_ = 0;
    std::atomic<int32_t> orderRef_{0};
    std::atomic<int64_t> loginTick_{0};

    // The facades are shared with the operations using them, so a logout on
    // one thread never frees a facade another thread is waiting on.
    mutable std::mutex facadeLock_;  // guards the three pointers
    std::shared_ptr<net::TLXApiClass> api_;
    std::shared_ptr<quote::TLongQuote> longQuote_;
    std::shared_ptr<quote::TQueryQuote> queryQuote_;
    std::atomic<bool> loginBusy_{false};
};

}  // namespace cl::state
