// The records the trade front answers queries with, derived from the
// account's lots, orders and trades and the live market.
#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "net/ctp_text.h"
#include "sim/accounting.h"
#include "sim/trading_engine.h"

namespace cl::sim {

// Stored fund totals are combined with the figures computed from the live market at this moment.
CThostFtdcTradingAccountField TradingEngine::TradingAccount(const Account& a) const {
    const AccountFigures f = Math().Figures(a);
    CThostFtdcTradingAccountField r{};
    net::WriteRaw(r.BrokerID, options_.brokerId);
    net::WriteRaw(r.AccountID, a.user);
    r.PreBalance = a.funds.preBalance;
    r.PreMargin = a.funds.preMargin;
    r.Deposit = a.funds.deposit;
    r.Withdraw = a.funds.withdraw;
    r.FrozenMargin = f.frozenMargin;
    r.FrozenCommission = f.frozenCommission;
    r.CurrMargin = f.currMargin;
    r.Commission = a.funds.commission;
    r.CloseProfit = a.funds.closeProfit;
    r.PositionProfit = f.positionProfit;
    r.Balance = f.balance;
    r.Available = f.available;
    // The withdraw quota is never negative, even when available funds are.
    r.WithdrawQuota = std::max(0.0, f.available);
    net::WriteRaw(r.TradingDay, DateText(tradingDay_));
    r.SettlementID = 1;
    r.ExchangeMargin = f.currMargin;
    net::WriteRaw(r.CurrencyID, catalog_.AccountCurrency());
    r.BizType = '1';
    return r;
}

// One map entry per key is filled in three passes: open lots, per-key trade totals, and working
// orders. Keys that only trade totals reach still get a record, so a position closed today still
// reports its volumes and profit.
std::vector<CThostFtdcInvestorPositionField> TradingEngine::Positions(
    const Account& a, std::string_view instrument) const {
    const AccountMath math = Math();
    // One record per instrument, side and (where the exchange keeps them
    // apart) today's or earlier positions.
    using Key = std::tuple<std::string, char, char>;  // instrument, lot direction, position date
    std::map<Key, CThostFtdcInvestorPositionField> records;
    auto record = [&](const std::string& id, char lotDirection,
                      bool today) -> CThostFtdcInvestorPositionField* {
        const int32_t idx = catalog_.FindInstrument(id);
        if (idx < 0) return nullptr;
        const ProductInfo& p = catalog_.ProductOf(size_t(idx));
        // '2' marks earlier positions and '1' today's; products without the split report
        // everything under '1'.
        const char date = p.separateToday && !today ? '2' : '1';
        // try_emplace creates each record once; its fixed fields are written only then.
        auto [it, fresh] = records.try_emplace(Key{id, lotDirection, date});
        CThostFtdcInvestorPositionField& r = it->second;
        if (fresh) {
            const auto& q = market_.Live(size_t(idx));
            net::WriteRaw(r.InstrumentID, id);
            net::WriteRaw(r.BrokerID, options_.brokerId);
            net::WriteRaw(r.InvestorID, a.user);
            // Long lots report as '2' and short lots as '3'.
            r.PosiDirection = lotDirection == kBuy ? '2' : '3';
            r.HedgeFlag = '1';
            r.PositionDate = date;
            r.PreSettlementPrice = q.PreSettlementPrice;
            r.SettlementPrice = q.LastPrice;
            net::WriteRaw(r.TradingDay, DateText(tradingDay_));
            r.SettlementID = 1;
            r.MarginRateByMoney = p.marginRatio;
            net::WriteRaw(r.ExchangeID, p.exchange);
        }
        return &r;
    };
    auto wanted = [&](std::string_view id) { return instrument.empty() || id == instrument; };

    for (const StoredLot& l : a.lots) {
        if (!wanted(l.instrument)) continue;
        // record() returns null for an instrument the catalog lacks, so idx is valid wherever it
        // is used below.
        const int32_t idx = catalog_.FindInstrument(l.instrument);
        CThostFtdcInvestorPositionField* r = record(l.instrument, l.direction, math.IsToday(l));
        if (!r) continue;
        const size_t i = size_t(idx);
        const ProductInfo& p = catalog_.ProductOf(i);
        r->Position += l.volume;
        if (math.IsToday(l))
            r->TodayPosition += l.volume;
        else
            r->YdPosition += l.volume + l.closeVolume;
        const double margin = math.LotMargin(l, i);
        r->UseMargin += margin;
        r->ExchangeMargin += margin;
        if (!math.IsToday(l)) r->PreMargin += margin;
        // Position cost is measured from the reference price, while open cost is measured from the
        // open price.
        r->PositionCost += math.ReferencePrice(l, i) * l.volume * p.multiple;
        r->OpenCost += l.openPrice * l.volume * p.multiple;
        r->PositionProfit += math.MarkToMarket() ? math.LotProfit(l, i, math.LastPrice(i))
                                                 : math.LotProfitByTrade(l, i, math.LastPrice(i));
    }
    for (const auto& [key, t] : a.tradeTotals) {
        const auto& [id, lotDirection, today] = key;
        if (!wanted(id)) continue;
        CThostFtdcInvestorPositionField* r = record(id, lotDirection, today);
        if (!r) continue;
        // Nothing else adds to these fields: each is its total.
        r->Commission += t.commission;
        r->OpenVolume += t.openVolume;
        r->OpenAmount += t.openAmount;
        r->CloseVolume += t.closeVolume;
        r->CloseAmount += t.closeAmount;
        r->CloseProfitByDate += t.closeProfitByDate;
        r->CloseProfitByTrade += t.closeProfitByTrade;
        r->CloseProfit += t.closeProfit;
    }
    // What working orders hold: margin and commission of opens on their side,
    // the volume of closes on the side of the order (a sell closing longs
    // shows as short frozen of the long position).
    for (const int32_t seq : a.working) {
        const OrderState* found = a.Order(seq);
        if (!found) continue;
        const OrderState& o = *found;
        const std::string id(net::Raw(o.order.InstrumentID));
        if (!wanted(id)) continue;
        const int32_t idx = catalog_.FindInstrument(id);
        if (idx < 0) continue;
        const ProductInfo& p = catalog_.ProductOf(size_t(idx));
        const bool open = o.Offset() == kOffsetOpen;
        const char lotDirection =
            open ? o.order.Direction : (o.order.Direction == kBuy ? kSell : kBuy);
        const bool today = open || o.Offset() == kOffsetCloseToday || !p.separateToday;
        // The key is derived the same way CountTrade derives it, so a working order lands on the
        // record its fills would affect.
        auto it = records.find(Key{id, lotDirection, p.separateToday && !today ? '2' : '1'});
        if (open) {
            if (it == records.end()) continue;  // no position yet: nothing to show
            // An open order freezes margin and commission at its limit price for the volume still
            // unfilled.
            it->second.FrozenMargin +=
                math.OrderMargin(size_t(idx), o.order.LimitPrice, o.order.VolumeTotal);
            it->second.FrozenCommission += math.OrderCommission(
                size_t(idx), o.Offset(), o.order.LimitPrice, o.order.VolumeTotal);
            (o.order.Direction == kBuy ? it->second.LongFrozen : it->second.ShortFrozen) +=
                o.order.VolumeTotal;
        } else if (it != records.end()) {
            (o.order.Direction == kBuy ? it->second.LongFrozen : it->second.ShortFrozen) +=
                o.order.VolumeTotal;
            it->second.FrozenCommission += math.OrderCommission(
                size_t(idx), o.Offset(), o.order.LimitPrice, o.order.VolumeTotal);
        }
    }
    std::vector<CThostFtdcInvestorPositionField> out;
    out.reserve(records.size());
    for (auto& [key, r] : records) out.push_back(r);
    return out;
}

// Gives one detail per lot that still has volume and a known instrument.
std::vector<CThostFtdcInvestorPositionDetailField> TradingEngine::PositionDetails(
    const Account& a, std::string_view instrument) const {
    const AccountMath math = Math();
    std::vector<CThostFtdcInvestorPositionDetailField> out;
    for (const StoredLot& l : a.lots) {
        if (!instrument.empty() && l.instrument != instrument) continue;
        const int32_t idx = catalog_.FindInstrument(l.instrument);
        if (idx < 0 || l.volume <= 0) continue;
        const size_t i = size_t(idx);
        const ProductInfo& p = catalog_.ProductOf(i);
        CThostFtdcInvestorPositionDetailField d{};
        net::WriteRaw(d.InstrumentID, l.instrument);
        net::WriteRaw(d.BrokerID, options_.brokerId);
        net::WriteRaw(d.InvestorID, a.user);
        d.HedgeFlag = l.hedge;
        d.Direction = l.direction;
        net::WriteRaw(d.OpenDate, DateText(l.openDate));
        net::WriteRaw(d.TradeID, l.tradeId);
        d.Volume = l.volume;
        d.OpenPrice = l.openPrice;
        net::WriteRaw(d.TradingDay, DateText(tradingDay_));
        d.SettlementID = 1;
        d.TradeType = '0';
        net::WriteRaw(d.ExchangeID, p.exchange);
        if (catalog_.GetEntry() == Entry::Foreign) net::WriteRaw(d.InvestUnitID, p.currency);
        d.CloseProfitByDate = l.closeProfitByDate;
        d.CloseProfitByTrade = l.closeProfitByTrade;
        const double last = math.LastPrice(i);
        // Profit by date follows the marking mode, while profit by trade is always measured from
        // the open price.
        d.PositionProfitByDate =
            math.MarkToMarket() ? math.LotProfit(l, i, last) : math.LotProfitByTrade(l, i, last);
        d.PositionProfitByTrade = math.LotProfitByTrade(l, i, last);
        d.Margin = math.LotMargin(l, i);
        d.ExchMargin = d.Margin;
        d.MarginRateByMoney = p.marginRatio;
        d.LastSettlementPrice = math.PreSettlement(i);
        d.SettlementPrice = last;
        d.CloseVolume = l.closeVolume;
        d.CloseAmount = l.closeAmount;
        out.push_back(d);
    }
    return out;
}

// Gives one record per product group, reported from its larger side only.
std::vector<CThostFtdcInvestorProductGroupMarginField> TradingEngine::GroupMargins(
    const Account& a) const {
    const AccountFigures f = Math().Figures(a);
    std::vector<CThostFtdcInvestorProductGroupMarginField> out;
    for (const auto& [key, g] : f.groups) {
        if (!g.largerSide) continue;
        CThostFtdcInvestorProductGroupMarginField r{};
        net::WriteRaw(r.ProductGroupID, g.productGroup);
        net::WriteRaw(r.BrokerID, options_.brokerId);
        net::WriteRaw(r.InvestorID, a.user);
        net::WriteRaw(r.TradingDay, DateText(tradingDay_));
        r.SettlementID = 1;
        // Frozen margin is what the group requires beyond what is already charged.
        r.FrozenMargin = g.Required() - g.Charged();
        r.LongFrozenMargin = g.longFrozen;
        r.ShortFrozenMargin = g.shortFrozen;
        r.UseMargin = g.Charged();
        r.LongUseMargin = g.longMargin;
        r.ShortUseMargin = g.shortMargin;
        r.ExchMargin = r.UseMargin;
        r.LongExchMargin = g.longMargin;
        r.ShortExchMargin = g.shortMargin;
        r.HedgeFlag = '1';
        // The exchange field is filled from the product that shares the group's id, and is left
        // empty when no such product exists.
        const int32_t pi = catalog_.FindProduct(g.productGroup);
        if (pi >= 0) net::WriteRaw(r.ExchangeID, catalog_.Products()[size_t(pi)].exchange);
        out.push_back(r);
    }
    return out;
}

}  // namespace cl::sim
