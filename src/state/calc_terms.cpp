/*
 * Works out the money figures of orders, trades and positions: margin, commission and profit of a
 * number of lots at a price, plus rounding, value comparison and currency text. Margin and
 * commission pick their per-side or per-offset ratios from the instrument's rate records. Each
 * *Money function computes the charge in cents through ChargeCents or ProfitMoney's own decimal
 * path and falls back to binary arithmetic when a figure has no short decimal form. It then
 * converts the cents at the given rate and rounds again. MarginOf and CommissionOf give the same
 * charges as plain unrounded doubles.
 */
#include "state/calc_terms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "net/ctp_text.h"
#include "state/money.h"

namespace cl::state {

double R(double x) {
    return MoneyOf(CentsOf(x));
}

bool SameValue(double a, double b) {
    // The tolerance scales with the smaller magnitude: for a = 1e6 it is 1e-6, so 1e6 and 1e6 +
    // 1e-7 count as equal, and near zero it never falls below 1e-12.
    double tolerance = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
    return std::fabs(a - b) <= tolerance;
}

double TCalc::Rate(std::string_view currency) const {
    // A domestic calculation never asks for a rate, so every figure stays in its own currency.
    return foreign ? m.ExchangeRateToUSD(currency) : 1.0;
}

double TCalc::InstrumentRate(int32_t index) const {
    return foreign ? m.ExchangeRateToUSD(InstrumentCurrency(m, index)) : 1.0;
}

namespace {

double TickOf(const TMarketData& m, int32_t index) {
    const CThostFtdcInstrumentField* inst = m.InstrumentAt(index);
    // An unknown instrument gives a tick of 0, which goes on to PriceDecimal as it is.
    return inst ? inst->PriceTick : 0.0;
}

// Cents of lots × mult × price × byMoney + lots × byVolume: exact on the
// decimals of the figures, or of the binary result when one of them is no
// short decimal.
int64_t ChargeCents(const TMarketData& m, int32_t index, int32_t lots, double price, double byMoney,
                    double byVolume) {
    const int32_t mult = m.Multiple(index);
    const std::optional<TDecimal> p = PriceDecimal(price, TickOf(m, index));
    const std::optional<TDecimal> money = DecimalOf(byMoney);
    const std::optional<TDecimal> volume = DecimalOf(byVolume);
    // Every step of the exact path can fail. Any failure drops to the binary formula at the end,
    // so the result is always a count of cents. For example, 2 lots × multiple 10 × 3500 × 0.1
    // gives 7000.00, which is 700000 cents.
    if (p && money && volume) {
        std::optional<TDecimal> value = Times(WholeDecimal(int64_t(lots) * mult), *p);
        if (value) value = Times(*value, *money);
        const std::optional<TDecimal> perLot = Times(WholeDecimal(lots), *volume);
        if (value && perLot) value = Plus(*value, *perLot);
        std::optional<int64_t> cents;
        if (value && perLot) cents = CentsOf(*value);
        if (cents) return *cents;
    }
    return CentsOf(double(lots) * mult * price * byMoney + double(lots) * byVolume);
}

}  // namespace

double MarginOf(const TMarketData& m, int32_t index, char direction, int32_t v, double p,
                double* byMoney, double* byVolume) {
    const CThostFtdcInstrumentMarginRateField* rate = m.GetMarginRate(index);
    double money = 0, volume = 0;
    if (rate) {
        // Direction '0' takes the short-side ratios and anything else the long-side ones. Without
        // a rate record both ratios stay 0, so the margin is 0.
        money = direction == '0' ? rate->ShortMarginRatioByMoney : rate->LongMarginRatioByMoney;
        volume = direction == '0' ? rate->ShortMarginRatioByVolume : rate->LongMarginRatioByVolume;
    }
    // The ratios are reported even when they are 0, so a caller can keep them with a position
    // detail and later call MarginAtRatesMoney.
    if (byMoney) *byMoney = money;
    if (byVolume) *byVolume = volume;
    return double(v) * m.Multiple(index) * p * money + double(v) * volume;
}

double CommissionOf(const TMarketData& m, int32_t index, char offset, int32_t v, double p) {
    const CThostFtdcInstrumentCommissionRateField* rate = m.GetCommissionRate(index);
    if (!rate) return 0.0;
    // Close ratios are the default, so any offset other than '0' or '3' is charged as a close.
    double money = rate->CloseRatioByMoney, volume = rate->CloseRatioByVolume;
    if (offset == '0') {
        money = rate->OpenRatioByMoney;
        volume = rate->OpenRatioByVolume;
    } else if (offset == '3') {
        money = rate->CloseTodayRatioByMoney;
        volume = rate->CloseTodayRatioByVolume;
    }
    return double(v) * m.Multiple(index) * p * money + double(v) * volume;
}

double MarginMoney(const TMarketData& m, int32_t index, char direction, int32_t v, double p,
                   double rate, double* byMoney, double* byVolume) {
    const CThostFtdcInstrumentMarginRateField* r = m.GetMarginRate(index);
    double money = 0, volume = 0;
    if (r) {
        money = direction == '0' ? r->ShortMarginRatioByMoney : r->LongMarginRatioByMoney;
        volume = direction == '0' ? r->ShortMarginRatioByVolume : r->LongMarginRatioByVolume;
    }
    if (byMoney) *byMoney = money;
    if (byVolume) *byVolume = volume;
    // Rounds twice: first to cents in the instrument's currency inside ChargeCents, then again
    // after ConvertCents applies the rate.
    return MoneyOf(ConvertCents(ChargeCents(m, index, v, p, money, volume), rate));
}

double MarginAtRatesMoney(const TMarketData& m, int32_t index, int32_t v, double p, double byMoney,
                          double byVolume, double rate) {
    return MoneyOf(ConvertCents(ChargeCents(m, index, v, p, byMoney, byVolume), rate));
}

double CommissionMoney(const TMarketData& m, int32_t index, char offset, int32_t v, double p,
                       double rate) {
    const CThostFtdcInstrumentCommissionRateField* r = m.GetCommissionRate(index);
    if (!r) return 0.0;
    double money = r->CloseRatioByMoney, volume = r->CloseRatioByVolume;
    if (offset == '0') {
        money = r->OpenRatioByMoney;
        volume = r->OpenRatioByVolume;
    } else if (offset == '3') {
        money = r->CloseTodayRatioByMoney;
        volume = r->CloseTodayRatioByVolume;
    }
    return MoneyOf(ConvertCents(ChargeCents(m, index, v, p, money, volume), rate));
}

double ProfitMoney(const TMarketData& m, int32_t index, char direction, double from, double to,
                   int32_t v, double rate) {
    const double tick = TickOf(m, index);
    const int64_t units = int64_t(v) * m.Multiple(index);
    std::optional<int64_t> cents;
    const std::optional<TDecimal> a = PriceDecimal(from, tick);
    const std::optional<TDecimal> b = PriceDecimal(to, tick);
    if (a && b) {
        // Long positions gain on a rise, short ones on a fall. For example, a long of 2 lots with
        // multiple 10 going from 3500 to 3512 gives 12 × 20 = 240.
        std::optional<TDecimal> value = direction == '0' ? Minus(*b, *a) : Minus(*a, *b);
        if (value) value = Times(*value, WholeDecimal(units));
        if (value) cents = CentsOf(*value);
    }
    // When either price has no decimal form, or a step overflows, the same difference is taken in
    // binary and rounded to cents.
    if (!cents) cents = CentsOf((direction == '0' ? to - from : from - to) * double(units));
    return MoneyOf(ConvertCents(*cents, rate));
}

std::string_view InstrumentCurrency(const TMarketData& m, int32_t index) {
    const CThostFtdcInstrumentField* inst = m.InstrumentAt(index);
    if (!inst) return {};
    const TProdRec* prod = m.GetProdRec(cl::net::Raw(inst->ProductID));
    // An instrument whose product is not known gives an empty currency.
    return prod ? CurrencyText(prod->Prod.TradeCurrencyID) : std::string_view{};
}

std::string_view CurrencyText(const char* field, size_t size) {
    // Reads at most 4 bytes and stops at the first zero. A 4-byte field holding three characters
    // and a zero gives length 3, and one with no zero gives all 4.
    size_t n = std::min<size_t>(size, 4);
    const void* zero = std::memchr(field, 0, n);
    return {field, zero ? size_t(static_cast<const char*>(zero) - field) : n};
}

}  // namespace cl::state
