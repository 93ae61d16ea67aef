// The trading spans of an instrument's day as the charts use them: each span
// with its times of day, hhmm (or hhmmss) numbers, minutes of the day and
// "HH:mm" texts, plus the minute index of a time within the trading day.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "quote/quote_records.h"

namespace cl::chart {

// One trading span. A span whose close is earlier than its open runs past
// midnight (21:00-02:30).
struct TTimeSpansEx {
    double Open = 0;  // time of day (fraction of a day)
    double Close = 0;
    int32_t OpenInt = 0;  // hhmm, or hhmmss in the time-sharing chart
    int32_t CloseInt = 0;
    int32_t OpenMin = 0;  // minutes of the day
    int32_t CloseMin = 0;
    char OpenStr[9] = {};  // "HH:mm"
    char CloseStr[9] = {};

    // Whether a time lies in the span: open <= t < close, or for a span past
    // midnight t >= open or t < close. The overloads take a time of day, an
    // hhmm number and an "HH:mm" text (its first five characters; false for
    // a text that is not a time).
    bool CheckTime(double t) const;
    bool CheckTime(int32_t hhmm) const;
    bool CheckTime(std::string_view text) const;

    // Length in minutes: round((close - open) x 1440), a day added for a span
    // past midnight.
    int32_t Minutes() const;
};

// Count + 1 spans from (open, close) pairs, never more than `times` holds
// (a negative Count gives none). With `hhmmss` the integer forms are hhmmss,
// otherwise hhmm.
std::vector<TTimeSpansEx> MakeTimeSpans(std::span<const TTimeSpans> times, int Count,
                                        bool hhmmss = false);

// Minutes of all spans.
int32_t TotalMinutes(const std::vector<TTimeSpansEx>& spans);

// Minute index of a time of day within the trading day: the minutes of the
// spans before the first span holding it plus the whole minutes from that
// span's open (a time after midnight in a span past midnight counts a day
// on). -1 when no span holds it.
int32_t TradingMinuteIndex(const std::vector<TTimeSpansEx>& spans, double timeOfDay);
// The same for an hhmmss number (-1 also for a number that is not a time).
int32_t TradingMinuteIndexHms(const std::vector<TTimeSpansEx>& spans, int32_t hhmmss);

// hhmmss to a time of day; -1 when the parts are out of range.
double HmsToTime(int32_t hhmmss);

}  // namespace cl::chart
