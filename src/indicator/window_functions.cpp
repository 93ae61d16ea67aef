// The window functions, REF and SUMBARS.
#include <algorithm>
#include <cmath>

#include "indicator/indicator_functions.h"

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

// Four neighbouring windows at a time, each added up in its own lane in the
// order WindowValue adds it, so every bar gets exactly WindowValue's result
// (the tick path computes single bars with WindowValue and must agree to the
// bit) while the four independent sums keep the processor busy instead of
// waiting on one chain of additions.
constexpr std::size_t kLanes = 4;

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

// The kind's value from the pass's result `r` over n bars (WindowValue's
// last step).
double Finish(TWindowKind kind, double r, std::size_t n) {
    const double N = static_cast<double>(n);
    switch (kind) {
        case TWindowKind::kMA:
            return r / N;
        case TWindowKind::kWMA:
            return r / (N * (N + 1) / 2);
        case TWindowKind::kVARP:
            return r / N;
        case TWindowKind::kVAREX:
            return r / static_cast<double>(n - 1);
        case TWindowKind::kSTDP:
            return std::sqrt(r / N);
        case TWindowKind::kSTD:
            return std::sqrt(r / static_cast<double>(n - 1));
        case TWindowKind::kAVEDEV:
            return r / N;
        default:
            return r;
    }
}

// kLanes windows of n bars starting at w, w + 1, ...: r[j] gets the pass's
// result for the window at w + j, computed in WindowValue's order.
void PassOfLanes(Pass pass, const double* w, std::size_t n, double* r) {
    double a[kLanes] = {};
    switch (pass) {
        case Pass::kSum:
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = 0; j < kLanes; ++j) a[j] += w[i + j];
            break;
        case Pass::kWeighted:
            for (std::size_t i = 0; i < n; ++i) {
                const double f = static_cast<double>(i + 1);
                for (std::size_t j = 0; j < kLanes; ++j) a[j] += f * w[i + j];
            }
            break;
        case Pass::kSquares:
        case Pass::kAbsolute: {
            double mean[kLanes] = {};
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = 0; j < kLanes; ++j) mean[j] += w[i + j];
            for (std::size_t j = 0; j < kLanes; ++j) mean[j] /= static_cast<double>(n);
            if (pass == Pass::kSquares) {
                for (std::size_t i = 0; i < n; ++i)
                    for (std::size_t j = 0; j < kLanes; ++j)
                        a[j] += (w[i + j] - mean[j]) * (w[i + j] - mean[j]);
            } else {
                for (std::size_t i = 0; i < n; ++i)
                    for (std::size_t j = 0; j < kLanes; ++j) a[j] += std::fabs(w[i + j] - mean[j]);
            }
            break;
        }
        case Pass::kHighest:
        case Pass::kLowest:
            // max_element and min_element keep the first extreme; with `<` and
            // the same order each lane keeps the same value.
            // Written as selects, which the compiler turns into max and min
            // instructions.
            for (std::size_t j = 0; j < kLanes; ++j) a[j] = w[j];
            if (pass == Pass::kHighest) {
                for (std::size_t i = 1; i < n; ++i)
                    for (std::size_t j = 0; j < kLanes; ++j)
                        a[j] = a[j] < w[i + j] ? w[i + j] : a[j];
            } else {
                for (std::size_t i = 1; i < n; ++i)
                    for (std::size_t j = 0; j < kLanes; ++j)
                        a[j] = w[i + j] < a[j] ? w[i + j] : a[j];
            }
            break;
    }
    for (std::size_t j = 0; j < kLanes; ++j) r[j] = a[j];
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
    const Pass pass = PassOf(kind);
    const auto w = static_cast<std::size_t>(count);
    auto put = [&](std::size_t k, double v) {
        const double r = Finish(kind, v, w);
        out[k] = std::isfinite(r) ? r : kEmptyMarker;
    };
    std::int64_t last_empty = -1;
    std::int64_t k = 0;
    while (k < n) {
        if (IsEmpty(x[static_cast<std::size_t>(k)])) last_empty = k;
        const std::int64_t first = k - count + 1;
        if (first < 0 || last_empty >= first) {
            ++k;
            continue;
        }
        // Bars k, k + 1, ... keep a full window while no empty bar enters.
        std::int64_t end = k + 1;
        while (end < n && !IsEmpty(x[static_cast<std::size_t>(end)])) ++end;
        auto b = static_cast<std::size_t>(k);
        const auto e = static_cast<std::size_t>(end);
        double r[kLanes];
        for (; b + kLanes <= e; b += kLanes) {
            PassOfLanes(pass, &x[b + 1 - w], w, r);
            for (std::size_t j = 0; j < kLanes; ++j) put(b + j, r[j]);
        }
        for (; b < e; ++b) {
            const double* win = &x[b + 1 - w];
            double v;
            switch (pass) {
                case Pass::kSum:
                    v = Sum(win, w);
                    break;
                case Pass::kSquares:
                    v = SquaredDeviations(win, w);
                    break;
                default:
                    v = WindowValue(kind, win, w);
                    out[b] = std::isfinite(v) ? v : kEmptyMarker;
                    continue;
            }
            put(b, v);
        }
        k = end;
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
