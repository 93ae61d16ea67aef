// The simulated market of one service entry: a depth quote per instrument
// that moves as a seeded random walk with five-level books, volume and open
// interest, the day's minute bars and recent ticks, and the generated history
// of earlier days.
//
// Prices revert slowly towards the previous settlement so the market stays
// inside its price limits; each instrument has its own random stream, so the
// same seed gives the same market whichever instruments are watched.
//
// Threads: not thread-safe; the simulator uses it on its loop thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "net/ctp_records.h"
#include "quote/quote_records.h"
#include "sim/market_catalog.h"
#include "sim/price_history.h"
#include "sim/sim_random.h"
#include "sim/trading_sessions.h"

namespace cl::sim {

// What a trading day starts from, per instrument; zeros are filled in from
// the contract's reference level.
struct DayOpenFacts {
    double preSettlement = 0;
    double preClose = 0;
    double preOpenInterest = 0;
};

struct GeneratorOptions {
    uint64_t seed = 20240601;
    double ticksPerSecond = 2.0;  // quote changes per instrument
    int32_t historyDays = 250;    // earlier trading days with bars
    size_t tickMemory = 2000;     // recent ticks kept per instrument
};

class MarketGenerator {
  public:
    MarketGenerator(const MarketCatalog& catalog, const TradingSessions& sessions,
                    GeneratorOptions options);

    size_t Count() const { return markets_.size(); }
    int32_t TradingDay() const { return tradingDay_; }
    const GeneratorOptions& Options() const { return options_; }

    // Opens a trading day: limits from the previous settlement, the minutes
    // already past at nowMs filled in from the day's generated path.
    void StartDay(int32_t tradingDay, int64_t nowMs,
                  const std::map<std::string, DayOpenFacts, std::less<>>& facts);

    // Moves every trading instrument whose next change is due at nowMs and
    // publishes it. Returns the instruments that changed; for each,
    // PreviousPublished() holds what subscribers saw before.
    const std::vector<size_t>& Advance(int64_t nowMs);

    // The quote as it stands now (after user trades), as last published, and
    // as published before the last change.
    const CThostFtdcDepthMarketDataField& Live(size_t i) const { return markets_[i].live; }
    const CThostFtdcDepthMarketDataField& Published(size_t i) const {
        return markets_[i].published;
    }
    const CThostFtdcDepthMarketDataField& PreviousPublished(size_t i) const {
        return markets_[i].previous;
    }

    // Takes up to `wanted` lots from the opposite best level (the ask for a
    // buy); the level is refilled from behind. Returns the lots taken and the
    // price they trade at.
    int32_t TakeBest(size_t i, bool buy, int32_t wanted, double& price);
    // A trade of a user's order at price: counted in the day's volume.
    void RecordTrade(size_t i, double price, int32_t volume, bool buyerInitiated, int64_t nowMs);

    // Moves the instrument to price at once (a one-lot trade there, a fresh
    // book of one-tick steps around it: best bid one tick below, best ask one
    // tick above) and publishes it. With pin the random walk leaves the
    // instrument there until it is moved again without pin. False when the
    // price is off the tick grid's range or outside the day's limits.
    bool MoveTo(size_t i, double price, int64_t nowMs, bool pin);

    // The price the day settles at: the day's average price on the tick grid.
    double SettlementPrice(size_t i) const;

    // Minute bars of a trading day (the live day or one of the history),
    // oldest first; empty for a day outside the history.
    std::vector<Bar> MinuteBars(size_t i, int32_t tradingDay);
    // The same in two steps, so that the slow part can run on a worker:
    // what the day's bars are made from, taken on the loop (the live day's
    // bars as they stand, or a past day's random stream and ends), and the
    // bars made from it, on any thread.
    struct DayRecipe {
        std::vector<Bar> ready;  // the live day
        bool generate = false;   // a past day, made from what follows
        SimRandom rng;
        std::vector<TradingMinute> minutes;
        int32_t tradingDay = 0;
        double open = 0, close = 0, openInterest = 0;
        PathShape shape;
    };
    DayRecipe MinuteBarsRecipe(size_t i, int32_t tradingDay);
    static std::vector<Bar> Bake(DayRecipe recipe);
    // Day bars of the history and the live day, oldest first.
    std::vector<Bar> DayBars(size_t i);

    // The history days of an instrument are laid out once, on first use, by
    // running each past day's minutes: costly, so it can leave the loop in
    // three steps. PastRecipeOf (loop) takes what the days are made from,
    // MakePast (any thread) makes them, AdoptPast (loop) keeps them unless
    // the instrument has them already or the trading day moved on.
    struct PastRecipe {
        size_t instrument = 0;
        int32_t tradingDay = 0;
        uint64_t seed = 0;
        std::string id;
        double preSettlement = 0, preOpenInterest = 0, tick = 0, limitRatio = 0;
        int32_t liquidity = 0;
        PathShape shape;  // floor and ceiling follow each day's previous close
        std::vector<int32_t> days;
        std::vector<std::vector<TradingMinute>> minutes;
    };
    struct Past {
        size_t instrument = 0;
        int32_t tradingDay = 0;
        std::vector<Bar> days;
        std::vector<double> closes, startOi;
    };
    bool PastReady(size_t i) const {
        return !markets_[i].pastDays.empty() || historyDays_.size() < 2;
    }
    PastRecipe PastRecipeOf(size_t i) const;
    static Past MakePast(const PastRecipe& recipe);
    void AdoptPast(Past past);
    // Recent ticks, oldest first.
    const std::deque<TLX_Price_Tick>& Ticks(size_t i) const { return markets_[i].ticks; }
    // The trading days of the history, oldest first, ending with the live day.
    const std::vector<int32_t>& HistoryDays() const { return historyDays_; }

  private:
    struct InstrumentMarket {
        CThostFtdcDepthMarketDataField live{};
        CThostFtdcDepthMarketDataField published{};
        CThostFtdcDepthMarketDataField previous{};
        SimRandom rng;
        double anchor = 0;
        double sigmaTicks = 0.5;
        int64_t nextTickMs = 0;
        double dayTurnover = 0;                             // price x lots, per unit
        std::vector<std::pair<int64_t, int64_t>> sessions;  // the day's [start, end)
        std::vector<Bar> minutes;                           // the live day's bars, by minute
        std::deque<TLX_Price_Tick> ticks;
        std::vector<Bar> pastDays;        // built on first use
        std::vector<double> pastCloses;   // close of each history day
        std::vector<double> pastStartOi;  // open interest each history day starts from
        int32_t lastTickDirect = 0;
        bool pinned = false;  // held where MoveTo put it
    };

    void Step(size_t i, int64_t atMs);
    void RebuildBook(InstrumentMarket& m, const ProductInfo& p);
    void StampTime(InstrumentMarket& m, int64_t atMs);
    void UpdateTotals(size_t i, double price, int32_t volume, double oiChange, int64_t atMs,
                      bool buyer);
    int32_t MinuteIndex(const InstrumentMarket& m, int64_t atMs) const;
    void BuildPast(size_t i);
    PathShape ShapeOf(size_t i, double floor, double ceiling) const;

    const MarketCatalog& catalog_;
    const TradingSessions& sessions_;
    GeneratorOptions options_;
    int32_t tradingDay_ = 0;
    std::vector<InstrumentMarket> markets_;
    std::vector<size_t> changed_;
    std::vector<int32_t> historyDays_;
};

// The CTP marker of a price that does not exist yet (settlement, close).
inline constexpr double kNoPrice = 1.7976931348623157e308;

}  // namespace cl::sim
