/*
 * Keeps the client's shared market and account state and hands it out under locks. Market data
 * (instruments, quotes, ticks, subscriptions, trading spans) is reached through WithMarket, and
 * account data (trading account, positions, orders, trades) through WithAccount. The program path
 * and the grid-row snapshots each sit behind their own small lock. Most methods run one lambda
 * under the right lock and return values or optional copies rather than pointers into the lists. A
 * quote update merges under the market lock, keeps the announced tick in a per-instrument ring,
 * and posts to the main form only after that lock is released. Grid rows are immutable shared
 * snapshots that PublishMarkedRows rebuilds and swaps in.
 */
#include "state/trade_store.h"

#include <cstring>
#include <memory>
#include <type_traits>

#include "net/ctp_text.h"
#include "net/program_folder.h"

namespace cl::state {

using cl::net::Raw;

namespace {
// Each row slot starts with an empty snapshot, so a reader asking before the first publish gets
// rows rather than a null pointer.
template <class Row>
TRowSnapshot<Row> EmptyRows() {
    return std::make_shared<const TGridRows<Row>>();
}
}  // namespace

TTradeStore::TTradeStore(bool startMessageThread)
    : positionRows_(EmptyRows<TPositionRec>()),
      workingOrderRows_(EmptyRows<CThostFtdcOrderField>()),
      orderRows_(EmptyRows<CThostFtdcOrderField>()),
      tradeRows_(EmptyRows<CThostFtdcTradeField>()),
      positionDetailRows_(EmptyRows<CThostFtdcInvestorPositionDetailField>()),
      appPath_(net::ProgramFolder()) {
    // Errors from the message queue go to the log. The lambda captures this, so the queue must be
    // stopped before the store goes away.
    FMessages.OnError = [this](const std::string& text) { FLog.AddLog(text, true); };
    // With startMessageThread false, the queue is not started by the constructor.
    if (startMessageThread) FMessages.Start();
}

TTradeStore::~TTradeStore() {
    // Stops the queue first, so no OnError callback can reach a store whose members are being
    // destroyed.
    FMessages.Stop();
}

std::string TTradeStore::AppPath() const {
    std::lock_guard lock(pathLock_);
    return appPath_;
}

void TTradeStore::SetAppPath(std::string path) {
    // The trailing slash is added to the local copy before locking; an empty path becomes "/".
    if (path.empty() || path.back() != '/') path += '/';
    std::lock_guard lock(pathLock_);
    appPath_ = std::move(path);
}

std::string TTradeStore::TradingDay() const {
    return WithAccount([](const TAccountData& a) { return std::string(Raw(a.TradingDay)); });
}

void TTradeStore::SetTradingDay(std::string_view day) {
    WithAccount([&](TAccountData& a) { cl::net::WriteRaw(a.TradingDay, day); });
}

// --- reference data and quotes

void TTradeStore::ClearReferenceData() {
    WithMarket([](TMarketData& m) { m.ClearReferenceData(); });
}

void TTradeStore::AddInstrument(const CThostFtdcInstrumentField& rec) {
    WithMarket([&](TMarketData& m) { m.InstrumentList.push_back(rec); });
}

void TTradeStore::AddOrUpdateInstrument(const CThostFtdcInstrumentField& rec) {
    WithMarket([&](TMarketData& m) { m.AddOrUpdateInstrument(rec); });
}

void TTradeStore::AddProduct(const CThostFtdcProductField& rec) {
    WithMarket([&](TMarketData& m) { m.AddProduct(rec); });
}

void TTradeStore::ClearExchanges() {
    WithMarket([](TMarketData& m) { m.ExchangeList.clear(); });
}

void TTradeStore::AddExchange(const CThostFtdcExchangeField& rec) {
    WithMarket([&](TMarketData& m) { m.ExchangeList.push_back(rec); });
}

void TTradeStore::ClearProductGroups() {
    WithMarket([](TMarketData& m) { m.ProductGroupList.clear(); });
}

void TTradeStore::AddProductGroup(const CThostFtdcProductGroupField& rec) {
    WithMarket([&](TMarketData& m) { m.ProductGroupList.push_back(rec); });
}

void TTradeStore::RebuildInstrumentIndex() {
    WithMarket([](TMarketData& m) { m.RebuildInstrumentIndex(); });
}

void TTradeStore::FindDominantContracts() {
    WithMarket([](TMarketData& m) { m.FindDominantContracts(); });
}

bool TTradeStore::ReplaceQuote(const CThostFtdcDepthMarketDataField& rec) {
    return WithMarket([&](TMarketData& m) {
        // An unknown instrument has no quote slot, and the call returns false without changing
        // anything.
        CThostFtdcDepthMarketDataField* q = m.QuoteAt(m.FindInstrument(Raw(rec.InstrumentID)));
        if (!q) return false;
        // The stored ExchangeInstID outlives the whole-record copy: it is saved here, rec
        // overwrites everything, and the saved bytes are put back.
        char format[sizeof q->ExchangeInstID];
        std::memcpy(format, q->ExchangeInstID, sizeof format);
        *q = rec;
        std::memcpy(q->ExchangeInstID, format, sizeof format);
        return true;
    });
}

TQuoteMerge TTradeStore::UpdateDepthQuote(const CThostFtdcDepthMarketDataField* rec) {
    // A null record, or a closing application, returns a default merge without touching the store
    // or posting anything.
    if (rec == nullptr || AppClosing()) return {};
    // The server index is read before the market lock is taken.
    const int32_t server = ServerIndex();
    uint32_t tickNumber = 0;
    TQuoteMerge merged = WithMarket([&](TMarketData& m) {
        const TQuoteMerge r = MergeDepthQuote(m, *rec, server);
        // The window reads the tick when the message arrives; by then later
        // ticks may have merged, so the announced one is kept for it.
        if (r.flags & kQuoteTick) {
            // The entry is created on the first tick of an instrument. Incrementing before storing
            // makes the first tick number 1, which leaves 0 free to mean "no posted tick" in
            // GetPostedTick.
            TPostedTicks& posted = postedTicks_[r.index];
            tickNumber = ++posted.count;
            posted.ring[tickNumber % kPostedTicks] = m.TickList[size_t(r.index)];
        }
        return r;
    });
    // The post happens after WithMarket has returned, so the message queue is never entered while
    // the market lock is held.
    if (merged.index >= 0) {
        // The lParam carries the instrument index, and the wParam carries the merge flags with the
        // tick number that GetPostedTick uses to fetch this exact tick.
        PostToMainForm(kMsgQuoteChanged, QuoteMessageWParam(merged.flags, tickNumber),
                       merged.index);
    }
    return merged;
}

int32_t TTradeStore::InstrumentCount() const {
    return WithMarket([](const TMarketData& m) { return int32_t(m.InstrumentList.size()); });
}

int32_t TTradeStore::FindInstrument(std::string_view id) const {
    return WithMarket([&](const TMarketData& m) { return m.FindInstrument(id); });
}

namespace {
template <class T>
std::optional<T> CopyOf(const T* p) {
    // Copying inside the locked lambda keeps any pointer into the market lists from escaping the
    // lock.
    return p ? std::optional<T>(*p) : std::nullopt;
}
}  // namespace

std::optional<CThostFtdcInstrumentField> TTradeStore::GetInstrument(std::string_view id) const {
    return WithMarket([&](const TMarketData& m) { return CopyOf(m.GetInstrument(id)); });
}

std::optional<CThostFtdcInstrumentField> TTradeStore::InstrumentAt(int32_t index) const {
    return WithMarket([&](const TMarketData& m) { return CopyOf(m.InstrumentAt(index)); });
}

std::string TTradeStore::InstrumentName(std::string_view id) const {
    return WithMarket([&](const TMarketData& m) { return m.InstrumentName(id); });
}

std::optional<CThostFtdcDepthMarketDataField> TTradeStore::GetQuote(int32_t index) const {
    return WithMarket([&](const TMarketData& m) { return CopyOf(m.QuoteAt(index)); });
}

std::optional<TTickRec> TTradeStore::GetTick(int32_t index) const {
    return WithMarket([&](const TMarketData& m) { return CopyOf(m.TickAt(index)); });
}

std::optional<TTickRec> TTradeStore::GetPostedTick(int32_t index, uint32_t number) const {
    return WithMarket([&](const TMarketData& m) {
        // postedTicks_ is read under the market lock because UpdateDepthQuote writes it there.
        const auto it = postedTicks_.find(index);
        // A number is still held if it is nonzero, not newer than count, and among the last
        // kPostedTicks. With count 20, numbers from 21 - kPostedTicks up to 20 qualify; older or
        // unknown numbers fall back to the current tick.
        if (number != 0 && it != postedTicks_.end() && number <= it->second.count &&
            it->second.count - number < kPostedTicks)
            return std::optional<TTickRec>(it->second.ring[number % kPostedTicks]);
        return CopyOf(m.TickAt(index));
    });
}

bool TTradeStore::IsTradingNow(int32_t index) const {
    return WithMarket([&](const TMarketData& m) { return m.IsTradingNow(index); });
}

bool TTradeStore::HasMarginRate(int32_t index) const {
    return WithMarket([&](const TMarketData& m) { return m.HasMarginRate(index); });
}

bool TTradeStore::HasCommissionRate(int32_t index) const {
    return WithMarket([&](const TMarketData& m) { return m.HasCommissionRate(index); });
}

double TTradeStore::ExchangeRateToUSD(std::string_view currency) const {
    return WithMarket([&](const TMarketData& m) { return m.ExchangeRateToUSD(currency); });
}

void TTradeStore::SetInstrumentStatus(const CThostFtdcInstrumentStatusField& rec) {
    std::string key(Raw(rec.InstrumentID));
    // Records with an empty instrument id are dropped before locking. A later record for the same
    // id replaces the earlier one.
    if (key.empty()) return;
    WithMarket([&](TMarketData& m) { m.InstrumentStatusMap[key] = rec; });
}

void TTradeStore::SetMarginRate(const CThostFtdcInstrumentMarginRateField& rec) {
    std::string key(Raw(rec.InstrumentID));
    if (key.empty()) return;
    WithMarket([&](TMarketData& m) { m.MarginRateMap[key] = rec; });
}

void TTradeStore::SetCommissionRate(const CThostFtdcInstrumentCommissionRateField& rec) {
    std::string key(Raw(rec.InstrumentID));
    if (key.empty()) return;
    WithMarket([&](TMarketData& m) { m.CommissionRateMap[key] = rec; });
}

void TTradeStore::SetExchangeMarginRate(const CThostFtdcExchangeMarginRateField& rec) {
    std::string key(Raw(rec.InstrumentID));
    if (key.empty()) return;
    WithMarket([&](TMarketData& m) { m.ExchangeMarginRateMap[key] = rec; });
}

// Exchange rates are appended, and a repeated currency pair is kept as a second entry.
void TTradeStore::AddExchangeRate(const CThostFtdcExchangeRateField& rec) {
    WithMarket([&](TMarketData& m) { m.ExchangeRates.push_back(rec); });
}

bool TTradeStore::AddSubscribed(std::string_view id) {
    if (id.empty()) return false;
    return WithMarket([&](TMarketData& m) {
        // Checking under the same lock as the append keeps an id from being listed twice through
        // this method.
        if (m.IsSubscribed(id)) return false;
        m.SubscribedList.emplace_back(id);
        return true;
    });
}

bool TTradeStore::RemoveSubscribed(std::string_view id) {
    return WithMarket([&](TMarketData& m) {
        // Only the first matching entry is removed.
        for (auto it = m.SubscribedList.begin(); it != m.SubscribedList.end(); ++it) {
            if (*it == id) {
                m.SubscribedList.erase(it);
                return true;
            }
        }
        return false;
    });
}

bool TTradeStore::IsSubscribed(std::string_view id) const {
    return WithMarket([&](const TMarketData& m) { return m.IsSubscribed(id); });
}

void TTradeStore::ClearSubscribed() {
    WithMarket([](TMarketData& m) { m.SubscribedList.clear(); });
}

std::vector<std::string> TTradeStore::SubscribedIds() const {
    return WithMarket([](const TMarketData& m) { return m.SubscribedList; });
}

std::vector<TActiveCode> TTradeStore::CustomCodes() const {
    return WithMarket([](const TMarketData& m) { return m.CustomCodeList; });
}

void TTradeStore::SetCustomCodes(std::vector<TActiveCode> codes) {
    WithMarket([&](TMarketData& m) { m.CustomCodeList = std::move(codes); });
}

std::vector<TActiveCode> TTradeStore::DominantCodes() const {
    return WithMarket([](const TMarketData& m) { return m.DominantCodeList; });
}

int32_t TTradeStore::IndexInCustomList(int32_t index) const {
    return WithMarket([&](const TMarketData& m) { return m.IndexInCustomList(index); });
}

int32_t TTradeStore::IndexInDominantList(int32_t index) const {
    return WithMarket([&](const TMarketData& m) { return m.IndexInDominantList(index); });
}

void TTradeStore::SetTradeSpans(std::vector<TProdcutTradeSpans> table) {
    WithMarket([&](TMarketData& m) { m.SetTradeSpans(std::move(table)); });
}

int32_t TTradeStore::TradeSpanOf(std::string_view productId) const {
    return WithMarket([&](const TMarketData& m) { return m.TradeSpanOf(productId); });
}

// --- account

CThostFtdcTradingAccountField TTradeStore::GetTradingAccount() const {
    return WithAccount([](const TAccountData& a) { return a.TradingAccount; });
}

void TTradeStore::SetTradingAccount(const CThostFtdcTradingAccountField& rec) {
    WithAccount([&](TAccountData& a) { a.TradingAccount = rec; });
}

CThostFtdcBrokerTradingParamsField TTradeStore::GetBrokerTradingParams() const {
    return WithAccount([](const TAccountData& a) { return a.BrokerTradingParams; });
}

void TTradeStore::SetBrokerTradingParams(const CThostFtdcBrokerTradingParamsField& rec) {
    WithAccount([&](TAccountData& a) { a.BrokerTradingParams = rec; });
}

int32_t TTradeStore::GetClosableVolume(std::string_view id, char direction, int32_t& today) const {
    // The closable volume is returned, and today is filled by the account data under the lock.
    return WithAccount(
        [&](const TAccountData& a) { return a.GetClosableVolume(id, direction, today); });
}

bool TTradeStore::AddContractBank(const CThostFtdcContractBankField& rec) {
    return WithAccount([&](TAccountData& a) { return a.AddContractBank(rec); });
}

std::vector<TPositionRec> TTradeStore::Positions() const {
    return WithAccount([](const TAccountData& a) { return a.PositionList; });
}

// --- grid rows

TRowSnapshot<TPositionRec> TTradeStore::PositionRows() const {
    // The lock covers only the copy of the shared pointer. The caller's snapshot stays valid after
    // a later publish swaps the slot.
    std::lock_guard lock(rowsLock_);
    return positionRows_;
}

TRowSnapshot<CThostFtdcOrderField> TTradeStore::WorkingOrderRows() const {
    std::lock_guard lock(rowsLock_);
    return workingOrderRows_;
}

TRowSnapshot<CThostFtdcOrderField> TTradeStore::OrderRows() const {
    std::lock_guard lock(rowsLock_);
    return orderRows_;
}

TRowSnapshot<CThostFtdcTradeField> TTradeStore::TradeRows() const {
    std::lock_guard lock(rowsLock_);
    return tradeRows_;
}

TRowSnapshot<CThostFtdcInvestorPositionDetailField> TTradeStore::PositionDetailRows() const {
    std::lock_guard lock(rowsLock_);
    return positionDetailRows_;
}

void TTradeStore::PublishRows(uint8_t lists) {
    // This only sets change bits; the snapshots themselves are rebuilt by PublishMarkedRows.
    WithAccount([&](TAccountData& a) { a.MarkRowsChanged(lists); });
}

// Reads and clears account_ flags and lists directly, so it must run with the account lock held.
void TTradeStore::PublishMarkedRows() noexcept {
    uint8_t& marked = account_.RowsChanged;
    uint8_t& edited = account_.RowsEdited;
    if (marked == 0 && edited == 0) return;
    static const std::vector<size_t> kNoRows;
    // Copies are made before the leaf lock is taken, so a reader fetching a
    // pointer never waits for a copy; the old snapshot is freed by its last
    // holder, possibly outside any lock. Only this thread (holding the
    // account lock) replaces the slots, so reading one here needs no lock.
    auto publish = [&](uint8_t bit, const auto& list, auto& slot, std::vector<size_t>* rowsEdited) {
        // A marked bit rebuilds the whole list. When only the edited bit is set, Build gets the
        // current snapshot and the edited row indices. Orders are the only list that passes its
        // own index list; the others pass kNoRows.
        const bool whole = marked & bit;
        if (!whole && !(edited & bit)) return;
        using Row = typename std::decay_t<decltype(list)>::value_type;
        TRowSnapshot<Row> rows;
        try {
            rows = std::make_shared<const TGridRows<Row>>(TGridRows<Row>::Build(
                list, whole ? nullptr : slot.get(), rowsEdited ? *rowsEdited : kNoRows));
        } catch (...) {
            // Stays marked; the next change copies it whole.
            marked = uint8_t(marked | bit);
            return;
        }
        {
            std::lock_guard lock(rowsLock_);
            // After the swap, rows holds the old snapshot, which is released when the lambda
            // returns, outside rowsLock_.
            slot.swap(rows);
        }
        // The bits and edited indices are cleared only after a successful swap, so a failed build
        // leaves them for the next call.
        marked = uint8_t(marked & ~bit);
        edited = uint8_t(edited & ~bit);
        if (rowsEdited) rowsEdited->clear();
    };
    // The lists are published in a fixed order, and each is handled independently, so one failing
    // build does not stop the others.
    publish(kRowsPositions, account_.PositionList, positionRows_, nullptr);
    publish(kRowsWorkingOrders, account_.WorkingOrderList, workingOrderRows_, nullptr);
    publish(kRowsOrders, account_.OrderList, orderRows_, &account_.EditedOrderRows);
    publish(kRowsTrades, account_.TradeList, tradeRows_, nullptr);
    publish(kRowsPositionDetails, account_.PositionDetailList, positionDetailRows_, nullptr);
}

// --- UI messages

bool TTradeStore::PostUIMessage(void* handle, uint16_t msg, intptr_t wParam, intptr_t lParam,
                                void* data) {
    // Returns whatever the queue's Post reports for the packed record.
    return FMessages.Post(TPostMessageRec{msg, wParam, lParam, data, handle});
}

bool TTradeStore::PostToMainForm(uint16_t msg, intptr_t wParam, intptr_t lParam, void* data) {
    return PostUIMessage(MainForm(), msg, wParam, lParam, data);
}

TTradeStore& TradeStore() {
    // A function-local static is built on the first call, and C++ makes that initialisation happen
    // once even when several threads call at the same time.
    static TTradeStore store;
    return store;
}

}  // namespace cl::state
