/*
 * Makes synthetic market history and condenses it. GenerateMinutes draws a day of minute bars
 * whose prices follow a random walk pinned to the given open and close. It adds busier volume near
 * both ends of the session and drifting open interest, with running day totals on each bar. The
 * aggregation functions then merge minute bars into longer periods, a day's minutes into one day
 * bar, and day bars into weeks or months.
 */
#include "sim/price_history.h"

#include <algorithm>
#include <cmath>

namespace cl::sim {

// Rounds to the nearest multiple of tick: 100.27 with tick 0.2 gives round(501.35) = 501, so
// 100.2.
double OnTick(double price, double tick) {
    return std::round(price / tick) * tick;
}

std::vector<Bar> GenerateMinutes(SimRandom& rng, const std::vector<TradingMinute>& minutes,
                                 int32_t tradingDay, double open, double close, double openInterest,
                                 const PathShape& shape) {
    std::vector<Bar> bars;
    const size_t n = minutes.size();
    if (n == 0) return bars;
    bars.reserve(n);
    constexpr int kSteps = 4;  // price moves per minute
    // Four steps of sigma/2 add up to one minute's spread of sigmaTicksPerMinute ticks, because
    // variances add: sqrt(4) * sigma/2 = sigma.
    const double stepSigma = shape.sigmaTicksPerMinute * shape.tick / std::sqrt(double(kSteps));
    // A random walk bent into a bridge so the day ends where it should.
    std::vector<double> walk(n * kSteps + 1, 0.0);
    for (size_t i = 1; i < walk.size(); ++i) walk[i] = walk[i - 1] + rng.Normal() * stepSigma;
    const double end = walk.back();
    const double total = double(walk.size() - 1);
    auto clampPrice = [&](double p) {
        if (shape.floor > 0) p = std::max(p, shape.floor);
        if (shape.ceiling > 0) p = std::min(p, shape.ceiling);
        // A price never drops below one tick, even without a floor.
        return std::max(p, shape.tick);
    };
    double oi = openInterest;
    double dayTurnover = 0;
    int64_t dayVolume = 0;
    for (size_t m = 0; m < n; ++m) {
        Bar b;
        b.ser = minutes[m].index;
        b.tradingDay = tradingDay;
        b.actionDay = minutes[m].actionDay;
        b.secondOfDay = minutes[m].secondOfDay;
        for (int s = 0; s <= kSteps; ++s) {
            const size_t k = m * kSteps + size_t(s);
            const double frac = double(k) / total;
            const double p =
                clampPrice(OnTick(open + (close - open) * frac + walk[k] - end * frac, shape.tick));
            if (s == 0) {
                b.open = b.high = b.low = p;
            }
            b.high = std::max(b.high, p);
            b.low = std::min(b.low, p);
            b.close = p;
        }
        // Busier at the opening and the close of the day, like a real market.
        const double edge = std::min(double(m), double(n - 1 - m)) / double(std::max<size_t>(n, 1));
        const double busy = 1.0 + 2.0 * std::exp(-edge * 20.0);
        b.volume = std::max<int64_t>(
            1, int64_t(std::llround(shape.lotsPerMinute * busy * std::exp(rng.Normal() * 0.5))));
        b.turnover = b.volume * (b.open + b.high + b.low + b.close) / 4.0;
        // Open interest moves by at most 15% of the minute's volume either way, rounded, and never
        // goes below zero.
        oi = std::max(0.0, oi + std::round(double(b.volume) * (rng.Uniform() - 0.5) * 0.3));
        b.openInterest = oi;
        dayTurnover += b.turnover;
        dayVolume += b.volume;
        b.dayTurnover = dayTurnover;
        b.dayVolume = dayVolume;
        bars.push_back(b);
    }
    return bars;
}

// Merges consecutive minutes whose ser divided by the period match within the same trading day.
// With period 5, sers 0 to 4 become bar 0 and 5 to 9 become bar 1. The first minute's copy keeps
// the open, and a period of 1 or less returns the input unchanged.
std::vector<Bar> AggregateMinutes(const std::vector<Bar>& minutes, int32_t periodMinutes) {
    if (periodMinutes <= 1) return minutes;
    std::vector<Bar> out;
    for (const Bar& m : minutes) {
        const int32_t ser = m.ser / periodMinutes;
        if (out.empty() || out.back().ser != ser || out.back().tradingDay != m.tradingDay) {
            Bar b = m;
            b.ser = ser;
            out.push_back(b);
            continue;
        }
        Bar& b = out.back();
        b.high = std::max(b.high, m.high);
        b.low = std::min(b.low, m.low);
        b.close = m.close;
        b.volume += m.volume;
        b.turnover += m.turnover;
        b.openInterest = m.openInterest;
        b.dayTurnover = m.dayTurnover;
        b.dayVolume = m.dayVolume;
    }
    return out;
}

// With no minutes, only the date fields and ser are set. Otherwise the bar spans the first open to
// the last close, with summed volume and turnover.
Bar DayBarOf(const std::vector<Bar>& minutes, int32_t tradingDay) {
    Bar d;
    d.ser = DayNumber(tradingDay);
    d.tradingDay = tradingDay;
    d.actionDay = tradingDay;
    if (minutes.empty()) return d;
    d.secondOfDay = 0;
    d.open = minutes.front().open;
    d.high = minutes.front().high;
    d.low = minutes.front().low;
    for (const Bar& m : minutes) {
        d.high = std::max(d.high, m.high);
        d.low = std::min(d.low, m.low);
        d.volume += m.volume;
        d.turnover += m.turnover;
    }
    d.close = minutes.back().close;
    d.openInterest = minutes.back().openInterest;
    d.dayTurnover = d.turnover;
    d.dayVolume = d.volume;
    return d;
}

std::vector<Bar> AggregateDays(const std::vector<Bar>& days, bool months) {
    std::vector<Bar> out;
    int32_t currentKey = -1;
    for (const Bar& d : days) {
        // Months key on tradingDay / 100. Weeks key on the day number shifted back by (Weekday +
        // 6) % 7, so a day with Weekday 1 keys on itself and the days after it, through Weekday 0,
        // share that key.
        const int32_t key = months ? d.tradingDay / 100
                                   : (DayNumber(d.tradingDay) - (Weekday(d.tradingDay) + 6) % 7);
        if (out.empty() || key != currentKey) {
            currentKey = key;
            Bar b = d;
            b.ser = key;
            out.push_back(b);
            continue;
        }
        Bar& b = out.back();
        b.high = std::max(b.high, d.high);
        b.low = std::min(b.low, d.low);
        b.close = d.close;
        b.volume += d.volume;
        b.turnover += d.turnover;
        b.openInterest = d.openInterest;
        // A merged bar carries the trading and action day of its last day.
        b.tradingDay = d.tradingDay;
        b.actionDay = d.actionDay;
        b.dayTurnover = b.turnover;
        b.dayVolume = b.volume;
    }
    return out;
}

}  // namespace cl::sim
