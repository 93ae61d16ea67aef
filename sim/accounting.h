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

// Whether a price lies on the tick grid (within rounding error).
bool OnTickGrid(double price, double tick);

}  // namespace cl::sim
