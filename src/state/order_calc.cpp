/*
 * Keeps the account's order list, working-order list and trade list in step with incoming reports,
 * and books what working orders freeze: margin and commission in the funds, and volume on the
 * position line a close order works against. UpdateOrder releases the amounts booked for a stored
 * report before booking those of its replacement, so the frozen totals follow the stored reports.
 * RecalcFrozen rebuilds the same totals from scratch with the same per-order amounts. Each
 * TTradeStore overload runs its TCalc form through RunCalc, and every form marks the grid rows it
 * touches.
 */
#include "state/order_calc.h"

#include <algorithm>
#include <string>

#include "net/ctp_text.h"
#include "state/name_tables.h"
#include "state/text_helpers.h"

namespace cl::state {

using cl::net::Raw;

namespace {

// Only the first character of the combined offset and hedge flags is read anywhere in this file.
char OffsetOf(const CThostFtdcOrderField& o) {
    return o.CombOffsetFlag[0];
}
char HedgeOf(const CThostFtdcOrderField& o) {
    return o.CombHedgeFlag[0];
}
bool IsOpen(const CThostFtdcOrderField& o) {
    return OffsetOf(o) == '0';
}

// The line a close order freezes volume on: the opposite side of its direction.
TPositionRec* LineOf(TCalc& c, const CThostFtdcOrderField& o) {
    // A sell close ('1') is booked on the buy line ('0') and a buy close on the sell line, matched
    // by the order's hedge flag; null when the account holds no such line.
    return c.a.FindPosition(Raw(o.InstrumentID), OppositeDirection(o.Direction), HedgeOf(o));
}

// What a working order freezes, in the account's currency and whole cents:
// margin (opens only) and commission.
double FrozenMarginOf(const TCalc& c, int32_t inst, const CThostFtdcOrderField& o) {
    // Closes freeze no margin, so RecalcFrozen can call this for every order; margin is priced at
    // LimitPrice for the remaining VolumeTotal with the instrument's rate.
    if (!IsOpen(o)) return 0;
    return MarginMoney(c.m, inst, o.Direction, o.VolumeTotal, o.LimitPrice, c.InstrumentRate(inst));
}
double FrozenFeeOf(const TCalc& c, int32_t inst, const CThostFtdcOrderField& o) {
    return CommissionMoney(c.m, inst, OffsetOf(o), o.VolumeTotal, o.LimitPrice,
                           c.InstrumentRate(inst));
}

// Adds (sign +1) or releases (sign -1) the rounded amounts an order freezes in
// the funds: margin and open commission, or its close commission.
void BookFunds(TCalc& c, int32_t inst, const CThostFtdcOrderField& o, double sign) {
    // Available moves opposite to the frozen totals, so booking a report with +1 and later with -1
    // under the same terms leaves the funds where they were.
    CThostFtdcTradingAccountField& acc = c.a.TradingAccount;
    if (IsOpen(o)) {
        const double margin = FrozenMarginOf(c, inst, o);
        acc.FrozenMargin += sign * margin;
        acc.Available -= sign * margin;
    }
    const double fee = FrozenFeeOf(c, inst, o);
    acc.FrozenCommission += sign * fee;
    acc.Available -= sign * fee;
}

// A plain close freezes older volume first; what exceeds YVol is frozen
// against today's volume.
void FreezePlainClose(TPositionRec& line, int32_t volume) {
    // Example: YVol 2, ShortFrozen already 1, volume 3: ShortFrozen becomes 4, overflow is 2, so
    // ShortFrozen settles at 2 and LongFrozen grows by 2. After a call ShortFrozen is at most
    // YVol.
    line.ShortFrozen += volume;
    int32_t overflow = line.ShortFrozen - line.YVol;
    if (overflow > 0) {
        line.ShortFrozen -= overflow;
        line.LongFrozen += overflow;
    }
}

void FreezeLine(TCalc& c, const CThostFtdcOrderField& o) {
    TPositionRec* line = LineOf(c, o);
    if (!line) return;
    // Offset '3' freezes today's volume in LongFrozen, '4' older volume in ShortFrozen, and any
    // other close offset is split by FreezePlainClose.
    switch (OffsetOf(o)) {
        case '3':
            line->LongFrozen += o.VolumeTotal;
            break;
        case '4':
            line->ShortFrozen += o.VolumeTotal;
            break;
        default:
            FreezePlainClose(*line, o.VolumeTotal);
            break;
    }
}

// Moves a close order's line freeze from the stored report to the new one.
void RebookLine(TCalc& c, const CThostFtdcOrderField& stored, const CThostFtdcOrderField& fresh) {
    TPositionRec* line = LineOf(c, stored);
    if (!line) return;
    // A fresh report that is no longer working freezes nothing, so the old freeze is only
    // released.
    const int32_t added = IsWorkingStatus(fresh.OrderStatus) ? fresh.VolumeTotal : 0;
    switch (OffsetOf(stored)) {
        case '3':
            line->LongFrozen = std::max(0, line->LongFrozen - stored.VolumeTotal) + added;
            break;
        case '4':
            line->ShortFrozen = std::max(0, line->ShortFrozen - stored.VolumeTotal) + added;
            break;
        default: {
            // The release takes the stored volume out of LongFrozen first and the remainder out of
            // ShortFrozen, each floored at 0; example: LongFrozen 1, ShortFrozen 2, stored 3 gives
            // shortfall 2 and leaves both at 0 before the new volume is frozen again.
            int32_t shortfall = stored.VolumeTotal - line->LongFrozen;
            line->LongFrozen = std::max(0, line->LongFrozen - stored.VolumeTotal);
            if (shortfall > 0) line->ShortFrozen = std::max(0, line->ShortFrozen - shortfall);
            if (added > 0) FreezePlainClose(*line, added);
            break;
        }
    }
}

void LogOrder(TCalc& c, const CThostFtdcOrderField& o) {
    // Three cases, by their log texts: an order with OrderSysID and submit status '3' is logged as
    // accepted, one without OrderSysID in status '5' as refused with its StatusMsg, and one with
    // OrderSysID in status '5' or '2' as cancelled; any other report logs nothing.
    const bool hasSysId = !Raw(o.OrderSysID).empty();
    const std::string code(Raw(o.InstrumentID));
    if (hasSysId && o.OrderSubmitStatus == '3') {
        c.log.AddLog("委托成功: " + code + " " + DirectionName(o.Direction) + " " +
                         OffsetName(OffsetOf(o)) + " 价格:" + FloatText(o.LimitPrice) +
                         " 数量:" + std::to_string(o.VolumeTotalOriginal),
                     false);
    } else if (!hasSysId && o.OrderStatus == '5') {
        c.log.AddLog("委托失败: " + code + " " + cl::net::ReadText(o.StatusMsg), false);
    } else if (hasSysId && (o.OrderStatus == '5' || o.OrderStatus == '2')) {
        c.log.AddLog("撤单成功: " + code + " " + DirectionName(o.Direction), false);
    }
}

}  // namespace

int32_t UpdateOrder(TCalc& c, const CThostFtdcOrderField& order, bool bCalc) {
    const int32_t found = c.a.FindOrder(Raw(order.OrderRef), order.FrontID, order.SessionID);
    const int32_t inst = c.m.FindInstrument(Raw(order.InstrumentID));
    // A close order freezes volume on its line.
    c.a.MarkRowsChanged(kRowsPositions);
    if (found < 0) {
        c.a.OrderList.push_front(order);
        c.a.OrderAddedAtFront();
        c.a.MarkOrderRowsAdded();
        // Nothing is booked for an instrument FindInstrument does not know, since margin and
        // commission need its terms.
        if (bCalc && IsWorkingStatus(order.OrderStatus) && inst >= 0) {
            BookFunds(c, inst, order, +1);
            if (!IsOpen(order)) FreezeLine(c, order);
        }
        LogOrder(c, order);
    } else {
        CThostFtdcOrderField& stored = c.a.OrderList[size_t(found)];
        // The frozen amounts always follow the stored report: a report that
        // will not replace it books nothing.
        const bool replaces = order.OrderStatus != 'a' && IsWorkingStatus(stored.OrderStatus);
        const bool changed =
            order.OrderStatus != stored.OrderStatus || order.VolumeTotal != stored.VolumeTotal;
        // Re-booking needs a change of status or remaining volume; new amounts are booked only for
        // a live status, so a report moving the order to a final state just releases the old
        // freeze.
        if (bCalc && replaces && changed && inst >= 0) {
            BookFunds(c, inst, stored, -1);
            if (IsLiveStatus(order.OrderStatus)) BookFunds(c, inst, order, +1);
            if (!IsOpen(stored)) RebookLine(c, stored, order);
        }
        // An order first stored in status 'a' gets its log line when a later report for it
        // arrives.
        if (stored.OrderStatus == 'a') LogOrder(c, order);
        // Only here is the stored report overwritten: a stored order in a final status is never
        // replaced, and a report in 'a' never replaces one.
        if (replaces) {
            stored = order;
            c.a.MarkOrderRowEdited(size_t(found));
        }
    }
    CThostFtdcTradingAccountField& acc = c.a.TradingAccount;
    // Each total is floored at 0 after every report, so a release larger than what was booked
    // shows as zero.
    acc.FrozenMargin = std::max(0.0, acc.FrozenMargin);
    acc.FrozenCommission = std::max(0.0, acc.FrozenCommission);
    acc.Available = std::max(0.0, acc.Available);
    // found is the index before the call; for a new order it is -1 although the order now sits at
    // index 0.
    return found;
}

int32_t UpdateOrder(TTradeStore& store, const CThostFtdcOrderField& order, bool bCalc) {
    return RunCalc(store, [&](TCalc& c) { return UpdateOrder(c, order, bCalc); });
}

int32_t UpdateWorkingOrder(TCalc& c, const CThostFtdcOrderField& order) {
    std::string_view sysId = Raw(order.OrderSysID);
    if (sysId.empty()) return -1;
    auto& list = c.a.WorkingOrderList;
    int32_t found = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        if (Raw(list[i].OrderSysID) == sysId) {
            found = int32_t(i);
            break;
        }
    }
    const bool live = IsLiveStatus(order.OrderStatus);
    // Rows are marked only when the list changes: an unknown order that is not live is ignored.
    if (found >= 0 || live) c.a.MarkRowsChanged(kRowsWorkingOrders);
    if (found < 0) {
        if (live) list.push_front(order);
    } else if (live) {
        list[size_t(found)] = order;
    } else {
        list.erase(list.begin() + found);
    }
    return found;
}

int32_t UpdateWorkingOrder(TTradeStore& store, const CThostFtdcOrderField& order) {
    return RunCalc(store, [&](TCalc& c) { return UpdateWorkingOrder(c, order); });
}

void RecalcFrozen(TCalc& c) {
    CThostFtdcTradingAccountField& acc = c.a.TradingAccount;
    // Everything is zeroed first so orders that stopped working leave nothing in the rebuilt
    // totals.
    acc.FrozenMargin = 0;
    acc.FrozenCommission = 0;
    c.a.MarkRowsChanged(kRowsPositions);
    for (TPositionRec& line : c.a.PositionList) {
        line.LongFrozen = 0;
        line.ShortFrozen = 0;
    }
    for (const CThostFtdcOrderField& o : c.a.OrderList) {
        // Orders with no remaining volume or not in a working status freeze nothing.
        if (o.VolumeTotal <= 0 || !IsWorkingStatus(o.OrderStatus)) continue;
        const int32_t inst = c.m.FindInstrument(Raw(o.InstrumentID));
        if (inst < 0) continue;
        // The amounts each order booked when it was reported, so a rebuild
        // never moves the frozen funds by a fraction of a cent.
        acc.FrozenMargin += FrozenMarginOf(c, inst, o);
        acc.FrozenCommission += FrozenFeeOf(c, inst, o);
        if (IsOpen(o)) continue;
        // Close-today volume goes to LongFrozen and every other close offset to ShortFrozen.
        if (TPositionRec* line = LineOf(c, o)) {
            (OffsetOf(o) == '3' ? line->LongFrozen : line->ShortFrozen) += o.VolumeTotal;
        }
    }
    // Available is derived from Balance here rather than adjusted, and unlike in UpdateOrder it is
    // not floored at 0.
    acc.Available =
        acc.Balance - acc.FrozenCash - acc.FrozenMargin - acc.FrozenCommission - acc.CurrMargin;
}

void RecalcFrozen(TTradeStore& store) {
    RunCalc(store, [](TCalc& c) { RecalcFrozen(c); });
}

int TOrderCompare::Compare(const CThostFtdcOrderField& a, const CThostFtdcOrderField& b) const {
    // Time is compared only on equal dates; descending just negates the result, so equal keys
    // still compare equal and stable_sort keeps their previous order.
    int r = Raw(a.InsertDate).compare(Raw(b.InsertDate));
    if (r == 0) r = Raw(a.InsertTime).compare(Raw(b.InsertTime));
    return ascending ? r : -r;
}

void SortOrders(TTradeStore& store, bool ascending) {
    store.WithAccount([&](TAccountData& a) {
        std::stable_sort(a.OrderList.begin(), a.OrderList.end(), TOrderCompare{ascending});
        a.OrderListReplaced();
        a.MarkRowsChanged(kRowsOrders);
    });
}

int32_t AddTrade(TCalc& c, const CThostFtdcTradeField& trade) {
    c.a.TradeList.push_front(trade);
    c.a.MarkTradeRowsAdded();
    c.log.AddLog("成交: " + std::string(Raw(trade.InstrumentID)) + " " +
                     DirectionName(trade.Direction) + " " + OffsetName(trade.OffsetFlag) +
                     " 价格:" + FloatText(trade.Price) + " 数量:" + std::to_string(trade.Volume),
                 false);
    return 0;
}

int32_t AddTrade(TTradeStore& store, const CThostFtdcTradeField& trade) {
    return RunCalc(store, [&](TCalc& c) { return AddTrade(c, trade); });
}

}  // namespace cl::state
