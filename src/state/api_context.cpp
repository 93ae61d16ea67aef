/*
 * Holds the trade session and two market data sessions, and turns the trade session's
 * request-then-callback API into blocking calls that return once an answer arrives or the wait
 * runs out. Each trade query takes lock_, spaces itself from the last request with Throttle,
 * raises waiting_, sends through the facade, and polls waiting_ in Wait until it drops, the scaled
 * deadline passes or the program closes. Facade pointers live behind facadeLock_ and are handed
 * out as shared copies, while text state (last error, saved login, settlement text, assessment)
 * lives behind infoLock_. Login builds a fresh facade, waits for the connection, authenticates,
 * then logs in, and releases the facade on any failure. Market data callbacks arrive through the
 * sink methods and are forwarded to the store.
 */
#include "state/api_context.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "net/clock.h"
#include "net/ctp_text.h"
#include "state/flow_folder.h"
#include "state/name_tables.h"
#include "state/order_calc.h"
#include "state/saved_login.h"
#include "state/trade_time_table.h"

namespace cl::state {
namespace {

// Steady clock time in milliseconds; it never jumps with the wall clock, so only differences
// between two readings mean anything.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Only ASCII 'A' to 'Z' are changed; every other byte is copied as it is.
std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return s;
}

}  // namespace

std::vector<std::string> TradeFrontAddresses(std::string_view hostText) {
    // Any part that names a port counts: a short address such as
    // "10.0.0.1:41205" is as good as a long one.
    std::vector<std::string> fronts;
    const std::string hosts = Lower(std::string(hostText));
    size_t start = 0;
    while (start <= hosts.size()) {
        size_t bar = hosts.find('|', start);
        if (bar == std::string::npos) bar = hosts.size();
        std::string part = hosts.substr(start, bar - start);
        if (part.find(':') != std::string::npos) {
            if (part.rfind("tcp://", 0) != 0) part = "tcp://" + part;
            fronts.push_back(part);
        }
        start = bar + 1;
    }
    return fronts;
}

// Maps a one-character condition code to its display name. The letter codes skip 'G', so 'G', like
// any other unlisted code, gets the default name.
const char* ConditionName(char code) {
    switch (code) {
        case '1':
            return "立即";
        case '2':
            return "止损";
        case '3':
            return "止赢";
        case '4':
            return "预埋单";
        case '5':
            return "最新价大于条件价";
        case '6':
            return "最新价大于等于条件价";
        case '7':
            return "最新价小于条件价";
        case '8':
            return "最新价小于等于条件价";
        case '9':
            return "卖一价大于条件价";
        case 'A':
            return "卖一价大于等于条件价";
        case 'B':
            return "卖一价小于条件价";
        case 'C':
            return "卖一价小于等于条件价";
        case 'D':
            return "买一价大于条件价";
        case 'E':
            return "买一价大于等于条件价";
        case 'F':
            return "买一价小于条件价";
        case 'H':
            return "买一价小于等于条件价";
        default:
            return "未知";
    }
}

// --- state ---

std::string TApiContext::LastError() const {
    // Returns a copy, so the caller's text stays valid after the lock is released.
    std::lock_guard<std::mutex> g(infoLock_);
    return lastError_;
}

void TApiContext::SetLastError(std::string_view text) {
    // The field the login window shows holds 80 bytes of GBK text.
    char field[81];
    // Writing the text into the field and reading it back cuts it to exactly what the field can
    // hold, so the stored error matches what the window would show.
    net::WriteTextField(field, sizeof field, text);
    std::lock_guard<std::mutex> g(infoLock_);
    lastError_ = net::ReadTextField(field, sizeof field);
}

TLoginInfo TApiContext::LoginInfo() const {
    std::lock_guard<std::mutex> g(infoLock_);
    return info_;
}

std::string TApiContext::NextOrderRef() {
    // Pre-increment, so each call yields the next integer as plain decimal text with no padding;
    // two calls never return the same reference.
    return std::to_string(++orderRef_);
}

void TApiContext::SetSavedLogin(std::string_view account, std::string_view password) {
    std::lock_guard<std::mutex> g(infoLock_);
    // As the login buffer holds them: 20 bytes of code page 936, whole
    // characters only.
    savedAccount_ = GbkPrefix(account, kSavedFieldLength);
    savedPassword_ = GbkPrefix(password, kSavedFieldLength);
}

std::string TApiContext::SavedAccount() const {
    std::lock_guard<std::mutex> g(infoLock_);
    return savedAccount_;
}

std::string TApiContext::SavedPassword() const {
    std::lock_guard<std::mutex> g(infoLock_);
    return savedPassword_;
}

std::string TApiContext::SettlementText() const {
    std::lock_guard<std::mutex> g(infoLock_);
    return settlementText_;
}

std::shared_ptr<net::TLXApiClass> TApiContext::Trader() const {
    // Callers get their own shared copy, which keeps the facade alive even if a logout clears api_
    // while they are using it.
    std::lock_guard<std::mutex> g(facadeLock_);
    return api_;
}

std::shared_ptr<quote::TLongQuote> TApiContext::LongQuote() const {
    std::lock_guard<std::mutex> g(facadeLock_);
    return longQuote_;
}

std::shared_ptr<quote::TQueryQuote> TApiContext::QueryQuote() const {
    std::lock_guard<std::mutex> g(facadeLock_);
    return queryQuote_;
}

bool TApiContext::HasTraderApi() const {
    return Trader() != nullptr;
}
namespace {

TSessionHealth ToHealth(const net::SessionStatus& s) {
    // Copies the session status field by field into the form the UI reads.
    TSessionHealth h;
    h.State = s.state;
    h.LastPacketAgeMs = s.lastPacketAgeMs;
    h.ReconnectCount = s.reconnectCount;
    h.Address = s.address;
    return h;
}

}  // namespace

TSessionHealth TApiContext::SessionHealth(TSessionKind kind) const {
    // Read under the facade lock rather than through a shared copy: a copy
    // could become the last owner if a logout ran meanwhile, and freeing a
    // facade waits for its threads, which a status bar must never do.
    std::lock_guard<std::mutex> g(facadeLock_);
    switch (kind) {
        case TSessionKind::Trade:
            if (api_) return ToHealth(api_->Status());
            break;
        case TSessionKind::QuoteQuery:
            if (queryQuote_) return ToHealth(queryQuote_->SessionStatus());
            break;
        case TSessionKind::QuoteSubscribe:
            if (longQuote_) return ToHealth(longQuote_->SessionStatus());
            break;
    }
    // When the requested facade does not exist, a default-constructed health value is returned.
    return {};
}

bool TApiContext::HasQueryQuote() const {
    return QueryQuote() != nullptr;
}
bool TApiContext::HasLongQuote() const {
    return LongQuote() != nullptr;
}

int32_t TApiContext::Scaled(int32_t ms) const {
    // Scales a wait by options_.waitScale, with a floor of 1 ms. For example, 3000 with a scale of
    // 0.5 gives 1500, and a scale of 0 still gives 1.
    return std::max<int32_t>(1, int32_t(ms * options_.waitScale));
}

void TApiContext::Throttle(int32_t ms) {
    // Sleeps in 10 ms steps until ms have passed since the last request. For example, with ms 1000
    // and a request 400 ms ago, it sleeps about 600 ms. With no trade facade it does not wait at
    // all, but it still stamps the time.
    while (Trader() && NowMs() - lastRequestMs_ < ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    lastRequestMs_ = NowMs();
}

bool TApiContext::Wait(int32_t waitMs, int32_t stepMs) {
    // Returns true once waiting_ reads false, at once if it already does. Returns false on
    // deadline or shutdown. Each sleep is cut to the time left, so the deadline is not overshot by
    // a whole step.
    const int64_t deadline = NowMs() + Scaled(waitMs);
    while (waiting_) {
        // Closing the program must not sit out a query's full wait.
        if (store_.AppClosing()) return false;
        const int64_t left = deadline - NowMs();
        if (left <= 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(stepMs, left)));
    }
    return true;
}

namespace {
// Per thread, so LastQueryResult reports how the calling thread's own last query ended, never
// another thread's.
thread_local TQueryResult lastQueryResult;

TQueryResult Ended(TQueryEnd end) {
    lastQueryResult = TQueryResult{end};
    return lastQueryResult;
}
}  // namespace

TQueryResult TApiContext::LastQueryResult() {
    return lastQueryResult;
}

bool TApiContext::LoggedIn() const {
    // A login status of 2 is the only logged-in state. Any other value records NotSent, so
    // LastQueryResult stays consistent even for queries refused before they are sent.
    if (TradeLoginStatus.load() == 2 && Trader() != nullptr) return true;
    Ended(TQueryEnd::NotSent);
    return false;
}

template <class Send>
TQueryResult TApiContext::Query(Send&& send, int32_t waitMs, const std::string& failText,
                                int32_t stepMs) {
    // lock_ is held through the send and the whole wait, so only one query is outstanding at a
    // time.
    std::lock_guard<std::mutex> g(lock_);
    auto api = Trader();
    if (!api || TradeLoginStatus != 2) return Ended(TQueryEnd::NotSent);
    Throttle(options_.throttleMs);
    // Raised before the send, so an answer that lowers it before Wait starts is not lost by
    // setting it afterwards.
    waiting_ = true;
    const int32_t rc = send(*api);
    if (rc != 0) {
        waiting_ = false;
        if (!failText.empty()) AddLog(failText + ErrorCodeText(rc), true);
        return Ended(TQueryEnd::NotSent);
    }
    const bool answered = Wait(waitMs, stepMs);
    // Throttling after the wait stamps lastRequestMs_ at the end of the answer, so the next
    // request is spaced from that point, not from this send.
    Throttle(options_.throttleMs);
    return Ended(answered ? TQueryEnd::Answered : TQueryEnd::TimedOut);
}

template <class Send>
TQueryResult TApiContext::RefreshQuery(TRefreshList list, Send&& send, int32_t waitMs,
                                       const std::string& failText) {
    // The list stays as it is until the answer is complete; a send that is
    // refused drops the collection (unless it belongs to a query still in
    // flight, which goes on).
    return Query(
        [&](net::TLXApiClass& a) {
            // fresh tells whether this call started the collection. Only then may a refused send
            // abandon it.
            const bool fresh = BeginRefresh(store_, list);
            const int32_t rc = send(a);
            if (rc != 0 && fresh) AbandonRefresh(store_, list);
            return rc;
        },
        waitMs, failText);
}

// --- market data ---

bool TApiContext::QuoteLogin(const TTradeServer& server) {
    SetLastError("");
    // A connect already in progress or finished is not restarted; the call just reports whether
    // the quote login has completed.
    if (QuoteConnectStatus != 0) return QuoteLoginStatus == 2;
    std::shared_ptr<quote::TLongQuote> fresh;
    try {
        std::lock_guard<std::mutex> g(facadeLock_);
        // The old facade is dropped before the new one is made, so two subscribe sessions never
        // run at once through this context.
        longQuote_.reset();
        fresh = longQuote_ = std::make_shared<quote::TLongQuote>(*this, options_.quoteOptions);
    } catch (const std::exception&) {
        SetLastError("构建通信接口失败!");
        return false;
    }
    fresh->SetHost(Lower(server.MDHost));
    QuoteConnectStatus = 1;
    QuoteLoginStatus = 1;
    int32_t rc = -1;
    try {
        rc = fresh->TryLogin(kQuoteAccount, kQuotePassword);
    } catch (const std::exception&) {
        // Ends as a failed login below, so the next attempt starts over
        // instead of taking a half-made connection for a running one.
    }
    if (rc == 0) {
        QuoteConnectStatus = 2;
        QuoteLoginStatus = 2;
        return true;
    }
    // When the facade refused the login and has already set a message, that message is kept. Every
    // other failure, including an exception (rc stays -1), replaces it with the code text.
    if (LastError().empty() || rc != quote::kQuoteRefused) {
        SetLastError("行情登录失败:" + ErrorCodeText(rc));
    }
    {
        std::lock_guard<std::mutex> g(facadeLock_);
        // Only this attempt's facade is removed; one that a later login already installed is left
        // alone.
        if (longQuote_ == fresh) longQuote_.reset();
    }
    // Both statuses go back to 0, which the guard at the top of this method needs before it allows
    // a new attempt.
    QuoteConnectStatus = 0;
    QuoteLoginStatus = 0;
    return false;
}

bool TApiContext::QuoteQueryLogin(const TTradeServer& server) {
    SetLastError("");
    // Unlike QuoteLogin, there is no status guard: each call replaces the query facade.
    std::shared_ptr<quote::TQueryQuote> fresh;
    try {
        std::lock_guard<std::mutex> g(facadeLock_);
        queryQuote_.reset();
        fresh = queryQuote_ = std::make_shared<quote::TQueryQuote>(*this, options_.quoteOptions);
    } catch (const std::exception&) {
        SetLastError("构建通信接口失败!");
        return false;
    }
    fresh->SetHost(Lower(server.MDQryHost));
    int32_t rc = -1;
    try {
        rc = fresh->TryLogin(kQuoteAccount, kQuotePassword);
    } catch (const std::exception&) {
        // Ends as a failed login below.
    }
    if (rc == 0) return true;
    if (LastError().empty() || rc != quote::kQuoteRefused) {
        SetLastError("行情查询登录失败:" + ErrorCodeText(rc));
    }
    std::lock_guard<std::mutex> g(facadeLock_);
    if (queryQuote_ == fresh) queryQuote_.reset();
    return false;
}

int32_t TApiContext::SubscribeCode(std::string_view id) {
    auto sub = LongQuote();
    // Returns -1 when there is no subscribe facade or the quote login has not reached 2; otherwise
    // returns the facade's own code.
    return sub && QuoteLoginStatus == 2 ? sub->TrySubCode(id) : -1;
}

int32_t TApiContext::SubscribeCodes(const std::vector<TActiveCode>& codes) {
    auto sub = LongQuote();
    if (!sub || QuoteLoginStatus != 2) return -1;
    std::vector<std::string> ids;
    // Collects the raw instrument ids so they can be subscribed in a single request.
    for (const TActiveCode& c : codes) ids.emplace_back(net::Raw(c.Code));
    return sub->TrySubCode(ids);
}

void TApiContext::QuoteLogout() {
    QuoteConnectStatus = 0;
    QuoteLoginStatus = 0;
    std::shared_ptr<quote::TLongQuote> old;
    {
        std::lock_guard<std::mutex> g(facadeLock_);
        // The facade is moved out under the lock and freed when old goes out of scope, after the
        // lock has been released.
        old = std::move(longQuote_);
    }
}

void TApiContext::QuoteQueryLogout() {
    std::shared_ptr<quote::TQueryQuote> old;
    // old is declared before the guard, so it is destroyed after the guard unlocks, and the facade
    // is likewise freed outside facadeLock_.
    std::lock_guard<std::mutex> g(facadeLock_);
    old = std::move(queryQuote_);
}

int32_t TApiContext::QueryKLines(std::string_view code, int32_t period, int32_t count, int32_t day,
                                 int32_t time, std::vector<TLX_KLineRec>& out) {
    auto q = QueryQuote();
    if (!q) return -1;
    // Query and result in one step: another chart task's query between the
    // two would otherwise hand this one its bars.
    return q->TryQryKline(code, period, count, day, time, out);
}

int32_t TApiContext::QueryAcms(std::string_view code, int32_t day, std::vector<TLX_AcmRec>& out) {
    auto q = QueryQuote();
    if (!q) return -1;
    return q->TryQryAcm(code, day, out);
}

int32_t TApiContext::QueryTimeSpans() {
    auto q = QueryQuote();
    return q ? q->TryQryTimeSpan() : -1;
}

// --- IQuoteStoreSink ---

void TApiContext::AddLog(std::string_view text, bool withTime) {
    // The sink methods below forward to the store unchanged, apart from the message parameters of
    // the two posts.
    store_.AddLog(text, withTime);
}
void TApiContext::PostQuoteLinkLost(bool queryLink) {
    // The second parameter is 0 for a lost link and 1 for a login; the third tells the main form
    // which session it was, 1 for the query link.
    store_.PostToMainForm(kMsgQuoteLinkLost, 0, queryLink ? 1 : 0);
}
void TApiContext::PostQuoteLoggedIn(bool queryLink) {
    store_.PostToMainForm(kMsgQuoteLoggedIn, 1, queryLink ? 1 : 0);
}
bool TApiContext::AppClosing() const {
    return store_.AppClosing();
}
void TApiContext::SetQuoteConnectionStatus(int32_t status) {
    QuoteConnectStatus = status;
}
void TApiContext::SetQuoteLoginStatus(int32_t status) {
    QuoteLoginStatus = status;
}
void TApiContext::AddExchange(const CThostFtdcExchangeField& rec) {
    store_.AddExchange(rec);
}
void TApiContext::AddProduct(const CThostFtdcProductField& rec) {
    store_.AddProduct(rec);
}
void TApiContext::AddInstrument(const CThostFtdcInstrumentField& rec) {
    store_.AddInstrument(rec);
}
void TApiContext::ReplaceQuote(const CThostFtdcDepthMarketDataField& rec) {
    store_.ReplaceQuote(rec);
}
void TApiContext::UpdateDepthQuote(const CThostFtdcDepthMarketDataField& rec) {
    store_.UpdateDepthQuote(&rec);
}
void TApiContext::LoadTradeTimesFromText(const std::string& json) {
    auto spans = state::LoadTradeTimesFromText(json, store_.ServerIndex());
    // Text that yields no session for this entry (malformed or empty) would
    // leave every product without trading hours: keep the table there is.
    if (spans.empty()) {
        store_.AddLog(std::string("查询品种交易时段失败:应答中没有交易时段"), true);
        return;
    }
    store_.SetTradeSpans(std::move(spans));
}
bool TApiContext::AddSubscribed(std::string_view id) {
    return store_.AddSubscribed(id);
}
bool TApiContext::RemoveSubscribed(std::string_view id) {
    return store_.RemoveSubscribed(id);
}
bool TApiContext::IsSubscribed(std::string_view id) const {
    return store_.IsSubscribed(id);
}

// --- trade login ---

void TApiContext::ReleaseTrader() {
    // The statuses are reset only after the facade is freed, so nothing can see status 0 while the
    // old facade still exists.
    std::shared_ptr<net::TLXApiClass> old;
    {
        std::lock_guard<std::mutex> g(facadeLock_);
        old = std::move(api_);
    }
    old.reset();  // stops its session: no callback of it runs after this
    TradeConnectStatus = 0;
    TradeLoginStatus = 0;
    ReLoginDue = false;
}

bool TApiContext::Authenticate(int32_t waitMs) {
    auto api = Trader();
    // Sends authentication with the saved account and the server's product, auth code and app
    // fields, then blocks for the answer.
    CThostFtdcReqAuthenticateField req{};
    net::WriteText(req.BrokerID, server_.BrokerID);
    net::WriteText(req.UserID, SavedAccount());
    net::WriteText(req.UserProductInfo, server_.Prod);
    net::WriteText(req.AuthCode, server_.AuthCode);
    net::WriteText(req.AppID, server_.AppID);
    {
        std::lock_guard<std::mutex> g(infoLock_);
        // Reset before the send, so a success left over from an earlier login cannot pass this
        // one.
        info_.AuthResult = 0;
    }
    waiting_ = true;
    if (!api || api->ReqAuthenticate(&req, 3) != 0) {
        waiting_ = false;
        SetLastError("登录失败:认证登陆发送失败!");
        return false;
    }
    const bool answered = Wait(waitMs);
    // Success is judged by the recorded result, not by the wait. An answer that is not a success
    // returns false and leaves whatever error was already set.
    if (LoginInfo().AuthResult == 1) return true;
    if (!answered) SetLastError("登录失败:认证超时!");
    return false;
}

bool TApiContext::SendLogin(int32_t waitMs, const char* sendFail, const char* timeout) {
    auto api = Trader();
    CThostFtdcReqUserLoginField req{};
    net::WriteText(req.BrokerID, server_.BrokerID);
    net::WriteText(req.UserID, SavedAccount());
    net::WriteText(req.Password, SavedPassword());
    // Status 1 marks the login as in progress; the call succeeds only if the status has reached 2
    // by the time the wait ends.
    TradeLoginStatus = 1;
    waiting_ = true;
    const int32_t rc = api ? api->ReqUserLogin(&req, 0) : -1;
    if (rc != 0) {
        waiting_ = false;
        SetLastError(sendFail + ErrorCodeText(rc));
        return false;
    }
    if (!Wait(waitMs)) SetLastError(timeout);
    return TradeLoginStatus == 2;
}

bool TApiContext::TradeLogin(const TTradeServer& server) {
    // A second login while one is running returns false at once instead of queuing behind it.
    if (loginBusy_.exchange(true)) return false;
    // Cleared on every way out, an exception included, or no login could
    // ever run again.
    struct BusyGuard {
        std::atomic<bool>& busy;
        ~BusyGuard() { busy = false; }
    } busy{loginBusy_};
    std::lock_guard<std::mutex> g(lock_);
    // Kept so that Authenticate and SendLogin, and later relogins, use this server's broker and
    // app fields.
    server_ = server;
    // Any earlier facade is freed first, so callbacks from the old session cannot mix with the new
    // one.
    ReleaseTrader();
    std::shared_ptr<net::TLXApiClass> api;
    try {
        // The typed account names the folder: never a path of its own.
        const std::string folder = FlowFolderPath(store_.AppPath(), SavedAccount());
        if (folder.empty()) throw std::invalid_argument("no account");
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // options_.makeTrader, when set, supplies the facade in place of the default constructor.
        api = options_.makeTrader
                  ? options_.makeTrader(folder, options_.tradeSession)
                  : std::make_shared<net::TLXApiClass>(folder, options_.tradeSession);
        if (!api) throw std::runtime_error("no facade");
        api->SetTag(tag_);
        // The store outlives every facade of the context.
        api->SetOnLog([&store = store_](const std::string& text) { store.AddLog(text, true); });
        const TStruct_TraderSpi spi = CallbackTable();
        api->RegisterSpi(&spi);
        // Every part of Host that names a port is registered as a front, in the order given.
        for (const std::string& front : TradeFrontAddresses(server.Host)) {
            api->RegisterFront(front);
        }
        api->SubscribePrivateTopic(THOST_TERT_QUICK);
        api->SubscribePublicTopic(THOST_TERT_RESTART);
        {
            std::lock_guard<std::mutex> f(facadeLock_);
            // Published before Init, so Trader() returns it during the connection wait and the
            // steps after it.
            api_ = api;
        }
        TradeConnectStatus = 1;
        api->Init();
    } catch (const std::exception&) {
        SetLastError("登录失败:构建通信接口失败!");
        ReleaseTrader();
        return false;
    }
    // Waits up to 3000 ms, scaled, for the connection status to leave 1.
    const int64_t deadline = NowMs() + Scaled(3000);
    // Closing the program ends the wait for the connection too.
    while (TradeConnectStatus == 1 && NowMs() < deadline && !store_.AppClosing()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool ok = false;
    // Each step runs only if the one before it succeeded: connect, then authenticate (5000 ms),
    // then log in (5000 ms).
    if (TradeConnectStatus != 2) {
        SetLastError("登录失败:连接超时");
    } else if (Authenticate(5000)) {
        ok = SendLogin(5000, "登录失败:", "登录失败:登录超时!");
    }
    if (ok) {
        loginTick_ = net::SystemClock().NowMs();
    } else {
        ReleaseTrader();
    }
    // Stamped whatever the outcome, so the first query after a login is throttled from this point.
    lastRequestMs_ = NowMs();
    return ok;
}

bool TApiContext::TradeReLogin() {
    std::lock_guard<std::mutex> g(lock_);
    // Reuses the existing facade without rebuilding it. It fails at once when there is none, and
    // allows a longer 10000 ms for the login.
    auto api = Trader();
    if (!api) return false;
    // The facade knows how far the private flow was received: resume it from
    // there, so the fills made while the link was down are reported (a report
    // that repeats one already applied changes nothing).
    api->SubscribePrivateTopic(THOST_TERT_RESUME);
    if (!Authenticate(5000)) return false;
    return SendLogin(10000, "重新登录失败:", "重新登录失败:登录超时!");
}

bool TApiContext::TradeLogout() {
    {
        std::lock_guard<std::mutex> g(lock_);
        auto api = Trader();
        // A logout request is sent only when logged in, and is waited for up to 3000 ms, scaled.
        // waiting_ is cleared whatever happened.
        if (api && TradeLoginStatus == 2) {
            CThostFtdcUserLogoutField req{};
            const TLoginInfo info = LoginInfo();
            net::WriteText(req.BrokerID, info.BrokerID);
            net::WriteText(req.UserID, info.InvestorID);
            waiting_ = true;
            if (api->ReqUserLogout(&req, 0) == 0) Wait(3000);
            waiting_ = false;
        }
    }
    // The facade is released after lock_ is dropped, even when no logout was sent, so this method
    // always ends with no trade session.
    ReleaseTrader();
    return true;
}

// --- trade queries ---

namespace {

template <class Record>
Record Investor(const TLoginInfo& info) {
    // Builds a zeroed request record with only the broker and investor ids filled in.
    Record r{};
    net::WriteText(r.BrokerID, info.BrokerID);
    net::WriteText(r.InvestorID, info.InvestorID);
    return r;
}

}  // namespace

bool TApiContext::QryReferenceData() {
    if (!LoggedIn()) return false;
    // Clears the reference data, then queries products and then instruments, each with up to
    // 100000 ms, scaled. Success is judged only by whether any instrument arrived, not by how the
    // queries ended.
    store_.ClearReferenceData();
    Query(
        [](net::TLXApiClass& a) {
            CThostFtdcQryProductField q{};
            return a.ReqQryProduct(&q, 6);
        },
        100'000, "查询品种失败:");
    Query(
        [](net::TLXApiClass& a) {
            CThostFtdcQryInstrumentField q{};
            return a.ReqQryInstrument(&q, 7);
        },
        100'000, "查询合约失败:");
    return store_.InstrumentCount() > 0;
}

bool TApiContext::QryExchanges() {
    if (!LoggedIn()) return false;
    store_.ClearExchanges();
    Query(
        [](net::TLXApiClass& a) {
            CThostFtdcQryExchangeField q{};
            return a.ReqQryExchange(&q, 7);
        },
        100'000, "查询交易所:");
    return store_.InstrumentCount() > 0;
}

bool TApiContext::QryDepthQuote(std::string_view id) {
    if (!LoggedIn()) return false;
    return Query(
        [&](net::TLXApiClass& a) {
            CThostFtdcQryDepthMarketDataField q{};
            net::WriteText(q.InstrumentID, id);
            return a.ReqQryDepthMarketData(&q, 6);
        },
        1000, "");
}

bool TApiContext::QryTradingAccount() {
    if (!LoggedIn()) return false;
    const TLoginInfo info = LoginInfo();
    // Built once and reused by the investor query below.
    const std::string fail = "[" + info.InvestorID + "]查询资金失败:";
    bool answered = false;
    const bool sent = Query(
        [&](net::TLXApiClass& a) {
            auto q = Investor<CThostFtdcQryTradingAccountField>(info);
            const int32_t rc = a.ReqQryTradingAccount(&q, 1);
            return rc;
        },
        10'000, fail);
    // Counts as answered only if the send succeeded and the wait saw waiting_ drop.
    answered = sent && !waiting_;
    // The investor's name is fetched only once, after a funds answer, while it is still unknown.
    if (answered && LoginInfo().InvestorName.empty()) {
        Query(
            [&](net::TLXApiClass& a) {
                auto q = Investor<CThostFtdcQryInvestorField>(info);
                return a.ReqQryInvestor(&q, 1);
            },
            50'000, "", 100);
    }
    return answered;
}

bool TApiContext::QryPositionDetail() {
    if (!LoggedIn()) return false;
    const TLoginInfo info = LoginInfo();
    // An answer that a close overtook cannot be placed against the details;
    // the next one usually can. The details stay right meanwhile.
    for (int attempt = 1;; ++attempt) {
        const bool sent = RefreshQuery(
            TRefreshList::Details,
            [&](net::TLXApiClass& a) {
                auto q = Investor<CThostFtdcQryInvestorPositionDetailField>(info);
                return a.ReqQryInvestorPositionDetail(&q, 2);
            },
            10'000, "[" + info.InvestorID + "]查询持仓失败:");
        // Retries only when an answer came and was kept as current. For example, KeptCurrent on
        // attempts 1 and 2 leads to attempt 3, which returns whatever its outcome. A failed send
        // or a timeout returns at once.
        if (!sent || waiting_ || attempt == 3 ||
            LastRefreshOutcome(store_, TRefreshList::Details) != TRefreshOutcome::KeptCurrent)
            return sent;
    }
}

bool TApiContext::QryOrders() {
    if (!LoggedIn()) return false;
    const TLoginInfo info = LoginInfo();
    return RefreshQuery(
        TRefreshList::Orders,
        [&](net::TLXApiClass& a) {
            auto q = Investor<CThostFtdcQryOrderField>(info);
            return a.ReqQryOrder(&q, 3);
        },
        10'000, "[" + info.InvestorID + "]查询委托失败:");
}

bool TApiContext::QryTrades() {
    if (!LoggedIn()) return false;
    const TLoginInfo info = LoginInfo();
    return RefreshQuery(
        TRefreshList::Trades,
        [&](net::TLXApiClass& a) {
            auto q = Investor<CThostFtdcQryTradeField>(info);
            return a.ReqQryTrade(&q, 4);
        },
        10'000, "[" + info.InvestorID + "]查询成交失败:");
}

bool TApiContext::QryMarginRate(std::string_view id) {
    if (!LoggedIn()) return false;
    const TLoginInfo info = LoginInfo();
    // The instrument's index in the store is passed as the request id. The same applies to the
    // commission query below.
    const int32_t index = store_.FindInstrument(id);
    return Query(
        [&](net::TLXApiClass& a) {
            auto q = Investor<CThostFtdcQryInstrumentMarginRateField>(info);
            net::WriteText(q.InstrumentID, id);
            q.HedgeFlag = '1';
            return a.ReqQryInstrumentMarginRate(&q, index);
        },
        10'000, "查询合约保证金率失败:");
}

bool TApiContext::QryCommissionRate(std::string_view id) {
    if (!LoggedIn()) return false;
    const TLoginInfo info = LoginInfo();
    const int32_t index = store_.FindInstrument(id);
    return Query(
        [&](net::TLXApiClass& a) {
            auto q = Investor<CThostFtdcQryInstrumentCommissionRateField>(info);
            net::WriteText(q.InstrumentID, id);
            return a.ReqQryInstrumentCommissionRate(&q, index);
        },
        5'000, "查询合约手续费率失败:");
}

bool TApiContext::QryBrokerTradingParams() {
    if (!LoggedIn()) return false;
    const TLoginInfo info = LoginInfo();
    return Query(
        [&](net::TLXApiClass& a) {
            auto q = Investor<CThostFtdcQryBrokerTradingParamsField>(info);
            return a.ReqQryBrokerTradingParams(&q, 0);
        },
        10'000, "查询交易所参数失败:");
}

bool TApiContext::QryExchangeRates() {
    if (!LoggedIn()) return false;
    const TLoginInfo info = LoginInfo();
    // The old rates are cleared before the send, so the list afterwards holds only this answer's
    // rates.
    store_.WithMarket([](TMarketData& m) { m.ExchangeRates.clear(); });
    return Query(
        [&](net::TLXApiClass& a) {
            CThostFtdcQryExchangeRateField q{};
            net::WriteText(q.BrokerID, info.BrokerID);
            return a.ReqQryExchangeRate(&q, 0);
        },
        10'000, "查询汇率失败:");
}

bool TApiContext::QryProductGroups(std::string_view productId) {
    if (!LoggedIn()) return false;
    store_.ClearProductGroups();
    // Allows up to 1000000 ms, scaled, polling every 100 ms; the group margin query below does the
    // same.
    return Query(
        [&](net::TLXApiClass& a) {
            CThostFtdcQryProductGroupField q{};
            net::WriteText(q.ProductID, productId);
            return a.ReqQryProductGroup(&q, 0);
        },
        1'000'000, "品种保证金组合失败:", 100);
}

bool TApiContext::QryProductGroupMargin() {
    if (!LoggedIn()) return false;
    const TLoginInfo info = LoginInfo();
    return Query(
        [&](net::TLXApiClass& a) {
            auto q = Investor<CThostFtdcQryInvestorProductGroupMarginField>(info);
            q.HedgeFlag = '1';
            return a.ReqQryInvestorProductGroupMargin(&q, 0);
        },
        1'000'000, "品种组合保证金失败:", 100);
}

bool TApiContext::QrySettlementInfo(std::string_view day) {
    if (!LoggedIn()) return false;
    const TLoginInfo info = LoginInfo();
    {
        std::lock_guard<std::mutex> g(infoLock_);
        // Cleared first, so the text afterwards holds either this answer or the failure message
        // below.
        settlementText_.clear();
    }
    int32_t failed = 0;
    const bool sent = Query(
        [&](net::TLXApiClass& a) {
            auto q = Investor<CThostFtdcQrySettlementInfoField>(info);
            net::WriteText(q.TradingDay, day);
            return failed = a.ReqQrySettlementInfo(&q, 0);
        },
        1'000'000, "", 100);
    // Only a refused send writes a message. When not logged in, failed stays 0 and the text stays
    // empty.
    if (!sent && failed != 0) {
        std::lock_guard<std::mutex> g(infoLock_);
        settlementText_ = "查询结算单失败:" + ErrorCodeText(failed);
    }
    return sent;
}

bool TApiContext::QryAssessment(std::string_view fromDay, std::string_view toDay,
                                TAssessment& out) {
    // Runs two passes, the daily query and then the overall one, and fills out only if both
    // succeed.
    out = {};
    if (!LoggedIn()) {
        out.Error = "没有登录";
        return false;
    }
    const TLoginInfo info = LoginInfo();
    CThostFtdcQryAssessmentField q{};
    net::WriteText(q.BrokerID, info.BrokerID);
    net::WriteText(q.InvestorID, info.InvestorID);
    net::WriteText(q.FromDay, fromDay);
    net::WriteText(q.ToDay, toDay);
    // Shared by every call. The first call uses request numbers 1001 and 1002, and each call after
    // that uses the next two.
    static std::atomic<int32_t> requests{1000};
    for (const bool days : {true, false}) {
        const int32_t request = ++requests;
        {
            std::lock_guard<std::mutex> g(infoLock_);
            // Cleared only before the first pass, so the second pass's answer adds to what the
            // first collected.
            if (days) assessment_ = {};
            assessment_.Error.clear();
            assessmentDone_ = false;
            assessmentRequest_ = request;
        }
        int32_t failed = 0;
        const bool sent = Query(
            [&](net::TLXApiClass& a) {
                return failed = days ? a.ReqQryAssessmentDay(&q, request)
                                     : a.ReqQryAssessment(&q, request);
            },
            10'000, "");
        std::lock_guard<std::mutex> g(infoLock_);
        // Order of precedence: a refused send, then no completed answer, then an error carried in
        // the answer.
        if (!sent)
            out.Error = "查询考核统计失败:" + ErrorCodeText(failed);
        else if (!assessmentDone_)
            out.Error = "查询考核统计超时";
        else if (!assessment_.Error.empty())
            out.Error = assessment_.Error;
        if (!out.Error.empty()) {
            assessmentRequest_ = 0;
            return false;
        }
    }
    std::lock_guard<std::mutex> g(infoLock_);
    // The result is moved out and the context's copy reset, so a later call starts empty.
    out = std::move(assessment_);
    assessment_ = {};
    assessmentRequest_ = 0;
    return true;
}

bool TApiContext::QrySettlementConfirm() {
    if (!LoggedIn()) return false;
    const TLoginInfo info = LoginInfo();
    {
        std::lock_guard<std::mutex> g(infoLock_);
        // Cleared so that a date from an earlier query is not left behind.
        info_.ConfirmDate.clear();
    }
    std::lock_guard<std::mutex> g(lock_);
    auto api = Trader();
    if (!api) return false;
    // This is the same throttle, send and wait sequence as Query, written out so the failure can
    // be logged with the investor id.
    Throttle(options_.throttleMs);
    waiting_ = true;
    auto q = Investor<CThostFtdcQrySettlementInfoConfirmField>(info);
    net::WriteText(q.AccountID, info.InvestorID);
    net::WriteText(q.CurrencyID, "CNY");
    if (api->ReqQrySettlementInfoConfirm(&q, 0) != 0) {
        waiting_ = false;
        AddLog("[" + info.InvestorID + "]查询结算确认结果失败!", true);
        return false;
    }
    Wait(10'000);
    Throttle(options_.throttleMs);
    // Returns true once sent, whether or not the wait saw an answer; ConfirmSettlement below does
    // the same.
    return true;
}

bool TApiContext::ConfirmSettlement() {
    if (!LoggedIn()) return false;
    const TLoginInfo info = LoginInfo();
    std::lock_guard<std::mutex> g(lock_);
    auto api = Trader();
    if (!api) return false;
    Throttle(options_.throttleMs);
    waiting_ = true;
    auto q = Investor<CThostFtdcSettlementInfoConfirmField>(info);
    const int32_t rc = api->ReqSettlementInfoConfirm(&q, 0);
    if (rc != 0) {
        waiting_ = false;
        AddLog("[" + info.InvestorID + "]确认结算结果失败[" + ErrorCodeText(rc) + "]!", true);
        return false;
    }
    Wait(10'000);
    Throttle(options_.throttleMs);
    return true;
}

bool TApiContext::UpdatePassword(std::string_view oldPassword, std::string_view newPassword) {
    if (!LoggedIn()) return false;
    const TLoginInfo info = LoginInfo();
    // Sent as a normal query. The old and new passwords go into the request exactly as given.
    return Query(
        [&](net::TLXApiClass& a) {
            CThostFtdcUserPasswordUpdateField q{};
            net::WriteText(q.BrokerID, info.BrokerID);
            net::WriteText(q.UserID, info.InvestorID);
            net::WriteText(q.OldPassword, oldPassword);
            net::WriteText(q.NewPassword, newPassword);
            return a.ReqUserPasswordUpdate(&q, 0);
        },
        10'000, "修改密码失败:");
}

// --- orders ---

bool TApiContext::SendOrder(CThostFtdcOrderField& order, std::string& err) {
    if (!LoggedIn()) {
        err = "账户未登录或断线";
        return false;
    }
    const TLoginInfo info = LoginInfo();
    CThostFtdcInputOrderField in{};
    // The order's own exchange id wins; otherwise the instrument's id is used; if the instrument
    // is unknown, the field stays empty.
    if (order.ExchangeID[0]) {
        std::memcpy(in.ExchangeID, order.ExchangeID, sizeof in.ExchangeID);
    } else if (auto inst = store_.GetInstrument(net::Raw(order.InstrumentID))) {
        std::memcpy(in.ExchangeID, inst->ExchangeID, sizeof in.ExchangeID);
    }
    std::memcpy(in.BrokerID, order.BrokerID, sizeof in.BrokerID);
    std::memcpy(in.InstrumentID, order.InstrumentID, sizeof in.InstrumentID);
    in.OrderPriceType = order.OrderPriceType;
    in.Direction = order.Direction;
    std::memcpy(in.CombOffsetFlag, order.CombOffsetFlag, sizeof in.CombOffsetFlag);
    std::memcpy(in.CombHedgeFlag, order.CombHedgeFlag, sizeof in.CombHedgeFlag);
    in.LimitPrice = order.LimitPrice;
    in.VolumeTotalOriginal = order.VolumeTotalOriginal;
    in.RequestID = order.RequestID;
    net::WriteText(in.InvestorID, info.InvestorID);
    net::WriteText(in.UserID, info.InvestorID);
    // Written into the caller's order too, so it carries the same reference as the request that
    // was sent.
    const std::string ref = NextOrderRef();
    net::WriteText(in.OrderRef, ref);
    net::WriteText(order.OrderRef, ref);
    // These fields are fixed for every order sent from here, whatever the caller's order held in
    // them.
    in.TimeCondition = '3';
    in.VolumeCondition = '1';
    in.MinVolume = 1;
    in.ContingentCondition = '1';
    in.ForceCloseReason = '0';
    in.IsAutoSuspend = 0;
    in.UserForceClose = 0;
    // Not behind the context lock: a query holds it through its whole wait,
    // and an order (a click, a stop-loss close) must go out at once. The
    // facade serializes the send itself.
    auto api = Trader();
    // The caller's RequestID doubles as the request id of the send.
    const int32_t rc = api ? api->ReqOrderInsert(&in, order.RequestID) : -1;
    if (rc == 0) {
        AddLog("[" + info.InvestorID + "]订单发送完成,等待回馈!", true);
        return true;
    }
    err = "[" + info.InvestorID + "]订单提交失败:" + ErrorCodeText(rc);
    AddLog(err, true);
    return false;
}

bool TApiContext::CancelOrderReq(const CThostFtdcOrderField& order, std::string& err) {
    if (!LoggedIn()) {
        err = "账户未登录或断线!";
        return false;
    }
    const TLoginInfo info = LoginInfo();
    CThostFtdcInputOrderActionField a{};
    // The cancel copies both ways of naming the order: front, session and order reference, and
    // exchange with system id.
    std::memcpy(a.BrokerID, order.BrokerID, sizeof a.BrokerID);
    std::memcpy(a.InvestorID, order.InvestorID, sizeof a.InvestorID);
    std::memcpy(a.OrderRef, order.OrderRef, sizeof a.OrderRef);
    a.FrontID = order.FrontID;
    a.SessionID = order.SessionID;
    std::memcpy(a.ExchangeID, order.ExchangeID, sizeof a.ExchangeID);
    std::memcpy(a.OrderSysID, order.OrderSysID, sizeof a.OrderSysID);
    std::memcpy(a.UserID, order.UserID, sizeof a.UserID);
    std::memcpy(a.InstrumentID, order.InstrumentID, sizeof a.InstrumentID);
    a.ActionFlag = '0';
    // Like an order, a cancel never waits for a query (see SendOrder).
    auto api = Trader();
    // Every cancel is sent with request id 1.
    const int32_t rc = api ? api->ReqOrderAction(&a, 1) : -1;
    if (rc == 0) {
        AddLog("[" + info.InvestorID + "]撤单发送,等待回馈!", true);
        return true;
    }
    err = "[" + info.InvestorID + "]撤单失败:" + ErrorCodeText(rc);
    AddLog(err, true);
    return false;
}

}  // namespace cl::state
