// Order bookkeeping: the order lists, the frozen margin and commission of
// working orders, the volumes working close orders freeze on position lines,
// and the trade list.
//
// All of it runs on the trade connection's receive thread (RecalcFrozen and
// SortOrders also on the UI thread after a query). The TTradeStore forms lock
// the store (account, then market) for the whole operation; the TCalc forms
// run inside a calculation that already holds both locks.
#pragma once

#include <cstdint>

#include "net/ctp_records.h"
#include "state/calc_terms.h"

namespace cl::state {

// Status '1' (partly traded, queueing), '3' (queueing) or 'a' (unknown).
constexpr bool IsWorkingStatus(char s) {
    return s == '1' || s == '3' || s == 'a';
}
// Status '1' or '3' only.
constexpr bool IsLiveStatus(char s) {
    return s == '1' || s == '3';
}

// Books one report of an ordinary order. A new order (key OrderRef + FrontID
// + SessionID) goes to the front of OrderList and, with bCalc and a working
// status, freezes its margin and commission (open) or its commission and
// line volume (close). A stored working order is replaced by a report with a
// known status, re-booking the frozen amounts from the old report to the new
// one; a report in status 'a' replaces nothing and books nothing, and an order
// in a final state is never overwritten. Logs acceptance, refusal and
// cancellation. Returns the former index in OrderList, -1 for a new order.
int32_t UpdateOrder(TCalc& c, const CThostFtdcOrderField& order, bool bCalc);
int32_t UpdateOrder(TTradeStore& store, const CThostFtdcOrderField& order, bool bCalc);

// Keeps WorkingOrderList (key OrderSysID): a live order is inserted at the
// front or replaces its entry, any other status removes it. Returns the index
// found, or -1 (also for an order without OrderSysID, which changes nothing).
int32_t UpdateWorkingOrder(TCalc& c, const CThostFtdcOrderField& order);
int32_t UpdateWorkingOrder(TTradeStore& store, const CThostFtdcOrderField& order);

// Recomputes FrozenMargin, FrozenCommission and the lines' frozen volumes from
// the working orders of OrderList, then Available = Balance - FrozenCash -
// FrozenMargin - FrozenCommission - CurrMargin.
void RecalcFrozen(TCalc& c);
void RecalcFrozen(TTradeStore& store);

// Orders by InsertDate then InsertTime, compared as text.
struct TOrderCompare {
    bool ascending = true;
    // Below 0, 0 or above 0 as a sorts before, with or after b.
    int Compare(const CThostFtdcOrderField& a, const CThostFtdcOrderField& b) const;
    bool operator()(const CThostFtdcOrderField& a, const CThostFtdcOrderField& b) const {
        return Compare(a, b) < 0;
    }
};
// Sorts OrderList (stable) with TOrderCompare.
void SortOrders(TTradeStore& store, bool ascending);

// Inserts the trade at the front of TradeList and logs it. Returns 0.
int32_t AddTrade(TCalc& c, const CThostFtdcTradeField& trade);
int32_t AddTrade(TTradeStore& store, const CThostFtdcTradeField& trade);

}  // namespace cl::state
