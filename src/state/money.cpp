#include "state/money.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cl::state {

namespace {

constexpr int kMaxScale = 30;  // 10^30 still fits the wide integer

TWideInt Pow10(int n) {
    TWideInt p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

bool MulFits(TWideInt a, TWideInt b, TWideInt* out) {
    return !__builtin_mul_overflow(a, b, out);
}

// Both decimals on the larger of their scales.
bool Align(TDecimal& a, TDecimal& b) {
    TDecimal& low = a.scale < b.scale ? a : b;
    const int target = std::max(a.scale, b.scale);
    if (!MulFits(low.units, Pow10(target - low.scale), &low.units)) return false;
    low.scale = target;
    return true;
}

}  // namespace

std::optional<TDecimal> DecimalOf(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    // A double stands for the decimal it was read from or computed as: scaled
    // by the decimal's power of ten it lands within a few units of its last
    // place of a whole number. Beyond 12 digits a double no longer tells
    // which decimal it was meant to be.
    double power = 1;
    for (int k = 0; k <= 15; ++k, power *= 10) {
        const double s = x * power;
        if (std::fabs(s) >= 1e12) break;
        const double n = std::nearbyint(s);
        if (std::fabs(s - n) <= std::fabs(s) * 0x1p-49) return TDecimal{TWideInt(n), k};
    }
    return std::nullopt;
}

std::optional<TDecimal> PriceDecimal(double price, double tick) {
    if (tick > 0 && std::isfinite(price)) {
        const double ticks = price / tick;
        const double n = std::nearbyint(ticks);
        const std::optional<TDecimal> t = DecimalOf(tick);
        if (t && std::fabs(ticks - n) <= 1e-6 && std::fabs(n) < 1e15) {
            return Times(*t, WholeDecimal(int64_t(n)));
        }
    }
    return DecimalOf(price);
}

std::optional<TDecimal> Plus(const TDecimal& a, const TDecimal& b) {
    TDecimal x = a, y = b;
    if (!Align(x, y) || __builtin_add_overflow(x.units, y.units, &x.units)) return std::nullopt;
    return x;
}

std::optional<TDecimal> Minus(const TDecimal& a, const TDecimal& b) {
    TDecimal x = a, y = b;
    if (!Align(x, y) || __builtin_sub_overflow(x.units, y.units, &x.units)) return std::nullopt;
    return x;
}

std::optional<TDecimal> Times(const TDecimal& a, const TDecimal& b) {
    TDecimal r;
    r.scale = a.scale + b.scale;
    if (r.scale > kMaxScale || !MulFits(a.units, b.units, &r.units)) return std::nullopt;
    return r;
}

std::optional<int64_t> CentsOf(const TDecimal& d) {
    TWideInt cents;
    if (d.scale <= 2) {
        if (!MulFits(d.units, Pow10(2 - d.scale), &cents)) return std::nullopt;
    } else {
        const TWideInt divisor = Pow10(d.scale - 2);
        cents = d.units / divisor;
        const TWideInt rest = d.units % divisor;  // carries the sign of units
        const TWideInt twice = (rest < 0 ? -rest : rest) * 2;
        if (twice > divisor || (twice == divisor && cents % 2 != 0)) cents += d.units < 0 ? -1 : 1;
    }
    if (cents > std::numeric_limits<int64_t>::max() || cents < std::numeric_limits<int64_t>::min())
        return std::nullopt;
    return int64_t(cents);
}

int64_t CentsOf(double amount) {
    if (const std::optional<TDecimal> d = DecimalOf(amount)) {
        if (const std::optional<int64_t> c = CentsOf(*d)) return *c;
    }
    const double cents = std::nearbyint(amount * 100.0);
    if (!(std::fabs(cents) < 9e18)) return 0;  // no amount of money, nothing booked
    return int64_t(cents);
}

int64_t ConvertCents(int64_t cents, double rate) {
    if (rate == 1.0) return cents;
    // One multiplication of exact operands, rounded by the hardware to the
    // nearest double, then to the nearest whole cent (ties to even in the
    // default rounding mode): the same bits on every build.
    const double converted = std::nearbyint(double(cents) * rate);
    if (!(std::fabs(converted) < 9e18)) return 0;
    return int64_t(converted);
}

}  // namespace cl::state
