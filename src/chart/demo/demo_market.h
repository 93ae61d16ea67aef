// A generated market for the chart demo's offline mode: one instrument with
// night and day trading spans, several days of minute prices as K-line bars
// and time-sharing points, and a stream of live ticks on a simulated clock.
// Seeded, so every run shows the same market.
//
// Threads: one thread (the demo's UI thread).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "net/ctp_records.h"
#include "quote/quote_records.h"
#include "state/store_records.h"

namespace cl::chart::demo {

class DemoMarket {
  public:
    explicit DemoMarket(uint32_t seed = 20240103);

    const std::string& Code() const { return code_; }
    int32_t TradingDay() const { return tradingDay_; }
    double PreSettlement() const { return preSettlement_; }
    // 21:00-23:00, 09:00-10:15, 10:30-11:30, 13:30-15:00.
    const std::vector<TTimeSpans>& Spans() const { return spans_; }

    // Bars of `periodMinutes` over the history days and today up to now,
    // newest first as the market-data front sends them.
    std::vector<TLX_KLineRec> KLines(int periodMinutes, int count) const;
    // Today's minute points up to now, newest first.
    std::vector<TLX_AcmRec> Acms() const;

    // Moves the simulated clock `seconds` on (skipping the breaks) and trades
    // once: the tick and the book after it.
    cl::state::TTickRec NextTick(int seconds);
    const CThostFtdcDepthMarketDataField& Depth() const { return depth_; }

  private:
    struct Minute {
        int32_t tradingDay;
        int32_t actionDay;
        int32_t hhmmss;  // start of the minute
        int32_t index;   // minute of the trading day
        double open, high, low, close, average;
        int32_t volume;
        int32_t position;
    };
    void GenerateDay(int32_t tradingDay, int32_t actionDayNight, int minutes);
    void AdvanceClock(int seconds);
    int32_t MinuteIndexNow() const;

    std::string code_ = "rb2405";
    int32_t tradingDay_ = 20240103;
    double preSettlement_ = 0;
    std::vector<TTimeSpans> spans_;
    std::vector<Minute> minutes_;  // oldest first, history then today
    std::mt19937 rng_;
    double price_ = 3650;
    int32_t position_ = 1'200'000;
    int64_t dayVolume_ = 0;
    double dayTurnover_ = 0;
    int secondOfDay_ = 9 * 3600 + 20 * 60;  // the simulated clock
    CThostFtdcDepthMarketDataField depth_{};
};

}  // namespace cl::chart::demo
