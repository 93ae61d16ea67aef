// Money to the cent, exactly. Prices, ratios and amounts travel as binary
// doubles that stand for short decimals (3456.2, 0.00005, 35.005); the money
// booked from them is computed on those decimals in integers and rounded
// once, a half cent to the even cent. So a half cent is a half cent whatever
// the compiler or the optimisation level did with the binary products, and
// the service, which books the same amounts by the same rules, books the same
// cents.
//
// Pure functions; reentrant.
#pragma once

#include <cstdint>
#include <optional>

namespace cl::state {

__extension__ typedef __int128 TWideInt;

// units × 10^-scale.
struct TDecimal {
    TWideInt units = 0;
    int scale = 0;
};

// The decimal with the fewest places that x stands for: x lies within a few
// units of its last binary place of it. nullopt for a value that stands for
// no decimal of at most 12 significant digits (a third, an infinity, NaN).
std::optional<TDecimal> DecimalOf(double x);

// A price on an instrument's tick grid as whole ticks of the tick's decimal
// (a price a hair off the grid still counts as on it); otherwise the price's
// own decimal. `tick` of 0 or less means no grid.
std::optional<TDecimal> PriceDecimal(double price, double tick);

// An integer as a decimal.
inline TDecimal WholeDecimal(int64_t n) {
    return TDecimal{n, 0};
}

// Exact sums and products; nullopt when the result does not fit.
std::optional<TDecimal> Plus(const TDecimal& a, const TDecimal& b);
std::optional<TDecimal> Minus(const TDecimal& a, const TDecimal& b);
std::optional<TDecimal> Times(const TDecimal& a, const TDecimal& b);

// Whole cents of an exact amount, a half cent to the even cent; nullopt when
// the cents do not fit 64 bits.
std::optional<int64_t> CentsOf(const TDecimal& d);

// Whole cents of an amount computed in binary: the cents of the decimal it
// stands for, else the nearest cent.
int64_t CentsOf(double amount);

// Cents in the account's currency of `cents` in another currency: their
// product with the rate, one binary multiplication, to the nearest cent, a
// half to the even cent. A rate of 1 changes nothing.
int64_t ConvertCents(int64_t cents, double rate);

// The amount of whole cents, as the double nearest to it.
inline double MoneyOf(int64_t cents) {
    return double(cents) / 100.0;
}

}  // namespace cl::state
