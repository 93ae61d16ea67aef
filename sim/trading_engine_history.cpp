// The account's daily history: written when a trading day settles and, for
// the running day, when asked for; the day's margin peak after every fill.
#include <algorithm>
#include <cmath>

#include "net/ctp_text.h"
#include "sim/accounting.h"
#include "sim/assessment.h"
#include "sim/assessment_text.h"
#include "sim/trading_engine.h"

namespace cl::sim {
namespace {

// Amounts are whole cents already, except position profit of a converted
// currency, which is the mark itself: it is rounded here, once.
int64_t Cents(double amount) {
    return std::llround(amount * 100.0);
}

}  // namespace

DailyRow TradingEngine::DayRow(const Account& a, const std::vector<StoredTrade>& trades,
                               const AccountFigures& figs, bool settled) {
    const StoredFunds& f = a.funds;
    DailyRow row;
    row.day = tradingDay_;
    row.settled = settled;
    // The day opens where the last one closed. The first day of an account
    // opens with its opening balance (no positions yet).
    if (auto prev = store_.LatestDailyRow(int32_t(entry_), a.user, tradingDay_))
        row.startBalance = prev->endBalance;
    else
        row.startBalance = Cents(f.preBalance);
    row.endBalance = Cents(figs.balance);
    row.deposit = Cents(f.deposit);
    row.withdraw = Cents(f.withdraw);
    row.closeProfit = Cents(f.closeProfit);
    row.positionProfit = Cents(figs.positionProfit);
    row.commission = Cents(f.commission);
    row.marginPeak = a.marginPeak;
    AddHistoryTrades(trades, row.trades);
    return row;
}

void TradingEngine::AddHistoryTrades(const std::vector<StoredTrade>& trades,
                                     std::vector<HistoryTrade>& out) {
    const AccountMath math = Math();
    for (const StoredTrade& st : trades) AddHistoryTrade(st, math, out);
}

void TradingEngine::AddHistoryTrade(const StoredTrade& st, const AccountMath& math,
                                    std::vector<HistoryTrade>& out) const {
    const CThostFtdcTradeField& t = st.record;
    const int32_t idx = catalog_.FindInstrument(net::Raw(t.InstrumentID));
    if (idx < 0) return;
    HistoryTrade h;
    h.instrument = std::string(net::Raw(t.InstrumentID));
    h.direction = t.Direction;
    h.open = t.OffsetFlag == kOffsetOpen;
    h.price = t.Price;
    h.volume = t.Volume;
    h.commission = Cents(st.commission);
    h.pointValue = catalog_.ProductOf(size_t(idx)).multiple * math.Rate(size_t(idx));
    out.push_back(std::move(h));
}

std::vector<DailyRow> TradingEngine::History(Account& a, int32_t toDay) {
    WriteRunningDay(a, toDay);
    return store_.LoadDailyRows(int32_t(entry_), a.user, toDay);
}

void TradingEngine::WriteRunningDay(Account& a, int32_t toDay) {
    if (toDay > 0 && toDay < tradingDay_) return;
    // The running day's row as of now. Its trades are copied once: a query
    // copies only those since the last one, so asking again and again on a
    // day of tens of thousands of trades costs little. The first query of a
    // day (or of this run) copies the day from its start, in place of what
    // an earlier run copied.
    const int32_t entry = int32_t(entry_);
    const bool whole = a.historyCopy.day != tradingDay_;
    const Account::HistoryCopy from =
        whole ? Account::HistoryCopy{tradingDay_, 0, 0} : a.historyCopy;
    SimStore::Transaction tx(store_);
    const DailyRow summary = DayRow(a, {}, Math().Figures(a), false);
    if (whole)
        store_.SaveDailyRow(entry, a.user, summary);  // and no trades yet
    else
        store_.SaveDailySummary(entry, a.user, summary);
    const AccountMath math = Math();
    std::vector<HistoryTrade> added;
    store_.ReadTrades(entry, a.user, tradingDay_, from.upToSeq, a.tradeCount, SIZE_MAX,
                      [&](const StoredTrade& t) { AddHistoryTrade(t, math, added); });
    store_.AppendDailyTrades(entry, a.user, tradingDay_, from.rows, added);
    tx.Commit();
    a.historyCopy = {tradingDay_, a.tradeCount, from.rows + int32_t(added.size())};
}

std::string TradingEngine::SettleHistory(Account& a, const std::vector<StoredTrade>& trades,
                                         const AccountFigures& settled) {
    store_.SaveDailyRow(int32_t(entry_), a.user, DayRow(a, trades, settled, true));
    return AssessmentSection(Assess(store_.LoadDailyRows(int32_t(entry_), a.user, tradingDay_)));
}

void TradingEngine::NoteMarginPeak(Account& a) {
    const int64_t margin = Cents(Math().Figures(a).currMargin);
    if (margin <= a.marginPeak) return;
    a.marginPeak = margin;
    if (inGroup_)
        unwritten_[a.user].marginPeak = true;
    else
        store_.RaiseMarginPeak(int32_t(entry_), a.user, tradingDay_, margin);
}

}  // namespace cl::sim
