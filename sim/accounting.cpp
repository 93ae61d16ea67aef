/*
 * Prices margin, commission and profit as money, using exact decimal arithmetic on 128-bit
 * integers wherever it fits. Each double fact is read back as its shortest round-trip decimal, and
 * prices are snapped to whole ticks. Product and Sum then combine the values with overflow checks,
 * and any failure along the way yields nullopt. Money rounds the exact result half-to-even to
 * cents, and falls back to rounding the plain double computation when the exact path failed or
 * left its range.
 */
#include "sim/accounting.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace cl::sim {

namespace {

__extension__ typedef __int128 Wide;

// digits × 10^-places, exactly.
struct Exact {
    Wide digits = 0;
    int places = 0;
};

// 10^36 still fits in a signed 128-bit integer, whose maximum is about 1.7e38.
constexpr int kMaxPlaces = 36;

Wide TenTo(int n) {
    Wide p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// The decimal a figure of the product facts was written as: the shortest
// text that reads back as the same double.
std::optional<Exact> Written(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, x);
    if (ec != std::errc()) return std::nullopt;
    Exact e;
    bool negative = false, fraction = false;
    const char* c = text;
    if (c < end && *c == '-') {
        negative = true;
        ++c;
    }
    for (; c < end && *c != 'e'; ++c) {
        if (*c == '.') {
            fraction = true;
            continue;
        }
        // "0.25" gives digits 25 and places 2.
        e.digits = e.digits * 10 + (*c - '0');
        if (fraction) ++e.places;
    }
    // "1.5e+20" gives digits 15, places 1 - 20 = -19, and the next step makes that 15×10^19 with
    // places 0.
    if (c < end) e.places -= std::atoi(c + 1);  // the exponent after 'e'
    if (e.places < 0) {
        e.digits *= TenTo(-e.places);
        e.places = 0;
    }
    if (e.places > kMaxPlaces) return std::nullopt;
    if (negative) e.digits = -e.digits;
    return e;
}

// A price of the market: a whole number of ticks.
std::optional<Exact> PriceOf(const ProductInfo& p, double price) {
    std::optional<Exact> tick = Written(p.priceTick);
    // When the tick is not positive or cannot be written, the price is taken as written.
    if (!tick || !(p.priceTick > 0)) return Written(price);
    // With a tick of 0.2, a price of 3000.2000000001 rounds to 15001 ticks, giving digits 2×15001
    // = 30002 at places 1, which is exactly 3000.2.
    const double ticks = std::nearbyint(price / p.priceTick);
    // This rejects NaN and infinities and keeps the tick count well inside the range of Wide.
    if (!(std::fabs(ticks) < 1e15)) return std::nullopt;
    tick->digits *= Wide(ticks);
    return tick;
}

std::optional<Exact> Product(std::optional<Exact> a, std::optional<Exact> b) {
    if (!a || !b || a->places + b->places > kMaxPlaces) return std::nullopt;
    Exact r{0, a->places + b->places};
    if (__builtin_mul_overflow(a->digits, b->digits, &r.digits)) return std::nullopt;
    return r;
}

std::optional<Exact> Sum(std::optional<Exact> a, std::optional<Exact> b) {
    if (!a || !b) return std::nullopt;
    Exact& fine = a->places >= b->places ? *a : *b;
    Exact& coarse = a->places >= b->places ? *b : *a;
    // The coarser operand is rescaled to the finer places. For 1.5 + 0.25, the 15 at places 1
    // becomes 150, and the sum is 175 at places 2.
    if (__builtin_mul_overflow(coarse.digits, TenTo(fine.places - coarse.places), &coarse.digits))
        return std::nullopt;
    Exact r{0, fine.places};
    if (__builtin_add_overflow(fine.digits, coarse.digits, &r.digits)) return std::nullopt;
    return r;
}

std::optional<Exact> Count(int64_t n) {
    return Exact{n, 0};
}

// Whole cents of an exact amount, a half cent to the even cent.
std::optional<Wide> CentsOf(const Exact& e) {
    if (e.places <= 2) return e.digits * TenTo(2 - e.places);
    const Wide unit = TenTo(e.places - 2);
    const bool negative = e.digits < 0;
    const Wide magnitude = negative ? -e.digits : e.digits;
    Wide cents = magnitude / unit;
    const Wide rest = magnitude % unit;
    // This rounds the magnitude, so negative amounts round symmetrically. 1.235 becomes 123 cents
    // plus a half, which rounds to 124 because 123 is odd. 1.225 stays at 122.
    if (rest * 2 > unit || (rest * 2 == unit && cents % 2 == 1)) ++cents;
    return negative ? -cents : cents;
}

// The amount as money: exact when the figures are decimals (always, for the
// product facts), else the binary result to the nearest cent.
double Money(std::optional<Exact> exact, double binary) {
    std::optional<Wide> cents;
    if (exact) cents = CentsOf(*exact);
    // Outside ±2^62 cents, or when the exact path failed, the double result is rounded to the
    // nearest cent instead.
    if (cents && *cents < Wide(1) << 62 && *cents > -(Wide(1) << 62)) return double(*cents) / 100.0;
    return std::nearbyint(binary * 100.0) / 100.0;
}

double Charge(const ProductInfo& p, double price, int32_t volume, double byMoney, double byVolume) {
    const std::optional<Exact> value =
        Product(Product(PriceOf(p, price), Count(int64_t(p.multiple) * volume)), Written(byMoney));
    const std::optional<Exact> exact = Sum(value, Product(Count(volume), Written(byVolume)));
    return Money(exact, price * p.multiple * volume * byMoney + volume * byVolume);
}

}  // namespace

double MarginOf(const ProductInfo& p, double price, int32_t volume) {
    return Charge(p, price, volume, p.marginRatio, 0);
}

double OpenCommissionOf(const ProductInfo& p, double price, int32_t volume) {
    return Charge(p, price, volume, p.commission.openByMoney, p.commission.openByVolume);
}

double CloseCommissionOf(const ProductInfo& p, double price, int32_t volume, bool today) {
    const CommissionRates& c = p.commission;
    return Charge(p, price, volume, today ? c.closeTodayByMoney : c.closeByMoney,
                  today ? c.closeTodayByVolume : c.closeByVolume);
}

double ProfitOf(const ProductInfo& p, char direction, double from, double to, int32_t volume) {
    const double points = direction == kBuy ? to - from : from - to;
    std::optional<Exact> a = PriceOf(p, direction == kBuy ? to : from);
    std::optional<Exact> b = PriceOf(p, direction == kBuy ? from : to);
    // Negating b turns Sum into a - b, which is ordered so that a positive result is a gain for
    // the lot's direction. points serves only the double fallback.
    if (b) b->digits = -b->digits;
    return Money(Product(Sum(a, b), Count(int64_t(p.multiple) * volume)),
                 points * p.multiple * volume);
}

double InAccount(double amount, double rate) {
    if (rate == 1.0) return amount;
    const double cents = std::nearbyint(amount * 100.0);  // whole cents already
    // The converted cents round under the default mode, ties to even. An amount of 10.05 at rate
    // 0.5 gives 502.5 cents, which rounds to 502, so the result is 5.02.
    return std::nearbyint(cents * rate) / 100.0;
}

bool OnTickGrid(double price, double tick) {
    if (!(tick > 0) || !std::isfinite(price)) return false;
    const double steps = price / tick;
    // The tolerance absorbs binary error in the division, as in 0.3 / 0.1 = 2.9999999999999996.
    return std::fabs(steps - std::round(steps)) < 1e-6;
}

}  // namespace cl::sim
