// Refreshing the account lists from their queries without doubling or losing
// a line. A refresh collects the answer aside (TAccountData::Refresh) and
// replaces the list only when the answer's last record is in; a refused send
// or a lost connection leaves the lists as they are.
//
// Reports keep arriving while a query is in flight, and the answer may have
// been made before or after them. So the reports of that time are noted and
// placed against the answer when it is complete:
//   - trades: a reported trade the answer does not list is kept (key
//     TradeKey);
//   - orders: per order key the further-advanced of the answered and the
//     reported record is kept (a final status over a working one, more
//     traded over less);
//   - position details: an opening trade whose detail the answer lacks keeps
//     the detail its report made (by TradeID); a closing trade cannot be
//     placed against a list of open lots, so then the answer is dropped, the
//     details as the reports left them stay, and the outcome says so (the
//     caller queries again).
// A trade report whose key was already applied, or listed by a completed
// trades answer, is a repeat (a replayed flow) and changes nothing.
//
// Threads: Begin and Abandon run on the querying worker, the rest on the trade
// connection's reader thread. Every operation takes the account lock (the
// TAccountData forms run inside a scope that holds it); the finishing ones
// take the market lock after it to rebuild positions and frozen funds. The
// swap marks the grid lists it replaced, so their row snapshots are
// republished when the lock is released.
#pragma once

#include <string>

#include "net/ctp_records.h"
#include "state/account_data.h"

namespace cl::state {

class TTradeStore;

enum class TRefreshList { Details, Orders, Trades };

// Starts collecting an answer for the list. False when one is still being
// collected (its query in flight): that one goes on.
bool BeginRefresh(TTradeStore& store, TRefreshList list);
// The query could not be sent: the collection is dropped, the list stays.
void AbandonRefresh(TTradeStore& store, TRefreshList list);
// The connection is gone and no answer will complete: every collection is
// dropped, every list stays.
void AbandonAllRefreshes(TTradeStore& store);
// How the list's last refresh ended.
TRefreshOutcome LastRefreshOutcome(const TTradeStore& store, TRefreshList list);

// Answer records. A record that arrives without a refresh begun starts one.
void AddAnsweredDetail(TTradeStore& store, const CThostFtdcInvestorPositionDetailField& rec);
void AddAnsweredOrder(TTradeStore& store, const CThostFtdcOrderField& rec);
void AddAnsweredTrade(TTradeStore& store, const CThostFtdcTradeField& rec);

// The answer's last record is in: the list is replaced (details: sorted,
// positions rebuilt, frozen funds recomputed; orders: the working list
// rebuilt, frozen funds recomputed; trades: newest first) or kept.
TRefreshOutcome FinishDetailsRefresh(TTradeStore& store);
TRefreshOutcome FinishOrdersRefresh(TTradeStore& store);
TRefreshOutcome FinishTradesRefresh(TTradeStore& store);

// A trade's identity across reports and answers: trading day, exchange,
// TradeID and direction (the two sides of one trade share the TradeID).
std::string TradeKey(const CThostFtdcTradeField& t);
// Notes a trade report for the refreshes in flight and marks it applied.
// False when it was applied before (a repeat): apply nothing then.
bool NoteTradeReport(TAccountData& a, const CThostFtdcTradeField& t);
// Notes an ordinary order report for an orders refresh in flight.
void NoteOrderReport(TAccountData& a, const CThostFtdcOrderField& o);

}  // namespace cl::state
