/*
 * Keeps per-instrument stop-loss and take-profit prices, checks them against the last price on a
 * thread of its own, and closes crossed position lines with limit orders. The UI thread changes
 * entries through ChangeEntry, which edits FStopLossList under FCritical and then saves the JSON
 * file under saveLock_. AddPrice queues instrument indexes, and the thread's RunRound takes one at
 * a time and hands it to CheckCode. CheckCode turns a crossed side off, saves, and only then calls
 * ClosePosition, which cancels the blocking working orders and sends the closes. FollowLogin swaps
 * the list and file name when a login names another investor.
 */
#include "state/stop_loss_center.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "net/ctp_text.h"
#include "state/background_wait.h"
#include "state/depth_quote.h"
#include "state/file_replace.h"
#include "state/name_tables.h"
#include "state/order_calc.h"
#include "state/position_calc.h"
#include "state/text_helpers.h"

namespace cl::state {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using net::Raw;

// Code is a 31-byte array and keeps one byte for the terminator, so an id may have at most 30
// bytes.
constexpr size_t kCodeMax = sizeof(TStopLossPrice::Code) - 1;

bool ValidCode(std::string_view code) {
    return !code.empty() && code.size() <= kCodeMax && code.find('\0') == std::string_view::npos;
}

// Both sides start off with all prices at 0, so a new entry is watched only once a change turns a
// side on.
TStopLossPrice ZeroEntry(std::string_view code) {
    TStopLossPrice e{};
    net::WriteRaw(e.Code, code);
    return e;
}

json ToJson(const TStopLossPrice& e) {
    return json{{"Code", std::string(Raw(e.Code))}, {"Buy", e.Buy},   {"BuyLoss", e.BuyLoss},
                {"BuyProfit", e.BuyProfit},         {"Sell", e.Sell}, {"SellLoss", e.SellLoss},
                {"SellProfit", e.SellProfit}};
}

// at() throws on a missing key and get() on a wrong type, so one incomplete entry makes
// ParseEntries reject the whole file.
TStopLossPrice FromJson(const json& j) {
    const std::string code = j.at("Code").get<std::string>();
    if (!ValidCode(code)) throw std::runtime_error("bad Code \"" + code + "\"");
    TStopLossPrice e = ZeroEntry(code);
    e.Buy = j.at("Buy").get<int32_t>();
    e.BuyLoss = j.at("BuyLoss").get<double>();
    e.BuyProfit = j.at("BuyProfit").get<double>();
    e.Sell = j.at("Sell").get<int32_t>();
    e.SellLoss = j.at("SellLoss").get<double>();
    e.SellProfit = j.at("SellProfit").get<double>();
    return e;
}

// The file's entries; throws on anything but an array of complete entries.
// The file may come from a program that wrote the 8-bit code page.
std::vector<TStopLossPrice> ParseEntries(const std::string& text) {
    json all;
    try {
        // The text is first parsed as it stands. Only on a parse error is it converted from code
        // page 936 and parsed again, and a second failure propagates to the caller.
        all = json::parse(text);
    } catch (const json::parse_error&) {
        all = json::parse(net::GbkToUtf8(text));
    }
    if (!all.is_array()) throw std::runtime_error("not a list of entries");
    std::vector<TStopLossPrice> out;
    for (const json& item : all) {
        TStopLossPrice e = FromJson(item);
        // The first position is kept and the later values win: [A(Buy 1), B, A(Buy 0)] reads as
        // [A(Buy 0), B].
        auto same = std::find_if(out.begin(), out.end(), [&](const TStopLossPrice& o) {
            return Raw(o.Code) == Raw(e.Code);
        });
        if (same != out.end()) {
            *same = e;  // one entry per instrument: the later one wins
        } else {
            out.push_back(e);
        }
    }
    return out;
}

// The pointer is only good until the list changes, so callers use it under FCritical.
TStopLossPrice* FindEntry(std::vector<TStopLossPrice>& list, std::string_view code) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const TStopLossPrice& e) { return Raw(e.Code) == code; });
    return it == list.end() ? nullptr : &*it;
}

CThostFtdcOrderField CloseOrder(const CThostFtdcInstrumentField& instrument,
                                const TLoginInfo& login, char direction, char offset, double price,
                                int32_t volume) {
    // Zero-initialised, so any field not set here goes out as 0. UserID repeats the investor id,
    // and the instrument and exchange arrays are copied whole.
    CThostFtdcOrderField o{};
    net::WriteRaw(o.BrokerID, login.BrokerID);
    net::WriteRaw(o.InvestorID, login.InvestorID);
    net::WriteRaw(o.UserID, login.InvestorID);
    std::memcpy(o.InstrumentID, instrument.InstrumentID, sizeof o.InstrumentID);
    std::memcpy(o.ExchangeID, instrument.ExchangeID, sizeof o.ExchangeID);
    o.OrderPriceType = '2';
    o.Direction = direction;
    o.CombOffsetFlag[0] = offset;
    o.CombHedgeFlag[0] = '1';
    o.LimitPrice = price;
    o.VolumeTotalOriginal = volume;
    o.VolumeTotal = volume;
    return o;
}

}  // namespace

std::string StopLossFileName(const std::string& appPath, std::string_view investorId) {
    // The id comes from the login answer; it must not steer the file out of
    // the program folder.
    if (investorId.empty() || investorId == "." || investorId == ".." ||
        investorId.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) {
        // An id such as "a/b", "x:y" or ".." gives "". LoadLocked then reads nothing and
        // DoSaveStopLossInfo writes nothing. The separator list is built with length 4 so that the
        // NUL byte is also searched for.
        return {};
    }
    // For example, investor 1001 maps to appPath/1001_StopLossInfo.json.
    return (fs::path(appPath) / (std::string(investorId) + "_StopLossInfo.json")).string();
}

std::vector<CThostFtdcOrderField> OrdersToCancel(const TPositionRec& line,
                                                 const std::deque<CThostFtdcOrderField>& working) {
    std::vector<CThostFtdcOrderField> out;
    // For a long line, these are buy orders that open and sell orders that close. Both are in
    // working status and sit on the line's instrument.
    const char opposite = OppositeDirection(line.Direct);
    for (const CThostFtdcOrderField& o : working) {
        if (Raw(o.InstrumentID) != Raw(line.Code) || !IsLiveStatus(o.OrderStatus)) continue;
        const bool open = o.CombOffsetFlag[0] == '0';
        if ((open && o.Direction == line.Direct) || (!open && o.Direction == opposite)) {
            out.push_back(o);
        }
    }
    return out;
}

std::vector<CThostFtdcOrderField> CloseOrders(const CThostFtdcInstrumentField& instrument,
                                              const TPositionRec& line, double limitPrice,
                                              const TLoginInfo& login) {
    std::vector<CThostFtdcOrderField> out;
    // An empty or negative line gives no orders at all.
    if (line.Volume <= 0) return out;
    const char direction = OppositeDirection(line.Direct);
    // The exchange keeps no separate today's positions, so a single close covers the whole volume.
    if (instrument.PositionDateType == '2') {
        out.push_back(CloseOrder(instrument, login, direction, '1', limitPrice, line.Volume));
        return out;
    }
    // Volume 5 with TVol 3 gives close-today 3 plus close 2. With TVol 8 it gives close-today 5
    // only. With TVol 0 it gives close 5.
    const int32_t today = line.TVol > 0 ? std::min(line.Volume, line.TVol) : 0;
    if (today > 0) {
        out.push_back(CloseOrder(instrument, login, direction, '3', limitPrice, today));
    }
    if (line.Volume > today) {
        out.push_back(
            CloseOrder(instrument, login, direction, '1', limitPrice, line.Volume - today));
    }
    return out;
}

// --- TStopLossCenter -------------------------------------------------------

TStopLossCenter::TStopLossCenter(TApiContext& ctx, StopLossOptions options)
    : ctx_(ctx),
      store_(ctx.Store()),
      clock_(options.clock ? *options.clock : net::SystemClock()),
      pinned_(!options.investorId.empty()),
      fileName_(StopLossFileName(store_.AppPath(), options.investorId.empty()
                                                       ? ctx.LoginInfo().InvestorID
                                                       : options.investorId)),
      followedTick_(ctx.LoginTick()) {}

TStopLossCenter::~TStopLossCenter() {
    Stop();
}

void TStopLossCenter::Start() {
    // The thread already runs, so nothing happens: no reload and no second thread.
    if (thread_.joinable()) return;
    // Marks the current login as followed, so the first FollowLogin after Start does not load the
    // same file again.
    followedTick_ = ctx_.LoginTick();
    {
        std::lock_guard saving(saveLock_);
        if (!pinned_) fileName_ = StopLossFileName(store_.AppPath(), ctx_.LoginInfo().InvestorID);
        LoadLocked();
    }
    // A stop_source stays stopped after Stop, so a restarted thread needs a fresh one, or its
    // waits would end at once.
    stop_ = std::stop_source();
    thread_ = std::jthread([this, token = stop_.get_token()] { Execute(token); });
}

void TStopLossCenter::Stop() {
    if (!thread_.joinable()) return;
    stop_.request_stop();
    // A thread cannot join itself. It leaves Execute's loop on its next check of the token.
    if (thread_.get_id() == std::this_thread::get_id()) return;  // it ends by itself
    thread_.join();
}

void TStopLossCenter::Log(const std::string& text) {
    store_.AddLog(text, true);
}

void TStopLossCenter::SleepMs(int64_t ms) {
    std::unique_lock lock(FCritical);
    // The predicate is always false, so a notify from AddPrice does not end the sleep. Only the
    // timeout or a stop request does.
    FEvt.wait_for(lock, stop_.get_token(), std::chrono::milliseconds(ms), [] { return false; });
}

void TStopLossCenter::Execute(std::stop_token stop) {
    while (!stop.stop_requested() && !store_.AppClosing()) {
        try {
            if (!TradeSessionReady(ctx_)) {
                // While the trade session is not ready, the thread polls every 500 ms of clock_
                // and leaves the queue untouched.
                PauseOnClock(FEvt, FCritical, stop, clock_, 500);
                continue;
            }
            RunRound();
            // Only an empty queue waits: another changed price goes at once.
            std::unique_lock lock(FCritical);
            // The predicate holds at once while indexes remain, so a backlog is drained round
            // after round. An empty queue waits up to 1000 ms.
            WaitOnClock(FEvt, lock, stop, clock_, 1000, [this] { return !FPriceList.empty(); });
        } catch (const std::exception& e) {
            Log(std::string("止损线程异常:") + e.what());
            // The short sleep keeps a round that throws every time from spinning the CPU.
            SleepMs(10);
        } catch (...) {
            Log("止损线程异常:unknown");
            SleepMs(10);
        }
    }
}

void TStopLossCenter::AddPrice(int32_t idx) {
    bool wake = false;
    {
        std::lock_guard lock(FCritical);
        // A queued index is skipped, since CheckCode reads the newest quote when the index comes
        // up anyway.
        if (std::find(FPriceList.begin(), FPriceList.end(), idx) != FPriceList.end()) return;
        // The thread waits only on an empty queue: waking it for every price
        // of a storm would cost the UI thread a system call per quote.
        wake = FPriceList.empty();
        FPriceList.push_back(idx);
    }
    // Notifies after the lock is released, so the woken thread does not block at once on
    // FCritical.
    if (wake) FEvt.notify_all();
}

std::vector<int32_t> TStopLossCenter::PendingPrices() const {
    std::lock_guard lock(FCritical);
    return {FPriceList.begin(), FPriceList.end()};
}

// --- settings ---------------------------------------------------------------

template <class Change>
bool TStopLossCenter::ChangeEntry(std::string_view Code, Change&& change) {
    // Follows the login first, so the change lands in the current investor's list and file.
    FollowLogin();
    {
        std::lock_guard lock(FCritical);
        TStopLossPrice* stored = FindEntry(FStopLossList, Code);
        TStopLossPrice e = stored ? *stored : ZeroEntry(Code);
        change(e);
        // For example, SetCodeStopLoss(code, '0', 0, 0) on an entry with Sell 0 leaves both sides
        // off and removes the entry.
        if (e.Buy > 0 || e.Sell > 0) {
            if (stored) {
                *stored = e;
            } else {
                FStopLossList.push_back(e);
            }
        } else if (stored) {
            // Erases by the index worked out from the pointer, so the order of the other entries
            // is kept.
            FStopLossList.erase(FStopLossList.begin() + (stored - FStopLossList.data()));
        }
    }
    // Saves after FCritical is released, keeping the lock order saveLock_ before FCritical.
    DoSaveStopLossInfo();
    return true;
}

bool TStopLossCenter::SetCodeStopLoss(std::string_view Code, char dir, double slPrice,
                                      double tpPrice) {
    if (!ValidCode(Code) || !std::isfinite(slPrice) || !std::isfinite(tpPrice)) return false;
    return ChangeEntry(Code, [&](TStopLossPrice& e) {
        // Stop-loss 0 with take-profit 120 still watches the side. Both at 0 turn it off.
        const int32_t on = slPrice > 0 || tpPrice > 0 ? 1 : 0;
        if (dir == '0') {
            e.BuyLoss = slPrice;
            e.BuyProfit = tpPrice;
            e.Buy = on;
        } else {
            e.SellLoss = slPrice;
            e.SellProfit = tpPrice;
            e.Sell = on;
        }
    });
}

bool TStopLossCenter::SetCodeStopPrice(std::string_view Code, char dir, double Price) {
    if (!ValidCode(Code) || !std::isfinite(Price)) return false;
    return ChangeEntry(Code, [&](TStopLossPrice& e) {
        if (dir == '0') {
            e.BuyLoss = Price;
            // A stop price of 0 keeps the long side on while BuyProfit, say 110, is still above 0.
            e.Buy = Price > 0 || e.BuyProfit > 0 ? 1 : 0;
        } else {
            e.SellLoss = Price;
            e.Sell = Price > 0 || e.SellProfit > 0 ? 1 : 0;
        }
    });
}

bool TStopLossCenter::SetCodeTakePrice(std::string_view Code, char dir, double Price) {
    if (!ValidCode(Code) || !std::isfinite(Price)) return false;
    return ChangeEntry(Code, [&](TStopLossPrice& e) {
        if (dir == '0') {
            e.BuyProfit = Price;
            e.Buy = e.BuyLoss > 0 || Price > 0 ? 1 : 0;
        } else {
            e.SellProfit = Price;
            e.Sell = e.SellLoss > 0 || Price > 0 ? 1 : 0;
        }
    });
}

bool TStopLossCenter::GetCodeStopPrice(std::string_view Code, char dir, double& Price) const {
    const auto e = Entry(Code);
    if (!e) return false;
    if (dir == '0' && e->Buy > 0) {
        Price = e->BuyLoss;
    } else if (dir == '1' && e->Sell >= 1) {
        Price = e->SellLoss;
    } else {
        return false;
    }
    return Price > 0;
}

bool TStopLossCenter::GetCodeTakePrice(std::string_view Code, char dir, double& Price) const {
    const auto e = Entry(Code);
    if (!e) return false;
    if (dir == '0' && e->Buy > 0) {
        Price = e->BuyProfit;
    } else if (dir == '1' && e->Sell >= 1) {
        Price = e->SellProfit;
    } else {
        return false;
    }
    return Price > 0;
}

int32_t TStopLossCenter::GetCount() const {
    std::lock_guard lock(FCritical);
    return int32_t(FStopLossList.size());
}

std::optional<TStopLossPrice> TStopLossCenter::Entry(std::string_view Code) const {
    std::lock_guard lock(FCritical);
    for (const TStopLossPrice& e : FStopLossList) {
        // Returns a copy, so the caller holds no lock while using it.
        if (Raw(e.Code) == Code) return e;
    }
    return std::nullopt;
}

std::vector<TStopLossPrice> TStopLossCenter::Entries() const {
    std::lock_guard lock(FCritical);
    return FStopLossList;
}

// --- the file ---------------------------------------------------------------

std::string TStopLossCenter::FileName() const {
    std::lock_guard saving(saveLock_);
    return fileName_;
}

void TStopLossCenter::FollowLogin() {
    if (pinned_) return;
    const int64_t tick = ctx_.LoginTick();
    // Lock-free fast path: when no login happened since the last look, this costs one atomic read.
    if (tick == followedTick_.load()) return;
    std::lock_guard saving(saveLock_);
    // A second check under saveLock_, because another thread may have switched while this one
    // waited.
    if (tick == followedTick_.load()) return;  // another caller switched
    followedTick_ = tick;
    const std::string file = StopLossFileName(store_.AppPath(), ctx_.LoginInfo().InvestorID);
    // The same investor logged in again, so the prices in memory are kept and nothing is reloaded.
    if (file == fileName_) return;  // the same investor again: keep the prices
    fileName_ = file;
    LoadLocked();
}

void TStopLossCenter::DoLoadStopLossInfo() {
    std::lock_guard saving(saveLock_);
    LoadLocked();
}

void TStopLossCenter::LoadLocked() {
    std::vector<TStopLossPrice> loaded;
    // With no file name, or no file to open, the list becomes empty.
    if (!fileName_.empty()) {
        std::ifstream in(fileName_, std::ios::binary);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            in.close();
            try {
                loaded = ParseEntries(text.str());
            } catch (const std::exception& e) {
                // The next save replaces the file; keep what the trader had.
                std::error_code ec;
                // Keeps the unreadable text beside the file before the next save overwrites it. A
                // failed copy is ignored through ec.
                fs::copy_file(fileName_, fileName_ + ".bad", fs::copy_options::overwrite_existing,
                              ec);
                Log("止损设置文件无法读取,已另存为" +
                    fs::path(fileName_ + ".bad").filename().string() + ":" + e.what());
                loaded.clear();
            }
        }
    }
    // File reading happens outside FCritical; only the swap holds it, so getters never wait on
    // disk I/O.
    std::lock_guard lock(FCritical);
    FStopLossList = std::move(loaded);
}

void TStopLossCenter::DoSaveStopLossInfo() {
    // Without a file name there is nothing to save.
    if (fileName_.empty()) return;
    std::lock_guard saving(saveLock_);
    json all = json::array();
    // The snapshot is taken while saveLock_ is held, so each file written matches the list as it
    // stood after the change that saved it.
    for (const TStopLossPrice& e : Entries()) all.push_back(ToJson(e));
    // With the replace handler, bytes that are not valid UTF-8 in a Code are written as U+FFFD
    // instead of throwing.
    const std::string text = all.dump(2, ' ', false, json::error_handler_t::replace);
    if (!ReplaceFileContents(fileName_, text)) Log("止损设置保存失败:" + fileName_);
}

// --- the check ---------------------------------------------------------------

bool TStopLossCenter::RunRound() {
    if (!TradeSessionReady(ctx_) || store_.AppClosing()) return false;
    FollowLogin();
    int32_t idx;
    {
        std::lock_guard lock(FCritical);
        // One index per round, so Execute's loop and its wait decide when the next one is taken.
        if (FPriceList.empty()) return false;
        idx = FPriceList.front();
        FPriceList.pop_front();
    }
    // Marks the instrument's positions to the new price and tells the main window when that
    // changed the funds.
    if (UpdateInstrumentProfit(store_, idx) != 0) store_.PostToMainForm(kMsgQuoteChanged, 0, -1);
    CheckCode(idx);
    return true;
}

void TStopLossCenter::CheckCode(int32_t idx) {
    if (!TradeSessionReady(ctx_) || !store_.IsTradingNow(idx)) return;
    const auto instrument = store_.InstrumentAt(idx);
    if (!instrument) return;
    const std::string code(Raw(instrument->InstrumentID));
    const auto seen = Entry(code);
    if (!seen) return;
    const auto quote = store_.GetQuote(idx);
    // Without a last price every stop would look crossed.
    if (!quote || !ValidPrice(quote->LastPrice)) return;
    // CheckCode compares every stored price against this one last price.
    const double L = quote->LastPrice;
    const std::string price = FloatText(L);

    TStopLossPrice e = *seen;
    std::vector<TPositionRec> toClose;
    auto line = [&](char direction) {
        // Runs under the account's lock and returns a copy of the hedge '1' line, so the line can
        // be used after the lock is gone.
        return store_.WithAccount([&](const TAccountData& a) -> std::optional<TPositionRec> {
            const TPositionRec* p = a.FindPosition(code, direction, '1');
            if (!p || p->Volume <= 0) return std::nullopt;
            return *p;
        });
    };
    if (e.Buy > 0) {
        if (const auto pos = line('0'); !pos) {
            Log("[" + code + "]多头持仓已不存在,关闭多头止损止盈");
            e.Buy = 0;
        } else {
            // The long stop fires when the price falls to the stop or below it: BuyLoss 100 with L
            // 99.8 fires.
            if (e.BuyLoss > 0 && e.BuyLoss >= L) {
                Log("[" + code + "]多头止损，当前价格 " + price);
                e.Buy = 0;
            }
            // The long take-profit fires once L reaches BuyProfit or rises past it.
            if (e.BuyProfit > 0 && e.BuyProfit <= L) {
                Log("[" + code + "]多头止盈，当前价格 " + price);
                e.Buy = 0;
            }
            // Even when both the stop and the take-profit fired, the line is queued for closing
            // once.
            if (e.Buy == 0) toClose.push_back(*pos);
        }
    }
    if (e.Sell > 0) {
        if (const auto pos = line('1'); !pos) {
            Log("[" + code + "]空头持仓已不存在,关闭空头止损止盈");
            e.Sell = 0;
        } else {
            // The short side works the other way round: SellLoss 105 fires at L 105.2, and
            // SellProfit 95 fires at L 94.9.
            if (e.SellLoss > 0 && e.SellLoss <= L) {
                Log("[" + code + "]空头止损，当前价格 " + price);
                e.Sell = 0;
            }
            if (e.SellProfit > 0 && e.SellProfit >= L) {
                Log("[" + code + "]空头止盈，当前价格 " + price);
                e.Sell = 0;
            }
            if (e.Sell == 0) toClose.push_back(*pos);
        }
    }
    // Only the sides switched off by this check count. A side that was already off is left out.
    const bool longOff = seen->Buy > 0 && e.Buy == 0;
    const bool shortOff = seen->Sell > 0 && e.Sell == 0;
    if (!longOff && !shortOff) return;

    // The trader may have changed the entry while it was checked: turn off
    // only a side whose prices are still the ones that were checked, and keep
    // everything else of the entry as it stands now.
    {
        std::lock_guard lock(FCritical);
        if (TStopLossPrice* now = FindEntry(FStopLossList, code)) {
            // A price the trader changed since the check keeps its side on, because the check was
            // made against the old prices.
            if (longOff && now->BuyLoss == seen->BuyLoss && now->BuyProfit == seen->BuyProfit) {
                now->Buy = 0;
            }
            if (shortOff && now->SellLoss == seen->SellLoss &&
                now->SellProfit == seen->SellProfit) {
                now->Sell = 0;
            }
            // An entry with both sides off is removed, as ChangeEntry does.
            if (now->Buy <= 0 && now->Sell <= 0) {
                FStopLossList.erase(FStopLossList.begin() + (now - FStopLossList.data()));
            }
        }
    }
    // Saved before any order goes out, so a restart does not act on a side that has already fired.
    DoSaveStopLossInfo();
    // The side is off before any order goes: a failed close is not retried.
    for (const TPositionRec& pos : toClose) ClosePosition(idx, pos);
}

void TStopLossCenter::ClosePosition(int32_t idx, const TPositionRec& line) {
    const auto instrument = store_.InstrumentAt(idx);
    if (!instrument || Raw(instrument->InstrumentID) != Raw(line.Code)) return;
    const std::string code(Raw(line.Code));

    // Working orders hold volume the close needs: cancel them and give the
    // front time to report the cancels.
    if (line.LongFrozen + line.ShortFrozen > 0) {
        // Takes a copy of the working orders, so the cancels are sent without the account lock
        // held.
        const auto working =
            store_.WithAccount([](const TAccountData& a) { return a.WorkingOrderList; });
        int32_t sent = 0;
        for (const CThostFtdcOrderField& o : OrdersToCancel(line, working)) {
            // Spaces the cancel requests 1 ms apart.
            if (sent > 0) SleepMs(1);
            std::string err;
            if (ctx_.CancelOrderReq(o, err)) {
                Log("撤单请求已发送");
                ++sent;
            } else {
                Log(err);
            }
        }
        // The wait grows with the number of cancels: three sent cancels wait 3 × 50 + 100 = 250
        // ms.
        if (sent > 0) SleepMs(50 * sent + 100);
    }

    const char direction = OppositeDirection(line.Direct);
    auto limitOf = [&](const CThostFtdcDepthMarketDataField& q) {
        // A buying close is priced at the upper limit, and a selling close at the lower limit.
        return direction == '0' ? q.UpperLimitPrice : q.LowerLimitPrice;
    };
    auto quote = store_.GetQuote(idx);
    // Queries the depth quote when either limit is missing, then reads the quote again.
    if (!quote || !ValidPrice(quote->UpperLimitPrice) || !ValidPrice(limitOf(*quote))) {
        ctx_.QryDepthQuote(code);
        quote = store_.GetQuote(idx);
    }
    const bool single = instrument->PositionDateType == '2';
    const std::string failText = single ? "提交委托失败：" : "提交订单失败:";
    // With no quote the price counts as 0 and fails ValidPrice.
    const double limit = quote ? limitOf(*quote) : 0;
    if (!ValidPrice(limit)) {
        // An order at price 0 would be refused or, worse, priced at nothing.
        Log(failText + "[" + code + "]无涨跌停价");
        return;
    }
    // A close that fails is only logged. The side is already off, so no later round tries it
    // again.
    for (CThostFtdcOrderField& o : CloseOrders(*instrument, line, limit, ctx_.LoginInfo())) {
        std::string err;
        if (!ctx_.SendOrder(o, err)) Log(failText + err);
    }
}

}  // namespace cl::state
