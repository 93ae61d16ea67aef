/*
 * Derives one account's money from its stored state, the catalog's product facts and the market's
 * live prices, with each per-lot and per-order figure priced in the instrument's currency and then
 * converted to the account currency by Rate. Figures and FiguresAt both go through Compute, which
 * differs between them only in the mark price used for position profit. Compute sorts lots and
 * working orders into margin groups keyed by GroupKey, sums each group's charged and required
 * margin, and then derives balance and available funds from the stored funds.
 */
#include "sim/account.h"

#include <algorithm>

#include "net/ctp_text.h"
#include "sim/accounting.h"
#include "sim/market_generator.h"

namespace cl::sim {

std::string AccountMath::GroupKey(const ProductInfo& p, const InstrumentInfo& inst) {
    // The "P:" and "I:" prefixes keep a product group and an instrument group apart even when a
    // product id equals an instrument id.
    return p.largerSideMargin ? "P:" + p.id : "I:" + inst.id;
}

double AccountMath::LastPrice(size_t i) const {
    return market_.Live(i).LastPrice;
}
double AccountMath::PreSettlement(size_t i) const {
    return market_.Live(i).PreSettlementPrice;
}
double AccountMath::Rate(size_t i) const {
    return catalog_.RateToAccount(catalog_.ProductOf(i).currency);
}

double AccountMath::ReferencePrice(const StoredLot& lot, size_t i) const {
    // On the domestic entry, a lot opened on an earlier day counts from the previous settlement,
    // because its earlier profit is already marked. Every other lot counts from its open price.
    if (!MarkToMarket() || IsToday(lot)) return lot.openPrice;
    return PreSettlement(i);
}

double AccountMath::LotMargin(const StoredLot& lot, size_t i) const {
    return InAccount(MarginOf(catalog_.ProductOf(i), ReferencePrice(lot, i), lot.volume), Rate(i));
}

double AccountMath::LotProfit(const StoredLot& lot, size_t i, double mark) const {
    return ProfitOf(catalog_.ProductOf(i), lot.direction, ReferencePrice(lot, i), mark,
                    lot.volume) *
           Rate(i);
}

double AccountMath::LotProfitByTrade(const StoredLot& lot, size_t i, double mark) const {
    // Unlike LotProfit, this always counts from the open price, whatever the entry or the lot's
    // open date.
    return ProfitOf(catalog_.ProductOf(i), lot.direction, lot.openPrice, mark, lot.volume) *
           Rate(i);
}

double AccountMath::OrderMargin(size_t i, double price, int32_t volume) const {
    return InAccount(MarginOf(catalog_.ProductOf(i), price, volume), Rate(i));
}

double AccountMath::OrderCommission(size_t i, char offset, double price, int32_t volume) const {
    const ProductInfo& p = catalog_.ProductOf(i);
    if (offset == kOffsetOpen) return InAccount(OpenCommissionOf(p, price, volume), Rate(i));
    // Which lots a close order will meet is known only when it trades: hold
    // the dearer of the two close rates.
    return InAccount(std::max(CloseCommissionOf(p, price, volume, true),
                              CloseCommissionOf(p, price, volume, false)),
                     Rate(i));
}

AccountFigures AccountMath::Figures(const Account& account, const ExtraOrder* extra) const {
    return Compute(account, extra, nullptr);
}

AccountFigures AccountMath::FiguresAt(const Account& account,
                                      const std::vector<double>& marks) const {
    return Compute(account, nullptr, &marks);
}

AccountFigures AccountMath::Compute(const Account& account, const ExtraOrder* extra,
                                    const std::vector<double>* marks) const {
    AccountFigures f;
    // The map creates the group with zero figures on first use. largerSide and productGroup come
    // from the product alone, so repeated lookups for one group always agree.
    auto groupOf = [&](size_t i) -> GroupFigures& {
        const InstrumentInfo& inst = catalog_.Instruments()[i];
        const ProductInfo& p = catalog_.ProductOf(inst);
        GroupFigures& g = f.groups[GroupKey(p, inst)];
        g.largerSide = p.largerSideMargin;
        if (p.largerSideMargin) g.productGroup = p.id;
        return g;
    };
    for (const StoredLot& lot : account.lots) {
        const int32_t idx = catalog_.FindInstrument(lot.instrument);
        // Lots of instruments missing from the catalog, and empty lots, add neither margin nor
        // profit.
        if (idx < 0 || lot.volume <= 0) continue;
        const size_t i = size_t(idx);
        const double margin = LotMargin(lot, i);
        GroupFigures& g = groupOf(i);
        (lot.direction == kBuy ? g.longMargin : g.shortMargin) += margin;
        // marks is indexed by catalog instrument index, so it must be at least as long as the
        // instrument list.
        const double mark = marks ? (*marks)[i] : LastPrice(i);
        f.positionProfit += LotProfit(lot, i, mark);
    }
    auto addOrder = [&](size_t i, char direction, char offset, double price, int32_t volume) {
        if (volume <= 0) return;
        f.frozenCommission += OrderCommission(i, offset, price, volume);
        // Every working order freezes commission, but only an opening order freezes margin.
        if (offset != kOffsetOpen) return;
        GroupFigures& g = groupOf(i);
        (direction == kBuy ? g.longFrozen : g.shortFrozen) += OrderMargin(i, price, volume);
    };
    for (const int32_t seq : account.working) {
        const OrderState* found = account.Order(seq);
        // An order without a record, or whose instrument the catalog lacks, is skipped.
        if (!found) continue;
        const OrderState& o = *found;
        const int32_t idx = catalog_.FindInstrument(net::Raw(o.order.InstrumentID));
        if (idx < 0) continue;
        addOrder(size_t(idx), o.order.Direction, o.Offset(), o.order.LimitPrice,
                 o.order.VolumeTotal);
    }
    // The extra order counts exactly like a working one, so available shows what would be left if
    // it were placed.
    if (extra)
        addOrder(extra->instrument, extra->direction, extra->offset, extra->price, extra->volume);
    for (const auto& [key, g] : f.groups) {
        f.currMargin += g.Charged();
        // Frozen margin is only what Required adds above Charged. Take a larger-side group with
        // long 100 and short 60: short frozen 30 gives a required max(100, 90) = 100, so nothing
        // is frozen, while short frozen 50 gives 110, freezing 10.
        f.frozenMargin += g.Required() - g.Charged();
    }
    const StoredFunds& fu = account.funds;
    // Balance includes floating position profit and the commission already paid. Frozen commission
    // and margins reduce only available.
    f.balance = fu.preBalance + fu.deposit - fu.withdraw + fu.closeProfit + f.positionProfit -
                fu.commission;
    f.available = f.balance - f.currMargin - f.frozenMargin - f.frozenCommission;
    return f;
}

}  // namespace cl::sim
