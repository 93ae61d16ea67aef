#include "state/query_data_thread.h"

#include <algorithm>

#include "state/background_wait.h"

namespace cl::state {
namespace {

constexpr int64_t kRoundMs = 500;
// A refresh waits for a burst of trade reports to settle, and refreshes are
// spaced so a busy session does not flood the front with queries.
constexpr int64_t kSettleMs = 1000;
constexpr int64_t kSpacingMs = 2000;

}  // namespace

TThreadQryData::TThreadQryData(TApiContext& ctx, const net::Clock* clock)
    : ctx_(ctx), store_(ctx.Store()), clock_(clock ? *clock : net::SystemClock()) {}

TThreadQryData::~TThreadQryData() {
    Stop();
}

void TThreadQryData::Start() {
    if (thread_.joinable()) return;
    thread_ = std::jthread([this](std::stop_token stop) { Execute(stop); });
}

void TThreadQryData::Stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    if (thread_.get_id() == std::this_thread::get_id()) return;  // it ends by itself
    thread_.join();
}

void TThreadQryData::SetQry(bool OnlyFund) {
    std::lock_guard lock(lock_);
    FOnlyFund = FNeedQry ? FOnlyFund && OnlyFund : OnlyFund;
    FLastQryTick = clock_.NowMs();
    FNeedQry = true;
}

void TThreadQryData::AddCode(std::string_view Code) {
    if (Code.empty()) return;
    std::lock_guard lock(lock_);
    if (std::find(FCodes.begin(), FCodes.end(), Code) == FCodes.end()) FCodes.emplace_back(Code);
}

std::optional<bool> TThreadQryData::PendingQry() const {
    std::lock_guard lock(lock_);
    if (!FNeedQry) return std::nullopt;
    return FOnlyFund;
}

std::vector<std::string> TThreadQryData::PendingCodes() const {
    std::lock_guard lock(lock_);
    return {FCodes.begin(), FCodes.end()};
}

void TThreadQryData::Execute(std::stop_token stop) {
    std::mutex pauseLock;
    while (!stop.stop_requested() && !store_.AppClosing()) {
        if (!PauseOnClock(wake_, pauseLock, stop, clock_, kRoundMs)) break;
        try {
            if (!TradeSessionReady(ctx_)) {
                PauseOnClock(wake_, pauseLock, stop, clock_, kRoundMs);
                continue;
            }
            RunRound();
        } catch (const std::exception& e) {
            store_.AddLog(std::string("查询线程异常:") + e.what(), true);
        } catch (...) {
            store_.AddLog("查询线程异常:unknown", true);
        }
    }
}

TQryRound TThreadQryData::RunRound() {
    TQryRound round;
    if (!TradeSessionReady(ctx_)) return round;
    round.ready = true;

    bool due = false;
    {
        std::lock_guard lock(lock_);
        const int64_t now = clock_.NowMs();
        due = FNeedQry && now - FLastQryTick > kSettleMs &&
              (!lastRefresh_ || now - *lastRefresh_ >= kSpacingMs);
        if (due) {
            // Taken before the queries run: a request that arrives while they
            // run asks for another refresh instead of being cleared with this one.
            round.positions = !FOnlyFund;
            FNeedQry = false;
            lastRefresh_ = now;
        }
    }
    if (due) {
        if (round.positions) ctx_.QryPositionDetail();
        ctx_.QryTradingAccount();
        round.refreshed = true;
    }

    std::string code;
    {
        std::lock_guard lock(lock_);
        if (FCodes.empty()) return round;
        code = FCodes.front();
    }
    const int32_t index = store_.FindInstrument(code);
    if (index < 0) {
        // Not (yet) in the reference data: it waits at the back, so it holds
        // up no other instrument.
        std::lock_guard lock(lock_);
        auto it = std::find(FCodes.begin(), FCodes.end(), code);
        if (it != FCodes.end()) {
            FCodes.erase(it);
            FCodes.push_back(code);
        }
        return round;
    }
    round.rateCode = code;
    if (!store_.HasMarginRate(index)) {
        round.margin = true;
        ctx_.QryMarginRate(code);
    }
    if (!store_.HasCommissionRate(index)) {
        round.commission = true;
        ctx_.QryCommissionRate(code);
    }
    std::lock_guard lock(lock_);
    auto it = std::find(FCodes.begin(), FCodes.end(), code);
    if (it != FCodes.end()) FCodes.erase(it);
    return round;
}

}  // namespace cl::state
