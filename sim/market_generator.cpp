/*
 * Runs a simulated futures market with one InstrumentMarket per catalog instrument, each driven by
 * random streams seeded from the options seed, the instrument id and the day. StartDay must run
 * first: it sets each instrument's limits from the previous settlement, replays the day's seeded
 * minute path up to the current time, and lays out the history days. Advance then moves each due
 * instrument through Step, which picks a price, updates day totals, the minute bar and the tick
 * record in UpdateTotals, and rebuilds the book; only then is live copied to published, and
 * published to previous. User trades act directly on the live quote through TakeBest, RecordTrade
 * and MoveTo. Past days are made lazily in three steps so the costly part can run off the loop,
 * and MinuteBarsRecipe replays a past day's streams so its minutes match the day bar already made.
 */
#include "sim/market_generator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "net/ctp_text.h"

namespace cl::sim {
namespace {

// Caps the changes one Advance call makes per instrument, so a large clock jump does not replay a
// long backlog; whatever is still due afterwards is skipped.
constexpr int kMaxCatchUpSteps = 4;

// Largest multiple of tick not above v; the epsilon keeps an exact multiple from dropping a tick,
// e.g. 100/0.2 computed as 499.9999999 still floors to 500 and gives 100, not 99.8.
double FloorTick(double v, double tick) {
    return std::floor(v / tick + 1e-9) * tick;
}
// Smallest multiple of tick not below v, with the epsilon subtracted for the same reason as in
// FloorTick.
double CeilTick(double v, double tick) {
    return std::ceil(v / tick - 1e-9) * tick;
}

// Rejects zero, negatives and the kNoPrice marker, which lies above 1e300.
bool Valid(double price) {
    return price > 0 && price < 1e300;
}

}  // namespace

// Gives each instrument a per-change sigma in ticks. For example, base price 3000 with tick 1
// gives 0.18, raised to the 0.4 floor, while base price 500000 with tick 10 gives 3 ticks.
MarketGenerator::MarketGenerator(const MarketCatalog& catalog, const TradingSessions& sessions,
                                 GeneratorOptions options)
    : catalog_(catalog), sessions_(sessions), options_(options) {
    // A non-positive rate would make the interval 1000/ticksPerSecond in StartDay and Advance
    // meaningless, so it falls back to 2 per second.
    if (options_.ticksPerSecond <= 0) options_.ticksPerSecond = 2.0;
    markets_.resize(catalog_.Instruments().size());
    for (size_t i = 0; i < markets_.size(); ++i) {
        const InstrumentInfo& inst = catalog_.Instruments()[i];
        const ProductInfo& p = catalog_.ProductOf(inst);
        // Visible but not wild: a tick or two every few changes, more for
        // instruments whose tick is small against their price.
        markets_[i].sigmaTicks = std::max(0.4, 0.00006 * inst.basePrice / p.priceTick);
    }
}

// Scales the per-change sigma by sqrt(120), as a random walk over 120 changes would, whatever
// ticksPerSecond is, and caps the result at 40 ticks; e.g. sigma 0.4 gives about 4.4 ticks per
// minute.
PathShape MarketGenerator::ShapeOf(size_t i, double floor, double ceiling) const {
    const ProductInfo& p = catalog_.ProductOf(i);
    PathShape s;
    s.tick = p.priceTick;
    s.sigmaTicksPerMinute = std::min(markets_[i].sigmaTicks * std::sqrt(120.0), 40.0);
    s.lotsPerMinute = std::max(1, p.liquidity * 4);
    s.floor = floor;
    s.ceiling = ceiling;
    return s;
}

void MarketGenerator::StartDay(int32_t tradingDay, int64_t nowMs,
                               const std::map<std::string, DayOpenFacts, std::less<>>& facts) {
    tradingDay_ = tradingDay;
    const Entry entry = catalog_.GetEntry();
    const TradingDayRule& rule = sessions_.Rule(entry);
    // A negative historyDays is treated as zero, leaving only the live day.
    historyDays_.assign(size_t(std::max(options_.historyDays, 0)) + 1, 0);
    int32_t d = tradingDay;
    // Filled from the back so the live day is last and the oldest day is at index 0; e.g.
    // historyDays 2 on day D gives {prev(prev(D)), prev(D), D}.
    for (size_t k = historyDays_.size(); k-- > 0;) {
        historyDays_[k] = d;
        d = rule.PrevTradingDay(d);
    }
    const std::string dayText = DateText(tradingDay);
    const double interval = 1000.0 / options_.ticksPerSecond;

    for (size_t i = 0; i < markets_.size(); ++i) {
        InstrumentMarket& m = markets_[i];
        const InstrumentInfo& inst = catalog_.Instruments()[i];
        const ProductInfo& p = catalog_.ProductOf(inst);
        DayOpenFacts f;
        // An instrument missing from facts keeps all zeros, so each of its values falls back
        // below.
        if (auto it = facts.find(inst.id); it != facts.end()) f = it->second;
        const double preSettle =
            OnTick(f.preSettlement > 0 ? f.preSettlement : inst.basePrice, p.priceTick);
        const double preClose = f.preClose > 0 ? f.preClose : preSettle;
        const double preOi = f.preOpenInterest > 0 ? f.preOpenInterest : double(p.liquidity * 400);
        // Limits are taken from the previous settlement, e.g. 3000 with ratio 0.05 and tick 1
        // gives 3150 and 2850; the lower limit is kept at least one tick so it stays positive.
        const double upper = FloorTick(preSettle * (1 + p.limitRatio), p.priceTick);
        const double lower =
            std::max(p.priceTick, CeilTick(preSettle * (1 - p.limitRatio), p.priceTick));

        // Each instrument's stream depends only on its own id and day, so adding or removing other
        // instruments does not change it.
        m.rng.Seed(MixSeed(options_.seed, inst.id, DayNumber(tradingDay)));
        m.anchor = preSettle;
        m.dayTurnover = 0;
        m.minutes.clear();
        m.ticks.clear();
        m.pastDays.clear();
        m.pastCloses.clear();
        m.pastStartOi.clear();
        m.lastTickDirect = 0;
        m.sessions = sessions_.SessionsOfDay(entry, p.id, tradingDay);

        CThostFtdcDepthMarketDataField& q = m.live;
        // The quote is zeroed before filling, so every field not written here, book and totals
        // included, starts at zero.
        std::memset(&q, 0, sizeof q);
        net::WriteRaw(q.TradingDay, dayText);
        net::WriteRaw(q.InstrumentID, inst.id);
        net::WriteRaw(q.ExchangeID, p.exchange);
        net::WriteRaw(q.ExchangeInstID, inst.id);
        q.PreSettlementPrice = preSettle;
        q.PreClosePrice = preClose;
        q.PreOpenInterest = preOi;
        q.UpperLimitPrice = upper;
        q.LowerLimitPrice = lower;
        q.OpenPrice = q.HighestPrice = q.LowestPrice = kNoPrice;
        q.ClosePrice = q.SettlementPrice = kNoPrice;
        q.LastPrice = preSettle;
        q.OpenInterest = preOi;

        // The part of the day already gone: the day's generated path up to now.
        const auto minutes = sessions_.MinutesOf(entry, p.id, tradingDay);
        // The path uses its own stream, seeded differently from m.rng, so the replayed part of the
        // day is independent of how many draws the live walk takes.
        SimRandom pathRng(MixSeed(options_.seed ^ 0x5A5A, inst.id, DayNumber(tradingDay)));
        const double open = OnTick(preSettle * (1 + pathRng.Normal() * 0.002), p.priceTick);
        const double close = preSettle * (1 + pathRng.Normal() * 0.008);
        // The path is kept five ticks inside the limits, the same margin Step clamps to.
        const PathShape shape = ShapeOf(i, lower + 5 * p.priceTick, upper - 5 * p.priceTick);
        std::vector<Bar> path =
            GenerateMinutes(pathRng, minutes, tradingDay, open, close, preOi, shape);
        // Only minutes whose full minute ended by nowMs are kept, and the loop stops at the first
        // unfinished one, so a day opened before its first session has no bars.
        for (size_t k = 0; k < path.size() && minutes[k].unixMs + 60'000 <= nowMs; ++k)
            m.minutes.push_back(path[k]);
        // With no finished minute, the quote stays at preSettle with open, high and low still
        // kNoPrice, and the first trade sets them in UpdateTotals.
        if (!m.minutes.empty()) {
            const Bar& last = m.minutes.back();
            q.OpenPrice = m.minutes.front().open;
            q.HighestPrice = q.LowestPrice = q.OpenPrice;
            for (const Bar& b : m.minutes) {
                q.HighestPrice = std::max(q.HighestPrice, b.high);
                q.LowestPrice = std::min(q.LowestPrice, b.low);
            }
            q.LastPrice = last.close;
            q.OpenInterest = last.openInterest;
            m.dayTurnover = last.dayTurnover;
            // Volume is clamped to fit the int32 quote field.
            q.Volume = int32_t(std::min<int64_t>(last.dayVolume, INT32_MAX));
            // CZCE quotes turnover and average per unit; others multiply turnover by the contract
            // multiple, and the Foreign entry still averages per unit. For example, dayTurnover
            // 30000 over 10 lots with multiple 10 gives turnover 300000 and average 30000
            // elsewhere, against 30000 and 3000 on CZCE.
            const bool czce = p.exchange == "CZCE";
            const bool perUnitAverage = czce || entry == Entry::Foreign;
            q.Turnover = czce ? m.dayTurnover : m.dayTurnover * p.multiple;
            q.AveragePrice = q.Volume > 0 ? (perUnitAverage ? m.dayTurnover / q.Volume
                                                            : m.dayTurnover * p.multiple / q.Volume)
                                          : 0;
        }
        RebuildBook(m, p);
        StampTime(m, nowMs);
        // The first change falls at a random point within one interval, so instruments do not all
        // move on the same call.
        m.nextTickMs = nowMs + int64_t(interval * m.rng.Uniform());
        // published and previous start equal to live, so the first Advance's previous quote is the
        // opening one.
        m.published = m.previous = m.live;
    }
}

// Sets only the update time, millisecond and action day, from the Beijing time of atMs; TradingDay
// stays as StartDay wrote it.
void MarketGenerator::StampTime(InstrumentMarket& m, int64_t atMs) {
    const BeijingTime t = ToBeijing(atMs);
    net::WriteRaw(m.live.UpdateTime, TimeText(t.secondOfDay));
    m.live.UpdateMillisec = t.millis;
    net::WriteRaw(m.live.ActionDay, DateText(t.date));
}

// Redraws all five levels around the last price. The spread is one tick 85% of the time, else two;
// the best bid is at the last price or a tick below, and a two-tick spread drops it one more tick
// half the time. E.g. last 3000, tick 1, bid 2999, spread 1 gives bids 2999..2995 and asks
// 3000..3004.
void MarketGenerator::RebuildBook(InstrumentMarket& m, const ProductInfo& p) {
    CThostFtdcDepthMarketDataField& q = m.live;
    const double tick = p.priceTick;
    const double last = q.LastPrice;
    const int spread = m.rng.Chance(0.85) ? 1 : 2;
    double bid = m.rng.Chance(0.5) ? last : last - tick;
    if (spread == 2 && m.rng.Chance(0.5)) bid -= tick;
    double* bids[5] = {&q.BidPrice1, &q.BidPrice2, &q.BidPrice3, &q.BidPrice4, &q.BidPrice5};
    double* asks[5] = {&q.AskPrice1, &q.AskPrice2, &q.AskPrice3, &q.AskPrice4, &q.AskPrice5};
    int32_t* bidVols[5] = {&q.BidVolume1, &q.BidVolume2, &q.BidVolume3, &q.BidVolume4,
                           &q.BidVolume5};
    int32_t* askVols[5] = {&q.AskVolume1, &q.AskVolume2, &q.AskVolume3, &q.AskVolume4,
                           &q.AskVolume5};
    // Lot sizes are lognormal around liquidity, 20% larger per level deeper, and clamped to
    // 1..100000.
    auto lots = [&](int level) {
        const double v = p.liquidity * std::exp(m.rng.Normal() * 0.6) * (1.0 + 0.2 * level);
        return int32_t(std::clamp(std::llround(v), 1LL, 100000LL));
    };
    for (int k = 0; k < 5; ++k) {
        const double bp = OnTick(bid - k * tick, tick);
        const double ap = OnTick(bid + (spread + k) * tick, tick);
        // A level beyond a limit, or a bid at zero or below, is left with price and volume zero.
        const bool bidOk = bp >= q.LowerLimitPrice - 1e-9 && bp > 0;
        const bool askOk = ap <= q.UpperLimitPrice + 1e-9;
        *bids[k] = bidOk ? bp : 0;
        *bidVols[k] = bidOk ? lots(k) : 0;
        *asks[k] = askOk ? ap : 0;
        *askVols[k] = askOk ? lots(k) : 0;
    }
}

// Numbers the day's trading minutes across sessions in their listed order; e.g. with sessions
// 09:00-10:15 and 10:30-11:30, 10:31 is minute 75 + 1 = 76. Outside every session it returns -1.
int32_t MarketGenerator::MinuteIndex(const InstrumentMarket& m, int64_t atMs) const {
    int32_t base = 0;
    for (const auto& [start, end] : m.sessions) {
        if (atMs >= start && atMs < end) return base + int32_t((atMs - start) / 60'000);
        base += int32_t((end - start) / 60'000);
    }
    return -1;
}

void MarketGenerator::UpdateTotals(size_t i, double price, int32_t volume, double oiChange,
                                   int64_t atMs, bool buyer) {
    InstrumentMarket& m = markets_[i];
    CThostFtdcDepthMarketDataField& q = m.live;
    const ProductInfo& p = catalog_.ProductOf(i);
    // The day's first trade, or a quote whose open is still kNoPrice, sets open, high and low to
    // this price.
    if (q.Volume == 0 || !Valid(q.OpenPrice)) {
        q.OpenPrice = q.HighestPrice = q.LowestPrice = price;
    }
    q.HighestPrice = std::max(q.HighestPrice, price);
    q.LowestPrice = std::min(q.LowestPrice, price);
    q.LastPrice = price;
    q.Volume += volume;
    m.dayTurnover += price * volume;
    const bool czce = p.exchange == "CZCE";
    const bool perUnitAverage = czce || catalog_.GetEntry() == Entry::Foreign;
    q.Turnover = czce ? m.dayTurnover : m.dayTurnover * p.multiple;
    // Average per unit over the day; with zero volume it falls back to the trade price.
    const double perUnit = q.Volume > 0 ? m.dayTurnover / q.Volume : price;
    q.AveragePrice = perUnitAverage ? perUnit : perUnit * p.multiple;
    const double oiBefore = q.OpenInterest;
    // Open interest cannot go below zero, so posDiff below can be smaller in size than oiChange.
    q.OpenInterest = std::max(0.0, q.OpenInterest + oiChange);

    const BeijingTime t = ToBeijing(atMs);
    const int32_t idx = MinuteIndex(m, atMs);
    // A trade makes or extends a bar only inside a session and never behind the last bar; a later
    // minute index starts a new bar.
    if (idx >= 0 && (m.minutes.empty() || m.minutes.back().ser <= idx)) {
        if (m.minutes.empty() || m.minutes.back().ser != idx) {
            Bar b;
            b.ser = idx;
            b.tradingDay = tradingDay_;
            b.actionDay = t.date;
            // The bar's time is the minute's start, e.g. second 34215 becomes 34200.
            b.secondOfDay = t.secondOfDay - t.secondOfDay % 60;
            b.open = b.high = b.low = b.close = price;
            m.minutes.push_back(b);
        }
        Bar& b = m.minutes.back();
        b.high = std::max(b.high, price);
        b.low = std::min(b.low, price);
        b.close = price;
        b.volume += volume;
        b.turnover += price * volume;
        b.openInterest = q.OpenInterest;
        b.dayTurnover = m.dayTurnover;
        b.dayVolume = q.Volume;
    }

    TLX_Price_Tick tick{};
    tick.Last_Price = price;
    tick.Vol = volume;
    const int32_t posDiff = int32_t(std::llround(q.OpenInterest - oiBefore));
    tick.PosDiff = posDiff;
    int32_t direct;
    // Classifies by how the position change compares with the volume: a change equal to the
    // volume, or to its negative, picks a code regardless of side; otherwise side and the sign of
    // the change decide. E.g. volume 10, posDiff 4, buyer gives 2.
    if (posDiff == volume)
        direct = 1;
    else if (posDiff == -volume)
        direct = 8;
    else if (posDiff == 0)
        direct = buyer ? 4 : 5;
    else if (posDiff > 0)
        direct = buyer ? 2 : 7;
    else
        direct = buyer ? 3 : 6;
    tick.TickDirect = direct;
    m.lastTickDirect = direct;
    // Position is clamped to 2e9 to fit the int32 tick field.
    tick.Position = int32_t(std::min(q.OpenInterest, 2e9));
    tick.Volume = q.Volume;
    tick.AvgPrice = perUnit;
    tick.UpdateTime = t.hhmmss();
    tick.TradingDay = tradingDay_;
    tick.ActionDay = t.date;
    // The deque is trimmed to tickMemory from the front, keeping the newest ticks.
    m.ticks.push_back(tick);
    while (m.ticks.size() > options_.tickMemory) m.ticks.pop_front();
}

void MarketGenerator::Step(size_t i, int64_t atMs) {
    InstrumentMarket& m = markets_[i];
    CThostFtdcDepthMarketDataField& q = m.live;
    const ProductInfo& p = catalog_.ProductOf(i);
    const double tick = p.priceTick;
    // Mean-reverting walk in ticks, stochastically rounded so that small
    // moves still happen now and then; the anchor itself drifts slowly.
    const double distance = (m.anchor - q.LastPrice) / tick;
    // The pull towards the anchor is 5e-5 of the distance in ticks, weak against sigma unless the
    // price has wandered far.
    const double x = m.rng.Normal() * m.sigmaTicks + distance * 5e-5;
    // floor(x + U) rounds x up with probability equal to its fraction: x = 0.3 moves one tick 30%
    // of the time and none otherwise.
    const double moveTicks = std::floor(x + m.rng.Uniform());
    // The anchor's drift per change is one twentieth of the price sigma.
    m.anchor += m.rng.Normal() * m.sigmaTicks * tick * 0.05;
    const double lo = q.LowerLimitPrice + 5 * tick, hi = q.UpperLimitPrice - 5 * tick;
    double price = OnTick(q.LastPrice + moveTicks * tick, tick);
    // The clamp applies only when the limits are more than ten ticks apart; otherwise the price is
    // left unclamped.
    if (lo < hi) price = std::clamp(price, lo, hi);
    // Side follows the move; an unchanged price gets a coin flip.
    const bool buyer = moveTicks > 0 || (moveTicks == 0 && m.rng.Chance(0.5));
    const int32_t volume = int32_t(std::clamp(
        std::llround(p.liquidity * 0.3 * std::exp(m.rng.Normal() * 0.8)), 1LL, 100000LL));
    // The open-interest change is uniform within 60% of the volume either way, e.g. -6..6 for 10
    // lots.
    const double oiChange = std::round(volume * (m.rng.Uniform() * 1.2 - 0.6));
    UpdateTotals(i, price, volume, oiChange, atMs, buyer);
    RebuildBook(m, p);
    StampTime(m, atMs);
}

const std::vector<size_t>& MarketGenerator::Advance(int64_t nowMs) {
    changed_.clear();
    const double interval = 1000.0 / options_.ticksPerSecond;
    for (size_t i = 0; i < markets_.size(); ++i) {
        InstrumentMarket& m = markets_[i];
        // Instruments not yet due are neither moved nor reported.
        if (m.nextTickMs > nowMs) continue;
        // A pinned instrument keeps its schedule running but never moves and is not reported.
        if (m.pinned) {
            m.nextTickMs = nowMs + int64_t(interval);
            continue;
        }
        bool trading = false;
        for (const auto& [start, end] : m.sessions)
            if (nowMs >= start && nowMs < end) trading = true;
        // A day rolled ahead of the clock has its sessions still to come, but
        // the engine takes orders by the clock's sessions: the market has to
        // move then too, or what it accepted could never fill. Such ticks
        // fall outside the day's minutes and make no bar.
        if (!trading)
            trading = sessions_.IsTrading(catalog_.GetEntry(), catalog_.ProductOf(i).id, nowMs);
        // Outside trading, the instrument is rescheduled one interval ahead and not reported.
        if (!trading) {
            m.nextTickMs = nowMs + int64_t(interval);
            continue;
        }
        int steps = 0;
        while (m.nextTickMs <= nowMs && steps < kMaxCatchUpSteps) {
            // A change is stamped with its own moment unless the clock jumped.
            const int64_t at = nowMs - m.nextTickMs > int64_t(2 * interval) ? nowMs : m.nextTickMs;
            Step(i, at);
            // The gap to the next change is 0.5 to 1.5 intervals and at least 1 ms, so the loop
            // always advances.
            m.nextTickMs += std::max<int64_t>(1, int64_t(interval * (0.5 + m.rng.Uniform())));
            ++steps;
        }
        // After four steps any remaining backlog is dropped and the next change lands within one
        // interval.
        if (m.nextTickMs <= nowMs) m.nextTickMs = nowMs + int64_t(interval * m.rng.Uniform()) + 1;
        // Every instrument that stepped is reported, even if its price came out unchanged.
        m.previous = m.published;
        m.published = m.live;
        changed_.push_back(i);
    }
    return changed_;
}

// Consumes only the best opposite level in one call. price is set to that level's price even when
// nothing is taken; the result is zero for an empty level or a non-positive wanted.
int32_t MarketGenerator::TakeBest(size_t i, bool buy, int32_t wanted, double& price) {
    InstrumentMarket& m = markets_[i];
    CThostFtdcDepthMarketDataField& q = m.live;
    const ProductInfo& p = catalog_.ProductOf(i);
    double* prices[5];
    int32_t* vols[5];
    if (buy) {
        double* a[5] = {&q.AskPrice1, &q.AskPrice2, &q.AskPrice3, &q.AskPrice4, &q.AskPrice5};
        int32_t* v[5] = {&q.AskVolume1, &q.AskVolume2, &q.AskVolume3, &q.AskVolume4, &q.AskVolume5};
        std::copy(a, a + 5, prices);
        std::copy(v, v + 5, vols);
    } else {
        double* a[5] = {&q.BidPrice1, &q.BidPrice2, &q.BidPrice3, &q.BidPrice4, &q.BidPrice5};
        int32_t* v[5] = {&q.BidVolume1, &q.BidVolume2, &q.BidVolume3, &q.BidVolume4, &q.BidVolume5};
        std::copy(a, a + 5, prices);
        std::copy(v, v + 5, vols);
    }
    price = *prices[0];
    if (!(price > 0) || *vols[0] <= 0 || wanted <= 0) return 0;
    const int32_t taken = std::min(wanted, *vols[0]);
    *vols[0] -= taken;
    // Only an emptied level shifts the book; a partly taken level keeps its price with reduced
    // volume.
    if (*vols[0] == 0) {
        // The level is gone: the book moves up by one level and a new one
        // appears at the far end.
        for (int k = 0; k < 4; ++k) {
            *prices[k] = *prices[k + 1];
            *vols[k] = *vols[k + 1];
        }
        // After the shift, level four holds the old fifth level; the new fifth lies one tick
        // beyond it, or stays empty when there is none or it is outside the limits. Its volume is
        // 0.5 to 1.5 times liquidity, at least one.
        const double far = *prices[3] > 0 ? *prices[3] + (buy ? 1 : -1) * p.priceTick : 0;
        const bool ok =
            far > 0 && far >= q.LowerLimitPrice - 1e-9 && far <= q.UpperLimitPrice + 1e-9;
        *prices[4] = ok ? OnTick(far, p.priceTick) : 0;
        *vols[4] = ok ? std::max(1, int32_t(p.liquidity * (0.5 + m.rng.Uniform()))) : 0;
    }
    return taken;
}

// Leaves open interest unchanged and does not rebuild the book; Live shows the trade at once,
// while Published changes only at the next Advance or MoveTo.
void MarketGenerator::RecordTrade(size_t i, double price, int32_t volume, bool buyerInitiated,
                                  int64_t nowMs) {
    UpdateTotals(i, price, volume, 0, nowMs, buyerInitiated);
    StampTime(markets_[i], nowMs);
}

bool MarketGenerator::MoveTo(size_t i, double price, int64_t nowMs, bool pin) {
    InstrumentMarket& m = markets_[i];
    CThostFtdcDepthMarketDataField& q = m.live;
    const ProductInfo& p = catalog_.ProductOf(i);
    const double tick = p.priceTick;
    // The price is snapped to the grid before the limit check, so a price just off the grid but
    // inside the limits is accepted.
    price = OnTick(price, tick);
    if (!(price > 0) || price < q.LowerLimitPrice - 1e-9 || price > q.UpperLimitPrice + 1e-9)
        return false;
    m.pinned = pin;
    m.anchor = price;  // an unpinned walk goes on from here instead of drifting back
    // Counted as a one-lot trade, buyer-initiated when the price is not below the last, so the
    // minute bar and ticks record it.
    UpdateTotals(i, price, 1, 0, nowMs, price >= q.LastPrice);
    // A book a test can reason about: whole ticks on both sides of the price.
    double* bids[5] = {&q.BidPrice1, &q.BidPrice2, &q.BidPrice3, &q.BidPrice4, &q.BidPrice5};
    double* asks[5] = {&q.AskPrice1, &q.AskPrice2, &q.AskPrice3, &q.AskPrice4, &q.AskPrice5};
    int32_t* bidVols[5] = {&q.BidVolume1, &q.BidVolume2, &q.BidVolume3, &q.BidVolume4,
                           &q.BidVolume5};
    int32_t* askVols[5] = {&q.AskVolume1, &q.AskVolume2, &q.AskVolume3, &q.AskVolume4,
                           &q.AskVolume5};
    // Every level gets the same size, liquidity or at least one lot.
    const int32_t lots = std::max(1, p.liquidity);
    for (int k = 0; k < 5; ++k) {
        const double bp = OnTick(price - (k + 1) * tick, tick);
        const double ap = OnTick(price + (k + 1) * tick, tick);
        const bool bidOk = bp > 0 && bp >= q.LowerLimitPrice - 1e-9;
        const bool askOk = ap <= q.UpperLimitPrice + 1e-9;
        *bids[k] = bidOk ? bp : 0;
        *bidVols[k] = bidOk ? lots : 0;
        *asks[k] = askOk ? ap : 0;
        *askVols[k] = askOk ? lots : 0;
    }
    StampTime(m, nowMs);
    // Unlike RecordTrade, the move is published at once.
    m.previous = m.published;
    m.published = m.live;
    return true;
}

// Without volume the day settles at the last price, which is the previous settlement or the
// replayed path's close. Otherwise it is the per-unit average, dayTurnover over Volume, put on the
// grid and held inside the limits.
double MarketGenerator::SettlementPrice(size_t i) const {
    const InstrumentMarket& m = markets_[i];
    const ProductInfo& p = catalog_.ProductOf(i);
    if (m.live.Volume <= 0) return m.live.LastPrice;
    const double avg = m.dayTurnover / m.live.Volume;
    return std::clamp(OnTick(avg, p.priceTick), m.live.LowerLimitPrice, m.live.UpperLimitPrice);
}

// The synchronous form of PastRecipeOf, MakePast and AdoptPast, skipped once the history exists.
void MarketGenerator::BuildPast(size_t i) {
    if (!PastReady(i)) AdoptPast(MakePast(PastRecipeOf(i)));
}

// Copies everything MakePast needs, so it can run on another thread without touching the
// generator. Floor and ceiling are left zero because MakePast sets them per day; the days are the
// history without the live day, and none when there is no history.
MarketGenerator::PastRecipe MarketGenerator::PastRecipeOf(size_t i) const {
    const InstrumentMarket& m = markets_[i];
    const InstrumentInfo& inst = catalog_.Instruments()[i];
    const ProductInfo& p = catalog_.ProductOf(inst);
    PastRecipe r;
    r.instrument = i;
    r.tradingDay = tradingDay_;
    r.seed = options_.seed;
    r.id = inst.id;
    r.preSettlement = m.live.PreSettlementPrice;
    r.preOpenInterest = m.live.PreOpenInterest;
    r.tick = p.priceTick;
    r.limitRatio = p.limitRatio;
    r.liquidity = p.liquidity;
    r.shape = ShapeOf(i, 0, 0);
    if (historyDays_.size() < 2) return r;
    r.days.assign(historyDays_.begin(), historyDays_.end() - 1);
    for (const int32_t day : r.days)
        r.minutes.push_back(sessions_.MinutesOf(catalog_.GetEntry(), p.id, day));
    return r;
}

// Draw order on rng matters: n closes, then n open interests, then day 0's previous close.
// MinuteBarsRecipe skips 2n draws to reach that last one.
MarketGenerator::Past MarketGenerator::MakePast(const PastRecipe& r) {
    Past past;
    past.instrument = r.instrument;
    past.tradingDay = r.tradingDay;
    const size_t n = r.days.size();
    // Closes walk back from the live day's previous settlement.
    SimRandom rng(MixSeed(r.seed, r.id, 1));
    past.closes.assign(n, 0);
    double c = r.preSettlement;
    for (size_t k = n; k-- > 0;) {
        past.closes[k] = c;
        // Walking back from the live day's previous settlement, each earlier close divides by a
        // lognormal factor, with a floor of ten ticks.
        c = std::max(r.tick * 10, c / std::exp(rng.Normal() * 0.012));
    }
    double oi = r.preOpenInterest;
    std::vector<double> ois(n);
    for (size_t k = n; k-- > 0;) {
        ois[k] = oi;
        // Open interest walks back the same way, floored at liquidity.
        oi = std::max(double(r.liquidity), oi * std::exp(rng.Normal() * 0.03));
    }
    past.days.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        const int32_t day = r.days[k];
        const double prevClose =
            k == 0 ? past.closes[0] * (1 + rng.Normal() * 0.01) : past.closes[k - 1];
        // Each day's path draws from its own day-seeded stream, so a single day can be replayed
        // without the others.
        SimRandom dayRng(MixSeed(r.seed, r.id, DayNumber(day)));
        const double open = OnTick(prevClose * (1 + dayRng.Normal() * 0.003), r.tick);
        PathShape shape = r.shape;
        shape.floor = prevClose * (1 - r.limitRatio);
        shape.ceiling = prevClose * (1 + r.limitRatio);
        // A day starts from the previous day's closing open interest; the oldest starts from its
        // own.
        past.startOi.push_back(k == 0 ? ois[0] : ois[k - 1]);
        const std::vector<Bar> bars = GenerateMinutes(dayRng, r.minutes[k], day, open,
                                                      past.closes[k], past.startOi.back(), shape);
        past.days.push_back(DayBarOf(bars, day));
    }
    return past;
}

// A result is dropped when its instrument is out of range, it was made for another trading day, or
// the history was already adopted, so a late worker result cannot overwrite or mix days.
void MarketGenerator::AdoptPast(Past past) {
    if (past.instrument >= markets_.size() || past.tradingDay != tradingDay_ ||
        PastReady(past.instrument))
        return;
    InstrumentMarket& m = markets_[past.instrument];
    m.pastDays = std::move(past.days);
    m.pastCloses = std::move(past.closes);
    m.pastStartOi = std::move(past.startOi);
}

std::vector<Bar> MarketGenerator::MinuteBars(size_t i, int32_t tradingDay) {
    return Bake(MinuteBarsRecipe(i, tradingDay));
}

// Returns a copy of the live day's bars for the live day, and an empty recipe, so no bars, for a
// day outside the history. Index k in historyDays_ matches pastDays because the history was built
// from the same list minus the live day.
MarketGenerator::DayRecipe MarketGenerator::MinuteBarsRecipe(size_t i, int32_t tradingDay) {
    DayRecipe r;
    if (tradingDay == tradingDay_) {
        r.ready = markets_[i].minutes;
        return r;
    }
    auto it = std::find(historyDays_.begin(), historyDays_.end(), tradingDay);
    if (it == historyDays_.end()) return r;
    BuildPast(i);
    InstrumentMarket& m = markets_[i];
    const size_t k = size_t(it - historyDays_.begin());
    if (k >= m.pastDays.size()) return r;
    const InstrumentInfo& inst = catalog_.Instruments()[i];
    const ProductInfo& p = catalog_.ProductOf(inst);
    // Regenerated exactly as BuildPast made the day bar: same seed, same ends.
    SimRandom rng(MixSeed(options_.seed, inst.id, 1));
    // Skips the closes' and open interests' draws so rng stands where MakePast drew day 0's
    // previous close.
    for (size_t j = 0; j < m.pastCloses.size() * 2; ++j) rng.Normal();
    const double prevClose =
        k == 0 ? m.pastCloses[0] * (1 + rng.Normal() * 0.01) : m.pastCloses[k - 1];
    // Same day seed, same open draw, same minutes and shape as MakePast, so the bars add up to the
    // day bar already made.
    r.rng = SimRandom(MixSeed(options_.seed, inst.id, DayNumber(tradingDay)));
    r.open = OnTick(prevClose * (1 + r.rng.Normal() * 0.003), p.priceTick);
    r.minutes = sessions_.MinutesOf(catalog_.GetEntry(), p.id, tradingDay);
    r.shape = ShapeOf(i, prevClose * (1 - p.limitRatio), prevClose * (1 + p.limitRatio));
    r.tradingDay = tradingDay;
    r.close = m.pastCloses[k];
    r.openInterest = m.pastStartOi[k];
    r.generate = true;
    return r;
}

// Static and free of generator state, so it can run on any thread once the recipe is taken.
std::vector<Bar> MarketGenerator::Bake(DayRecipe r) {
    if (!r.generate) return std::move(r.ready);
    return GenerateMinutes(r.rng, r.minutes, r.tradingDay, r.open, r.close, r.openInterest,
                           r.shape);
}

// History day bars, then the live day's bar when at least one live minute exists.
std::vector<Bar> MarketGenerator::DayBars(size_t i) {
    BuildPast(i);
    std::vector<Bar> out = markets_[i].pastDays;
    if (!markets_[i].minutes.empty()) out.push_back(DayBarOf(markets_[i].minutes, tradingDay_));
    return out;
}

}  // namespace cl::sim
