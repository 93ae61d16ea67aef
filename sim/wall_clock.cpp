/*
 * Converts between unix milliseconds and Beijing dates and seconds of the day, using a day count
 * from 1970-01-01 and a fixed eight-hour offset. Weekday, business-day and trading-day arithmetic
 * is built on top of that conversion. TradingDayRule combines the roll second, the day shift and
 * the weekend flag to map a moment to its trading day and to find the next roll that changes it.
 * Text helpers format and parse dates and times of day.
 */
#include "sim/wall_clock.h"

#include <chrono>
#include <cstdio>

#include "net/ctp_text.h"

namespace cl::sim {
namespace {

constexpr int64_t kBeijingOffsetMs = 8LL * 3600 * 1000;

class RealWallClock : public WallClock {
  public:
    int64_t NowUnixMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

// Rounds toward negative infinity, so moments before 1970 still give a non-negative time within
// the day. For example, FloorDiv(-1, 86400000) is 0 - 1 = -1.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

WallClock& SystemWallClock() {
    // A function-local static, built on the first call with thread-safe initialisation.
    static RealWallClock clock;
    return clock;
}

int32_t DayNumber(int32_t date) {
    return net::DaysFromCivil(date / 10000, uint32_t(date / 100 % 100), uint32_t(date % 100));
}

int32_t DateOfDayNumber(int32_t dayNumber) {
    int32_t y;
    uint32_t m, d;
    net::CivilFromDays(dayNumber, y, m, d);
    return y * 10000 + int32_t(m) * 100 + int32_t(d);
}

BeijingTime ToBeijing(int64_t unixMs) {
    const int64_t local = unixMs + kBeijingOffsetMs;
    const int64_t day = FloorDiv(local, 86'400'000);
    const int64_t msOfDay = local - day * 86'400'000;
    BeijingTime t;
    t.date = DateOfDayNumber(int32_t(day));
    t.secondOfDay = int32_t(msOfDay / 1000);
    t.millis = int32_t(msOfDay % 1000);
    return t;
}

int64_t FromBeijing(int32_t date, int32_t secondOfDay) {
    return int64_t(DayNumber(date)) * 86'400'000 + int64_t(secondOfDay) * 1000 - kBeijingOffsetMs;
}

int32_t AddDays(int32_t date, int32_t days) {
    return DateOfDayNumber(DayNumber(date) + days);
}

int32_t Weekday(int32_t date) {
    // 1970-01-01 was a Thursday.
    const int32_t n = DayNumber(date);
    // Adding 7 before the last modulo keeps negative day numbers non-negative, and day 0 gives (0
    // + 7 + 4) % 7 = 4.
    return int32_t(((int64_t(n) % 7) + 7 + 4) % 7);
}

bool IsBusinessDay(int32_t date) {
    const int32_t w = Weekday(date);
    return w != 0 && w != 6;
}

int32_t NextBusinessDay(int32_t date) {
    do date = AddDays(date, 1);
    while (!IsBusinessDay(date));
    return date;
}

int32_t PrevBusinessDay(int32_t date) {
    do date = AddDays(date, -1);
    while (!IsBusinessDay(date));
    return date;
}

std::string DateText(int32_t date) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08d", date);
    return buf;
}

std::string TimeText(int32_t secondOfDay) {
    char buf[16];
    // A value of 86400 or more prints an hour past 23.
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", secondOfDay / 3600, secondOfDay / 60 % 60,
                  secondOfDay % 60);
    return buf;
}

int32_t SecondOfHhmmss(int32_t hhmmss) {
    return hhmmss / 10000 * 3600 + hhmmss / 100 % 100 * 60 + hhmmss % 100;
}

int32_t ParseTimeOfDay(const std::string& text) {
    int h = 0, m = 0, s = 0;
    char tail = 0;
    const int n = std::sscanf(text.c_str(), "%d:%d:%d%c", &h, &m, &s, &tail);
    // Accepts "HH:MM" (n is 2) or "HH:MM:SS" (n is 3). A character after the seconds raises n to 4
    // and the text is rejected.
    if (n != 2 && n != 3) return -1;
    if (h < 0 || h > 24 || m < 0 || m > 59 || s < 0 || s > 59) return -1;
    const int32_t v = h * 3600 + m * 60 + s;
    // 24:00 (86400) passes, but 24:00:01 does not.
    return v > kSecondsPerDay ? -1 : v;
}

int32_t TradingDayRule::TradingDayAt(int64_t unixMs) const {
    const BeijingTime t = ToBeijing(unixMs);
    // With the domestic rule, Friday 20250103 at 21:00 is past 17:00, so the shift is 1 + 1 - 1 =
    // 1. That gives Saturday 20250104, which moves on to Monday 20250106. At 10:00 the shift is 0,
    // and with dayShift 0 it would be -1.
    int32_t day = AddDays(t.date, (t.secondOfDay >= rollSecond ? 1 : 0) + dayShift - 1);
    if (!weekends && !IsBusinessDay(day)) day = NextBusinessDay(day);
    return day;
}

int32_t TradingDayRule::PrevTradingDay(int32_t day) const {
    return weekends ? AddDays(day, -1) : PrevBusinessDay(day);
}

int32_t TradingDayRule::NextTradingDay(int32_t day) const {
    return weekends ? AddDays(day, 1) : NextBusinessDay(day);
}

int64_t TradingDayRule::NextRollAfter(int64_t unixMs) const {
    const BeijingTime t = ToBeijing(unixMs);
    int64_t roll = FromBeijing(t.date, rollSecond);
    // Starts from the first roll strictly after the moment.
    if (roll <= unixMs) roll = FromBeijing(AddDays(t.date, 1), rollSecond);
    const int32_t current = TradingDayAt(unixMs);
    while (TradingDayAt(roll) == current) roll += 86'400'000LL;
    return roll;
}

}  // namespace cl::sim
