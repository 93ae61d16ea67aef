#include "quote/quote_api.h"

#include <chrono>

#include "net/ctp_text.h"

namespace cl::quote {
namespace {

constexpr const char* kLinkUp = "行情查询链接成功!";
constexpr const char* kLinkDown = "行情查询链接断开...";
constexpr const char* kAutoLoginFailed = "登录失败，请检查登录信息!";

bool HasError(const CThostFtdcRspInfoField* info) {
    return info && info->ErrorID != 0;
}

std::string ErrorText(const CThostFtdcRspInfoField* info) {
    return info ? net::ReadText(info->ErrorMsg) : std::string();
}

}  // namespace

// --- TQuoteConnection ---

TQuoteConnection::TQuoteConnection(IQuoteStoreSink& store, QuoteApiOptions options,
                                   bool subscription)
    : store_(store), options_(options), subscription_(subscription), FApi(options.session) {
    FApi.OnFrontConnected = [this] { OnConnected(); };
    FApi.OnFrontDisconnected = [this](int32_t) { OnDisconnected(); };
    FApi.OnRspUserLogin = [this](const TLX_SocketPackageHead&, const CThostFtdcRspUserLoginField*,
                                 const CThostFtdcRspInfoField* info, int32_t,
                                 bool last) { OnLogin(info, last); };
}

TQuoteConnection::~TQuoteConnection() {
    Shutdown();
}

void TQuoteConnection::Shutdown() {
    FApi.DoStop();
    std::lock_guard<std::mutex> g(workerLock_);
    if (loginWorker_.joinable()) loginWorker_.join();
}

void TQuoteConnection::SetHost(const std::string& host, uint16_t port) {
    std::lock_guard<std::mutex> g(loginLock_);
    FHost = host;
    FPort = port;
}

void TQuoteConnection::SetHost(const std::string& hostUrl) {
    const size_t colon = hostUrl.find(':');
    if (colon == std::string::npos) return;
    uint32_t port = 0;
    for (char c : hostUrl.substr(colon + 1)) {
        if (c < '0' || c > '9' || port > 0xFFFF) {
            port = 0;
            break;
        }
        port = port * 10 + uint32_t(c - '0');
    }
    if (port == 0 || port > 0xFFFF) return;
    SetHost(hostUrl.substr(0, colon), uint16_t(port));
}

int32_t TQuoteConnection::TryLogin(const std::string& acc, const std::string& pass) {
    if (FLogined) return kQuoteOk;
    std::string host;
    uint16_t port;
    {
        std::lock_guard<std::mutex> g(loginLock_);
        FLoginUser = {};
        net::WriteText(FLoginUser.UserID, acc.substr(0, 15));
        net::WriteText(FLoginUser.Password, pass.substr(0, 40));
        host = FHost;
        port = FPort;
    }
    FQrying = true;
    if (FApi.IsConnected()) FApi.DoStop();
    if (host.empty() || port == 0) {
        FQrying = false;
        return kQuoteNotConnected;
    }
    FApi.ClearHost();
    FApi.SetHost(host, port);
    if (!FApi.DoStart() || !FConnected) {
        FQrying = false;
        return kQuoteNotConnected;
    }
    const int32_t wait =
        options_.loginWaitMs > 0 ? options_.loginWaitMs : (subscription_ ? 5000 : 3000);
    if (!WaitAnswer(wait)) {
        FQrying = false;
        return kQuoteTimeout;
    }
    return FLogined ? kQuoteOk : kQuoteRefused;
}

bool TQuoteConnection::WaitAnswer(int32_t waitMs) {
    std::unique_lock<std::mutex> g(waitLock_);
    return answered_.wait_for(g, std::chrono::milliseconds(waitMs), [this] { return !FQrying; });
}

void TQuoteConnection::EndAnswer() {
    {
        std::lock_guard<std::mutex> g(waitLock_);
        FQrying = false;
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
        haveUser = FLoginUser.UserID[0] != 0;
    }
    if (!haveUser) return;
    // The login goes out from a worker: this runs on the reader thread, which
    // must stay free to receive the answer.
    std::lock_guard<std::mutex> g(workerLock_);
    if (loginWorker_.joinable()) loginWorker_.join();
    loginWorker_ = std::thread([this] { SendLogin(); });
}

void TQuoteConnection::SendLogin() {
    CThostFtdcReqUserLoginField user;
    {
        std::lock_guard<std::mutex> g(loginLock_);
        user = FLoginUser;
    }
    if (!FApi.IsConnected() || !FApi.ReqUserLogin(user, 0)) {
        EndAnswer();
        if (store_.LastLoginError().empty()) store_.SetLastLoginError(kAutoLoginFailed);
    }
}

void TQuoteConnection::OnDisconnected() {
    FConnected = false;
    FLogined = false;
    if (subscription_) store_.SetQuoteConnectionStatus(0);
    if (store_.AppClosing()) return;
    store_.AddLog(kLinkDown, true);
    store_.PostQuoteLinkLost(!subscription_);
}

void TQuoteConnection::OnLogin(const CThostFtdcRspInfoField* info, bool isLast) {
    if (HasError(info)) {
        store_.AddLog(
            (subscription_ ? "订阅行情服务登录失败:" : "查询行情服务登录失败:") + ErrorText(info),
            true);
        store_.SetLastLoginError(ErrorText(info));
    } else {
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
    if (isLast) EndAnswer();
}

// --- TQueryQuote ---

TQueryQuote::TQueryQuote(IQuoteStoreSink& store, QuoteApiOptions options)
    : TQuoteConnection(store, options, false) {
    // Each list handler logs the answer's error, keeps what it is given and
    // ends the wait on the last call.
    auto done = [this](const CThostFtdcRspInfoField* info, const char* what, bool last) {
        if (what && HasError(info)) store_.AddLog(what + ErrorText(info), true);
        if (last) EndAnswer();
    };
    FApi.OnRspQryExchange = [this, done](const auto&, const CThostFtdcExchangeField* r,
                                         const CThostFtdcRspInfoField* info, int32_t, bool last) {
        if (r) store_.AddExchange(*r);
        done(info, "查询交易所列表失败:", last);
    };
    FApi.OnRspQryProduct = [this, done](const auto&, const CThostFtdcProductField* r,
                                        const CThostFtdcRspInfoField* info, int32_t, bool last) {
        if (r && r->ProductID[0]) store_.AddProduct(*r);
        done(info, "查询合约表失败:", last);
    };
    FApi.OnRspQryInstrument = [this, done](const auto&, const CThostFtdcInstrumentField* r,
                                           const CThostFtdcRspInfoField* info, int32_t, bool last) {
        if (r) store_.AddInstrument(*r);
        done(info, "查询合约表失败:", last);
    };
    FApi.OnRspQryDepthMarketData = [this, done](
                                       const auto&, const CThostFtdcDepthMarketDataField* r,
                                       const CThostFtdcRspInfoField* info, int32_t, bool last) {
        if (r) store_.ReplaceQuote(*r);
        done(info, nullptr, last);
    };
    FApi.OnRspPriceTicksEvent = [this, done](const auto&, const TLX_Price_Tick* r,
                                             const CThostFtdcRspInfoField* info, int32_t,
                                             bool last) {
        if (r) {
            std::lock_guard<std::mutex> g(listLock_);
            FTicks.push_back(*r);
        }
        done(info, nullptr, last);
    };
    FApi.OnRspKLineEvent = [this, done](const auto&, const TLX_KLineRec* r,
                                        const CThostFtdcRspInfoField* info, int32_t, bool last) {
        if (r && r->V > 0) {
            std::lock_guard<std::mutex> g(listLock_);
            FKLines.push_back(*r);
        }
        done(info, "查询K线失败:", last);
    };
    FApi.OnRspAcmRecEvent = [this, done](const auto&, const TLX_AcmRec* r,
                                         const CThostFtdcRspInfoField* info, int32_t, bool last) {
        if (r && r->Price > 0) {
            std::lock_guard<std::mutex> g(listLock_);
            FAcms.push_back(*r);
        }
        done(info, "查询分时线失败：", last);
    };
    FApi.OnRspQryTimeSpansEvent = [this, done](const auto&, std::string_view text,
                                               const CThostFtdcRspInfoField* info, int32_t,
                                               bool last) {
        if (!HasError(info)) store_.LoadTradeTimesFromText(std::string(text));
        done(info, "查询品种交易时段失败:", last);
    };
}

TQueryQuote::~TQueryQuote() {
    Shutdown();
}

template <class Send>
int32_t TQueryQuote::RunQuery(Send&& send) {
    if (!FConnected) return kQuoteNotConnected;
    if (!FLogined) return kQuoteNotLoggedIn;
    std::lock_guard<std::mutex> g(queryLock_);
    FQrying = true;
    int32_t result;
    if (!send()) {
        result = kQuoteNotConnected;
    } else {
        result = WaitAnswer(options_.queryWaitMs) ? kQuoteOk : kQuoteQueryTimeout;
    }
    EndAnswer();
    return result;
}

namespace {

TReq_QryPriceAndTick PriceQuery(std::string_view code) {
    TReq_QryPriceAndTick q{};
    net::WriteText(q.InstrumentID, code);
    return q;
}

}  // namespace

int32_t TQueryQuote::TryQryKline(std::string_view code, int32_t period, int32_t count, int32_t day,
                                 int32_t time) {
    return RunQuery([&] {
        {
            std::lock_guard<std::mutex> g(listLock_);
            FKLines.clear();
        }
        TReq_QryPriceAndTick q = PriceQuery(code);
        q.Period = period;
        q.Count = count;
        q.ActionDay = day;
        q.FromTime = time;
        return FApi.ReqQryKLine(q, 0);
    });
}

int32_t TQueryQuote::TryQryAcm(std::string_view code, int32_t day) {
    return RunQuery([&] {
        {
            std::lock_guard<std::mutex> g(listLock_);
            FAcms.clear();
        }
        TReq_QryPriceAndTick q = PriceQuery(code);
        q.ActionDay = day;
        return FApi.ReqQryAcmRec(q, 0);
    });
}

int32_t TQueryQuote::TryQryTicks(std::string_view code, int32_t count) {
    return RunQuery([&] {
        {
            std::lock_guard<std::mutex> g(listLock_);
            FTicks.clear();
        }
        TReq_QryPriceAndTick q = PriceQuery(code);
        q.Count = count;
        return FApi.ReqQryPriceTicks(q, 0);
    });
}

int32_t TQueryQuote::TryQryCodes(std::string_view exchange) {
    return RunQuery([&] {
        CThostFtdcQryInstrumentField q{};
        net::WriteText(q.InstrumentID, exchange);
        return FApi.ReqQryInstrument(q, 0);
    });
}

int32_t TQueryQuote::TryQryProducts() {
    return RunQuery([&] { return FApi.ReqQryProduct(CThostFtdcQryProductField{}, 0); });
}

int32_t TQueryQuote::TryQryExchanges() {
    return RunQuery([&] { return FApi.ReqQryExchange(CThostFtdcQryExchangeField{}, 0); });
}

int32_t TQueryQuote::TryQryTimeSpan() {
    return RunQuery([&] { return FApi.ReqQryTimeSpan(0); });
}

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
    if (store_.IsSubscribed(code)) return kQuoteOk;
    const std::string id(code);
    const char* ids[] = {id.c_str()};
    return FApi.SubscribeMarketData(ids, 1);
}

int32_t TLongQuote::TrySubCode(const std::vector<std::string>& codes) {
    if (!FConnected || !FLogined || codes.empty()) return kQuoteNotConnected;
    std::vector<const char*> ids;
    for (const std::string& c : codes) {
        if (!c.empty() && !store_.IsSubscribed(c)) ids.push_back(c.c_str());
    }
    return FApi.SubscribeMarketData(ids.data(), int(ids.size()));
}

int32_t TLongQuote::TryUnSubCode(std::string_view code) {
    if (!FConnected || !FLogined) return kQuoteNotConnected;
    if (code.empty()) return kQuoteTimeout;
    if (!store_.IsSubscribed(code)) return kQuoteOk;
    const std::string id(code);
    const char* ids[] = {id.c_str()};
    return FApi.UnSubscribeMarketData(ids, 1);
}

int32_t TLongQuote::TryUnSubCode(const std::vector<std::string>& codes) {
    if (!FConnected || !FLogined || codes.empty()) return kQuoteNotConnected;
    std::vector<const char*> ids;
    for (const std::string& c : codes) {
        if (!c.empty() && store_.IsSubscribed(c)) ids.push_back(c.c_str());
    }
    return FApi.UnSubscribeMarketData(ids.data(), int(ids.size()));
}

}  // namespace cl::quote
