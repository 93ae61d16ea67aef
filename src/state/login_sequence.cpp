#include "state/login_sequence.h"

#include <chrono>
#include <thread>

#include "net/clock.h"
#include "state/order_calc.h"
#include "state/saved_login.h"

namespace cl::state {

namespace {
// Thrown at the next step once the program is closing: every wait of a step
// ends at once then, and the steps after it must not run on, nor the login
// end as if it had succeeded.
struct ProgramClosing {};
}  // namespace

std::string TLoginSequence::LogText() {
    std::string all, line;
    while (ctx_.Store().TakeLog(line)) all += line + "\r\n";
    return all;
}

bool TLoginSequence::Fail(const std::string& text) noexcept {
    try {
        failure_ = text;
        if (ctx_.TradeConnectStatus > 0 || ctx_.HasTraderApi()) ctx_.TradeLogout();
    } catch (const std::exception& e) {
        ctx_.Store().AddLog(std::string("退出交易失败:") + e.what(), true);
    } catch (...) {
    }
    ctx_.LoginRunning = false;
    return false;
}

bool TLoginSequence::Run(const TLoginRequest& request, const StatusFn& onStatus) {
    failure_.clear();
    ctx_.LoginRunning = true;
    // Whatever a step throws (a facade's thread that cannot start, a status
    // display that fails) ends the sequence through the failure path, so the
    // background threads never stay idle behind a login that is over.
    try {
        return RunSteps(request, onStatus);
    } catch (const ProgramClosing&) {
        return Fail("登录失败:程序正在退出");
    } catch (const std::exception& e) {
        return Fail(std::string("登录失败:") + e.what());
    } catch (...) {
        return Fail("登录失败:未知原因");
    }
}

bool TLoginSequence::RunSteps(const TLoginRequest& request, const StatusFn& onStatus) {
    auto status = [&](const char* text) {
        if (ctx_.Store().AppClosing()) throw ProgramClosing{};
        if (onStatus) onStatus(text);
    };
    ctx_.SetLastError("");
    TTradeStore& store = ctx_.Store();

    // 1. Identity and server.
    ctx_.SetSavedLogin(request.account, request.password);
    store.SetServerIndex(request.serverIndex == 0 ? 0 : 1);
    const TTradeServer server =
        request.server ? *request.server : TradeServerList()[request.serverIndex == 0 ? 0 : 1];

    // 2. Market-data query front and the trading sessions.
    if (!ctx_.HasQueryQuote()) {
        status("登录查询行情...");
        if (!ctx_.QuoteQueryLogin(server)) return Fail(ctx_.LastError());
        ctx_.QueryTimeSpans();
    }
    // 3. Subscription front.
    if (ctx_.QuoteConnectStatus == 0) {
        status("登录订阅行情...");
        if (!ctx_.QuoteLogin(server)) return Fail(ctx_.LastError());
    }
    // 4. Trade front.
    status("登录交易...");
    if (!ctx_.TradeLogin(server)) return Fail(ctx_.LastError());
    // 5. Saved login.
    const int64_t loginTick = ctx_.LoginTick();
    const bool saved = request.remember
                           ? WriteSavedLogin(store.AppPath(), store.ServerIndex(), request.account,
                                             request.password)
                           : WriteSavedLogin(store.AppPath(), store.ServerIndex(), "", "");
    // Not a reason to refuse the login; the file keeps what it held before.
    if (!saved) store.AddLog("登录信息保存失败:" + store.AppPath() + kSavedLoginFile, true);
    // 6. A breath between the login answer and the first query.
    while (net::SystemClock().NowMs() - loginTick <= 99) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // 7. Settlement statement.
    status("确认账单情况...");
    const bool queried = ctx_.QrySettlementConfirm();
    const TLoginInfo info = ctx_.LoginInfo();
    if (!queried || info.ConfirmDate.substr(0, 8) != info.TradingDay.substr(0, 8)) {
        status("自动确认账单!");
        if (!ctx_.ConfirmSettlement()) {
            return Fail("账单确认失败，当日未确认账单无法交易;\r\n" + LogText());
        }
    }
    // 8. Reference data, once per process.
    if (store.InstrumentCount() == 0) {
        status("查询合约表...");
        try {
            if (!ctx_.QryReferenceData()) return Fail("查询合约失败请重新登录;\r\n" + LogText());
            if (!ctx_.QryExchanges()) return Fail("查询交易所失败请重新登录;\r\n" + LogText());
        } catch (const std::exception& e) {
            return Fail(std::string("查询合约失败请重新登录;\r\n") + e.what() + "\r\n" + LogText());
        }
        status("查询品种保证金组...");
        ctx_.QryProductGroups("");
        status("查保证金率...");
        ctx_.QryMarginRate("");
        ctx_.QryCommissionRate("");
        status("查询交易参数...");
        ctx_.QryBrokerTradingParams();
    }
    // 9. Exchange rates on the foreign service.
    if (store.ServerIndex() == 1) {
        status("查询币种汇率...");
        if (!ctx_.QryExchangeRates()) return Fail("查询币种汇率失败:\r\n" + LogText());
    }
    // 10-12. Account.
    status("查询组保证金...");
    ctx_.QryProductGroupMargin();
    status("查询持仓...");
    if (!ctx_.QryPositionDetail()) ctx_.QryPositionDetail();
    status("查询委托...");
    ctx_.QryOrders();
    status("查询成交...");
    ctx_.QryTrades();
    status("查询资金...");
    ctx_.QryTradingAccount();
    RecalcFrozen(store);
    // 13. Quotes of every instrument.
    status("查询行情...");
    ctx_.QryDepthQuote("");
    status("登录完成");
    ctx_.LoginRunning = false;
    return true;
}

}  // namespace cl::state
