// The window functions, REF and SUMBARS.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "indicator/indicator_functions.h"

// The AVX2 clone is chosen by a resolver the loader runs while it relocates
// the program, before ThreadSanitizer's runtime is set up; instrumented, that
// resolver crashes every program at start. ThreadSanitizer builds take the
// portable code, which computes the same bits.
#if defined(__SANITIZE_THREAD__)
#define CL_AVX2_CLONE
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CL_AVX2_CLONE
#endif
#endif
#ifndef CL_AVX2_CLONE
#define CL_AVX2_CLONE __attribute__((target_clones("avx2", "default")))
#endif

namespace cl::indicator {

namespace {

using script::Series;

// Runs `fn(window_start, count)` for every bar with a full window free of
// empty bars; all other bars are empty. Each window is computed from its own
// bars rather than a running sum, so results carry no drift from earlier
// bars and a flat window gives exactly zero spread.
template <typename Fn>
Value Window(const Value& item, std::int64_t count, std::int64_t min_count, bool null_when_short,
             Fn fn) {
    if (item.IsNull() || count < min_count) return Value();
    const Series& x = item.AsSeries();
    const auto n = static_cast<std::int64_t>(x.size());
    if (null_when_short && n < count) return Value();
    Series out(x.size(), kEmptyMarker);
    std::int64_t last_empty = -1;
    for (std::int64_t k = 0; k < n; ++k) {
        if (IsEmpty(x[static_cast<std::size_t>(k)])) last_empty = k;
        const std::int64_t first = k - count + 1;
        if (first < 0 || last_empty >= first) continue;
        double r = fn(&x[static_cast<std::size_t>(first)], static_cast<std::size_t>(count));
        out[static_cast<std::size_t>(k)] = std::isfinite(r) ? r : kEmptyMarker;
    }
    return Value::Array(std::move(out));
}

double Sum(const double* w, std::size_t n) {
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) s += w[i];
    return s;
}

double SquaredDeviations(const double* w, std::size_t n) {
    const double mean = Sum(w, n) / static_cast<double>(n);
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) s += (w[i] - mean) * (w[i] - mean);
    return s;
}

// Slope of the least-squares line through (1, w[0]) ... (n, w[n-1]).
double Slope(const double* w, std::size_t n) {
    const double N = static_cast<double>(n);
    const double mean_x = (N + 1) / 2;
    const double mean_y = Sum(w, n) / N;
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double xi = static_cast<double>(i + 1);
        sxy += xi * w[i];
        sxx += xi * xi;
    }
    const double denom = sxx - N * mean_x * mean_x;
    return denom == 0 ? kEmptyMarker : (sxy - N * mean_x * mean_y) / denom;
}

}  // namespace

double WindowValue(TWindowKind kind, const double* w, std::size_t n) {
    const double N = static_cast<double>(n);
    switch (kind) {
        case TWindowKind::kMA:
            return Sum(w, n) / N;
        case TWindowKind::kSUM:
            return Sum(w, n);
        case TWindowKind::kWMA: {
            double s = 0;
            for (std::size_t i = 0; i < n; ++i) s += static_cast<double>(i + 1) * w[i];
            return s / (N * (N + 1) / 2);
        }
        case TWindowKind::kDEVSQ:
            return SquaredDeviations(w, n);
        case TWindowKind::kVARP:
            return SquaredDeviations(w, n) / N;
        case TWindowKind::kVAREX:
            return SquaredDeviations(w, n) / static_cast<double>(n - 1);
        case TWindowKind::kSTDP:
            return std::sqrt(SquaredDeviations(w, n) / N);
        case TWindowKind::kSTD:
            return std::sqrt(SquaredDeviations(w, n) / static_cast<double>(n - 1));
        case TWindowKind::kAVEDEV: {
            const double mean = Sum(w, n) / N;
            double s = 0;
            for (std::size_t i = 0; i < n; ++i) s += std::fabs(w[i] - mean);
            return s / N;
        }
        case TWindowKind::kFORCAST: {
            const double b = Slope(w, n);
            if (IsEmpty(b)) return kEmptyMarker;
            return Sum(w, n) / N + b * (N - (N + 1) / 2);
        }
        case TWindowKind::kSLOPE:
            return Slope(w, n);
        case TWindowKind::kHHV:
            return *std::max_element(w, w + n);
        case TWindowKind::kLLV:
            return *std::min_element(w, w + n);
    }
    return kEmptyMarker;
}

namespace {

// Sixteen neighbouring windows at a time, each added up in its own lane in
// the order WindowValue adds it, so every bar gets exactly WindowValue's
// result (the tick path computes single bars with WindowValue and must agree
// to the bit). One chain of additions per window would leave the processor
// waiting on each addition's latency; sixteen independent chains, four to a
// vector of the compiler's (one AVX2 register, two SSE2 ones), keep it busy.
// Only element-wise additions, subtractions, products, divisions, square
// roots and selections run in the lanes, which round exactly as the scalar
// ones do (the AVX2 build has no fused multiply-add to contract them into).
constexpr std::size_t kLanes = 16;

using Quad = double __attribute__((vector_size(32)));
using QuadMask = std::int64_t __attribute__((vector_size(32)));
constexpr std::size_t kQuads = kLanes / 4;

// Vectors travel by reference: passing one of 32 bytes by value is not the
// same on both sides of a function built for AVX2 and one built without.
[[gnu::always_inline]] inline const Quad& At(const double* p, Quad& v) {
    std::memcpy(&v, p, sizeof v);
    return v;
}

// a keeps its lanes where take_b is clear and takes b's where it is set.
[[gnu::always_inline]] inline void Keep(Quad& a, const QuadMask& take_b, const Quad& b) {
    a = reinterpret_cast<Quad>((reinterpret_cast<QuadMask>(b) & take_b) |
                               (reinterpret_cast<QuadMask>(a) & ~take_b));
}

// What a kind computes from the window's sum of values (MA, SUM), its sum of
// values times their position (WMA), its squared deviations from its mean
// (the spreads), its absolute deviations (AVEDEV) or its extreme (HHV, LLV).
enum class Pass { kSum, kWeighted, kSquares, kAbsolute, kHighest, kLowest };

Pass PassOf(TWindowKind kind) {
    switch (kind) {
        case TWindowKind::kWMA:
            return Pass::kWeighted;
        case TWindowKind::kDEVSQ:
        case TWindowKind::kVARP:
        case TWindowKind::kVAREX:
        case TWindowKind::kSTDP:
        case TWindowKind::kSTD:
            return Pass::kSquares;
        case TWindowKind::kAVEDEV:
            return Pass::kAbsolute;
        case TWindowKind::kHHV:
            return Pass::kHighest;
        case TWindowKind::kLLV:
            return Pass::kLowest;
        default:
            return Pass::kSum;
    }
}

bool Blockable(TWindowKind kind) {
    return kind != TWindowKind::kFORCAST && kind != TWindowKind::kSLOPE;
}

// The pass's results of kLanes windows of n bars starting at w, w + 1, ...
// in a: lane j holds the window at w + j, added up in WindowValue's order.
template <Pass P>
[[gnu::always_inline]] inline void PassOfLanes(const double* w, std::size_t n, Quad* a) {
    Quad t;
    if constexpr (P == Pass::kHighest || P == Pass::kLowest) {
        // max_element and min_element keep the first extreme; with `<` and
        // the same order each lane keeps the same value.
        for (std::size_t v = 0; v < kQuads; ++v) At(w + 4 * v, a[v]);
        for (std::size_t i = 1; i < n; ++i)
#pragma GCC unroll 4
            for (std::size_t v = 0; v < kQuads; ++v) {
                At(w + i + 4 * v, t);
                if constexpr (P == Pass::kHighest) {
                    Keep(a[v], a[v] < t, t);
                } else {
                    Keep(a[v], t < a[v], t);
                }
            }
        return;
    }
    for (std::size_t v = 0; v < kQuads; ++v) a[v] = Quad{};
    if constexpr (P == Pass::kSum) {
        for (std::size_t i = 0; i < n; ++i)
#pragma GCC unroll 4
            for (std::size_t v = 0; v < kQuads; ++v) a[v] += At(w + i + 4 * v, t);
    } else if constexpr (P == Pass::kWeighted) {
        for (std::size_t i = 0; i < n; ++i) {
            const double f = static_cast<double>(i + 1);
            const Quad fp = {f, f, f, f};
#pragma GCC unroll 4
            for (std::size_t v = 0; v < kQuads; ++v) a[v] += fp * At(w + i + 4 * v, t);
        }
    } else {
        Quad mean[kQuads] = {};
        for (std::size_t i = 0; i < n; ++i)
#pragma GCC unroll 4
            for (std::size_t v = 0; v < kQuads; ++v) mean[v] += At(w + i + 4 * v, t);
        const double N = static_cast<double>(n);
        const Quad np = {N, N, N, N};
        for (std::size_t v = 0; v < kQuads; ++v) mean[v] /= np;
        // |d| as d with its sign bit cleared, what fabs does.
        const QuadMask magnitude = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
        for (std::size_t i = 0; i < n; ++i)
#pragma GCC unroll 4
            for (std::size_t v = 0; v < kQuads; ++v) {
                const Quad d = At(w + i + 4 * v, t) - mean[v];
                if constexpr (P == Pass::kSquares) {
                    a[v] += d * d;
                } else {
                    a[v] += reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(d) & magnitude);
                }
            }
    }
}

// What Finish() does after the pass: divide by `divisor` (unless 0), take
// the square root if `root`, and make every value that is not finite empty
// (what std::isfinite decides: a NaN fails the comparison too).
struct LaneFinish {
    double divisor = 0;
    bool root = false;
};

LaneFinish LaneFinishOf(TWindowKind kind, std::size_t n) {
    const double N = static_cast<double>(n);
    switch (kind) {
        case TWindowKind::kMA:
        case TWindowKind::kVARP:
        case TWindowKind::kAVEDEV:
            return {N, false};
        case TWindowKind::kWMA:
            return {N * (N + 1) / 2, false};
        case TWindowKind::kVAREX:
            return {static_cast<double>(n - 1), false};
        case TWindowKind::kSTDP:
            return {N, true};
        case TWindowKind::kSTD:
            return {static_cast<double>(n - 1), true};
        default:
            return {};
    }
}

[[gnu::always_inline]] inline void FinishLanes(const LaneFinish& f, Quad* a, double* out) {
    if (f.divisor != 0) {
        const Quad d = {f.divisor, f.divisor, f.divisor, f.divisor};
        for (std::size_t v = 0; v < kQuads; ++v) a[v] /= d;
    }
    if (f.root) {
        double e[kLanes];
        std::memcpy(e, a, sizeof e);
        for (std::size_t j = 0; j < kLanes; ++j) e[j] = std::sqrt(e[j]);
        std::memcpy(a, e, sizeof e);
    }
    const Quad largest = {kEmptyMarker, kEmptyMarker, kEmptyMarker, kEmptyMarker};
    const QuadMask magnitude = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
    for (std::size_t v = 0; v < kQuads; ++v) {
        const Quad size = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(a[v]) & magnitude);
        Quad o = largest;
        Keep(o, size <= largest, a[v]);
        std::memcpy(out + 4 * v, &o, sizeof o);
    }
}

// Whether any of the kLanes bars from x on is empty.
[[gnu::always_inline]] inline bool AnyEmpty(const double* x) {
    const Quad empty = {kEmptyMarker, kEmptyMarker, kEmptyMarker, kEmptyMarker};
    QuadMask any = {};
    Quad t;
    for (std::size_t i = 0; i < kQuads; ++i) any |= At(x + 4 * i, t) == empty;
    return (any[0] | any[1] | any[2] | any[3]) != 0;
}

template <Pass P>
[[gnu::always_inline]] inline std::size_t BlocksOf(const LaneFinish& f, const double* x,
                                                   std::size_t b, std::size_t bars, std::size_t n,
                                                   double* out) {
    const std::size_t start = b;
    Quad a[kQuads];
    for (; b + kLanes <= bars && !AnyEmpty(x + b); b += kLanes) {
        PassOfLanes<P>(x + b + 1 - n, n, a);
        FinishLanes(f, a, out + b);
    }
    return b - start;
}

// Bar b has a full window of n bars free of empty bars. Computes bars b,
// b + 1, ... of x (`bars` long) into out, kLanes at a time, while the next
// kLanes bars hold no empty bar; returns how many it computed (a multiple of
// kLanes, 0 when the next kLanes bars hold an empty bar or run past the end).
CL_AVX2_CLONE std::size_t Blocks(TWindowKind kind, const double* x, std::size_t b, std::size_t bars,
                                 std::size_t n, double* out) {
    const LaneFinish f = LaneFinishOf(kind, n);
    switch (PassOf(kind)) {
        case Pass::kSum:
            return BlocksOf<Pass::kSum>(f, x, b, bars, n, out);
        case Pass::kWeighted:
            return BlocksOf<Pass::kWeighted>(f, x, b, bars, n, out);
        case Pass::kSquares:
            return BlocksOf<Pass::kSquares>(f, x, b, bars, n, out);
        case Pass::kAbsolute:
            return BlocksOf<Pass::kAbsolute>(f, x, b, bars, n, out);
        case Pass::kHighest:
            return BlocksOf<Pass::kHighest>(f, x, b, bars, n, out);
        case Pass::kLowest:
            return BlocksOf<Pass::kLowest>(f, x, b, bars, n, out);
    }
    return 0;
}

// Window() for the kinds PassOfLanes computes: the same bars empty, the same
// values, the runs of bars with a full window free of empty bars taken
// kLanes at a time.
Value BlockedWindow(TWindowKind kind, const Value& item, std::int64_t count, std::int64_t min_count,
                    bool null_when_short) {
    if (item.IsNull() || count < min_count) return Value();
    const Series& x = item.AsSeries();
    const auto n = static_cast<std::int64_t>(x.size());
    if (null_when_short && n < count) return Value();
    Series out(x.size(), kEmptyMarker);
    const auto w = static_cast<std::size_t>(count);
    std::int64_t last_empty = -1;
    std::int64_t k = 0;
    while (k < n) {
        if (IsEmpty(x[static_cast<std::size_t>(k)])) last_empty = k;
        const std::int64_t first = k - count + 1;
        if (first < 0 || last_empty >= first) {
            ++k;
            continue;
        }
        const auto b = static_cast<std::size_t>(k);
        // The bars Blocks computes hold no empty bar, so last_empty stays.
        const std::size_t done = Blocks(kind, x.data(), b, x.size(), w, out.data());
        if (done > 0) {
            k += static_cast<std::int64_t>(done);
            continue;
        }
        const double v = WindowValue(kind, &x[b + 1 - w], w);
        out[b] = std::isfinite(v) ? v : kEmptyMarker;
        ++k;
    }
    return Value::Array(std::move(out));
}

// A window function of `kind` needing at least `min_count` bars of window.
Value WindowOf(TWindowKind kind, const Value& item, std::int64_t count, std::int64_t min_count,
               bool null_when_short) {
    if (Blockable(kind)) return BlockedWindow(kind, item, count, min_count, null_when_short);
    return Window(item, count, min_count, null_when_short,
                  [kind](const double* w, std::size_t n) { return WindowValue(kind, w, n); });
}

}  // namespace

Value MA(const Value& Item, std::int64_t count) {
    return WindowOf(TWindowKind::kMA, Item, count, 1, true);
}
Value SUM(const Value& Item, std::int64_t count) {
    return WindowOf(TWindowKind::kSUM, Item, count, 1, true);
}
Value WMA(const Value& Item, std::int64_t count) {
    return WindowOf(TWindowKind::kWMA, Item, count, 1, true);
}
Value DEVSQ(const Value& Item, std::int64_t count) {
    return WindowOf(TWindowKind::kDEVSQ, Item, count, 1, true);
}
Value VARP(const Value& Item, std::int64_t count) {
    return WindowOf(TWindowKind::kVARP, Item, count, 1, true);
}
Value VAREX(const Value& Item, std::int64_t count) {
    return WindowOf(TWindowKind::kVAREX, Item, count, 2, true);
}
Value STDP(const Value& Item, std::int64_t count) {
    return WindowOf(TWindowKind::kSTDP, Item, count, 1, true);
}
Value STD(const Value& Item, std::int64_t count) {
    return WindowOf(TWindowKind::kSTD, Item, count, 2, true);
}
Value AVEDEV(const Value& Item, std::int64_t count) {
    return WindowOf(TWindowKind::kAVEDEV, Item, count, 1, true);
}
Value FORCAST(const Value& Item, std::int64_t count) {
    return WindowOf(TWindowKind::kFORCAST, Item, count, 1, true);
}
Value SLOPE(const Value& Item, std::int64_t count) {
    return WindowOf(TWindowKind::kSLOPE, Item, count, 1, true);
}
Value HHV(const Value& Item, std::int64_t count) {
    return WindowOf(TWindowKind::kHHV, Item, count, 1, false);
}
Value LLV(const Value& Item, std::int64_t count) {
    return WindowOf(TWindowKind::kLLV, Item, count, 1, false);
}

Value REF(const Value& Item, std::int64_t count) {
    if (Item.IsNull() || count < 1) return Value();
    const Series& x = Item.AsSeries();
    Series out(x.size(), kEmptyMarker);
    for (std::size_t k = 0; k < x.size(); ++k) {
        if (static_cast<std::int64_t>(k) >= count) out[k] = x[k - static_cast<std::size_t>(count)];
    }
    return Value::Array(std::move(out));
}

Value SUMBARS(const Value& Item, std::int64_t count) {
    if (Item.IsNull() || count < 1) return Value();
    const Series& x = Item.AsSeries();
    if (static_cast<std::int64_t>(x.size()) < count) return Value();
    Series out(x.size(), kEmptyMarker);
    const double target = static_cast<double>(count);
    for (std::size_t k = 0; k < x.size(); ++k) {
        if (IsEmpty(x[k])) continue;
        double sum = 0;
        for (std::size_t j = k + 1; j-- > 0;) {
            if (IsEmpty(x[j])) break;
            sum += x[j];
            if (sum >= target) {
                out[k] = static_cast<double>(k - j + 1);
                break;
            }
        }
    }
    return Value::Array(std::move(out));
}

}  // namespace cl::indicator
