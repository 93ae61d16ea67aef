// The two market-data fronts of one service entry, on the market-data
// command set: the query front (reference data, depth quotes, K-lines,
// time-sharing points, ticks, trading-time spans) and the subscription front
// (a full quote on subscription, then compact updates of changed fields).
// Both take the fixed market-data account only.
//
// Threads: everything runs on the simulator's loop thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/clock.h"
#include "net/package_head.h"
#include "quote/quote_records.h"
#include "sim/front_server.h"
#include "sim/market_catalog.h"
#include "sim/market_generator.h"
#include "sim/trading_sessions.h"
#include "sim/worker_pool.h"

namespace cl::sim {

struct MdFrontConfig {
    std::string user = "QMX";
    std::string password = "vextomarik";
    int32_t maxRecordsPerPacket = 500;
    int32_t defaultBars = 300;  // a K-line query without a count
    int32_t maxBars = 5000;
};

// The header check of packets a market-data client may send.
bool MdFrontHeadCheck(const TLX_SocketPackageHead& head);

// Hello, heart-beat, login and logout, shared by both fronts.
class MdFrontBase : public FrontHandler {
  public:
    MdFrontBase(EventLoop& loop, std::string name, MdFrontConfig config, FrontLimits limits,
                const net::Clock* clock);
    ~MdFrontBase() override;
    bool Listen(const std::string& host, uint16_t port, std::string* error) {
        return server_.Listen(host, port, error);
    }
    uint16_t Port() const { return server_.Port(); }
    FrontServer& Server() { return server_; }
    void Shutdown() { server_.Shutdown(); }

    void OnPacket(ConnId conn, const net::Packet& packet) override;
    void OnDisconnected(ConnId conn) override;

    // What a test sees of the front (the simulator's TestControl): every
    // packet a client sends, before the front handles it. True keeps it
    // unhandled, to be handed back later with HandleHeld. Loop thread; an
    // empty function removes the tap.
    using RequestTap = std::function<bool(ConnId, const net::Packet&)>;
    void SetRequestTap(RequestTap tap) { tap_ = std::move(tap); }
    // Handles a packet the tap kept, as if it arrived now; false when its
    // connection is gone.
    bool HandleHeld(ConnId conn, const net::Packet& packet);

  protected:
    struct Session {
        int32_t sessionId = 0;
        bool greeted = false;
        bool loggedIn = false;
    };
    // A request of a logged-in session (not hello, heart-beat, login, logout).
    virtual void OnRequest(ConnId conn, Session& s, const net::Packet& p) = 0;
    virtual void OnSessionEnd(ConnId /*conn*/) {}
    void SendError(ConnId conn, const net::Packet& req, int32_t id, const char* text);

    FrontServer server_;
    MdFrontConfig config_;
    std::unordered_map<ConnId, Session> sessions_;

  private:
    void Handle(ConnId conn, const net::Packet& packet);

    int32_t nextSession_ = 1;
    RequestTap tap_;
};

class MdQueryFront : public MdFrontBase {
  public:
    MdQueryFront(EventLoop& loop, const MarketCatalog& catalog, const TradingSessions& sessions,
                 MarketGenerator& market, MdFrontConfig config = {}, FrontLimits limits = {},
                 const net::Clock* clock = nullptr);

    // Bars of the instrument, newest first: at most count bars of the period
    // ending at (actionDay, fromTime) (0, 0 = latest). Public for tests.
    std::vector<TLX_KLineRec> KLines(size_t instrument, int32_t period, int32_t count,
                                     int32_t actionDay, int32_t fromTime);
    // Minute-period bars are made again from each past day's random stream,
    // slow for a long period (a month of days): with workers they are made
    // there, the connection holding its next requests meanwhile. Set before
    // the first request; the pool must outlive the front's connections.
    void SetWorkers(WorkerPool* workers) { workers_ = workers; }
    // The time-sharing points of a trading day (0 = today), newest first.
    std::vector<TLX_AcmRec> TimeSharing(size_t instrument, int32_t day);

  protected:
    void OnRequest(ConnId conn, Session& s, const net::Packet& p) override;

  private:
    // The instrument's history days are not laid out yet: made on a worker
    // while the connection waits, then the request is handled.
    void BuildPastThen(ConnId conn, size_t i, const net::Packet& p);
    // What minute-period bars are made from, taken on the loop.
    struct KLinePlan {
        int32_t minutes = 0;
        int32_t count = 0;
        int64_t limit = 0;  // day * 1000000 + time of the newest bar wanted
        std::vector<MarketGenerator::DayRecipe> days;  // newest first
    };
    KLinePlan PlanMinuteKLines(size_t instrument, int32_t period, int32_t count, int32_t actionDay,
                               int32_t fromTime);
    // Any thread.
    static std::vector<TLX_KLineRec> Run(KLinePlan plan);
    void SendRecords(ConnId conn, const net::Packet& req, const void* records, size_t count);

    EventLoop& loop_;
    WorkerPool* workers_ = nullptr;
    // Results of workers come back through the loop; they look here first.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
    const MarketCatalog& catalog_;
    const TradingSessions& sessions_;
    MarketGenerator& market_;
};

class MdSubscribeFront : public MdFrontBase {
  public:
    MdSubscribeFront(EventLoop& loop, const MarketCatalog& catalog, MarketGenerator& market,
                     MdFrontConfig config = {}, FrontLimits limits = {},
                     const net::Clock* clock = nullptr);

    // Sends the compact updates of the changed instruments to their subscribers.
    void OnMarketChanges(const std::vector<size_t>& changed);
    // A new trading day: every subscriber gets the whole quote again (the day's
    // totals start over, which compact updates cannot say).
    void OnNewTradingDay();
    size_t Subscriptions() const;

  protected:
    void OnRequest(ConnId conn, Session& s, const net::Packet& p) override;
    void OnSessionEnd(ConnId conn) override;

  private:
    const MarketCatalog& catalog_;
    MarketGenerator& market_;
    std::vector<std::set<ConnId>> subscribers_;  // by instrument
};

}  // namespace cl::sim
