// Wall-clock time as the exchanges see it: Beijing time (UTC+8), whatever
// the host's time zone. Trading days, session windows, quote and order time
// stamps are all derived from it.
//
// The simulator reads the time only through WallClock, so tests set the hour
// of the day, cross a trading-day roll or a session change by moving a
// ManualWallClock instead of waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace cl::sim {

class WallClock {
  public:
    virtual ~WallClock() = default;
    // Milliseconds since 1970-01-01 00:00 UTC.
    virtual int64_t NowUnixMs() const = 0;
};

// The host's real-time clock. Thread-safe.
WallClock& SystemWallClock();

// A wall clock that moves only when told. Thread-safe.
class ManualWallClock : public WallClock {
  public:
    explicit ManualWallClock(int64_t unixMs) : now_(unixMs) {}
    int64_t NowUnixMs() const override { return now_.load(); }
    void Set(int64_t unixMs) { now_ = unixMs; }
    void Advance(int64_t ms) { now_ += ms; }

  private:
    std::atomic<int64_t> now_;
};

inline constexpr int32_t kSecondsPerDay = 86400;

// A moment broken down in Beijing time.
struct BeijingTime {
    int32_t date = 0;  // yyyymmdd
    int32_t secondOfDay = 0;
    int32_t millis = 0;
    int32_t hhmmss() const {
        return secondOfDay / 3600 * 10000 + secondOfDay / 60 % 60 * 100 + secondOfDay % 60;
    }
};

BeijingTime ToBeijing(int64_t unixMs);
// Unix milliseconds of a Beijing date and second of the day.
int64_t FromBeijing(int32_t date, int32_t secondOfDay);

// Calendar arithmetic on yyyymmdd dates.
int32_t AddDays(int32_t date, int32_t days);
int32_t DayNumber(int32_t date);  // days since 1970-01-01
int32_t DateOfDayNumber(int32_t dayNumber);
int32_t Weekday(int32_t date);          // 0 Sunday ... 6 Saturday
bool IsBusinessDay(int32_t date);       // Monday to Friday; no holiday calendar
int32_t NextBusinessDay(int32_t date);  // the first business day after date
int32_t PrevBusinessDay(int32_t date);  // the last business day before date

// "20250102", "09:30:05" (hhmmss or second of day), "HH:MM".
std::string DateText(int32_t date);
std::string TimeText(int32_t secondOfDay);
int32_t SecondOfHhmmss(int32_t hhmmss);
// "HH:MM:SS" or "HH:MM" to a second of the day; -1 when not a time.
int32_t ParseTimeOfDay(const std::string& text);

// How an entry's trading day follows the clock. At rollSecond the trading day
// advances; dayShift says which calendar day a moment after the roll belongs
// to: +1 for the domestic market (the night session belongs to the next
// business day), 0 for the foreign one (a session that opens in the morning
// belongs to the same day). A day that is not a business day moves on to the
// next business day unless weekends trade.
struct TradingDayRule {
    int32_t rollSecond = 17 * 3600;
    int32_t dayShift = 1;
    // Saturdays and Sundays are trading days too (a market open at any hour).
    bool weekends = false;
    int32_t TradingDayAt(int64_t unixMs) const;
    int32_t PrevTradingDay(int32_t day) const;
    int32_t NextTradingDay(int32_t day) const;
    // The moment (unix ms) at which the trading day that contains unixMs ends.
    int64_t NextRollAfter(int64_t unixMs) const;
};

}  // namespace cl::sim
