// Bars of the simulated market: the minute bars of past days, generated from
// the seed so that every run tells the same history, and the aggregation of
// minute bars into longer periods and of days into weeks and months.
//
// Pure functions; reentrant.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/sim_random.h"
#include "sim/trading_sessions.h"

namespace cl::sim {

// One bar. turnover is price x lots (per unit of the contract), so that
// turnover / volume is the bar's average price.
struct Bar {
    int32_t ser = 0;  // minute index of the day (intraday), day count (daily)
    int32_t tradingDay = 0;
    int32_t actionDay = 0;
    int32_t secondOfDay = 0;  // start of the bar
    double open = 0, high = 0, low = 0, close = 0;
    int64_t volume = 0;
    double turnover = 0;
    double openInterest = 0;
    double dayTurnover = 0;  // running totals of the day at the bar's end
    int64_t dayVolume = 0;

    double Average() const { return volume > 0 ? turnover / double(volume) : close; }
    double DayAverage() const { return dayVolume > 0 ? dayTurnover / double(dayVolume) : close; }
};

struct PathShape {
    double tick = 1;
    double sigmaTicksPerMinute = 2;  // price noise per minute, in ticks
    int32_t lotsPerMinute = 100;     // typical traded volume of a minute
    double floor = 0, ceiling = 0;   // price limits of the day (0: none)
};

// Rounds to the tick grid.
double OnTick(double price, double tick);

// The minute bars of one day: a price path from `open` that ends near
// `close`, with volume and open interest moving plausibly. Deterministic in
// (rng state, minutes).
std::vector<Bar> GenerateMinutes(SimRandom& rng, const std::vector<TradingMinute>& minutes,
                                 int32_t tradingDay, double open, double close, double openInterest,
                                 const PathShape& shape);

// Minute bars merged into bars of `periodMinutes` trading minutes; a bar's
// ser is the minute index of its first minute divided by the period, its time
// the time of its first minute.
std::vector<Bar> AggregateMinutes(const std::vector<Bar>& minutes, int32_t periodMinutes);

// The day bar of a day's minute bars (ser = day number of the trading day).
Bar DayBarOf(const std::vector<Bar>& minutes, int32_t tradingDay);

// Day bars merged into weeks (Monday to Sunday) or calendar months.
std::vector<Bar> AggregateDays(const std::vector<Bar>& days, bool months);

}  // namespace cl::sim
