// The whole simulated service: for each entry (domestic and foreign) a
// trade front, a market-data subscription front and a market-data query
// front over one trading engine and market, all on one event-loop thread,
// with one SQLite database.
//
// Threads: Start and Stop are called by the owner; everything else runs on
// the loop thread. RunOnLoop runs a function there and waits for it, which is
// how tests and the command line reach into a running simulator.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include "net/clock.h"
#include "sim/event_loop.h"
#include "sim/front_server.h"
#include "sim/market_catalog.h"
#include "sim/market_generator.h"
#include "sim/md_fronts.h"
#include "sim/sim_store.h"
#include "sim/test_control.h"
#include "sim/trade_front.h"
#include "sim/trading_engine.h"
#include "sim/trading_sessions.h"
#include "sim/wall_clock.h"
#include "sim/worker_pool.h"

namespace cl::sim {

struct FrontAddress {
    std::string host;
    uint16_t port = 0;  // 0: an ephemeral port
    bool enabled = true;
};

struct EntryConfig {
    bool enabled = true;
    FrontAddress trade;
    FrontAddress mdSubscribe;
    FrontAddress mdQuery;
};

// Raises the soft limit of open files to the hard limit (hundreds of
// clients with two or three connections each pass the usual 1,024). Returns
// the soft limit in force afterwards.
uint64_t RaiseOpenFileLimit();

struct SimulatorConfig {
    EntryConfig domestic{true, {"127.0.0.1", 41205}, {"127.0.0.3", 4450}, {"127.0.0.3", 4451}};
    EntryConfig foreign{true, {"127.0.0.2", 41205}, {"127.0.0.3", 4460}, {"127.0.0.3", 4461}};
    std::string databasePath = "chengling-sim.db";
    GeneratorOptions market;
    // Quote changes per second across all instruments of an entry; above 0
    // it sets market.ticksPerSecond from the entry's instrument count, and
    // shortens pumpIntervalMs so that every change is published.
    double quoteRate = 0;
    SessionMode sessions = SessionMode::AlwaysOpen;
    int32_t domesticRollSecond = 17 * 3600;  // trading-day roll, Beijing time
    int32_t foreignRollSecond = 5 * 3600 + 30 * 60;
    EngineOptions engine;
    TradeFrontConfig tradeFront;
    MdFrontConfig mdFront;
    FrontLimits limits;
    // How long a write waits for a lock held by another process (the
    // account command line) before the request is refused: the loop serves
    // everyone, so this stays short.
    int32_t storeBusyTimeoutMs = 200;
    int32_t checkpointIntervalMs = 1000;
    int32_t pumpIntervalMs = 20;           // how often the market and the clock rules run
    const WallClock* wallClock = nullptr;  // null: the system clock
    const net::Clock* clock = nullptr;     // monotonic, for connection time-outs
    // Threads for password checks, off the loop; 0 checks them on the loop.
    int32_t workerThreads = 2;
    // The orders and cancels of one loop pass share one commit (their
    // reports go out after it); off: each commits on its own.
    bool groupCommit = true;
    // After a pass with orders or cancels the loop polls for the next
    // request this long before it sleeps, spending at most busyPollShare of
    // one core on it (see EventLoop::SetBusyPoll); 0: it sleeps at once.
    int32_t busyPollUs = 200;
    double busyPollShare = 1.0;
};

class Simulator {
  public:
    explicit Simulator(SimulatorConfig config);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the database, builds both entries, listens on every enabled front
    // and starts the loop thread. False with a reason when anything fails
    // (nothing keeps running then).
    bool Start(std::string* error);
    // Closes every front and stops the loop thread. Idempotent.
    void Stop();
    bool Running() const { return thread_.joinable(); }

    const SimulatorConfig& Config() const { return config_; }
    uint16_t TradePort(Entry e) const;
    uint16_t MdSubscribePort(Entry e) const;
    uint16_t MdQueryPort(Entry e) const;

    // Runs fn on the loop thread and returns its result.
    template <typename F>
    auto RunOnLoop(F fn) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        std::promise<R> done;
        auto result = done.get_future();
        loop_.Post([&] {
            try {
                // Work fn hands to the store's group is on disk, and told
                // of, when the caller goes on.
                if constexpr (std::is_void_v<R>) {
                    fn();
                    EndGroup();
                    done.set_value();
                } else {
                    R r = fn();
                    EndGroup();
                    done.set_value(std::move(r));
                }
            } catch (...) {
                EndGroup();
                done.set_exception(std::current_exception());
            }
        });
        return result.get();
    }
    // Applies the clock rules and moves the market now (and waits).
    void Pump() {
        RunOnLoop([this] { PumpNow(); });
    }

    // The test control (any thread but the loop's; see test_control.h).
    TestControl& Control() { return control_; }
    // The workers of slow requests (null when there are none); tests keep
    // them busy to see what waits for them. Any thread while running.
    WorkerPool* Workers() { return workers_.get(); }
    // Output queued for clients on all fronts together (loop thread).
    const OutputBudget& Budget() const { return budget_; }

    // Loop thread only.
    TradingEngine& Engine(Entry e) { return *Part(e).engine; }
    MarketGenerator& Market(Entry e) { return *Part(e).market; }
    MdQueryFront& MdQuery(Entry e) { return *Part(e).mdQuery; }
    MdSubscribeFront& MdSubscribe(Entry e) { return *Part(e).mdSubscribe; }
    TradeFront& Trade(Entry e) { return *Part(e).trade; }
    SimStore& Store() { return *store_; }

  private:
    struct EntryParts {
        std::unique_ptr<MarketCatalog> catalog;
        std::unique_ptr<MarketGenerator> market;
        std::unique_ptr<TradingEngine> engine;
        std::unique_ptr<TradeFront> trade;
        std::unique_ptr<MdSubscribeFront> mdSubscribe;
        std::unique_ptr<MdQueryFront> mdQuery;
    };
    EntryParts& Part(Entry e) { return parts_[int(e)]; }
    const EntryParts& Part(Entry e) const { return parts_[int(e)]; }
    bool BuildEntry(Entry e, const EntryConfig& cfg, std::string* error);
    void PumpNow();
    void TearDown();
    // Commits the store's open group of orders (their reports follow).
    void EndGroup() {
        if (store_) store_->FlushGroup();
    }

    SimulatorConfig config_;
    const WallClock& wall_;
    EventLoop loop_;
    TestControl control_{*this, loop_};
    OutputBudget budget_;
    std::unique_ptr<WorkerPool> workers_;
    std::unique_ptr<SimStore> store_;
    std::unique_ptr<TradingSessions> sessions_;
    EntryParts parts_[2];
    std::thread thread_;
};

}  // namespace cl::sim
