/*
 * Runs the market-data client over one FApi session. TQuoteConnection handles connect, login and a
 * single-slot wait that only the awaited request number can end. TQueryQuote sends one query at a
 * time under queryLock_ and collects list records for the current request into FTicks, FKLines or
 * FAcms under listLock_, ending the wait on the last callback. TLongQuote forwards subscribe
 * results and depth updates to the store. Callbacks set FConnected and FLogined, the Try methods
 * read them, and all logs and results go through the IQuoteStoreSink.
 */
#include "quote/quote_api.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "net/ctp_text.h"
#include "net/front_address.h"

namespace cl::quote {
namespace {

// Texts logged to the store when the link comes up, when it drops, and when an automatic login
// cannot be sent.
constexpr const char* kLinkUp = "行情查询链接成功!";
constexpr const char* kLinkDown = "行情查询链接断开...";
constexpr const char* kAutoLoginFailed = "登录失败，请检查登录信息!";
// An answer whose body is too short to hold its error block: it cannot say
// that the request succeeded, so it counts as a failure.
constexpr const char* kNoRspInfo = "应答缺少错误信息";

// A missing block counts as no error here. Code that must treat a missing block as a failure
// checks for null itself, as OnLogin and the list handlers do.
bool HasError(const CThostFtdcRspInfoField* info) {
    return info && info->ErrorID != 0;
}

// Null gives an empty string.
std::string ErrorText(const CThostFtdcRspInfoField* info) {
    return info ? net::ReadText(info->ErrorMsg) : std::string();
}

}  // namespace

// --- TQuoteConnection ---

TQuoteConnection::TQuoteConnection(IQuoteStoreSink& store, QuoteApiOptions options,
                                   bool subscription)
    : store_(store), options_(options), subscription_(subscription), FApi(options.session) {
    // The handlers capture this, so they must not run after the object is gone; each destructor
    // calls Shutdown to stop the session first.
    FApi.OnFrontConnected = [this] { OnConnected(); };
    FApi.OnFrontDisconnected = [this](int32_t) { OnDisconnected(); };
    // Only the error block, request number and last flag are used; the login record itself is
    // ignored.
    FApi.OnRspUserLogin = [this](const TLX_SocketPackageHead&, const CThostFtdcRspUserLoginField*,
                                 const CThostFtdcRspInfoField* info, int32_t requestId,
                                 bool last) { OnLogin(info, requestId, last); };
}

TQuoteConnection::~TQuoteConnection() {
    Shutdown();
}

// Stops the session, then joins any pending login worker under workerLock_. OnConnected takes the
// same lock before starting a worker, so a join and a new start cannot overlap.
void TQuoteConnection::Shutdown() {
    FApi.DoStop();
    std::lock_guard<std::mutex> g(workerLock_);
    if (loginWorker_.joinable()) loginWorker_.join();
}

// Only records the address; the next TryLogin reads it under loginLock_ and connects with it.
void TQuoteConnection::SetHost(const std::string& host, uint16_t port) {
    std::lock_guard<std::mutex> g(loginLock_);
    FHost = host;
    FPort = port;
}

// An address that does not parse leaves the stored host and port as they were.
void TQuoteConnection::SetHost(const std::string& hostUrl) {
    std::string host;
    uint16_t port = 0;
    if (net::ParseFrontAddress(hostUrl, host, port)) SetHost(host, port);
}

int32_t TQuoteConnection::TryLogin(const std::string& acc, const std::string& pass) {
    // When already logged in this returns kQuoteOk at once, without looking at the account or
    // password given.
    if (FLogined) return kQuoteOk;
    std::string host;
    uint16_t port;
    {
        std::lock_guard<std::mutex> g(loginLock_);
        // Reset first so that unwritten fields stay zero. The account is cut to 15 characters and
        // the password to 40 before writing; a 20-character account sends only its first 15.
        FLoginUser = {};
        net::WriteText(FLoginUser.UserID, acc.substr(0, 15));
        net::WriteText(FLoginUser.Password, pass.substr(0, 40));
        // Copied under the lock, so a concurrent SetHost cannot leave a host paired with the wrong
        // port.
        host = FHost;
        port = FPort;
    }
    // The login (and every automatic login after a reconnect) is sent with
    // this number; the wait below ends only on its answer.
    const int32_t id = NewRequestId();
    loginRequestId_ = id;
    // The wait opens before connecting, because the automatic login starts from OnConnected and
    // its answer can arrive before DoStart returns. EndAnswer ignores any id other than this one.
    BeginWait(id);
    // An existing link is dropped so that the new host and account take effect.
    if (FApi.IsConnected()) FApi.DoStop();
    // With no host or no port there is nothing to connect to; the wait opened above is closed
    // before returning.
    if (host.empty() || port == 0) {
        CancelWait();
        return kQuoteNotConnected;
    }
    FApi.ClearHost();
    FApi.SetHost(host, port);
    // FConnected is set by OnConnected. If DoStart succeeds but that callback has not run, this
    // still reports not connected.
    if (!FApi.DoStart() || !FConnected) {
        CancelWait();
        return kQuoteNotConnected;
    }
    // Example: with loginWaitMs 0 the subscription link waits 5000 ms and the query link 3000 ms;
    // a positive value is used as given.
    const int32_t wait =
        options_.loginWaitMs > 0 ? options_.loginWaitMs : (subscription_ ? 5000 : 3000);
    // The timeout closes the wait, so a late login answer finds nothing awaited and EndAnswer
    // drops it.
    if (!WaitAnswer(wait)) {
        CancelWait();
        return kQuoteTimeout;
    }
    // The wait ends on any final login answer and also when SendLogin cannot send; FLogined tells
    // success from refusal.
    return FLogined ? kQuoteOk : kQuoteRefused;
}

// Compare-and-swap increment that wraps to 1, so ids are always positive and never 0, the value
// awaited_ holds when nothing is awaited. Example: after INT32_MAX - 1 the next id is 1.
int32_t TQuoteConnection::NewRequestId() {
    int32_t current = lastRequestId_.load();
    int32_t next;
    do {
        next = current >= INT32_MAX - 1 ? 1 : current + 1;
    } while (!lastRequestId_.compare_exchange_weak(current, next));
    return next;
}

// Only one id can be awaited at a time; a second BeginWait replaces the first.
void TQuoteConnection::BeginWait(int32_t requestId) {
    std::lock_guard<std::mutex> g(waitLock_);
    awaited_ = requestId;
    FQrying = true;
}

bool TQuoteConnection::WaitAnswer(int32_t waitMs) {
    using namespace std::chrono;
    // The close is looked at between short slices: a login step or a chart
    // loader waiting here must not hold the shutdown for seconds.
    constexpr milliseconds kSlice{20};
    // The deadline is fixed once, so waking between slices or spuriously never extends the wait.
    const auto deadline = steady_clock::now() + milliseconds(waitMs);
    std::unique_lock<std::mutex> g(waitLock_);
    while (FQrying) {
        // A close in progress returns false, which callers report as a timeout.
        if (store_.AppClosing()) return false;
        const auto now = steady_clock::now();
        if (now >= deadline) return false;
        // Example: a 3000 ms wait runs as about 150 slices of 20 ms, and the last slice shrinks to
        // whatever time remains.
        answered_.wait_for(g, std::min<steady_clock::duration>(deadline - now, kSlice));
    }
    return true;
}

void TQuoteConnection::EndAnswer(int32_t requestId) {
    {
        std::lock_guard<std::mutex> g(waitLock_);
        // Answers to any other id, or after the wait is closed, are ignored, so a late answer
        // cannot end a newer wait.
        if (!FQrying || awaited_ != requestId) return;
        FQrying = false;
        awaited_ = 0;
    }
    // Notified after the lock is released, so the woken waiter can take waitLock_ at once.
    answered_.notify_all();
}

// Unlike EndAnswer, this closes the wait whatever id it holds; it is used on failure paths and
// after every query.
void TQuoteConnection::CancelWait() {
    {
        std::lock_guard<std::mutex> g(waitLock_);
        FQrying = false;
        awaited_ = 0;
    }
    answered_.notify_all();
}

void TQuoteConnection::OnConnected() {
    FConnected = true;
    if (subscription_) store_.SetQuoteConnectionStatus(2);
    store_.AddLog(kLinkUp, true);
    bool haveUser;
    {
        std::lock_guard<std::mutex> g(loginLock_);
        // An empty user id means TryLogin has not stored an account yet, so there is nothing to
        // log in with.
        haveUser = FLoginUser.UserID[0] != 0;
    }
    if (!haveUser) return;
    // The login goes out from a worker: this runs on the reader thread, which
    // must stay free to receive the answer.
    std::lock_guard<std::mutex> g(workerLock_);
    // The previous worker is joined first. Assigning to a joinable std::thread would call
    // std::terminate, and at most one worker exists at a time.
    if (loginWorker_.joinable()) loginWorker_.join();
    loginWorker_ = std::thread([this] { SendLogin(); });
}

// Sends with loginRequestId_, the id TryLogin waits on, so its answer can end that wait. After a
// reconnect with no TryLogin waiting, the answer matches nothing awaited.
void TQuoteConnection::SendLogin() {
    CThostFtdcReqUserLoginField user;
    {
        std::lock_guard<std::mutex> g(loginLock_);
        user = FLoginUser;
    }
    const int32_t id = loginRequestId_;
    // If the link is gone or the send fails, no answer will come, so the wait ends now instead of
    // timing out. A generic error is recorded only when no other one was stored.
    if (!FApi.IsConnected() || !FApi.ReqUserLogin(user, id)) {
        EndAnswer(id);
        if (store_.LastLoginError().empty()) store_.SetLastLoginError(kAutoLoginFailed);
    }
}

void TQuoteConnection::OnDisconnected() {
    // Both flags drop first, so Try methods running at the same time see the link as down.
    FConnected = false;
    FLogined = false;
    if (subscription_) store_.SetQuoteConnectionStatus(0);
    // While the application closes, the log entry and the lost-link post are skipped; the flags
    // and status above are still updated.
    if (store_.AppClosing()) return;
    store_.AddLog(kLinkDown, true);
    // The flag is true for the query link and false for the subscription link.
    store_.PostQuoteLinkLost(!subscription_);
}

void TQuoteConnection::OnLogin(const CThostFtdcRspInfoField* info, int32_t requestId, bool isLast) {
    // A missing error block is treated as a refusal, with kNoRspInfo as the logged and stored
    // text.
    if (!info || info->ErrorID != 0) {
        const std::string text = info ? ErrorText(info) : kNoRspInfo;
        store_.AddLog((subscription_ ? "订阅行情服务登录失败:" : "查询行情服务登录失败:") + text,
                      true);
        store_.SetLastLoginError(text);
    } else {
        // Set before the wait ends, so TryLogin reads the result when WaitAnswer returns.
        FLogined = true;
        if (subscription_) {
            store_.SetQuoteConnectionStatus(2);
            store_.SetQuoteLoginStatus(2);
            store_.PostQuoteLoggedIn(false);
            store_.AddLog("订阅行情服务登录成功!", true);
        } else {
            store_.AddLog("查询行情服务登录成功!", true);
            store_.PostQuoteLoggedIn(true);
        }
    }
    // Only the final callback ends the wait, and EndAnswer ignores it unless requestId is the one
    // awaited.
    if (isLast) EndAnswer(requestId);
}

// --- TQueryQuote ---

TQueryQuote::TQueryQuote(IQuoteStoreSink& store, QuoteApiOptions options)
    : TQuoteConnection(store, options, false) {
    // Each list handler logs the answer's error, keeps what it is given and,
    // on the last call of the awaited request's answer, ends the wait. An
    // answer without its error block cannot say it succeeded: the query fails.
    auto done = [this](const CThostFtdcRspInfoField* info, const char* what, int32_t requestId,
                       bool last) {
        // Only handlers that pass a label log errors; a null label keeps the handler silent.
        if (what && HasError(info)) store_.AddLog(what + ErrorText(info), true);
        // Only an answer to the running query marks it malformed, so a late answer to an earlier
        // query cannot fail the current one.
        if (!info && ForCurrentQuery(requestId)) answerMalformed_ = true;
        if (last) EndAnswer(requestId);
    };
    FApi.OnRspQryExchange = [this, done](const auto&, const CThostFtdcExchangeField* r,
                                         const CThostFtdcRspInfoField* info, int32_t id,
                                         bool last) {
        // Exchanges, products and instruments go straight to the store and never into a per-query
        // list.
        if (r) store_.AddExchange(*r);
        done(info, "查询交易所列表失败:", id, last);
    };
    FApi.OnRspQryProduct = [this, done](const auto&, const CThostFtdcProductField* r,
                                        const CThostFtdcRspInfoField* info, int32_t id, bool last) {
        // Products with an empty id are skipped.
        if (r && r->ProductID[0]) store_.AddProduct(*r);
        done(info, "查询合约表失败:", id, last);
    };
    FApi.OnRspQryInstrument = [this, done](const auto&, const CThostFtdcInstrumentField* r,
                                           const CThostFtdcRspInfoField* info, int32_t id,
                                           bool last) {
        if (r) store_.AddInstrument(*r);
        done(info, "查询合约表失败:", id, last);
    };
    FApi.OnRspQryDepthMarketData = [this, done](
                                       const auto&, const CThostFtdcDepthMarketDataField* r,
                                       const CThostFtdcRspInfoField* info, int32_t id, bool last) {
        // Each snapshot goes to ReplaceQuote; errors on this answer are never logged.
        if (r) store_.ReplaceQuote(*r);
        done(info, nullptr, id, last);
    };
    // The three history lists keep only the records of the running query's
    // answer: a late answer of an earlier one must not mix into its result.
    FApi.OnRspPriceTicksEvent = [this, done](const auto&, const TLX_Price_Tick* r,
                                             const CThostFtdcRspInfoField* info, int32_t id,
                                             bool last) {
        if (r) {
            std::lock_guard<std::mutex> g(listLock_);
            // Checked under listLock_, the lock RunQuery holds while switching currentQuery_ and
            // clearing the list, so a record cannot land between the clear and the switch.
            if (ForCurrentQuery(id)) FTicks.push_back(*r);
        }
        done(info, nullptr, id, last);
    };
    FApi.OnRspKLineEvent = [this, done](const auto&, const TLX_KLineRec* r,
                                        const CThostFtdcRspInfoField* info, int32_t id, bool last) {
        // Bars whose V is not above 0 are dropped.
        if (r && r->V > 0) {
            std::lock_guard<std::mutex> g(listLock_);
            if (ForCurrentQuery(id)) FKLines.push_back(*r);
        }
        done(info, "查询K线失败:", id, last);
    };
    FApi.OnRspAcmRecEvent = [this, done](const auto&, const TLX_AcmRec* r,
                                         const CThostFtdcRspInfoField* info, int32_t id,
                                         bool last) {
        // Records whose Price is not above 0 are dropped.
        if (r && r->Price > 0) {
            std::lock_guard<std::mutex> g(listLock_);
            if (ForCurrentQuery(id)) FAcms.push_back(*r);
        }
        done(info, "查询分时线失败：", id, last);
    };
    // Only an answer that says it succeeded replaces the trading-time table;
    // one without its error block leaves the table as it was.
    FApi.OnRspQryTimeSpansEvent = [this, done](const auto&, std::string_view text,
                                               const CThostFtdcRspInfoField* info, int32_t id,
                                               bool last) {
        if (!info) {
            // Logged here because done logs only an error block that is present; for a missing
            // block done just marks the query malformed.
            store_.AddLog(std::string("查询品种交易时段失败:") + kNoRspInfo, true);
        } else if (info->ErrorID == 0) {
            store_.LoadTradeTimesFromText(std::string(text));
        }
        done(info, "查询品种交易时段失败:", id, last);
    };
}

TQueryQuote::~TQueryQuote() {
    Shutdown();
}

template <class Prepare, class Send, class Collect>
int32_t TQueryQuote::RunQuery(Prepare&& prepare, Send&& send, Collect&& collect) {
    // Checked before queryLock_ is taken; a caller blocked on that lock is not checked again.
    if (!FConnected) return kQuoteNotConnected;
    if (!FLogined) return kQuoteNotLoggedIn;
    // Held for the whole query, so queries run one at a time and a second caller waits until the
    // first has collected its result.
    std::lock_guard<std::mutex> g(queryLock_);
    const int32_t id = NewRequestId();
    {
        std::lock_guard<std::mutex> l(listLock_);
        currentQuery_ = id;
        answerMalformed_ = false;
        // prepare clears the target list under the same lock that changes currentQuery_, so no
        // record of an earlier query survives into the new list.
        prepare();
    }
    BeginWait(id);
    int32_t result;
    if (!send(id)) {
        result = kQuoteNotConnected;
    } else if (!WaitAnswer(options_.queryWaitMs)) {
        result = kQuoteQueryTimeout;
    } else {
        // A wait that ended after an answer with no error block counts as a refusal.
        result = answerMalformed_ ? kQuoteRefused : kQuoteOk;
    }
    // Closes the wait on every path, leaving nothing awaited after a timeout or a failed send.
    CancelWait();
    {
        std::lock_guard<std::mutex> l(listLock_);
        // collect runs under listLock_, so the list it copies holds only this query's records.
        collect(result);
    }
    return result;
}

template <class Send>
int32_t TQueryQuote::RunQuery(Send&& send) {
    // For queries whose records go to the store, with no list to clear or copy out.
    return RunQuery([] {}, std::forward<Send>(send), [](int32_t) {});
}

namespace {

TReq_QryPriceAndTick PriceQuery(std::string_view code) {
    // A zeroed request holding only the instrument code; each caller then fills the fields its
    // query needs.
    TReq_QryPriceAndTick q{};
    net::WriteText(q.InstrumentID, code);
    return q;
}

}  // namespace

int32_t TQueryQuote::TryQryKline(std::string_view code, int32_t period, int32_t count, int32_t day,
                                 int32_t time, std::vector<TLX_KLineRec>& out) {
    TReq_QryPriceAndTick q = PriceQuery(code);
    q.Period = period;
    q.Count = count;
    q.ActionDay = day;
    q.FromTime = time;
    // out is left untouched unless the query returns kQuoteOk.
    return RunQuery([this] { FKLines.clear(); },
                    [&](int32_t id) { return FApi.ReqQryKLine(q, id); },
                    [&](int32_t rc) {
                        if (rc == kQuoteOk) out = FKLines;
                    });
}

int32_t TQueryQuote::TryQryAcm(std::string_view code, int32_t day, std::vector<TLX_AcmRec>& out) {
    TReq_QryPriceAndTick q = PriceQuery(code);
    q.ActionDay = day;
    return RunQuery([this] { FAcms.clear(); }, [&](int32_t id) { return FApi.ReqQryAcmRec(q, id); },
                    [&](int32_t rc) {
                        if (rc == kQuoteOk) out = FAcms;
                    });
}

int32_t TQueryQuote::TryQryTicks(std::string_view code, int32_t count,
                                 std::vector<TLX_Price_Tick>& out) {
    TReq_QryPriceAndTick q = PriceQuery(code);
    q.Count = count;
    return RunQuery([this] { FTicks.clear(); },
                    [&](int32_t id) { return FApi.ReqQryPriceTicks(q, id); },
                    [&](int32_t rc) {
                        if (rc == kQuoteOk) out = FTicks;
                    });
}

int32_t TQueryQuote::TryQryKline(std::string_view code, int32_t period, int32_t count, int32_t day,
                                 int32_t time) {
    // The records stay in FKLines for GetKline; nothing is copied out here.
    std::vector<TLX_KLineRec> unused;
    return TryQryKline(code, period, count, day, time, unused);
}

int32_t TQueryQuote::TryQryAcm(std::string_view code, int32_t day) {
    // The records stay in FAcms for GetAcm.
    std::vector<TLX_AcmRec> unused;
    return TryQryAcm(code, day, unused);
}

int32_t TQueryQuote::TryQryTicks(std::string_view code, int32_t count) {
    // The records stay in FTicks for GetTicks.
    std::vector<TLX_Price_Tick> unused;
    return TryQryTicks(code, count, unused);
}

int32_t TQueryQuote::TryQryCodes(std::string_view exchange) {
    CThostFtdcQryInstrumentField q{};
    net::WriteText(q.InstrumentID, exchange);
    return RunQuery([&](int32_t id) { return FApi.ReqQryInstrument(q, id); });
}

int32_t TQueryQuote::TryQryProducts() {
    return RunQuery(
        [&](int32_t id) { return FApi.ReqQryProduct(CThostFtdcQryProductField{}, id); });
}

int32_t TQueryQuote::TryQryExchanges() {
    return RunQuery(
        [&](int32_t id) { return FApi.ReqQryExchange(CThostFtdcQryExchangeField{}, id); });
}

int32_t TQueryQuote::TryQryTimeSpan() {
    return RunQuery([&](int32_t id) { return FApi.ReqQryTimeSpan(id); });
}

// Returns a copy. With clear set the list is emptied after copying, so a second call returns
// nothing until the next query.
std::vector<TLX_KLineRec> TQueryQuote::GetKline(bool clear) {
    std::lock_guard<std::mutex> g(listLock_);
    std::vector<TLX_KLineRec> out = FKLines;
    if (clear) FKLines.clear();
    return out;
}

std::vector<TLX_AcmRec> TQueryQuote::GetAcm(bool clear) {
    std::lock_guard<std::mutex> g(listLock_);
    std::vector<TLX_AcmRec> out = FAcms;
    if (clear) FAcms.clear();
    return out;
}

std::vector<TLX_Price_Tick> TQueryQuote::GetTicks(bool clear) {
    std::lock_guard<std::mutex> g(listLock_);
    std::vector<TLX_Price_Tick> out = FTicks;
    if (clear) FTicks.clear();
    return out;
}

// --- TLongQuote ---

TLongQuote::TLongQuote(IQuoteStoreSink& store, QuoteApiOptions options)
    : TQuoteConnection(store, options, true) {
    // Subscribe and unsubscribe answers update the store's subscribed set from the record alone;
    // the error block, request number and last flag are ignored.
    FApi.OnRspSubscribeMarketData = [this](const auto&, const CThostFtdcSpecificInstrumentField* r,
                                           const CThostFtdcRspInfoField*, int32_t, bool) {
        if (r && r->InstrumentID[0]) store_.AddSubscribed(net::Raw(r->InstrumentID));
    };
    FApi.OnRspUnSubscribeMarketData = [this](const auto&,
                                             const CThostFtdcSpecificInstrumentField* r,
                                             const CThostFtdcRspInfoField*, int32_t, bool) {
        if (r && r->InstrumentID[0]) store_.RemoveSubscribed(net::Raw(r->InstrumentID));
    };
    FApi.OnRtnDepthMarketData = [this](const auto&, const CThostFtdcDepthMarketDataField& r) {
        store_.UpdateDepthQuote(r);
    };
    FApi.OnRtnDepthMarketData_Diff = [this](const auto&, const TLX_Price_Diff_Rec& r,
                                            size_t bytes) {
        CThostFtdcDepthMarketDataField depth;
        // An update none of whose entries applied carries nothing to merge.
        if (RebuildDepthFromDiff(r, bytes, depth) > 0) store_.UpdateDepthQuote(depth);
    };
}

TLongQuote::~TLongQuote() {
    Shutdown();
}

int32_t TLongQuote::TrySubCode(std::string_view code) {
    if (!FConnected || !FLogined) return kQuoteNotConnected;
    if (code.empty()) return kQuoteTimeout;
    // An already subscribed code returns kQuoteOk without sending a request.
    if (store_.IsSubscribed(code)) return kQuoteOk;
    const std::string id(code);
    // id outlives the call, so the pointer handed to SubscribeMarketData stays valid while it
    // runs.
    const char* ids[] = {id.c_str()};
    return FApi.SubscribeMarketData(ids, 1);
}

int32_t TLongQuote::TrySubCode(const std::vector<std::string>& codes) {
    if (!FConnected || !FLogined || codes.empty()) return kQuoteNotConnected;
    std::vector<const char*> ids;
    for (const std::string& c : codes) {
        // The pointers point into codes, which stays alive through the call; empty and already
        // subscribed codes are left out.
        if (!c.empty() && !store_.IsSubscribed(c)) ids.push_back(c.c_str());
    }
    // The API's return value is passed back as the result.
    return FApi.SubscribeMarketData(ids.data(), int(ids.size()));
}

int32_t TLongQuote::TryUnSubCode(std::string_view code) {
    if (!FConnected || !FLogined) return kQuoteNotConnected;
    if (code.empty()) return kQuoteTimeout;
    // A code that is not subscribed returns kQuoteOk without sending a request.
    if (!store_.IsSubscribed(code)) return kQuoteOk;
    const std::string id(code);
    const char* ids[] = {id.c_str()};
    return FApi.UnSubscribeMarketData(ids, 1);
}

int32_t TLongQuote::TryUnSubCode(const std::vector<std::string>& codes) {
    if (!FConnected || !FLogined || codes.empty()) return kQuoteNotConnected;
    std::vector<const char*> ids;
    for (const std::string& c : codes) {
        // Only codes the store lists as subscribed are sent; empty ones are left out.
        if (!c.empty() && store_.IsSubscribed(c)) ids.push_back(c.c_str());
    }
    return FApi.UnSubscribeMarketData(ids.data(), int(ids.size()));
}

}  // namespace cl::quote
