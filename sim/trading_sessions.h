// When each product trades: the trading-time table (the same JSON the
// market-data query front publishes) and the simulator's session mode.
//
// In the default mode every instrument trades around the clock except for a
// one-minute settlement pause before the trading-day roll; in the real mode
// the exchange sessions of the table apply. Immutable after building; safe to
// read from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/market_catalog.h"
#include "sim/wall_clock.h"

namespace cl::sim {

enum class SessionMode { AlwaysOpen, Real };

// A window of the day in seconds; close < open runs past midnight.
struct TimeSpan {
    int32_t open = 0;
    int32_t close = 0;
    bool Contains(int32_t second) const {
        return close >= open ? (second >= open && second < close)
                             : (second >= open || second < close);
    }
    int32_t Minutes() const {
        const int32_t len = close >= open ? close - open : kSecondsPerDay - open + close;
        return len / 60;
    }
};

struct SessionEntry {
    int32_t id = 0;
    int32_t systype = 0;
    std::string describe;
    int32_t settle = 0;
    TimeSpan tradetime;
    std::vector<TimeSpan> spans;
    std::vector<std::string> products;  // upper case
};

// CTP instrument status codes.
inline constexpr char kStatusBeforeTrading = '0';
inline constexpr char kStatusNoTrading = '1';
inline constexpr char kStatusContinuous = '2';
inline constexpr char kStatusClosed = '6';

// One trading minute of a day: its place in the day and its clock time.
struct TradingMinute {
    int32_t index = 0;        // minutes since the first session opened
    int32_t actionDay = 0;    // calendar day, yyyymmdd
    int32_t secondOfDay = 0;  // start of the minute
    int64_t unixMs = 0;
};

class TradingSessions {
  public:
    // Reads the table (the embedded one when json is empty). Throws
    // std::runtime_error when it is not valid.
    TradingSessions(SessionMode mode, const TradingDayRule& domesticRule,
                    const TradingDayRule& foreignRule, std::string_view json = {});

    SessionMode Mode() const { return mode_; }
    const TradingDayRule& Rule(Entry entry) const {
        return entry == Entry::Domestic ? domesticRule_ : foreignRule_;
    }

    // The sessions of a product in the current mode (never empty: a product the
    // table does not list trades the standard day sessions).
    const std::vector<TimeSpan>& SpansOf(Entry entry, std::string_view product) const;
    // CTP status of a product at a moment.
    char StatusAt(Entry entry, std::string_view product, int64_t unixMs) const;
    bool IsTrading(Entry entry, std::string_view product, int64_t unixMs) const {
        return StatusAt(entry, product, unixMs) == kStatusContinuous;
    }
    // Every trading minute of a trading day for a product, in order.
    std::vector<TradingMinute> MinutesOf(Entry entry, std::string_view product,
                                         int32_t tradingDay) const;
    // The minute of the day a moment falls in, or -1 outside the sessions.
    int32_t MinuteIndexAt(Entry entry, std::string_view product, int64_t unixMs) const;

    // The trading-time JSON the query front answers: the table as it is in the
    // real mode, and in the default mode the same entries with one session
    // around the clock (from the roll to one minute before it).
    const std::string& PublishedJson() const { return published_; }

    // The sessions of a trading day as [start, end) unix milliseconds.
    std::vector<std::pair<int64_t, int64_t>> SessionsOfDay(Entry entry, std::string_view product,
                                                           int32_t tradingDay) const;

  private:
    const SessionEntry* EntryFor(Entry entry, std::string_view product) const;

    SessionMode mode_;
    TradingDayRule domesticRule_, foreignRule_;
    std::vector<SessionEntry> entries_;
    std::map<std::string, size_t, std::less<>> index_[2];  // product (upper) -> entry
    std::vector<TimeSpan> allDay_[2];
    std::vector<TimeSpan> fallback_;
    std::string published_;
};

std::string UpperAscii(std::string_view s);

}  // namespace cl::sim
