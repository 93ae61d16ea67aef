/*
 * Builds and runs the simulated service. Start opens the store, the optional worker pool and the
 * trading sessions, and builds each enabled entry through BuildEntry: its catalog, market
 * generator, engine and three fronts, all on one event loop. Only then does it start the thread
 * that runs that loop. A pass hook commits the store's order group, and a timer drives PumpNow,
 * which hands each changed instrument to the subscription and trade fronts. Stop posts TearDown to
 * the loop thread and joins it. TearDown shuts every front first, then destroys the parts in the
 * reverse order of their construction, and the store last.
 */
#include "sim/simulator.h"

#include <algorithm>

#include <sys/resource.h>

#include <exception>

#include "sim/sim_log.h"

namespace cl::sim {

// Returns 0 when the limit cannot be read. Example: soft 1024 and hard 65536 sets the soft limit
// to 65536 and returns 65536.
uint64_t RaiseOpenFileLimit() {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
    if (lim.rlim_cur < lim.rlim_max) {
        const rlim_t before = lim.rlim_cur;
        lim.rlim_cur = lim.rlim_max;
        // On a refusal the old soft limit is put back, so the value returned is the limit still in
        // force, not the one that was rejected.
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0) lim.rlim_cur = before;
    }
    return uint64_t(lim.rlim_cur);
}

// config_ is declared before wall_, so the initializer can read config_ after the move; reading
// config there would see a moved-from value.
Simulator::Simulator(SimulatorConfig config)
    : config_(std::move(config)),
      wall_(config_.wallClock ? *config_.wallClock : SystemWallClock()) {}

Simulator::~Simulator() {
    // Stop does nothing when the loop thread never ran, so a failed or absent Start leaves nothing
    // to undo here.
    Stop();
}

uint16_t Simulator::TradePort(Entry e) const {
    // An entry that is disabled, failed to build or was torn down has a null front, and its port
    // reads as 0.
    return Part(e).trade ? Part(e).trade->Port() : 0;
}
uint16_t Simulator::MdSubscribePort(Entry e) const {
    return Part(e).mdSubscribe ? Part(e).mdSubscribe->Port() : 0;
}
uint16_t Simulator::MdQueryPort(Entry e) const {
    return Part(e).mdQuery ? Part(e).mdQuery->Port() : 0;
}

bool Simulator::BuildEntry(Entry e, const EntryConfig& cfg, std::string* error) {
    EntryParts& p = Part(e);
    const TradingDayRule& rule = sessions_->Rule(e);
    // The entry's trading day is taken from the wall clock at build time, through that entry's own
    // roll rule.
    const int32_t day = rule.TradingDayAt(wall_.NowUnixMs());
    p.catalog = std::make_unique<MarketCatalog>(
        MarketCatalog::Build(e, day, config_.market.seed, store_->InstrumentsWithLots(int32_t(e))));
    GeneratorOptions market = config_.market;
    // Example: a quoteRate of 1000 over 50 instruments gives 20 ticks a second and pumpMs =
    // 1000/20/2 = 25, so the default pump of 20 stays. With 5 instruments it is 200 a second and
    // pumpMs 2, so the pump drops to 2. config_ is changed in place, so the second entry can only
    // shorten it further, and Start's timer uses the result.
    if (config_.quoteRate > 0) {
        const size_t n = std::max<size_t>(1, p.catalog->Instruments().size());
        market.ticksPerSecond = config_.quoteRate / double(n);
        // An instrument publishes at most once a pump, however many changes
        // it made since: pump often enough that the rate is published.
        const int32_t pumpMs = std::max(1, int32_t(1000.0 / market.ticksPerSecond / 2));
        if (config_.pumpIntervalMs > pumpMs) config_.pumpIntervalMs = pumpMs;
    }
    p.market = std::make_unique<MarketGenerator>(*p.catalog, *sessions_, market);
    p.engine = std::make_unique<TradingEngine>(e, *p.catalog, *sessions_, *p.market, *store_, wall_,
                                               config_.engine);
    TradeFrontConfig tf = config_.tradeFront;
    // The front id is the entry index plus one: 1 for the entry built from config_.domestic and 2
    // for the foreign one.
    tf.frontId = int32_t(e) + 1;
    p.trade =
        std::make_unique<TradeFront>(loop_, *p.engine, *store_, tf, config_.limits, config_.clock);
    // Every trade front shares the one test control, output budget and worker pool; the pool is
    // null when workerThreads is 0.
    p.trade->SetTap(&control_);
    p.trade->Server().SetOutputBudget(&budget_);
    p.trade->SetWorkers(workers_.get());
    p.engine->Open();
    p.mdSubscribe = std::make_unique<MdSubscribeFront>(
        loop_, *p.catalog, *p.market, config_.mdFront, config_.limits, config_.clock);
    p.mdQuery = std::make_unique<MdQueryFront>(loop_, *p.catalog, *sessions_, *p.market,
                                               config_.mdFront, config_.limits, config_.clock);
    // Each market-data request is offered to the test control first; a true return means the
    // control kept it.
    p.mdSubscribe->SetRequestTap([this, e](ConnId conn, const net::Packet& request) {
        return control_.TakeMdRequest(e, Front::MdSubscribe, conn, request);
    });
    p.mdQuery->SetRequestTap([this, e](ConnId conn, const net::Packet& request) {
        return control_.TakeMdRequest(e, Front::MdQuery, conn, request);
    });
    p.mdSubscribe->Server().SetOutputBudget(&budget_);
    p.mdQuery->Server().SetOutputBudget(&budget_);
    p.mdQuery->SetWorkers(workers_.get());
    struct Listener {
        const char* what;
        const FrontAddress& address;
        std::function<bool(std::string*)> listen;
    };
    // The lambdas capture p and cfg by reference, so they are valid only within this call. Fronts
    // are tried in this order and the first failure returns, leaving Start to tear down whatever
    // is already listening.
    const Listener listeners[] = {
        {"trade", cfg.trade,
         [&](std::string* err) { return p.trade->Listen(cfg.trade.host, cfg.trade.port, err); }},
        {"market-data subscription", cfg.mdSubscribe,
         [&](std::string* err) {
             return p.mdSubscribe->Listen(cfg.mdSubscribe.host, cfg.mdSubscribe.port, err);
         }},
        {"market-data query", cfg.mdQuery,
         [&](std::string* err) {
             return p.mdQuery->Listen(cfg.mdQuery.host, cfg.mdQuery.port, err);
         }},
    };
    for (const Listener& l : listeners) {
        // A disabled front is still constructed; it just never listens.
        if (!l.address.enabled) continue;
        std::string why;
        if (!l.listen(&why)) {
            if (error)
                *error = std::string(EntryName(e)) + " " + l.what + " front on " + l.address.host +
                         ":" + std::to_string(l.address.port) + ": " + why;
            return false;
        }
    }
    // Disabled fronts show as "off" instead of an address.
    Log(LogLevel::Info, "sim", "entry ready",
        {{"entry", EntryName(e)},
         {"trading_day", std::to_string(p.engine->TradingDay())},
         {"instruments", std::to_string(p.catalog->Instruments().size())},
         {"accounts", std::to_string(p.engine->AccountCount())},
         {"trade",
          cfg.trade.enabled ? cfg.trade.host + ":" + std::to_string(p.trade->Port()) : "off"},
         {"md_sub", cfg.mdSubscribe.enabled
                        ? cfg.mdSubscribe.host + ":" + std::to_string(p.mdSubscribe->Port())
                        : "off"},
         {"md_query", cfg.mdQuery.enabled
                          ? cfg.mdQuery.host + ":" + std::to_string(p.mdQuery->Port())
                          : "off"}});
    return true;
}

bool Simulator::Start(std::string* error) {
    // A second Start while the loop runs returns true without building anything again.
    if (Running()) return true;
    const uint64_t files = RaiseOpenFileLimit();
    Log(LogLevel::Info, "sim", "open files allowed", {{"limit", std::to_string(files)}});
    try {
        StoreOptions storeOptions;
        storeOptions.backgroundCheckpoint = true;
        storeOptions.checkpointIntervalMs = config_.checkpointIntervalMs;
        storeOptions.busyTimeoutMs = config_.storeBusyTimeoutMs;
        // The store comes first because BuildEntry reads instruments from it and hands it to the
        // engine and the trade front.
        store_ = std::make_unique<SimStore>(config_.databasePath, storeOptions);
        store_->EnableGroups(config_.groupCommit);
        if (config_.workerThreads > 0)
            workers_ = std::make_unique<WorkerPool>(config_.workerThreads);
        const bool allDay = config_.sessions == SessionMode::AlwaysOpen;
        TradingDayRule domestic{config_.domesticRollSecond, 1, allDay};
        TradingDayRule foreign{config_.foreignRollSecond, 0, allDay};
        sessions_ = std::make_unique<TradingSessions>(config_.sessions, domestic, foreign);
        const EntryConfig* cfgs[2] = {&config_.domestic, &config_.foreign};
        // Index 0 is the domestic entry and 1 the foreign one, the same index used in parts_.
        for (int k = 0; k < 2; ++k) {
            if (!cfgs[k]->enabled) continue;
            if (!BuildEntry(Entry(k), *cfgs[k], error)) {
                // The loop thread is not running yet, so TearDown runs here on the caller's
                // thread.
                TearDown();
                return false;
            }
        }
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        TearDown();
        return false;
    }
    // Registered after the fronts' hooks, so it runs last in every pass:
    // the orders a pass handled, wherever from, commit before the loop sleeps.
    loop_.AddPassHook([this] {
        EndGroup();
        return false;
    });
    // The interval may already have been shortened by BuildEntry; 0 starts no timer, and the
    // market then moves only through Pump.
    if (config_.pumpIntervalMs > 0) loop_.AddTimer(config_.pumpIntervalMs, [this] { PumpNow(); });
    loop_.SetBusyPoll(config_.busyPollUs, config_.busyPollShare);
    // The thread is started last, so every failure path above returns with Running() still false.
    thread_ = std::thread([this] { loop_.Run(); });
    return true;
}

// Committing first means the reports of orders made before this pump go out ahead of any fills or
// quotes it produces.
void Simulator::PumpNow() {
    // The market's moves and fills come after the orders before them.
    EndGroup();
    for (EntryParts& p : parts_) {
        // Skips entries that were not built.
        if (!p.engine) continue;
        try {
            const int32_t day = p.engine->TradingDay();
            const std::vector<size_t>& changed = p.engine->Pump();
            // The day is compared before and after Pump, so subscribers hear of a roll even when
            // no quote changed.
            if (p.engine->TradingDay() != day) p.mdSubscribe->OnNewTradingDay();
            if (changed.empty()) continue;
            p.mdSubscribe->OnMarketChanges(changed);
            p.trade->OnMarketChanges(changed);
        } catch (const std::exception& e) {
            LogRepeated(LogLevel::Error, "sim", "market step failed", {{"error", e.what()}});
        }
    }
}

void Simulator::TearDown() {
    // Commits pending orders while the fronts that will report them still exist.
    EndGroup();
    // All fronts of both entries are shut before anything is destroyed. Destruction then runs from
    // fronts to catalog, the reverse of construction, because each part holds references to the
    // ones made before it.
    for (EntryParts& p : parts_) {
        if (p.trade) p.trade->Shutdown();
        if (p.mdSubscribe) p.mdSubscribe->Shutdown();
        if (p.mdQuery) p.mdQuery->Shutdown();
    }
    for (EntryParts& p : parts_) {
        p.mdQuery.reset();
        p.mdSubscribe.reset();
        p.trade.reset();
        p.engine.reset();
        p.market.reset();
        p.catalog.reset();
    }
    // Results still on their way find their front gone and are dropped.
    workers_.reset();
    sessions_.reset();
    // The store goes last, after everything that was given a reference to it.
    store_.reset();
}

void Simulator::Stop() {
    if (thread_.joinable()) {
        // TearDown is queued on the loop thread, which owns the fronts, before the stop request;
        // the join then waits for both.
        loop_.Post([this] { TearDown(); });
        loop_.Stop();
        thread_.join();
    }
}

}  // namespace cl::sim
