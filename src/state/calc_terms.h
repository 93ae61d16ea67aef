// Terms shared by the order, position and funds calculations: rounding,
// margin and commission of v lots at a price, currency rates and the scope a
// calculation runs in.
#pragma once

#include <cstdint>
#include <string_view>

#include "net/ctp_records.h"
#include "state/account_data.h"
#include "state/log_queue.h"
#include "state/market_data.h"

namespace cl::state {

class TTradeStore;

// x rounded to 2 decimals, halves to even: the cents of the decimal x stands
// for, so a half cent that binary arithmetic left a few units of the last
// place off .5 still counts as half.
double R(double x);

// Funds values count as equal when they differ by at most 1e-12 of the
// smaller magnitude, and at least when within 1e-12.
bool SameValue(double a, double b);

// What one calculation works on: both halves of the store, with the account
// lock and then the market lock held for its whole run.
struct TCalc {
    TAccountData& a;
    TMarketData& m;
    bool foreign;  // ServerIndex 1
    TLogQueue& log;

    // Rate to USD of a currency text (its first 4 characters), 1 unless foreign.
    double Rate(std::string_view currency) const;
    // Rate of the currency an instrument trades in (its product's), 1 unless
    // foreign.
    double InstrumentRate(int32_t index) const;
};

// Locks the store (account, then market) and runs f(TCalc&).
template <class F>
decltype(auto) RunCalc(TTradeStore& store, F&& f);

// Margin of v lots at price p: a buy ('0') uses the short-side ratios, a sell
// the long-side ones. byMoney / byVolume receive the ratios used. 0 without a
// margin rate or a known instrument.
double MarginOf(const TMarketData& m, int32_t index, char direction, int32_t v, double p,
                double* byMoney = nullptr, double* byVolume = nullptr);
// Commission of v lots at price p with the open ratios for offset '0', the
// close-today ratios for '3' and the close ratios otherwise. 0 without a
// commission rate or a known instrument.
double CommissionOf(const TMarketData& m, int32_t index, char offset, int32_t v, double p);

// The money an order or a trade books, in the account's currency and whole
// cents: worked out on the exact decimals of the price and the ratios in the
// instrument's currency, rounded there (a half cent to even), then converted
// at `rate` and rounded again. MarginMoney and CommissionMoney follow
// MarginOf and CommissionOf; 0 without a rate or a known instrument.
double MarginMoney(const TMarketData& m, int32_t index, char direction, int32_t v, double p,
                   double rate, double* byMoney = nullptr, double* byVolume = nullptr);
double CommissionMoney(const TMarketData& m, int32_t index, char offset, int32_t v, double p,
                       double rate);
// Profit of v lots of a long (direction '0') or short position from price
// `from` to price `to`.
double ProfitMoney(const TMarketData& m, int32_t index, char direction, double from, double to,
                   int32_t v, double rate);
// Margin of v lots at per-lot ratios of a position detail (by money and by
// volume), at price p.
double MarginAtRatesMoney(const TMarketData& m, int32_t index, int32_t v, double p, double byMoney,
                          double byVolume, double rate);

// The currency an instrument trades in: its product's, empty when unknown.
std::string_view InstrumentCurrency(const TMarketData& m, int32_t index);

// The currency text of a record field (its first 4 characters, up to a zero).
std::string_view CurrencyText(const char* field, size_t size);
template <size_t N>
std::string_view CurrencyText(const char (&field)[N]) {
    return CurrencyText(field, N);
}

// a / b, or 0 when b is 0, so an unknown multiple never turns into infinity.
inline double SafeDiv(double a, double b) {
    return b == 0 ? 0.0 : a / b;
}

}  // namespace cl::state

#include "state/trade_store.h"

namespace cl::state {

template <class F>
decltype(auto) RunCalc(TTradeStore& store, F&& f) {
    const bool foreign = store.IsForeign();
    TLogQueue& log = store.LogQueue();
    return store.WithAccountAndMarket([&](TAccountData& a, TMarketData& m) -> decltype(auto) {
        TCalc calc{a, m, foreign, log};
        return std::forward<F>(f)(calc);
    });
}

}  // namespace cl::state
