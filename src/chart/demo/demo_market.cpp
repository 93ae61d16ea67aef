/*
 * Generates the demo market from a seeded mt19937. The constructor runs GenerateDay over the
 * history days in full and over today up to the clock's minute. Every run appends to one
 * oldest-first minute list, while price_ and position_ carry over from call to call; each run
 * starts its own volume and turnover totals. KLines and Acms only read that list, grouping minutes
 * into bars or listing today's points, newest first. NextTick moves the clock, advances the same
 * price and totals, and rewrites the depth record, so ticks continue from where the generated
 * minutes stop.
 */
#include "chart/demo/demo_market.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace cl::chart::demo {
namespace {

// A trading span in seconds of the day; the close is exclusive.
struct SpanSec {
    int open, close;  // seconds of the day
};
// Night then day, in trading-day order.
constexpr SpanSec kSpans[] = {{21 * 3600, 23 * 3600},
                              {9 * 3600, 10 * 3600 + 15 * 60},
                              {10 * 3600 + 30 * 60, 11 * 3600 + 30 * 60},
                              {13 * 3600 + 30 * 60, 15 * 3600}};

// Seconds of the day as an hhmmss integer, e.g. 37815 s gives 10*10000 + 30*100 + 15 = 103015.
int32_t Hms(int second) {
    return (second / 3600) * 10000 + (second / 60 % 60) * 100 + second % 60;
}

}  // namespace

DemoMarket::DemoMarket(uint32_t seed) : rng_(seed) {
    // Only hours and minutes are passed, since every span starts and ends on a whole minute.
    for (const SpanSec& s : kSpans)
        spans_.push_back({cl::quote::EncodeTimeOfDay(s.open / 3600, s.open / 60 % 60, 0),
                          cl::quote::EncodeTimeOfDay(s.close / 3600, s.close / 60 % 60, 0)});
    // Twenty earlier trading days (weekdays of December 2023), then today's
    // night session and morning up to the clock.
    const int32_t days[] = {20231205, 20231206, 20231207, 20231208, 20231211, 20231212, 20231213,
                            20231214, 20231215, 20231218, 20231219, 20231220, 20231221, 20231222,
                            20231225, 20231226, 20231227, 20231228, 20231229, 20240102};
    // 1 << 30 exceeds any day's minute count, so history days are generated in full; d - 1 is
    // passed as the night sessions' action day.
    for (int32_t d : days) GenerateDay(d, d - 1, 1 << 30);
    // Pre-settlement is the last history minute's running average, rounded, taken before today's
    // minutes are appended.
    preSettlement_ = std::round(minutes_.back().average);
    // Today stops at MinuteIndexNow: with the clock at 09:20 that is 140, so indices 0..139 give
    // the 120 night minutes plus 20 morning ones.
    GenerateDay(tradingDay_, 20240102, MinuteIndexNow());

    // snprintf with %s cuts the code to the field's size and always terminates it.
    std::snprintf(depth_.InstrumentID, sizeof depth_.InstrumentID, "%s", code_.c_str());
    depth_.PreSettlementPrice = preSettlement_;
    depth_.LastPrice = price_;
    // The opening book sits one unit below the last: bid at last - 1, ask at last.
    depth_.BidPrice1 = price_ - 1;
    depth_.AskPrice1 = price_;
    depth_.Volume = int32_t(dayVolume_);
    depth_.OpenInterest = position_;
}

void DemoMarket::GenerateDay(int32_t tradingDay, int32_t actionDayNight, int minutes) {
    std::normal_distribution<double> step(0, 1.6);
    std::uniform_int_distribution<int> volume(20, 400);
    // One drift is drawn per day and is added to every step of that day.
    const double drift = std::normal_distribution<double>(0, 0.04)(rng_);
    // Totals restart each day, so averages and volumes are the day's own.
    dayVolume_ = 0;
    dayTurnover_ = 0;
    int index = 0;
    for (const SpanSec& s : kSpans) {
        // Stops as soon as index reaches `minutes`, across spans; index counts only trading
        // minutes, not breaks.
        for (int sec = s.open; sec < s.close && index < minutes; sec += 60, ++index) {
            Minute m{};
            m.tradingDay = tradingDay;
            // Spans opening at or after 18:00 are night ones and take the given action day.
            m.actionDay = s.open >= 18 * 3600 ? actionDayNight : tradingDay;
            m.hhmmss = Hms(sec);
            m.index = index;
            m.open = price_;
            m.high = m.low = price_;
            // Four rounded random steps per minute; high and low cover the whole path, and close
            // is the last step.
            for (int k = 0; k < 4; ++k) {
                price_ = std::round(price_ + step(rng_) + drift);
                m.high = std::max(m.high, price_);
                m.low = std::min(m.low, price_);
            }
            m.close = price_;
            // The first ten minutes of each day get triple volume.
            m.volume = volume(rng_) * (index < 10 ? 3 : 1);
            dayVolume_ += m.volume;
            dayTurnover_ += m.volume * (m.open + m.close) / 2;
            // A running volume-weighted average that uses each minute's open-close midpoint as its
            // price.
            m.average = dayTurnover_ / double(dayVolume_);
            position_ += std::uniform_int_distribution<int>(-60, 60)(rng_);
            m.position = position_;
            minutes_.push_back(m);
        }
    }
}

std::vector<TLX_KLineRec> DemoMarket::KLines(int periodMinutes, int count) const {
    std::vector<TLX_KLineRec> bars;  // oldest first
    for (const Minute& m : minutes_) {
        // Ser is the minute index divided by the period: with period 5, indices 0..4 form bar 0
        // and 5..9 form bar 1. A period below 1 counts as 1. A new bar starts when Ser or the
        // trading day changes.
        const int32_t ser = m.index / std::max(1, periodMinutes);
        if (bars.empty() || bars.back().Ser != ser || bars.back().TradingDay != m.tradingDay) {
            TLX_KLineRec b{};
            b.Ser = ser;
            b.O = m.open;
            b.H = m.high;
            b.L = m.low;
            b.C = m.close;
            b.A = m.average;
            b.V = m.volume;
            b.P = m.position;
            b.Time = m.hhmmss;
            b.TradingDay = m.tradingDay;
            b.ActionDay = m.actionDay;
            bars.push_back(b);
            continue;
        }
        TLX_KLineRec& b = bars.back();
        b.H = std::max(b.H, m.high);
        b.L = std::min(b.L, m.low);
        b.C = m.close;
        // A and P take the last minute's values, since the average and the open interest are
        // running figures.
        b.A = m.average;
        b.V += m.volume;
        b.P = m.position;
    }
    // Keeps the newest `count` bars, then the return reverses them to newest first.
    if (int(bars.size()) > count) bars.erase(bars.begin(), bars.end() - count);
    return {bars.rbegin(), bars.rend()};
}

std::vector<TLX_AcmRec> DemoMarket::Acms() const {
    std::vector<TLX_AcmRec> out;
    // Walks back from the newest minute only while it belongs to today, so history days are never
    // listed.
    for (auto it = minutes_.rbegin(); it != minutes_.rend() && it->tradingDay == tradingDay_;
         ++it) {
        TLX_AcmRec a{};
        a.Price = it->close;
        a.AvgPrice = it->average;
        a.Volume = it->volume;
        a.Position = it->position;
        a.Time = it->hhmmss;
        a.Ser = it->index;
        out.push_back(a);
    }
    return out;
}

// Counts the minutes of every span not holding the clock, plus whole minutes into the one that
// does. 10:40 gives 120 + 75 + 10 = 205. Outside all spans the sum is every span's length.
int32_t DemoMarket::MinuteIndexNow() const {
    int index = 0;
    for (const SpanSec& s : kSpans) {
        if (secondOfDay_ >= s.open && secondOfDay_ < s.close)
            return index + (secondOfDay_ - s.open) / 60;
        index += (s.close - s.open) / 60;
    }
    return index;
}

void DemoMarket::AdvanceClock(int seconds) {
    secondOfDay_ += seconds;
    // Out of a span: on to the next opening (after the close, the night).
    for (size_t i = 0; i < std::size(kSpans); ++i) {
        const SpanSec& s = kSpans[i];
        // Still inside a span: nothing to skip.
        if (secondOfDay_ >= s.open && secondOfDay_ < s.close) return;
    }
    // Otherwise the clock jumps to the first day span opening later than it; the 18:00 test rules
    // out the night span, so 10:16 becomes 10:30.
    for (const SpanSec& s : kSpans)
        if (s.open > secondOfDay_ && s.open < 18 * 3600) {
            secondOfDay_ = s.open;
            return;
        }
    // Any time with no later day opening, such as 15:00 or the evening, goes back to 09:00, so the
    // clock cycles through the day spans.
    secondOfDay_ = kSpans[1].open;  // after the day close: start the morning again
}

cl::state::TTickRec DemoMarket::NextTick(int seconds) {
    AdvanceClock(seconds);
    std::normal_distribution<double> step(0, 0.9);
    const double last = price_;
    // Tick steps use a smaller spread (0.9) than the generated minutes and are rounded to whole
    // units.
    price_ = std::round(price_ + step(rng_));
    const int vol = std::uniform_int_distribution<int>(1, 30)(rng_);
    // The open-interest change is bounded by the tick's volume, so |posDiff| <= vol.
    const int posDiff = std::uniform_int_distribution<int>(-vol, vol)(rng_);
    position_ += posDiff;
    dayVolume_ += vol;
    // Turnover adds vol times the new price, so AvgPrice continues the running average GenerateDay
    // left for today.
    dayTurnover_ += vol * price_;

    cl::state::TTickRec t{};
    t.Last_Price = price_;
    t.Vol = vol;
    t.PosDiff = posDiff;
    // The nature of the trade from the open-interest change and the side.
    const bool buyer = price_ >= last;
    // TickDirect follows from whether the open-interest change equals +vol, equals -vol, is zero,
    // or lies between; for the last three the side splits it further.
    if (posDiff == vol)
        t.TickDirect = 1;
    else if (posDiff == -vol)
        t.TickDirect = 8;
    else if (posDiff == 0)
        t.TickDirect = buyer ? 4 : 5;
    else if (posDiff > 0)
        t.TickDirect = buyer ? 2 : 7;
    else
        t.TickDirect = buyer ? 3 : 6;
    t.Position = position_;
    t.Volume = int32_t(dayVolume_);
    // dayVolume_ includes vol >= 1 here, so the division is defined.
    t.AvgPrice = dayTurnover_ / double(dayVolume_);
    const int sec = secondOfDay_ % 86400;
    std::snprintf(t.UpdateTime, sizeof t.UpdateTime, "%02u:%02u:%02u", unsigned(sec / 3600) % 24u,
                  unsigned(sec / 60 % 60), unsigned(sec % 60));
    std::snprintf(t.TradingDay, sizeof t.TradingDay, "%d", int(tradingDay_));

    depth_.LastPrice = price_;
    // The book is one unit wide: bid at last - 1 after a flat or rising tick, at last after a
    // falling one; ask is bid + 1.
    depth_.BidPrice1 = buyer ? price_ - 1 : price_;
    depth_.AskPrice1 = depth_.BidPrice1 + 1;
    depth_.Volume = t.Volume;
    depth_.OpenInterest = position_;
    std::memcpy(depth_.UpdateTime, t.UpdateTime, sizeof depth_.UpdateTime);
    return t;
}

}  // namespace cl::chart::demo
