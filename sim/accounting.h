// The broker's arithmetic for one contract: margin, commission and profit.
//
// Every amount is money charged or credited: whole cents of the instrument's
// currency, worked out on the decimals the figures were written as (prices
// as whole ticks, ratios as given in the product facts) and rounded once, a
// half cent to the even cent. InAccount converts such an amount into the
// account's currency, again to whole cents. Binary products never decide a
// half cent, so any build books the same cents.
//
// Pure functions; reentrant.
#pragma once

#include <cstdint>

#include "sim/market_catalog.h"

namespace cl::sim {

inline constexpr char kBuy = '0';
inline constexpr char kSell = '1';

// Margin of `volume` lots at `price` (by money and by volume).
double MarginOf(const ProductInfo& p, double price, int32_t volume);
// Commission of opening, closing yesterday's and closing today's lots.
double OpenCommissionOf(const ProductInfo& p, double price, int32_t volume);
double CloseCommissionOf(const ProductInfo& p, double price, int32_t volume, bool today);
// Profit of a long (direction '0') or short position of `volume` lots marked
// from `from` to `to`.
double ProfitOf(const ProductInfo& p, char direction, double from, double to, int32_t volume);

// An amount of whole cents in another currency converted at `rate` (units of
// the account's currency per unit): the cents times the rate in one binary
// multiplication, to the nearest cent, a half to the even cent.
double InAccount(double amount, double rate);

// Whether a price lies on the tick grid (within rounding error).
bool OnTickGrid(double price, double tick);

}  // namespace cl::sim
