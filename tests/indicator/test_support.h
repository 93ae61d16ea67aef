// Helpers shared by the indicator tests: series literals, comparisons that
// understand the empty marker, and deterministic real-looking bars.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "indicator/script/value.h"

namespace cl::indicator::testing_support {

using script::Series;
using script::Value;

// A short name for the marker in series literals such as {E, E, 1.5}.
inline constexpr double E = kEmptyMarker;

inline Value S(Series bars) {
    return Value::Array(std::move(bars));
}

// Like the interpreter's rendering, but marker bars print as "E" to match the literals.
inline std::string Show(const Series& s) {
    std::string out = "[";
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i) out += ", ";
        out += IsEmpty(s[i]) ? "E" : script::FormatNumber(s[i]);
    }
    return out + "]";
}

// Empty markers must match exactly, other bars within 1e-9.
inline ::testing::AssertionResult SameBars(const Value& got, const Series& want) {
    // A non-series fails and reports its kind. A size mismatch fails before any bar is compared,
    // and the loop stops at the first differing bar. The 1e-9 tolerance is absolute, not relative.
    if (!got.IsSeries()) {
        return ::testing::AssertionFailure()
               << "got " << script::KindName(got.kind()) << ", want " << Show(want);
    }
    const Series& g = got.AsSeries();
    bool same = g.size() == want.size();
    for (std::size_t i = 0; same && i < g.size(); ++i) {
        same =
            IsEmpty(want[i]) ? IsEmpty(g[i]) : (!IsEmpty(g[i]) && std::fabs(g[i] - want[i]) < 1e-9);
    }
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << Show(g) << ", want " << Show(want);
}

// Bars of a futures contract as a seeded random walk: prices near 3500 with
// realistic ranges, volume and open interest.
struct SampleBars {
    Series open, high, low, close, vol, hold, avprice;

    // The same n and seed always give the same bars. Each bar calls next() six times in a fixed
    // order, so reordering the calls changes every later bar.
    explicit SampleBars(std::size_t n, std::uint32_t seed = 7) {
        std::uint64_t state = seed;
        auto next = [&state] {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            // The top 31 bits of the state, modulo 10000, divided by 10000 give one of the values
            // 0.0000 to 0.9999.
            return static_cast<double>((state >> 33) % 10000) / 10000.0;  // [0, 1)
        };
        double last = 3500;
        double oi = 120000;
        for (std::size_t i = 0; i < n; ++i) {
            // The open moves -3 to +3 from the previous close. The close then moves -15 to +15
            // from the open.
            const double o = last + std::round((next() - 0.5) * 6);
            const double c = o + std::round((next() - 0.5) * 30);
            // High is at least max(open, close) and low is at most min(open, close), each by up to
            // 8, so every bar has low <= open, close <= high.
            const double h = std::max(o, c) + std::round(next() * 8);
            const double l = std::min(o, c) - std::round(next() * 8);
            open.push_back(o);
            high.push_back(h);
            low.push_back(l);
            close.push_back(c);
            // Volume lies between 500 and 5500, and open interest walks by up to 200 either way
            // per bar.
            vol.push_back(std::round(500 + next() * 5000));
            oi += std::round((next() - 0.5) * 400);
            hold.push_back(oi);
            // Average price is (high + low + close) / 3. For h 3510, l 3490, c 3500 it is 3500.
            avprice.push_back((h + l + c) / 3);
            last = c;
        }
    }
};

}  // namespace cl::indicator::testing_support
