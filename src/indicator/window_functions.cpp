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

Value MA(const Value& Item, std::int64_t count) {
    return Window(Item, count, 1, true, [](const double* w, std::size_t n) {
        return Sum(w, n) / static_cast<double>(n);
    });
}

Value SUM(const Value& Item, std::int64_t count) {
    return Window(Item, count, 1, true, Sum);
}

Value WMA(const Value& Item, std::int64_t count) {
    return Window(Item, count, 1, true, [](const double* w, std::size_t n) {
        double s = 0;
        for (std::size_t i = 0; i < n; ++i) s += static_cast<double>(i + 1) * w[i];
        const double N = static_cast<double>(n);
        return s / (N * (N + 1) / 2);
    });
}

Value DEVSQ(const Value& Item, std::int64_t count) {
    return Window(Item, count, 1, true, SquaredDeviations);
}

Value VARP(const Value& Item, std::int64_t count) {
    return Window(Item, count, 1, true, [](const double* w, std::size_t n) {
        return SquaredDeviations(w, n) / static_cast<double>(n);
    });
}

Value VAREX(const Value& Item, std::int64_t count) {
    return Window(Item, count, 2, true, [](const double* w, std::size_t n) {
        return SquaredDeviations(w, n) / static_cast<double>(n - 1);
    });
}

Value STDP(const Value& Item, std::int64_t count) {
    return Window(Item, count, 1, true, [](const double* w, std::size_t n) {
        return std::sqrt(SquaredDeviations(w, n) / static_cast<double>(n));
    });
}

Value STD(const Value& Item, std::int64_t count) {
    return Window(Item, count, 2, true, [](const double* w, std::size_t n) {
        return std::sqrt(SquaredDeviations(w, n) / static_cast<double>(n - 1));
    });
}

Value AVEDEV(const Value& Item, std::int64_t count) {
    return Window(Item, count, 1, true, [](const double* w, std::size_t n) {
        const double mean = Sum(w, n) / static_cast<double>(n);
        double s = 0;
        for (std::size_t i = 0; i < n; ++i) s += std::fabs(w[i] - mean);
        return s / static_cast<double>(n);
    });
}

Value FORCAST(const Value& Item, std::int64_t count) {
    return Window(Item, count, 1, true, [](const double* w, std::size_t n) {
        const double b = Slope(w, n);
        if (IsEmpty(b)) return kEmptyMarker;
        const double N = static_cast<double>(n);
        return Sum(w, n) / N + b * (N - (N + 1) / 2);
    });
}

Value SLOPE(const Value& Item, std::int64_t count) {
    return Window(Item, count, 1, true, Slope);
}

Value HHV(const Value& Item, std::int64_t count) {
    return Window(Item, count, 1, false,
                  [](const double* w, std::size_t n) { return *std::max_element(w, w + n); });
}

Value LLV(const Value& Item, std::int64_t count) {
    return Window(Item, count, 1, false,
                  [](const double* w, std::size_t n) { return *std::min_element(w, w + n); });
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
