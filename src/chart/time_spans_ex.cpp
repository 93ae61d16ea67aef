/*
 * Builds chart trading spans from raw open/close pairs and answers whether a time falls in a span
 * and at which trading minute. MakeTimeSpans strips the day part of each time and derives the
 * minute, integer and text forms from it. CheckTime, Minutes and TradingMinuteIndex then compare
 * within one day, and treat a close earlier than the open as a span that wraps past midnight.
 */
#include "chart/time_spans_ex.h"

#include <cmath>
#include <cstdio>

namespace cl::chart {
namespace {

constexpr int32_t kMinutesPerDay = 1440;

int32_t MinuteOf(double t) {
    // The modulo folds a fraction that rounds up to a full day back to minute 0.
    return int32_t(std::lround((t - std::floor(t)) * kMinutesPerDay)) % kMinutesPerDay;
}

// Milliseconds of the day, so that 09:00:00 computed two ways compares equal.
int32_t Ms(double t) {
    return cl::quote::MillisecondOfDay(t);
}

}  // namespace

bool TTimeSpansEx::CheckTime(double t) const {
    const int32_t o = Ms(Open), c = Ms(Close), x = Ms(t);
    // A wrapping span of 21:00-02:30 holds 23:00 through x >= o and 01:00 through x < c.
    if (c < o) return x >= o || x < c;
    return o <= x && x < c;
}

bool TTimeSpansEx::CheckTime(int32_t hhmm) const {
    const int32_t o = OpenMin, c = CloseMin;
    // hhmm to minutes: 930 gives 9*60+30 = 570.
    const int32_t x = (hhmm / 100) * 60 + hhmm % 100;
    if (c < o) return x >= o || x < c;
    return o <= x && x < c;
}

bool TTimeSpansEx::CheckTime(std::string_view text) const {
    if (text.size() < 5 || text[2] != ':') return false;
    for (int i : {0, 1, 3, 4})
        if (text[size_t(i)] < '0' || text[size_t(i)] > '9') return false;
    const int32_t h = (text[0] - '0') * 10 + (text[1] - '0');
    const int32_t m = (text[3] - '0') * 10 + (text[4] - '0');
    if (h > 23 || m > 59) return false;
    return CheckTime(h * 100 + m);
}

int32_t TTimeSpansEx::Minutes() const {
    const double open = Open - std::floor(Open);
    const double close = Close - std::floor(Close);
    // Example: an open at 21:00 (0.875) and a close at 02:30 (about 0.1042) give (1 - 0.875 +
    // 0.1042) x 1440 = 330 minutes.
    if (close < open) return int32_t(std::lround((1 - open + close) * kMinutesPerDay));
    return int32_t(std::lround((close - open) * kMinutesPerDay));
}

std::vector<TTimeSpansEx> MakeTimeSpans(std::span<const TTimeSpans> times, int Count, bool hhmmss) {
    std::vector<TTimeSpansEx> out;
    if (Count < 0) return out;
    // Count is the last index, so a Count of 2 asks for three spans, cut down to what times holds.
    const size_t n = std::min(times.size(), size_t(Count) + 1);
    for (size_t i = 0; i < n; ++i) {
        TTimeSpansEx s;
        s.Open = times[i].open - std::floor(times[i].open);
        s.Close = times[i].close - std::floor(times[i].close);
        s.OpenMin = MinuteOf(s.Open);
        s.CloseMin = MinuteOf(s.Close);
        const int32_t oh = s.OpenMin / 60, om = s.OpenMin % 60;
        const int32_t ch = s.CloseMin / 60, cm = s.CloseMin % 60;
        s.OpenInt = oh * 100 + om;
        s.CloseInt = ch * 100 + cm;
        if (hhmmss) {
            s.OpenInt *= 100;
            s.CloseInt *= 100;
        }
        std::snprintf(s.OpenStr, sizeof s.OpenStr, "%02d:%02d", oh, om);
        std::snprintf(s.CloseStr, sizeof s.CloseStr, "%02d:%02d", ch, cm);
        out.push_back(s);
    }
    return out;
}

int32_t TotalMinutes(const std::vector<TTimeSpansEx>& spans) {
    int32_t n = 0;
    for (const TTimeSpansEx& s : spans) n += s.Minutes();
    return n;
}

int32_t TradingMinuteIndex(const std::vector<TTimeSpansEx>& spans, double timeOfDay) {
    const double t = timeOfDay - std::floor(timeOfDay);
    int32_t before = 0;
    for (const TTimeSpansEx& s : spans) {
        if (s.CheckTime(t)) {
            // Whole minutes from the open; past midnight the clock restarts.
            int32_t ms = Ms(t) - Ms(s.Open);
            // In a wrapping span, 01:00 minus a 21:00 open is negative; adding a day's 86400000 ms
            // gives 4 hours, which is 240 minutes.
            if (ms < 0) ms += kMinutesPerDay * 60000;
            return before + ms / 60000;
        }
        // Each span that does not hold the time adds its whole length to the index before the
        // matching span is reached.
        before += s.Minutes();
    }
    return -1;
}

double HmsToTime(int32_t hhmmss) {
    if (hhmmss < 0) return -1;
    const int32_t h = hhmmss / 10000, m = hhmmss / 100 % 100, s = hhmmss % 100;
    if (h > 23 || m > 59 || s > 59) return -1;
    return cl::quote::EncodeTimeOfDay(h, m, s);
}

int32_t TradingMinuteIndexHms(const std::vector<TTimeSpansEx>& spans, int32_t hhmmss) {
    const double t = HmsToTime(hhmmss);
    return t < 0 ? -1 : TradingMinuteIndex(spans, t);
}

}  // namespace cl::chart
