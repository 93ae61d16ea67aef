// The recursive averages, SAR, the functions of two or three operands and
// the data of the drawing procedures.
#include <algorithm>
#include <cmath>
#include <limits>

#include "indicator/indicator_functions.h"

namespace cl::indicator {

namespace {

using script::Series;
using script::ToDouble;

// An argument that may be a series or a scalar standing for every bar.
struct Operand {
    // Points into the argument Value, so an Operand must not outlive the Value it was built from;
    // null when the argument is a scalar.
    const Series* series = nullptr;
    // The argument read as a double, used for every bar when series is null.
    double scalar = 0;

    explicit Operand(const Value& v) {
        if (v.IsSeries()) {
            series = &v.AsSeries();
        } else {
            scalar = ToDouble(v);
        }
    }
    bool IsSeries() const { return series != nullptr; }
    // k must be below the series size; callers bound k with SharedBars.
    double At(std::size_t k) const { return series ? (*series)[k] : scalar; }
};

// SharedBars returns this when no operand is a series; each caller in this file either ensures a
// series operand or takes the minimum with a series size.
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// Bars shared by every series operand.
std::size_t SharedBars(std::initializer_list<const Operand*> ops) {
    // Series of 100 and 80 bars give 80; a scalar operand adds no limit.
    std::size_t n = kNoLimit;
    for (const Operand* o : ops) {
        if (o->IsSeries()) n = std::min(n, o->series->size());
    }
    return n;
}

// The recursion Y = (M*X + (count-M)*Y) / count, oldest bar first, with
// the two weights divided out once (SmoothWeights): a division on every bar
// would make each bar wait for the last one's division.
Value Smooth(const Value& item, double count, double m) {
    const Series& x = item.AsSeries();
    Series out(x.size(), kEmptyMarker);
    const SmoothWeights sw(count, m);
    // Empty bars keep the marker and leave y unchanged, and the first non-empty bar seeds y with
    // its own value, so leading empty bars do not pull the average toward 0.
    bool seeded = false;
    double y = 0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        if (IsEmpty(x[k])) continue;
        y = seeded ? sw.Next(x[k], y) : x[k];
        seeded = true;
        out[k] = y;
    }
    return Value::Array(std::move(out));
}

double Highest(const Series& s, std::size_t from, std::size_t to) {
    // Covers bars from..to-1 and needs a non-empty range; SAR always passes a window of Count
    // bars, at least 2.
    return *std::max_element(s.begin() + static_cast<std::ptrdiff_t>(from),
                             s.begin() + static_cast<std::ptrdiff_t>(to));
}

double Lowest(const Series& s, std::size_t from, std::size_t to) {
    return *std::min_element(s.begin() + static_cast<std::ptrdiff_t>(from),
                             s.begin() + static_cast<std::ptrdiff_t>(to));
}

// Applies `fn` to bars 0..count-1 of two operands into a copy of the first
// series operand; the empty marker on either side gives the empty marker.
template <typename Fn>
Value Pairwise(const Value& a, const Value& b, Fn fn) {
    Operand x(a), y(b);
    const std::size_t n = SharedBars({&x, &y});
    // The result starts as a copy of the first series operand, so bars past n keep that series'
    // values: a with 5 bars and b with 3 leaves bars 3 and 4 as a's.
    Series out = x.IsSeries() ? *x.series : *y.series;
    for (std::size_t k = 0; k < n; ++k) {
        const double p = x.At(k), q = y.At(k);
        out[k] = (IsEmpty(p) || IsEmpty(q)) ? kEmptyMarker : fn(p, q);
    }
    return Value::Array(std::move(out));
}

// Shared body of BETWEEN and IFTHEN: Item must be a series; bars 0..count-1
// of a copy of it become fn(item, up, down), empty where any operand is.
template <typename Fn>
Value ThreeWay(const Value& item, const Value& up, const Value& down, Fn fn) {
    // Null in any operand gives Null rather than an error.
    if (item.IsNull() || up.IsNull() || down.IsNull()) return Value();
    const Series& x = item.AsSeries();
    Operand u(up), d(down);
    // Item bounds the loop too, so a longer up or down series is never read past Item's bars.
    const std::size_t n = std::min(x.size(), SharedBars({&u, &d}));
    Series out = x;
    for (std::size_t k = 0; k < n; ++k) {
        const double v = x[k], p = u.At(k), q = d.At(k);
        out[k] = (IsEmpty(v) || IsEmpty(p) || IsEmpty(q)) ? kEmptyMarker : fn(v, p, q);
    }
    return Value::Array(std::move(out));
}

// Shared body of EVERY and EXIST: the window is scanned from the current bar
// back and the scan stops at the first empty bar.
template <typename Fn>
Value Scan(const Value& item, std::int64_t count, double none_seen, Fn decides) {
    if (item.IsNull()) return Value();
    const Series& x = item.AsSeries();
    Series out(x.size(), kEmptyMarker);
    for (std::size_t k = 0; k < x.size(); ++k) {
        // With count 3, bars 0 and 1 stay empty and bar 2 looks at bars 2, 1 and 0; with count 0
        // or below the inner loop never runs and every bar gets none_seen.
        if (count > 0 && static_cast<std::int64_t>(k) < count - 1) continue;
        double r = none_seen;
        for (std::int64_t i = 0; i < count; ++i) {
            const double v = x[k - static_cast<std::size_t>(i)];
            // An empty bar ends the scan undecided, so older bars beyond it are never looked at.
            if (IsEmpty(v)) break;
            if (decides(v)) {
                // none_seen is 1 or 0, so this gives the other of the two.
                r = 1 - none_seen;
                break;
            }
        }
        out[k] = r;
    }
    return Value::Array(std::move(out));
}

}  // namespace

Value SMA(const Value& Item, std::int64_t count, std::int64_t M) {
    // Needs 1 <= M < count, otherwise Null; SMA(X, 5, 1) weighs each new bar 1/5 and the previous
    // average 4/5.
    if (Item.IsNull() || M < 1 || M >= count) return Value();
    return Smooth(Item, static_cast<double>(count), static_cast<double>(M));
}

Value EMA(const Value& Item, std::int64_t count) {
    // The guard keeps count + 1 from overflowing; EMA(X, 12) becomes SMA(X, 13, 2), a weight of
    // 2/13 on each new bar.
    if (count >= std::numeric_limits<std::int64_t>::max()) return Value();
    return SMA(Item, count + 1, 2);
}

Value DMA(const Value& Item, std::int64_t count) {
    if (Item.IsNull() || count < 1) return Value();
    // A weight of 1 out of count, so DMA(X, 5) weighs each new bar 1/5; unlike SMA, count 1 is
    // allowed and reproduces the bars.
    return Smooth(Item, static_cast<double>(count), 1.0);
}

Value SAR(const Value& High, const Value& Low, std::int64_t Count, std::int64_t S, std::int64_t M) {
    // S and M are percentages: S = 2 and M = 20 give a step of 0.02 capped at 0.2, reached after
    // nine increases; S above M gives Null.
    if (High.IsNull() || Low.IsNull() || S > M || Count < 2) return Value();
    const Series& h = High.AsSeries();
    const Series& l = Low.AsSeries();
    const std::size_t n = std::min(h.size(), l.size());
    Series out(n, kEmptyMarker);
    // The initial direction compares the first two bars; with fewer there
    // is nothing to compute.
    if (n < 2) return Value::Array(std::move(out));
    const double step = static_cast<double>(S) / 100;
    const double limit = static_cast<double>(M) / 100;
    // rising starts true when the high and low changes from bar 0 to bar 1 sum to zero or less.
    bool rising = (h[1] - h[0]) + (l[1] - l[0]) <= 0;
    bool new_trend = true;
    double af = step;
    double sar = 0;
    const auto back = static_cast<std::size_t>(Count);
    // Bars before Count stay empty because each bar needs a window of Count earlier bars; a Count
    // larger than the bars leaves the whole result empty.
    for (std::size_t k = back; k < n; ++k) {
        const std::size_t from = k - back;  // look-back window from..k-1
        bool flip = false;
        if (rising) {
            // On a trend's first bar the SAR restarts at the window's lowest low when rising, or
            // its highest high when falling.
            if (new_trend) {
                sar = Lowest(l, from, k);
                new_trend = false;
            } else {
                const double ep = Highest(h, from, k);
                // Otherwise the SAR moves the fraction af toward the window's extreme, and af
                // grows one step when the current bar reaches that extreme, up to limit.
                sar += af * (ep - sar);
                if (h[k] >= ep) af += step;
                af = std::min(af, limit);
            }
            flip = sar >= l[k];
        } else {
            if (new_trend) {
                sar = Highest(h, from, k);
                new_trend = false;
            } else {
                const double ep = Lowest(l, from, k);
                sar += af * (ep - sar);
                if (ep >= l[k]) af += step;
                af = std::min(af, limit);
            }
            flip = h[k] >= sar;
        }
        // The bar shows the SAR from before any flip; the new direction starts its own SAR on the
        // next bar with af back at step.
        out[k] = sar;
        if (flip) {
            rising = !rising;
            new_trend = true;
            af = step;
        }
    }
    return Value::Array(std::move(out));
}

Value RANGE(const Value& Item, const Value& Item2) {
    // At least one operand must be a series, else Null; a base of 10 against 8 gives (10 - 8) / 10
    // = 0.2.
    if (Item.IsNull() || Item2.IsNull() || (!Item.IsSeries() && !Item2.IsSeries())) return Value();
    // A bar whose base is 0 has no relative range.
    return Pairwise(Item, Item2,
                    [](double a, double b) { return a == 0 ? kEmptyMarker : (a - b) / a; });
}

Value BETWEEN(const Value& Item, const Value& UpPos, const Value& DownPos) {
    return ThreeWay(Item, UpPos, DownPos, [](double v, double up, double down) {
        // The bounds may come in either order: v = 5 lies between 7 and 3 as well as between 3 and
        // 7.
        return ((up <= v && v <= down) || (up >= v && v >= down)) ? 1.0 : 0.0;
    });
}

Value IFTHEN(const Value& Item, const Value& UpPos, const Value& DownPos) {
    return ThreeWay(Item, UpPos, DownPos,
                    [](double v, double up, double down) { return v >= 1 ? up : down; });
}

Value CROSS(const Value& Item1, const Value& Item2) {
    if (Item1.IsNull() || Item2.IsNull() || (!Item1.IsSeries() && !Item2.IsSeries())) {
        return Value();
    }
    Operand a(Item1), b(Item2);
    const std::size_t n = SharedBars({&a, &b});
    Series out = a.IsSeries() ? *a.series : *b.series;
    for (std::size_t k = 0; k < n; ++k) {
        // Bar 0 has no previous bar, so it is always empty.
        if (k == 0) {
            out[k] = kEmptyMarker;
            continue;
        }
        const double a0 = a.At(k - 1), b0 = b.At(k - 1), a1 = a.At(k), b1 = b.At(k);
        if (IsEmpty(a0) || IsEmpty(b0) || IsEmpty(a1) || IsEmpty(b1)) {
            out[k] = kEmptyMarker;
        } else {
            // Only an upward pass counts: a going 1 then 3 against b at 2 gives 1 on the second
            // bar, while a reaching b without passing it gives 0.
            out[k] = (a0 <= b0 && a1 > b1) ? 1.0 : 0.0;
        }
    }
    return Value::Array(std::move(out));
}

Value EVERY(const Value& Item, std::int64_t count) {
    // EVERY starts at 1 and drops to 0 at the first window bar below 1.
    return Scan(Item, count, 1.0, [](double v) { return v < 1; });
}

Value EXIST(const Value& Item, std::int64_t count) {
    // EXIST starts at 0 and rises to 1 at the first window bar of 1 or above.
    return Scan(Item, count, 0.0, [](double v) { return v >= 1; });
}

Value MAX(const Value& Item1, const Value& Item2) {
    if (Item1.IsNull() || Item2.IsNull()) return Value();
    // Two scalars give a scalar Double; with any series the result is a series, bar by bar.
    if (!Item1.IsSeries() && !Item2.IsSeries()) {
        return Value::Real(std::max(ToDouble(Item1), ToDouble(Item2)));
    }
    return Pairwise(Item1, Item2, [](double a, double b) { return std::max(a, b); });
}

Value MIN(const Value& Item1, const Value& Item2) {
    if (Item1.IsNull() || Item2.IsNull()) return Value();
    if (!Item1.IsSeries() && !Item2.IsSeries()) {
        return Value::Real(std::min(ToDouble(Item1), ToDouble(Item2)));
    }
    return Pairwise(Item1, Item2, [](double a, double b) { return std::min(a, b); });
}

Value IconData(const Value& Cond, const Value& Price, bool& publish) {
    publish = true;
    // publish starts true; with a Null condition or price, a price series passes through whole and
    // anything else gives Null.
    if (Cond.IsNull() || Price.IsNull()) return Price.IsSeries() ? Price : Value();
    Operand c(Cond), p(Price);
    if (!c.IsSeries() && !p.IsSeries()) {
        // Two scalars give no series and decide only publish, which holds for a condition of 1 or
        // more.
        publish = c.scalar >= 1;
        return Value();
    }
    const std::size_t n = SharedBars({&c, &p});
    Series out = c.IsSeries() ? *c.series : *p.series;
    for (std::size_t k = 0; k < n; ++k) {
        const double cv = c.At(k), pv = p.At(k);
        // The price is kept only where the condition is 1 or more; a scalar price with a condition
        // series fills every such bar with that price.
        out[k] = (IsEmpty(cv) || IsEmpty(pv) || cv < 1) ? kEmptyMarker : pv;
    }
    return Value::Array(std::move(out));
}

StickData StickLineData(const Value& Cond, const Value& pData1, const Value& pData2) {
    if (Cond.IsNull() || pData1.IsNull() || pData2.IsNull()) return {pData1, pData2};
    // Cond must be a series; a scalar raises EConversionError from AsSeries.
    const Series& c = Cond.AsSeries();
    if (c.empty()) return {pData1, pData2};
    Operand a(pData1), b(pData2);
    const std::size_t n = std::min(c.size(), SharedBars({&a, &b}));
    // A scalar operand becomes a series of n bars, each set in the loop; a series operand is
    // copied, so bars past n keep its values.
    Series first = a.IsSeries() ? *a.series : Series(n);
    Series second = b.IsSeries() ? *b.series : Series(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double cv = c[k], av = a.At(k), bv = b.At(k);
        // A bar is drawn only when the condition is 1 or more and all three inputs have data;
        // otherwise both outputs get the empty marker, so the two series stay paired.
        const bool drawn = !IsEmpty(cv) && !IsEmpty(av) && !IsEmpty(bv) && cv >= 1;
        first[k] = drawn ? av : kEmptyMarker;
        second[k] = drawn ? bv : kEmptyMarker;
    }
    return {Value::Array(std::move(first)), Value::Array(std::move(second))};
}

}  // namespace cl::indicator
