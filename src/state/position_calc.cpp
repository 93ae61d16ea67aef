/*
 * Keeps an account's position details, its position lines and its funds in step with trades and
 * quotes. An opening trade becomes a new detail at the front of the detail list and is folded into
 * its line; a closing trade uses up details from the back (the oldest) and then every line is
 * rebuilt from the details that remain. RebuildPositions clears the lines, margin records, margin
 * and position profit and sums them again from the details, while UpdateInstrumentProfit and
 * UpdateAllProfits mark details and lines to the last price and carry the change in total line
 * profit into balance and available. Each overload taking a TTradeStore hands its TCalc form to
 * RunCalc; the TCalc forms work on c.a (account) and c.m (market data).
 */
#include "state/position_calc.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "net/ctp_text.h"
#include "state/group_margin.h"
#include "state/name_tables.h"
#include "state/order_calc.h"

namespace cl::state {

using cl::net::Raw;

namespace {

// Profits of a sold lot run the other way.
double SignOf(char direction) {
    // Only '0' counts as the long side; every other value, an unset one included, gives -1.
    return direction == '0' ? 1.0 : -1.0;
}

// With no quote at the index the caller gets one static all-empty record, so LastPrice and
// PreSettlementPrice read 0 and the callers take their no-price branches instead of dereferencing
// null.
const CThostFtdcDepthMarketDataField& QuoteOrZero(const TMarketData& m, int32_t index) {
    static const CThostFtdcDepthMarketDataField kZero{};
    const CThostFtdcDepthMarketDataField* q = m.QuoteAt(index);
    return q ? *q : kZero;
}

// Commission of closing `closed` lots at price: close-today ratios for a
// domestic lot of today, close ratios otherwise.
double CloseFee(const TCalc& c, int32_t inst, bool closeToday, int32_t closed, double price,
                double rate) {
    // Offset '3' picks the close-today ratios and '1' the ordinary close ratios inside
    // CommissionMoney.
    return CommissionMoney(c.m, inst, closeToday ? '3' : '1', closed, price, rate);
}

// Rate of the currency a trade, detail or line carries; one that carries
// none is in its instrument's currency.
double RateOf(const TCalc& c, int32_t inst, std::string_view currency) {
    // An empty currency means the instrument's own rate; any other text is looked up as a
    // currency.
    return currency.empty() ? c.InstrumentRate(inst) : c.Rate(currency);
}

// Copies the funds view after the total position profit moved to `total`.
bool RefreshFunds(TCalc& c, double total) {
    CThostFtdcTradingAccountField& acc = c.a.TradingAccount;
    // Returns false and leaves the account as it is when the total has not moved, so callers can
    // tell whether funds changed.
    if (SameValue(total, acc.PositionProfit)) return false;
    // Balance moves only by the difference: a position profit going from 100 to 250 adds 150.
    acc.Balance += total - acc.PositionProfit;
    acc.PositionProfit = total;
    // Available is computed afresh here, Credit included, then reduced by the broker-parameter
    // cases below.
    acc.Available = acc.Balance - acc.FrozenCash - acc.FrozenMargin - acc.FrozenCommission -
                    acc.CurrMargin + acc.Credit;
    const CThostFtdcBrokerTradingParamsField& params = c.a.BrokerTradingParams;
    // With AvailIncludeCloseProfit '2' a positive close profit is kept out of available.
    if (params.AvailIncludeCloseProfit == '2' && acc.CloseProfit > 0) {
        acc.Available -= acc.CloseProfit;
    }
    // Algorithm '2' takes a floating gain out of available; '3' subtracts a negative total, which
    // adds a floating loss back.
    if (params.Algorithm == '2' && total > 0) acc.Available -= total;
    if (params.Algorithm == '3' && total < 0) acc.Available -= total;
    return true;
}

// Books an opening trade: margin and commission are charged to the account, a new detail is made,
// and the trade is added to its line or starts one.
void ApplyOpen(TCalc& c, int32_t inst, const CThostFtdcTradeField& t) {
    CThostFtdcTradingAccountField& acc = c.a.TradingAccount;
    const CThostFtdcDepthMarketDataField& q = QuoteOrZero(c.m, inst);
    const double mult = c.m.Multiple(inst);
    const double L = q.LastPrice;
    const double rate = RateOf(c, inst, CurrencyText(t.InvestUnitID));
    // Without a last price the trade carries no profit yet. Example: sell 2 lots at 3500, last
    // 3510, multiple 10: (3510-3500)*10*2*-1 = -200.
    const double byTrade = L > 0 ? (L - t.Price) * mult * t.Volume * SignOf(t.Direction) : 0.0;
    // Only the foreign service converts the date-based profit with the currency rate; domestic
    // profit stays in the instrument's currency.
    const double byDate = c.foreign ? byTrade * rate : byTrade;

    double marginPrice = t.Price;
    // Type '2' charges margin at the last price and '1' at the previous settlement, each only when
    // that price is above 0; otherwise the trade price is used.
    switch (c.a.BrokerTradingParams.MarginPriceType) {
        case '2':
            if (L > 0) marginPrice = L;
            break;
        case '1':
            if (q.PreSettlementPrice > 0) marginPrice = q.PreSettlementPrice;
            break;
        default:
            break;
    }
    double byMoney = 0, byVolume = 0;
    const double margin =
        MarginMoney(c.m, inst, t.Direction, t.Volume, marginPrice, rate, &byMoney, &byVolume);
    // Opening commission always uses offset '0' at the trade price.
    const double fee = CommissionMoney(c.m, inst, '0', t.Volume, t.Price, rate);

    // The group margin is added before CurrMargin is recomputed from the groups; available then
    // drops by both margin and fee.
    AddGroupMargin(c, inst, t.Direction, margin);
    RecalcCurrMargin(c);
    acc.Commission += fee;
    acc.Balance -= fee;
    acc.Available -= margin + fee;

    CThostFtdcInvestorPositionDetailField d{};
    std::memcpy(d.InstrumentID, t.InstrumentID, sizeof d.InstrumentID);
    std::memcpy(d.BrokerID, t.BrokerID, sizeof d.BrokerID);
    std::memcpy(d.InvestorID, t.InvestorID, sizeof d.InvestorID);
    d.HedgeFlag = t.HedgeFlag;
    d.Direction = t.Direction;
    // OpenDate and TradingDay both take the account's trading day, so every later test treats this
    // detail as today's lot.
    std::memcpy(d.OpenDate, c.a.TradingDay, sizeof d.OpenDate);
    std::memcpy(d.TradingDay, c.a.TradingDay, sizeof d.TradingDay);
    std::memcpy(d.TradeID, t.TradeID, sizeof d.TradeID);
    d.Volume = t.Volume;
    d.OpenPrice = t.Price;
    std::memcpy(d.ExchangeID, t.ExchangeID, sizeof d.ExchangeID);
    std::memcpy(d.InvestUnitID, t.InvestUnitID, sizeof d.InvestUnitID);
    // A foreign detail with no currency gets its instrument's currency in InvestUnitID, the field
    // this file reads currencies from.
    if (c.foreign && d.InvestUnitID[0] == 0) {
        cl::net::WriteRaw(d.InvestUnitID, InstrumentCurrency(c.m, inst));
    }
    d.Margin = margin;
    d.MarginRateByMoney = byMoney;
    d.MarginRateByVolume = byVolume;
    d.PositionProfitByTrade = byTrade;
    d.PositionProfitByDate = byDate;
    d.LastSettlementPrice = q.PreSettlementPrice;
    d.SettlementPrice = q.SettlementPrice;
    // Pushed to the front: the list runs newest first, and ApplyClose takes the oldest lots from
    // the back.
    c.a.PositionDetailList.push_front(d);

    const double value = t.Price * t.Volume * mult;
    // An existing line grows in total and today's volume, its averages are recomputed from the
    // summed costs, and its settle price becomes the last price.
    if (TPositionRec* line = c.a.FindPosition(Raw(t.InstrumentID), t.Direction, t.HedgeFlag)) {
        line->Volume += t.Volume;
        line->TVol += t.Volume;
        line->Cost += value;
        line->CostByTrade += value;
        line->AvgPrice = SafeDiv(line->Cost, line->Volume * mult);
        line->AvgbyTrade = SafeDiv(line->CostByTrade, line->Volume * mult);
        line->UseMargin += margin;
        line->MarginByTrade += margin;
        line->Profit += byDate;
        line->ProfitByTrade += byTrade;
        line->SettlePrice = L;
        return;
    }
    // A new line is marked as today's position ('1') and copies the trade's price as both
    // averages.
    TPositionRec line{};
    std::memcpy(line.Code, t.InstrumentID, sizeof line.Code);
    std::memcpy(line.ProdID, c.m.InstrumentList[size_t(inst)].ProductID, sizeof line.ProdID);
    std::memcpy(line.BrokerID, t.BrokerID, sizeof line.BrokerID);
    line.Direct = t.Direction;
    line.Hedge = t.HedgeFlag;
    line.PositionDate = '1';
    line.Volume = line.TVol = t.Volume;
    line.AvgPrice = line.AvgbyTrade = t.Price;
    line.Cost = line.CostByTrade = value;
    line.UseMargin = line.MarginByTrade = margin;
    line.Profit = byDate;
    line.ProfitByTrade = byTrade;
    line.PreSettlePrice = q.PreSettlementPrice;
    line.SettlePrice = L;
    // The currency is written for domestic lines too, from the detail's InvestUnitID.
    cl::net::WriteRaw(line.Currency, CurrencyText(d.InvestUnitID));
    c.a.PositionList.push_back(line);
}

// The margin of what stays of a detail that went from `old` lots to fewer.
// The service charges what stays afresh, at the price the whole was charged
// at; a share of an amount already rounded (and converted) can land a cent
// off that. The price is found back from the detail's margin and ratios: the
// price on the tick grid whose margin for `old` lots is exactly the detail's.
// Without ratios, or when no price fits, the share of the margin.
double RemainingMargin(const TCalc& c, int32_t inst, const CThostFtdcInvestorPositionDetailField& d,
                       int32_t old, double rate) {
    const double byMoney = d.MarginRateByMoney, byVolume = d.MarginRateByVolume;
    auto at = [&](int32_t lots, double price) {
        return MarginAtRatesMoney(c.m, inst, lots, price, byMoney, byVolume, rate);
    };
    const CThostFtdcInstrumentField* instrument = c.m.InstrumentAt(inst);
    const double mult = c.m.Multiple(inst);
    // With a per-lot ratio only, margin does not depend on price; the ratio is trusted only if it
    // reproduces the detail's margin for `old` lots.
    if (byMoney == 0 && byVolume != 0 && at(old, 0) == d.Margin) return at(d.Volume, 0);
    if (byMoney > 0 && mult > 0 && rate > 0 && instrument && instrument->PriceTick > 0) {
        const double tick = instrument->PriceTick;
        // Solves margin = rate*(old*mult*price*byMoney + old*byVolume) for price. Example: margin
        // 7000, rate 1, 2 lots, byVolume 0, multiple 10, byMoney 0.1 gives 3500.
        const double price = (d.Margin / rate - old * byVolume) / (old * mult * byMoney);
        const double onGrid = std::nearbyint(price / tick) * tick;
        // The rounded price must give back exactly the detail's margin; then 1 remaining lot in
        // the example is charged at(1, 3500).
        if (at(old, onGrid) == d.Margin) return at(d.Volume, onGrid);
    }
    // Fallback share: 7000 over 2 lots with 1 left gives R(3500).
    return R(SafeDiv(d.Margin, old) * d.Volume);
}

// Books a closing trade against details of the opposite direction with the same instrument and
// hedge flag, oldest first, then rebuilds every line.
void ApplyClose(TCalc& c, int32_t inst, const CThostFtdcTradeField& t) {
    CThostFtdcTradingAccountField& acc = c.a.TradingAccount;
    auto& details = c.a.PositionDetailList;
    const std::string_view id = Raw(t.InstrumentID);
    const std::string_view currentDay = Raw(c.a.TradingDay);
    const char lotSide = OppositeDirection(t.Direction);
    int32_t remaining = t.Volume;

    // Oldest lots sit at the back of the list.
    for (size_t i = details.size(); i-- > 0 && remaining >= 1;) {
        CThostFtdcInvestorPositionDetailField& d = details[i];
        if (Raw(d.InstrumentID) != id || d.HedgeFlag != t.HedgeFlag || d.Direction != lotSide) {
            continue;
        }
        const bool ownToday = Raw(d.OpenDate) == Raw(d.TradingDay);
        // A domestic close-today order only uses lots opened on the detail's own trading day;
        // older ones are skipped.
        if (!c.foreign && t.OffsetFlag == '3' && !ownToday) continue;

        // Example: 5 lots to close against a detail of 3 leave it at -2 and 2 still to close
        // (closed 3); against a detail of 8 it keeps 3, remaining goes to -3 and closed is 5.
        const int32_t old = d.Volume;
        d.Volume -= remaining;
        remaining -= old;
        const double rate = RateOf(c, inst, CurrencyText(d.InvestUnitID));
        const bool closeToday = !c.foreign && ownToday;
        double reference;
        int32_t closed;
        if (d.Volume > 0) {
            closed = old - d.Volume;
            // Margin of the part that stays is worked out from what the detail was charged for
            // `old` lots.
            d.Margin = RemainingMargin(c, inst, d, old, rate);
            // The foreign service never marks to a settlement: a lot closed in
            // part counts from its open price, as one closed whole does.
            reference =
                !c.foreign && Raw(d.OpenDate) != currentDay ? d.LastSettlementPrice : d.OpenPrice;
        } else {
            closed = old;
            acc.CurrMargin -= d.Margin;
            // A lot closed whole counts from its open price when foreign or its own today's lot,
            // else from its last settlement.
            reference = c.foreign || ownToday ? d.OpenPrice : d.LastSettlementPrice;
        }
        // Rounded in the instrument's currency, then converted.
        const double profit = ProfitMoney(c.m, inst, d.Direction, reference, t.Price, closed, rate);
        const double fee = CloseFee(c, inst, closeToday, closed, t.Price, rate);
        acc.CloseProfit += profit;
        acc.Commission += fee;
        // Balance takes profit less fee; available is set again by RebuildPositions below.
        acc.Balance += profit - fee;
        // Fully closed details are removed.
        if (d.Volume <= 0) details.erase(details.begin() + std::ptrdiff_t(i));
    }
    // Lines, margin and position profit are not patched here but rebuilt from the details left.
    RebuildPositions(c);
}

// Adds one detail's lots to its line, or starts the line.
void MergeIntoLine(TCalc& c, int32_t inst, const CThostFtdcInvestorPositionDetailField& d,
                   bool today, double L) {
    const double mult = c.m.Multiple(inst);
    // Cost uses the open price for today's or foreign lots and the last settlement for older
    // domestic ones.
    const double lotPrice = today || c.foreign ? d.OpenPrice : d.LastSettlementPrice;
    const double cost = d.Volume * lotPrice * mult;
    const double costByTrade = d.Volume * d.OpenPrice * mult;
    // Older lots with known ratios get their margin by trade recomputed at the open price.
    // Example: 2 lots, multiple 10, open 3500, byMoney 0.1, byVolume 0 give 7000.
    const bool ratedOlder = !today && (d.MarginRateByMoney != 0 || d.MarginRateByVolume != 0);
    const double marginByTrade =
        ratedOlder
            ? d.Volume * d.MarginRateByVolume + d.Volume * mult * d.OpenPrice * d.MarginRateByMoney
            : d.Margin;

    if (TPositionRec* line = c.a.FindPosition(Raw(d.InstrumentID), d.Direction, d.HedgeFlag)) {
        line->Cost += cost;
        (today ? line->TVol : line->YVol) += d.Volume;
        line->Volume += d.Volume;
        line->AvgPrice = SafeDiv(line->Cost, line->Volume * mult);
        line->UseMargin += d.Margin;
        line->Profit += d.PositionProfitByDate;
        line->ProfitByTrade += d.PositionProfitByTrade;
        line->CostByTrade += costByTrade;
        line->AvgbyTrade = SafeDiv(line->CostByTrade, line->Volume * mult);
        line->MarginByTrade += marginByTrade;
        return;
    }
    TPositionRec line{};
    std::memcpy(line.Code, d.InstrumentID, sizeof line.Code);
    // Without a product id on the instrument, the letters of the instrument id stand in.
    std::string_view product = Raw(c.m.InstrumentList[size_t(inst)].ProductID);
    cl::net::WriteRaw(line.ProdID,
                      product.empty() ? ProductLetters(Raw(d.InstrumentID)) : std::string(product));
    std::memcpy(line.BrokerID, d.BrokerID, sizeof line.BrokerID);
    line.Direct = d.Direction;
    line.Hedge = d.HedgeFlag;
    // The first detail merged decides the line's position date; later ones do not change it.
    line.PositionDate = today ? '1' : '2';
    (today ? line.TVol : line.YVol) = d.Volume;
    line.Volume = d.Volume;
    line.Cost = cost;
    line.AvgPrice = lotPrice;
    line.UseMargin = d.Margin;
    line.Profit = d.PositionProfitByDate;
    line.ProfitByTrade = d.PositionProfitByTrade;
    line.CostByTrade = costByTrade;
    line.AvgbyTrade = d.OpenPrice;
    line.MarginByTrade = marginByTrade;
    line.PreSettlePrice = d.LastSettlementPrice;
    line.SettlePrice = L;
    // Only the foreign service stores a currency on a rebuilt line.
    if (c.foreign) cl::net::WriteRaw(line.Currency, CurrencyText(d.InvestUnitID));
    c.a.PositionList.push_back(line);
}

// Marks one detail to last price L (0 when there is none).
void MarkDetail(TCalc& c, CThostFtdcInvestorPositionDetailField& d, int32_t inst, double L) {
    // An unknown instrument or no price zeroes both profits and leaves SettlementPrice as it was.
    if (inst < 0 || !(L > 0)) {
        d.PositionProfitByTrade = 0;
        d.PositionProfitByDate = 0;
        return;
    }
    const double mult = c.m.Multiple(inst);
    const double sign = SignOf(d.Direction);
    d.SettlementPrice = L;
    const double byTrade = (L - d.OpenPrice) * d.Volume * mult;
    double byDate = byTrade;
    // Foreign profit is always measured from the open price and converted; domestic older lots are
    // measured from the last settlement.
    if (c.foreign) {
        byDate = byTrade * RateOf(c, inst, CurrencyText(d.InvestUnitID));
    } else if (Raw(d.OpenDate) != Raw(d.TradingDay)) {
        byDate = (L - d.LastSettlementPrice) * d.Volume * mult;
    }
    // The direction sign is applied after the conversion, to both profits.
    d.PositionProfitByTrade = sign * byTrade;
    d.PositionProfitByDate = sign * byDate;
}

// Sums the lines' Profit, not the details', so the funds follow what the position grid shows.
double TotalLineProfit(const TAccountData& a) {
    double total = 0;
    for (const TPositionRec& line : a.PositionList) total += line.Profit;
    return total;
}

}  // namespace

// Returns -1 for an unknown instrument (nothing changes), -2 when the trade was applied but the
// instrument lacks a margin or commission rate, and otherwise the instrument's index.
int32_t ApplyTrade(TCalc& c, const CThostFtdcTradeField& trade) {
    const int32_t inst = c.m.FindInstrument(Raw(trade.InstrumentID));
    if (inst < 0) return -1;
    c.a.MarkRowsChanged(kRowsPositions | kRowsPositionDetails);
    const bool rated = c.m.HasMarginRate(inst) && c.m.HasCommissionRate(inst);
    // Only offset '0' opens; every other offset is booked as a close.
    if (trade.OffsetFlag == '0') {
        ApplyOpen(c, inst, trade);
    } else {
        ApplyClose(c, inst, trade);
    }
    return rated ? inst : -2;
}

int32_t ApplyTrade(TTradeStore& store, const CThostFtdcTradeField& trade) {
    return RunCalc(store, [&](TCalc& c) { return ApplyTrade(c, trade); });
}

// Recomputes lines, margin records, CurrMargin, position profit and available from the detail list
// alone.
void RebuildPositions(TCalc& c) {
    CThostFtdcTradingAccountField& acc = c.a.TradingAccount;
    // The old position profit is taken out of the balance first so adding each detail's profit
    // below does not count it twice.
    acc.Balance -= acc.PositionProfit;
    acc.PositionProfit = 0;
    acc.CurrMargin = 0;
    c.a.MarginRecordList.clear();
    c.a.PositionList.clear();
    c.a.MarkRowsChanged(kRowsPositions | kRowsPositionDetails);

    const std::string currentDay(Raw(c.a.TradingDay));
    auto& details = c.a.PositionDetailList;
    // An index loop, because details of unknown instruments are erased during the walk.
    for (size_t i = 0; i < details.size();) {
        CThostFtdcInvestorPositionDetailField& d = details[i];
        const int32_t inst = c.m.FindInstrument(Raw(d.InstrumentID));
        if (inst < 0) {
            details.erase(details.begin() + std::ptrdiff_t(i));
            continue;
        }
        // Today here means opened on the account's trading day, not on the detail's own
        // TradingDay.
        const bool today = Raw(d.OpenDate) == currentDay;
        const double L = c.m.LastPrice(inst);
        if (L > 0) {
            const double mult = c.m.Multiple(inst);
            const double sign = SignOf(d.Direction);
            const double byTrade = sign * (L - d.OpenPrice) * d.Volume * mult;
            double byDate =
                c.foreign || today ? byTrade : sign * (L - d.LastSettlementPrice) * d.Volume * mult;
            const double rate = RateOf(c, inst, CurrencyText(d.InvestUnitID));
            // For the foreign service, any rate other than 1 turns the date-based profit into the
            // trade-based one converted.
            if (c.foreign && rate != 1) byDate = byTrade * rate;
            d.PositionProfitByTrade = byTrade;
            d.PositionProfitByDate = byDate;
        }
        // Without a price yet the detail keeps the profit it came with, so the
        // balance does not drop until the first quote arrives.
        acc.PositionProfit += d.PositionProfitByDate;
        acc.Balance += d.PositionProfitByDate;
        AddGroupMargin(c, inst, d.Direction, d.Margin);
        MergeIntoLine(c, inst, d, today, L);
        ++i;
    }
    RecalcCurrMargin(c);
    // Available is set here without Credit or the broker-parameter cases RefreshFunds applies.
    acc.Available =
        acc.Balance - acc.FrozenCash - acc.FrozenMargin - acc.FrozenCommission - acc.CurrMargin;
    RecalcFrozen(c);
}

void RebuildPositions(TTradeStore& store) {
    RunCalc(store, [](TCalc& c) { RebuildPositions(c); });
}

// Marks one instrument's details and lines to its last price; returns 0 for an unknown index.
double UpdateInstrumentProfit(TCalc& c, int32_t index) {
    const CThostFtdcInstrumentField* inst = c.m.InstrumentAt(index);
    if (!inst) return 0;
    const std::string_view id = Raw(inst->InstrumentID);
    const double L = c.m.LastPrice(index);
    // The multiple comes from the instrument record's VolumeMultiple, not from Multiple as
    // elsewhere in this file.
    const double mult = inst->VolumeMultiple;
    // A quote of an instrument nobody holds changes no row: nothing to
    // republish.
    for (CThostFtdcInvestorPositionDetailField& d : c.a.PositionDetailList) {
        if (Raw(d.InstrumentID) != id) continue;
        MarkDetail(c, d, index, L);
        c.a.MarkRowsChanged(kRowsPositionDetails);
    }
    for (TPositionRec& line : c.a.PositionList) {
        if (Raw(line.Code) != id) continue;
        c.a.MarkRowsChanged(kRowsPositions);
        if (!(L > 0)) {
            line.Profit = 0;
            line.ProfitByTrade = 0;
            continue;
        }
        const double sign = SignOf(line.Direct);
        const double value = L * line.Volume * mult;
        line.SettlePrice = L;
        // Line profit comes from the summed costs. Example: long 2 lots, last 3520, multiple 10:
        // value 70400 less CostByTrade 70000 gives +400.
        line.ProfitByTrade = sign * (value - line.CostByTrade);
        line.Profit = c.foreign ? line.ProfitByTrade * RateOf(c, index, CurrencyText(line.Currency))
                                : sign * (value - line.Cost);
    }
    // The double return is -1 when the funds view changed and 0 when it did not.
    return RefreshFunds(c, TotalLineProfit(c.a)) ? -1 : 0;
}

double UpdateInstrumentProfit(TTradeStore& store, int32_t index) {
    return RunCalc(store, [&](TCalc& c) { return UpdateInstrumentProfit(c, index); });
}

// Marks every detail and line to its instrument's last price; with bAccount false the funds stay
// as they are and only the total is returned.
double UpdateAllProfits(TCalc& c, bool bAccount) {
    c.a.MarkRowsChanged(kRowsPositions | kRowsPositionDetails);
    for (CThostFtdcInvestorPositionDetailField& d : c.a.PositionDetailList) {
        const int32_t inst = c.m.FindInstrument(Raw(d.InstrumentID));
        MarkDetail(c, d, inst, c.m.LastPrice(inst));
    }
    for (TPositionRec& line : c.a.PositionList) {
        const int32_t inst = c.m.FindInstrument(Raw(line.Code));
        const double L = c.m.LastPrice(inst);
        if (!(L > 0)) {
            line.Profit = 0;
            line.ProfitByTrade = 0;
            continue;
        }
        const double mult = c.m.Multiple(inst);
        const double sign = SignOf(line.Direct);
        line.SettlePrice = L;
        // Unlike UpdateInstrumentProfit, profit comes from the average prices times volume rather
        // than from the cost sums.
        line.ProfitByTrade = sign * (L - line.AvgbyTrade) * line.Volume * mult;
        line.Profit = c.foreign ? line.ProfitByTrade * RateOf(c, inst, CurrencyText(line.Currency))
                                : sign * (L - line.AvgPrice) * line.Volume * mult;
    }
    const double total = TotalLineProfit(c.a);
    if (bAccount) RefreshFunds(c, total);
    return total;
}

double UpdateAllProfits(TTradeStore& store, bool bAccount) {
    return RunCalc(store, [&](TCalc& c) { return UpdateAllProfits(c, bAccount); });
}

void AddPositionDetail(TTradeStore& store, const CThostFtdcInvestorPositionDetailField& detail) {
    // Appended at the back, the end ApplyClose uses first, without marking rows changed;
    // SortPositionDetails puts the list back in order.
    store.WithAccount([&](TAccountData& a) { a.PositionDetailList.push_back(detail); });
}

void AddPosition(TTradeStore& store, const TPositionRec& line) {
    store.WithAccount([&](TAccountData& a) {
        a.PositionList.push_back(line);
        // Unlike AddPositionDetail, this marks the position rows changed.
        a.MarkRowsChanged(kRowsPositions);
    });
}

namespace {
// Locale-style comparison of ids and dates: ASCII letters without case.
int CompareText(std::string_view a, std::string_view b) {
    // Compares byte by byte with tolower; when one text is a prefix of the other, the shorter
    // sorts first.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int x = std::tolower(static_cast<unsigned char>(a[i]));
        int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
}  // namespace

// Orders by OpenDate, then by TradeID, both compared as text without case.
bool TPosDetailCompare::operator()(const CThostFtdcInvestorPositionDetailField& a,
                                   const CThostFtdcInvestorPositionDetailField& b) const {
    int r = CompareText(Raw(a.OpenDate), Raw(b.OpenDate));
    if (r == 0) r = CompareText(Raw(a.TradeID), Raw(b.TradeID));
    // True when a sorts after b, so later dates and, within a date, higher trade ids come first.
    return r > 0;  // newest first
}

void SortPositionDetails(TCalc& c) {
    // stable_sort keeps details with equal keys in their current order; newest first leaves the
    // oldest lots at the back for ApplyClose.
    std::stable_sort(c.a.PositionDetailList.begin(), c.a.PositionDetailList.end(),
                     TPosDetailCompare{});
    c.a.MarkRowsChanged(kRowsPositionDetails);
}

void SortPositionDetails(TTradeStore& store) {
    RunCalc(store, [](TCalc& c) { SortPositionDetails(c); });
}

// Turns a queried position into a line, appends it to the position list without marking rows
// changed, and returns it by value.
TPositionRec PositionFromQuery(TCalc& c, const CThostFtdcInvestorPositionField& rec) {
    TPositionRec p{};
    std::memcpy(p.Code, rec.InstrumentID, sizeof p.Code);
    std::memcpy(p.BrokerID, rec.BrokerID, sizeof p.BrokerID);
    // PosiDirection '2' becomes '0'; every other value becomes '1'.
    p.Direct = rec.PosiDirection == '2' ? '0' : '1';
    p.Hedge = rec.HedgeFlag;
    p.PositionDate = rec.PositionDate;
    p.YVol = rec.YdPosition;
    p.Volume = rec.Position;
    p.LongFrozen = rec.LongFrozen;
    p.ShortFrozen = rec.ShortFrozen;
    p.UseMargin = rec.UseMargin;
    p.FrozenMargin = rec.FrozenMargin;
    p.FrozenCash = rec.FrozenCash;
    p.FrozenFare = rec.FrozenCommission;
    p.Fare = rec.Commission;
    p.Profit = rec.PositionProfit;
    p.PreSettlePrice = rec.PreSettlementPrice;
    p.SettlePrice = rec.SettlementPrice;
    p.TVol = rec.TodayPosition;
    const int32_t inst = c.m.FindInstrument(Raw(rec.InstrumentID));
    // The average price is only set for a known instrument and a nonzero position. Example: cost
    // 70000 over 2 lots of multiple 10 gives 3500.
    if (inst >= 0 && rec.Position != 0) {
        p.AvgPrice = SafeDiv(rec.PositionCost, double(rec.Position) * c.m.Multiple(inst));
    }
    c.a.PositionList.push_back(p);
    return p;
}

// Runs the TCalc form through RunCalc and returns the line it made.
TPositionRec PositionFromQuery(TTradeStore& store, const CThostFtdcInvestorPositionField& rec) {
    return RunCalc(store, [&](TCalc& c) { return PositionFromQuery(c, rec); });
}

}  // namespace cl::state
