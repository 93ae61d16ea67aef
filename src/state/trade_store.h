// The client's trading data store: everything the client knows about the
// market and the account, the log queue and the delivery of UI messages.
//
// Storage: one context object. The program uses the process-wide instance
// TradeStore(); tests and benchmarks make their own TTradeStore.
//
// Locking. Writers are the receive threads of the trade and the two quote
// connections and the login and query workers; readers are the UI thread, the
// stop-loss thread and background tasks. A reader racing a writer's push_back
// or rehash would be undefined behaviour, so every collection is guarded:
//   - marketLock_ guards TMarketData (reference data, QuoteList, TickList,
//     states, rates, instrument lists, trading-time table);
//   - accountLock_ guards TAccountData (orders, trades, details, PositionList,
//     funds, broker parameters, group margins, banks, the trading day). It is
//     the PositionList lock, widened to every account collection: a
//     calculation holds it from start to end, so funds, lines and details
//     always change together and a reader never sees half a calculation;
//   - the log queue and the message queue have their own leaf locks.
// Lock order: accountLock_ before marketLock_, never the other way. Inside
// WithMarket call nothing on the store that locks; inside WithAccount only
// the market-lock operations (WithMarket, GetQuote, FindInstrument, ...).
// Log and post from anywhere. Locks are held for a merge or a calculation
// only, never across a wait, so the UI never waits long on a writer. Readers
// copy what they keep (the getters return copies); writers post a message and
// the UI re-reads.
//
// Grid rows. The five account lists the grids show are also published as
// immutable snapshots (PositionRows ... PositionDetailRows). A writer marks
// the lists it changed (TAccountData::MarkRowsChanged); the mutable
// WithAccount / WithAccountAndMarket republish exactly the marked lists at
// their end, still under the account lock, so snapshots appear in the order
// of the changes and a quote that re-marks the positions copies only them.
// rowsLock_ (a leaf) guards only the snapshot pointers.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "state/account_data.h"
#include "state/depth_quote.h"
#include "state/log_queue.h"
#include "state/market_data.h"
#include "state/post_message_thread.h"
#include "state/row_snapshot.h"
#include "state/ui_messages.h"

namespace cl::state {

// Server kinds (ServerIndex).
inline constexpr int32_t kServerUnknown = -1;
inline constexpr int32_t kServerDomestic = 0;
inline constexpr int32_t kServerForeign = 1;

class TTradeStore {
  public:
    // All collections empty, ServerIndex -1, funds zero. With
    // startMessageThread the message thread runs from here on.
    explicit TTradeStore(bool startMessageThread = true);
    // Stops the message thread (no delivery after this begins to return).
    ~TTradeStore();
    TTradeStore(const TTradeStore&) = delete;
    TTradeStore& operator=(const TTradeStore&) = delete;

    // --- single values (atomic; any thread)
    int32_t ServerIndex() const { return serverIndex_.load(); }
    void SetServerIndex(int32_t index) { serverIndex_ = index; }
    bool IsForeign() const { return serverIndex_.load() == kServerForeign; }
    bool AppClosing() const { return appClosing_.load(); }
    void SetAppClosing(bool closing) { appClosing_ = closing; }
    // The UI object posted messages go to; null while no main window exists.
    void* MainForm() const { return mainForm_.load(); }
    void SetMainForm(void* form) { mainForm_ = form; }
    // Folder of the program file, with a trailing separator.
    std::string AppPath() const;
    void SetAppPath(std::string path);
    // The current trading day (account lock).
    std::string TradingDay() const;
    void SetTradingDay(std::string_view day);

    // --- locked access to the collections. f receives TMarketData& /
    // TAccountData& (const for the const forms) and runs under the lock; it
    // returns copies, never a reference or pointer into a collection, which
    // would outlive the lock.
    template <class F>
    decltype(auto) WithMarket(F&& f) {
        std::lock_guard lock(marketLock_);
        return std::forward<F>(f)(market_);
    }
    template <class F>
    decltype(auto) WithMarket(F&& f) const {
        std::lock_guard lock(marketLock_);
        return std::forward<F>(f)(std::as_const(market_));
    }
    // The mutable forms publish the grid lists f marked as changed before
    // releasing the lock.
    template <class F>
    decltype(auto) WithAccount(F&& f) {
        std::lock_guard lock(accountLock_);
        TRowPublisher publish{*this};
        return std::forward<F>(f)(account_);
    }
    template <class F>
    decltype(auto) WithAccount(F&& f) const {
        std::lock_guard lock(accountLock_);
        return std::forward<F>(f)(std::as_const(account_));
    }
    // Both locks, in their order; f receives (TAccountData&, TMarketData&).
    template <class F>
    decltype(auto) WithAccountAndMarket(F&& f) {
        std::lock_guard account(accountLock_);
        TRowPublisher publish{*this};
        std::lock_guard market(marketLock_);
        return std::forward<F>(f)(account_, market_);
    }

    // --- reference data and quotes (market lock; writers are the receive
    // threads and the login worker)
    void ClearReferenceData();
    // Appends an instrument as the query front sends it; mapped at the next
    // RebuildInstrumentIndex.
    void AddInstrument(const CThostFtdcInstrumentField& rec);
    void AddOrUpdateInstrument(const CThostFtdcInstrumentField& rec);
    void AddProduct(const CThostFtdcProductField& rec);
    void ClearExchanges();
    void AddExchange(const CThostFtdcExchangeField& rec);
    void ClearProductGroups();
    void AddProductGroup(const CThostFtdcProductGroupField& rec);
    void RebuildInstrumentIndex();
    void FindDominantContracts();
    // Stores the record as the latest quote of a known instrument, keeping
    // the price format held in ExchangeInstID. False for an unknown one.
    bool ReplaceQuote(const CThostFtdcDepthMarketDataField& rec);
    // Merges a depth record (full report, query answer or rebuilt compact
    // update) and posts 1125 (WParam flags and, with kQuoteTick, the tick's
    // number — see QuoteMessageFlags; LParam index) to MainForm.
    // Nothing while AppClosing, for null or for an unknown instrument (index
    // -1). Any thread; takes the market lock, posts after releasing it.
    TQuoteMerge UpdateDepthQuote(const CThostFtdcDepthMarketDataField* rec);

    int32_t InstrumentCount() const;
    int32_t FindInstrument(std::string_view id) const;
    std::optional<CThostFtdcInstrumentField> GetInstrument(std::string_view id) const;
    std::optional<CThostFtdcInstrumentField> InstrumentAt(int32_t index) const;
    std::string InstrumentName(std::string_view id) const;
    std::optional<CThostFtdcDepthMarketDataField> GetQuote(int32_t index) const;
    std::optional<TTickRec> GetTick(int32_t index) const;
    // The tick a 1125 message announced, though later ticks of the instrument
    // may have merged before the window got to it; the newest tick when the
    // number is 0 or the window fell more than kPostedTicks ticks behind.
    std::optional<TTickRec> GetPostedTick(int32_t index, uint32_t number) const;
    bool IsTradingNow(int32_t index) const;
    bool HasMarginRate(int32_t index) const;
    bool HasCommissionRate(int32_t index) const;
    double ExchangeRateToUSD(std::string_view currency) const;

    // States and rates, keyed by the record's InstrumentID (an instrument or
    // a product id); add or replace.
    void SetInstrumentStatus(const CThostFtdcInstrumentStatusField& rec);
    void SetMarginRate(const CThostFtdcInstrumentMarginRateField& rec);
    void SetCommissionRate(const CThostFtdcInstrumentCommissionRateField& rec);
    void SetExchangeMarginRate(const CThostFtdcExchangeMarginRateField& rec);
    void AddExchangeRate(const CThostFtdcExchangeRateField& rec);

    // Subscribed ids, in order of confirmation.
    bool AddSubscribed(std::string_view id);  // false: empty or already listed
    bool RemoveSubscribed(std::string_view id);
    bool IsSubscribed(std::string_view id) const;
    void ClearSubscribed();
    std::vector<std::string> SubscribedIds() const;
    std::vector<TActiveCode> CustomCodes() const;
    void SetCustomCodes(std::vector<TActiveCode> codes);
    std::vector<TActiveCode> DominantCodes() const;
    // Position in the list of the entry for an instrument index, or -1.
    int32_t IndexInCustomList(int32_t index) const;
    int32_t IndexInDominantList(int32_t index) const;
    void SetTradeSpans(std::vector<TProdcutTradeSpans> table);
    int32_t TradeSpanOf(std::string_view productId) const;

    // --- account (account lock)
    CThostFtdcTradingAccountField GetTradingAccount() const;
    void SetTradingAccount(const CThostFtdcTradingAccountField& rec);
    CThostFtdcBrokerTradingParamsField GetBrokerTradingParams() const;
    void SetBrokerTradingParams(const CThostFtdcBrokerTradingParamsField& rec);
    int32_t GetClosableVolume(std::string_view id, char direction, int32_t& today) const;
    bool AddContractBank(const CThostFtdcContractBankField& rec);
    std::vector<TPositionRec> Positions() const;

    // --- grid rows (any thread; never null; empty before the first publish;
    // rows in the list's own order, newest first where the list is). Copies
    // a pointer under a leaf lock; the rows themselves are read without one
    // and stay valid as long as the caller holds the snapshot.
    TRowSnapshot<TPositionRec> PositionRows() const;
    TRowSnapshot<CThostFtdcOrderField> WorkingOrderRows() const;
    TRowSnapshot<CThostFtdcOrderField> OrderRows() const;
    TRowSnapshot<CThostFtdcTradeField> TradeRows() const;
    TRowSnapshot<CThostFtdcInvestorPositionDetailField> PositionDetailRows() const;
    // Marks lists (TRowList bits) as changed and publishes every marked
    // list now. For a writer that changed a list outside WithAccount's
    // marking (none should); takes the account lock.
    void PublishRows(uint8_t lists = 0);

    // --- log queue (any thread)
    void AddLog(std::string_view text, bool bTime) { FLog.AddLog(text, bTime); }
    bool TakeLog(std::string& out) { return FLog.TakeLog(out); }
    TLogQueue& LogQueue() { return FLog; }

    // --- UI messages (any thread)
    // Queues the message when the message thread runs and handle is set.
    bool PostUIMessage(void* handle, uint16_t msg, intptr_t wParam, intptr_t lParam,
                       void* data = nullptr);
    // The same to MainForm.
    bool PostToMainForm(uint16_t msg, intptr_t wParam, intptr_t lParam, void* data = nullptr);
    void ClearUIMessages() { FMessages.Clear(); }
    // Installs the UI's delivery function (see TPostMessageThread).
    void SetUIDelivery(TUIDelivery delivery) { FMessages.SetDelivery(std::move(delivery)); }
    TPostMessageThread& MessageThread() { return FMessages; }

  private:
    // Publishes the marked grid lists when a mutable account scope ends.
    struct TRowPublisher {
        TTradeStore& store;
        ~TRowPublisher() { store.PublishMarkedRows(); }
    };
    // Caller holds accountLock_. Never throws: a list that cannot be copied
    // (out of memory) stays marked and is published by the next change.
    void PublishMarkedRows() noexcept;

    mutable std::mutex marketLock_;
    TMarketData market_;  // guarded by marketLock_
    struct TPostedTicks {
        uint32_t count = 0;  // ticks posted so far; the newest has this number
        std::array<TTickRec, kPostedTicks> ring{};
    };
    std::unordered_map<int32_t, TPostedTicks> postedTicks_;  // guarded by marketLock_
    mutable std::mutex accountLock_;
    TAccountData account_;  // guarded by accountLock_

    mutable std::mutex rowsLock_;  // leaf; guards the five snapshot pointers
    TRowSnapshot<TPositionRec> positionRows_;
    TRowSnapshot<CThostFtdcOrderField> workingOrderRows_;
    TRowSnapshot<CThostFtdcOrderField> orderRows_;
    TRowSnapshot<CThostFtdcTradeField> tradeRows_;
    TRowSnapshot<CThostFtdcInvestorPositionDetailField> positionDetailRows_;

    std::atomic<int32_t> serverIndex_{kServerUnknown};
    std::atomic<bool> appClosing_{false};
    std::atomic<void*> mainForm_{nullptr};
    mutable std::mutex pathLock_;
    std::string appPath_;  // guarded by pathLock_

    TLogQueue FLog;
    TPostMessageThread FMessages;  // last: its thread is stopped first
};

// The process-wide store, created on first use and destroyed at exit. The UI
// installs its delivery function after its main window exists and removes it
// (SetUIDelivery(nullptr)) before that window goes.
TTradeStore& TradeStore();

}  // namespace cl::state
