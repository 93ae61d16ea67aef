#include "state/list_refresh.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "net/ctp_text.h"
#include "state/calc_terms.h"
#include "state/order_calc.h"
#include "state/position_calc.h"
#include "state/trade_store.h"

namespace cl::state {
namespace {

using net::Raw;

template <class Refreshes>
auto& Of(Refreshes& r, TRefreshList list) {
    switch (list) {
        case TRefreshList::Details:
            return r.Details;
        case TRefreshList::Orders:
            return r.Orders;
        case TRefreshList::Trades:
            break;
    }
    return r.Trades;
}

void ClearAnswer(TAccountRefreshes& r, TRefreshList list) {
    switch (list) {
        case TRefreshList::Details:
            r.DetailAnswer.clear();
            break;
        case TRefreshList::Orders:
            r.OrderAnswer.clear();
            break;
        case TRefreshList::Trades:
            r.TradeAnswer.clear();
            break;
    }
}

// Starts a collection unless one runs; true when it started.
bool Start(TAccountRefreshes& r, TRefreshList list) {
    TListRefresh& one = Of(r, list);
    if (one.Active) return false;
    one = TListRefresh{};
    one.Active = true;
    ClearAnswer(r, list);
    return true;
}

// Ends a collection, handing back what was noted meanwhile.
TListRefresh Stop(TAccountRefreshes& r, TRefreshList list) {
    TListRefresh& one = Of(r, list);
    TListRefresh ended = std::move(one);
    one = TListRefresh{};
    return ended;
}

bool SameDetail(const CThostFtdcInvestorPositionDetailField& a,
                const CThostFtdcInvestorPositionDetailField& b) {
    return a.Direction == b.Direction && a.HedgeFlag == b.HedgeFlag &&
           Raw(a.TradeID) == Raw(b.TradeID) && Raw(a.InstrumentID) == Raw(b.InstrumentID) &&
           Raw(a.OpenDate) == Raw(b.OpenDate);
}

// The detail an opening trade made: same instrument, direction and TradeID.
bool DetailOfTrade(const CThostFtdcInvestorPositionDetailField& d, const CThostFtdcTradeField& t) {
    return d.Direction == t.Direction && Raw(d.TradeID) == Raw(t.TradeID) &&
           Raw(d.InstrumentID) == Raw(t.InstrumentID);
}

std::string OrderKey(const CThostFtdcOrderField& o) {
    return std::string(Raw(o.OrderRef)) + '|' + std::to_string(o.FrontID) + '|' +
           std::to_string(o.SessionID);
}

bool IsOrdinary(const CThostFtdcOrderField& o) {
    return o.ContingentCondition == '1' || o.ContingentCondition == 0;
}

// How far an order has come: unknown, then working, then finished.
int Stage(char status) {
    if (status == 'a' || status == 0) return 0;
    if (IsWorkingStatus(status) || status == '4') return 1;
    return 2;
}

// Of two records of one order, the one that tells more; on a tie the second
// (the later one to arrive).
const CThostFtdcOrderField& FurtherOf(const CThostFtdcOrderField& a,
                                      const CThostFtdcOrderField& b) {
    const int sa = Stage(a.OrderStatus), sb = Stage(b.OrderStatus);
    if (sa != sb) return sa > sb ? a : b;
    if (a.VolumeTraded != b.VolumeTraded) return a.VolumeTraded > b.VolumeTraded ? a : b;
    return b;
}

}  // namespace

std::string TradeKey(const CThostFtdcTradeField& t) {
    return std::string(Raw(t.TradingDay)) + '|' + std::string(Raw(t.ExchangeID)) + '|' +
           std::string(Raw(t.TradeID)) + '|' + t.Direction;
}

bool BeginRefresh(TTradeStore& store, TRefreshList list) {
    return store.WithAccount([&](TAccountData& a) { return Start(a.Refresh, list); });
}

void AbandonRefresh(TTradeStore& store, TRefreshList list) {
    store.WithAccount([&](TAccountData& a) {
        Stop(a.Refresh, list);
        ClearAnswer(a.Refresh, list);
    });
}

void AbandonAllRefreshes(TTradeStore& store) {
    store.WithAccount([](TAccountData& a) {
        for (TRefreshList l : {TRefreshList::Details, TRefreshList::Orders, TRefreshList::Trades}) {
            Stop(a.Refresh, l);
            ClearAnswer(a.Refresh, l);
        }
    });
}

TRefreshOutcome LastRefreshOutcome(const TTradeStore& store, TRefreshList list) {
    return store.WithAccount([&](const TAccountData& a) { return Of(a.Refresh, list).Outcome; });
}

void AddAnsweredDetail(TTradeStore& store, const CThostFtdcInvestorPositionDetailField& rec) {
    store.WithAccount([&](TAccountData& a) {
        Start(a.Refresh, TRefreshList::Details);
        auto& answer = a.Refresh.DetailAnswer;
        // A lot listed twice (a repeated packet) is one lot.
        if (std::none_of(answer.begin(), answer.end(),
                         [&](const auto& d) { return SameDetail(d, rec); }))
            answer.push_back(rec);
    });
}

void AddAnsweredOrder(TTradeStore& store, const CThostFtdcOrderField& rec) {
    store.WithAccount([&](TAccountData& a) {
        Start(a.Refresh, TRefreshList::Orders);
        a.Refresh.OrderAnswer.push_back(rec);
    });
}

void AddAnsweredTrade(TTradeStore& store, const CThostFtdcTradeField& rec) {
    store.WithAccount([&](TAccountData& a) {
        Start(a.Refresh, TRefreshList::Trades);
        a.Refresh.TradeAnswer.push_back(rec);
    });
}

TRefreshOutcome FinishDetailsRefresh(TTradeStore& store) {
    return RunCalc(store, [](TCalc& c) {
        TAccountRefreshes& r = c.a.Refresh;
        std::vector<CThostFtdcInvestorPositionDetailField> answer = std::move(r.DetailAnswer);
        r.DetailAnswer.clear();
        const TListRefresh ended = Stop(r, TRefreshList::Details);
        const auto& meanwhile = ended.TradesMeanwhile;
        if (std::any_of(meanwhile.begin(), meanwhile.end(),
                        [](const auto& t) { return t.OffsetFlag != '0'; })) {
            // Whether the answer was made before or after that close is not
            // written in a list of open lots; the details the reports kept
            // up to date are right, the answer may not be.
            c.log.AddLog("持仓明细查询期间有平仓成交,保留当前持仓明细", true);
            r.Details.Outcome = TRefreshOutcome::KeptCurrent;
            return TRefreshOutcome::KeptCurrent;
        }
        std::deque<CThostFtdcInvestorPositionDetailField> list(answer.begin(), answer.end());
        for (const CThostFtdcTradeField& t : meanwhile) {
            auto same = [&](const auto& d) { return DetailOfTrade(d, t); };
            if (std::any_of(list.begin(), list.end(), same)) continue;  // the answer has it
            // Made before the trade: keep the lot its report opened.
            auto live =
                std::find_if(c.a.PositionDetailList.begin(), c.a.PositionDetailList.end(), same);
            if (live != c.a.PositionDetailList.end()) list.push_front(*live);
        }
        // The one place the refreshed details replace the shown ones.
        c.a.PositionDetailList = std::move(list);
        SortPositionDetails(c);
        RebuildPositions(c);
        RecalcFrozen(c);
        c.a.MarkRowsChanged(kRowsPositions | kRowsPositionDetails);
        r.Details.Outcome = TRefreshOutcome::Replaced;
        return TRefreshOutcome::Replaced;
    });
}

TRefreshOutcome FinishOrdersRefresh(TTradeStore& store) {
    return RunCalc(store, [](TCalc& c) {
        TAccountRefreshes& r = c.a.Refresh;
        std::vector<CThostFtdcOrderField> answer = std::move(r.OrderAnswer);
        r.OrderAnswer.clear();
        const TListRefresh ended = Stop(r, TRefreshList::Orders);

        // Answers list the oldest first; the lists keep the newest first.
        std::deque<CThostFtdcOrderField> list;
        std::unordered_map<std::string, size_t> at;  // key -> index in list (oldest first)
        for (const CThostFtdcOrderField& o : answer) {
            if (!IsOrdinary(o)) {
                c.a.UpdateConditionOrder(o);
                continue;
            }
            const std::string key = OrderKey(o);
            auto [it, added] = at.emplace(key, list.size());
            if (added) {
                list.push_back(o);
            } else {
                list[it->second] = FurtherOf(list[it->second], o);
            }
        }
        std::reverse(list.begin(), list.end());
        for (auto& [key, index] : at) index = list.size() - 1 - index;
        for (const CThostFtdcOrderField& reported : ended.OrdersMeanwhile) {
            // The shown list has the order as its latest report left it.
            const int32_t shown =
                c.a.FindOrder(Raw(reported.OrderRef), reported.FrontID, reported.SessionID);
            const CThostFtdcOrderField& latest =
                shown >= 0 ? c.a.OrderList[size_t(shown)] : reported;
            const std::string key = OrderKey(latest);
            auto it = at.find(key);
            if (it != at.end()) {
                list[it->second] = FurtherOf(list[it->second], latest);
            } else {
                list.push_front(latest);
                for (auto& [k, index] : at) ++index;
                at.emplace(key, 0);
            }
        }
        // The one place the refreshed orders replace the shown ones.
        c.a.OrderList = std::move(list);
        c.a.OrderListReplaced();
        c.a.WorkingOrderList.clear();
        for (const CThostFtdcOrderField& o : c.a.OrderList)
            if (IsLiveStatus(o.OrderStatus) && o.OrderSysID[0]) c.a.WorkingOrderList.push_back(o);
        RecalcFrozen(c);
        c.a.MarkRowsChanged(kRowsOrders | kRowsWorkingOrders | kRowsPositions);
        r.Orders.Outcome = TRefreshOutcome::Replaced;
        return TRefreshOutcome::Replaced;
    });
}

TRefreshOutcome FinishTradesRefresh(TTradeStore& store) {
    return store.WithAccount([](TAccountData& a) {
        TAccountRefreshes& r = a.Refresh;
        std::vector<CThostFtdcTradeField> answer = std::move(r.TradeAnswer);
        r.TradeAnswer.clear();
        const TListRefresh ended = Stop(r, TRefreshList::Trades);
        std::deque<CThostFtdcTradeField> list;
        std::unordered_set<std::string> keys;
        for (auto it = answer.rbegin(); it != answer.rend(); ++it)
            if (keys.insert(TradeKey(*it)).second) list.push_back(*it);
        for (const CThostFtdcTradeField& t : ended.TradesMeanwhile)
            if (keys.insert(TradeKey(t)).second) list.push_front(t);
        // Every listed trade is in the positions the service answers with:
        // made before the details were answered, or reported (and applied)
        // before this answer, which comes after its report on the one
        // connection. A replay of the flow from an earlier point, such as
        // the whole day at a re-login, must find them applied, or it would
        // count them a second time.
        a.AppliedTrades.insert(keys.begin(), keys.end());
        // The one place the refreshed trades replace the shown ones.
        a.TradeList = std::move(list);
        a.MarkRowsChanged(kRowsTrades);
        r.Trades.Outcome = TRefreshOutcome::Replaced;
        return TRefreshOutcome::Replaced;
    });
}

bool NoteTradeReport(TAccountData& a, const CThostFtdcTradeField& t) {
    if (!a.AppliedTrades.insert(TradeKey(t)).second) return false;
    if (a.Refresh.Details.Active) a.Refresh.Details.TradesMeanwhile.push_back(t);
    if (a.Refresh.Trades.Active) a.Refresh.Trades.TradesMeanwhile.push_back(t);
    return true;
}

void NoteOrderReport(TAccountData& a, const CThostFtdcOrderField& o) {
    if (a.Refresh.Orders.Active && IsOrdinary(o)) a.Refresh.Orders.OrdersMeanwhile.push_back(o);
}

}  // namespace cl::state
