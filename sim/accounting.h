// The broker's arithmetic for one contract: margin, commission and profit.
// Amounts are in the instrument's currency; the account converts them.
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

// An amount charged in money: whole cents, a half cent to the even cent. The
// amount is a product of decimal prices and rates, so a decimal half cent may
// sit a few units of the last place off .5 in binary; it still counts as half.
double Cents(double amount);

// Whether a price lies on the tick grid (within rounding error).
bool OnTickGrid(double price, double tick);

}  // namespace cl::sim
