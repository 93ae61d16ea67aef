// The trade front of one service entry: the hello handshake and keep-alive,
// authentication and login with report-flow resume, and every request of
// the trade command table, answered from the trading engine. It is the
// engine's TradeEvents sink and pushes private and public reports to the
// sessions that subscribed to them.
//
// Threads: everything runs on the simulator's loop thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/clock.h"
#include "net/package_head.h"
#include "sim/front_server.h"
#include "sim/login_throttle.h"
#include "sim/trading_engine.h"
#include "sim/worker_pool.h"

namespace cl::sim {

struct TradeFrontConfig {
    std::string brokerId = "LXSim";
    std::string appId = "LX_Client_Test";
    std::string authCode = "8052739164025817";
    bool requireAuthentication = true;
    int32_t frontId = 1;
    std::string systemName = "澄岭模拟";
    int32_t maxRecordsPerPacket = 200;  // list answers longer than this go out in several packets
};

// Resume modes of the report flows in the login's resume tail.
inline constexpr int32_t kResumeRestart = 0;
inline constexpr int32_t kResumeResume = 1;
inline constexpr int32_t kResumeQuick = 2;
inline constexpr int32_t kResumeNone = 3;

// GBK text cut into pieces of at most `size` bytes without splitting a
// character; a piece that would end inside a character is padded with spaces.
std::vector<std::string> SplitGbk(const std::string& gbk, size_t size);

// The header check of packets a trade client may send.
bool TradeFrontHeadCheck(const TLX_SocketPackageHead& head);

// What a test sees of a trade front (the simulator's TestControl): each
// request before and after the front handles it, and each answer before it
// is sent. Called on the loop thread.
class TradeFrontTap {
  public:
    virtual ~TradeFrontTap() = default;
    // True when the tap keeps the request unhandled (to hand it back later
    // with HandleHeld); false lets the front handle it now.
    virtual bool TakeRequest(Entry entry, ConnId conn, const net::Packet& request) = 0;
    virtual void OnRequestHandled(Entry entry, uint16_t cmd) = 0;
    // True when the tap keeps the answer (to send it later with SendHeld, or
    // never); false lets the front send it now.
    virtual bool TakeAnswer(Entry entry, ConnId conn, uint16_t cmd, const net::Packet& answer) = 0;
};

class TradeFront : public FrontHandler, public TradeEvents {
  public:
    static constexpr size_t kReplayWindow = 256 * 1024;

    TradeFront(EventLoop& loop, TradingEngine& engine, SimStore& store, TradeFrontConfig config,
               FrontLimits limits = {}, const net::Clock* clock = nullptr);
    ~TradeFront() override;

    bool Listen(const std::string& host, uint16_t port, std::string* error) {
        return server_.Listen(host, port, error);
    }
    uint16_t Port() const { return server_.Port(); }
    FrontServer& Server() { return server_; }
    void Shutdown() { server_.Shutdown(); }
    size_t LoggedInSessions() const;
    // Closes every connection of the front (OnDisconnected follows for each).
    void CloseAll(std::string_view reason);
    // Loop thread; null removes the tap.
    void SetTap(TradeFrontTap* tap) { tap_ = tap; }
    // Passwords are checked on these workers (null: on the loop). Set before
    // the first login; the pool must outlive the front's connections.
    void SetWorkers(WorkerPool* workers) { workers_ = workers; }
    // Logins and password changes waiting out the slow-down after failed
    // attempts.
    size_t DelayedLogins() const { return delayed_.size(); }
    // Sends an answer the tap kept; false when its connection is gone.
    bool SendHeld(ConnId conn, const net::Packet& answer) { return server_.Send(conn, answer); }
    // Handles a request the tap kept, as if it arrived now; false when its
    // connection is gone.
    bool HandleHeld(ConnId conn, const net::Packet& request);

    // Pushes the quote changes of the instruments to sessions that subscribed
    // to market data on this front.
    void OnMarketChanges(const std::vector<size_t>& changed);

    // FrontHandler
    void OnConnected(ConnId conn, const std::string& peer) override;
    void OnPacket(ConnId conn, const net::Packet& packet) override;
    void OnDisconnected(ConnId conn) override;
    void OnDrained(ConnId conn) override;

    // TradeEvents
    void OnPrivateReport(const std::string& user, const net::Packet& report) override;
    void OnPublicReport(const net::Packet& report) override;
    void OnDayRolled(int32_t newDay) override;
    void OnReportsBegin() override { server_.Cork(); }
    void OnReportsEnd() override { server_.Uncork(); }

  private:
    struct Session {
        std::string address;  // the peer's, without the port
        int32_t sessionId = 0;
        bool greeted = false;
        bool authenticated = false;
        std::string user;  // empty until logged in
        int32_t privateMode = kResumeQuick;
        int32_t publicMode = kResumeQuick;
        // Replays in progress: the index of the next report to send. Live
        // reports of a flow being replayed wait for the cursor to reach them.
        std::optional<size_t> privateCursor, publicCursor;
        std::set<size_t> quotes;  // instruments subscribed on this front
        // A long list being answered a packet at a time.
        struct DayList {
            // Spelled out: clang cannot use member initializers of a class
            // nested in one not yet complete, and would find no way to make
            // the std::optional's value.
            DayList() : afterSeq(0), upToSeq(0), recordSize(0) {}
            net::Packet request;
            int32_t afterSeq;  // the last seq read from the store
            int32_t upToSeq;   // the day's last seq when it was asked
            size_t recordSize;
            std::vector<uint8_t> pending;  // records read that matched, not yet sent
            // A list built at once holds its bytes in the output budget
            // until it ends, however it ends.
            std::shared_ptr<void> held;
        };
        std::optional<DayList> list;
    };

    void HandleNow(ConnId conn, const net::Packet& p);
    void Handle(ConnId conn, Session& s, const net::Packet& p);
    void OnHello(ConnId conn, Session& s, const net::Packet& p);
    void OnAuthenticate(ConnId conn, Session& s, const net::Packet& p);
    // Logins: refused at once for a wrong app or broker, otherwise held
    // (the connection paused) while the slow-down waits and the password is
    // checked on a worker, then finished on the loop in request order.
    void OnLogin(ConnId conn, Session& s, const net::Packet& p);
    void CheckPassword(ConnId conn, Session& s, const net::Packet& p);
    void FinishLogin(ConnId conn, const net::Packet& p, const LoginTicket& ticket,
                     const std::string& address, const LoginCheck& check);
    void AcceptLogin(ConnId conn, Session& s, const net::Packet& p, Account& a);
    void RefuseLogin(ConnId conn, Session& s, const net::Packet& p, const TradeError& why,
                     bool failure);
    void StartDelayedLogins();
    // Password changes: the old password is a guess like a login's, slowed
    // down and checked on a worker the same way.
    void OnPasswordChange(ConnId conn, Session& s, Account& a, const net::Packet& p);
    void StartPasswordChange(ConnId conn, Session& s, Account& a, const net::Packet& p);
    void FinishPasswordChange(ConnId conn, const net::Packet& p, const std::string& user,
                              const std::string& address, const PasswordHash& checked,
                              std::optional<PasswordHash> fresh, const TradeError& why);
    // An order or cancel whose work waits for the store's group commit: its
    // refusal (if any) is answered once the group is written, and the
    // request is refused as busy when the group fails.
    void AnswerAfterGroup(ConnId conn, const net::Packet& p, std::optional<TradeError> refusal,
                          const void* record, size_t size);
    // Runs a request's work, answering a busy database with a refusal and
    // any other failure by closing the connection.
    template <typename F>
    void Guarded(ConnId conn, const net::Packet& p, F&& work);
    void OnQuery(ConnId conn, Session& s, Account& a, const net::Packet& p);
    // The assessment queries (trade_front_assessment.cpp).
    void OnAssessmentQuery(ConnId conn, Session& s, Account& a, const net::Packet& p);
    void OnSubscribe(ConnId conn, Session& s, const net::Packet& p);
    // Where a replay of the mode starts (an index into the flow), or none.
    std::optional<size_t> ReplayStart(int32_t mode, const TLX_TopTicMem& position) const;
    // Sends replayed reports while the client keeps up: at most
    // kReplayWindow bytes queued, the rest when it has read them.
    void ContinueReplay(ConnId conn);
    void Logout(ConnId conn, Session& s);
    // The day's order and trade lists (trade_front_day_lists.cpp), which
    // grow with the day: read from the store a page at a time and sent as
    // the client drains them (at most kReplayWindow bytes queued), with at
    // most kListRowsPerTurn rows read per loop turn. The connection's later
    // requests wait until the list has ended, so answers keep their order.
    static constexpr size_t kListRowsPerTurn = 2000;
    void StartDayList(ConnId conn, Session& s, const Account& a, const net::Packet& p);
    void ContinueDayList(ConnId conn);
    // The same pacing for a list built in memory at once (the position
    // details, one record per open lot, and the settlement statement, a
    // line per trade: a large account has them by the ten thousand). It
    // counts in the fronts' output budget while it lasts; when the budget
    // cannot take it, the request is refused as busy.
    void StartHeldList(ConnId conn, Session& s, const net::Packet& p, const void* records,
                       size_t count, size_t size);
    template <typename T>
    void StartHeldList(ConnId conn, Session& s, const net::Packet& p, const std::vector<T>& v) {
        StartHeldList(conn, s, p, v.data(), v.size(), sizeof(T));
    }

    // One-record answer: info and the record (also on error, so the client
    // sees what was refused).
    void SendSingle(ConnId conn, const Session& s, const net::Packet& req, const void* record,
                    size_t size, int32_t errorId = 0, const char* errorText = nullptr);
    // List answer in as many packets as needed; an empty list is one packet.
    void SendList(ConnId conn, const Session& s, const net::Packet& req, const void* records,
                  size_t count, size_t size);
    // The part of a list that can go out now, in at most maxPackets
    // packets: with `final`, all of it, the packet holding its end marked
    // last; otherwise only whole packets, and never the last record, since
    // whether more follow is not known yet. Returns the records sent, or
    // none when the connection closed.
    std::optional<size_t> SendListPart(ConnId conn, const Session& s, const net::Packet& req,
                                       const void* records, size_t count, size_t size, bool final,
                                       size_t maxPackets = SIZE_MAX);
    template <typename T>
    void SendList(ConnId conn, const Session& s, const net::Packet& req, const std::vector<T>& v) {
        SendList(conn, s, req, v.data(), v.size(), sizeof(T));
    }
    void SendError(ConnId conn, const Session& s, const net::Packet& req, const TradeError& e);
    // Every answer goes out here, so a tap can hold it.
    bool SendAnswer(ConnId conn, uint16_t cmd, const net::Packet& answer);

    EventLoop& loop_;
    TradingEngine& engine_;
    SimStore& store_;
    TradeFrontConfig config_;
    FrontServer server_;
    int32_t nextSession_;
    std::unordered_map<ConnId, Session> sessions_;
    std::map<std::string, std::set<ConnId>> byUser_;
    TradeFrontTap* tap_ = nullptr;
    const net::Clock* clock_;
    WorkerPool* workers_ = nullptr;
    LoginThrottle throttle_;
    struct DelayedLogin {
        ConnId conn;
        net::Packet request;
        int64_t dueMs;
    };
    std::vector<DelayedLogin> delayed_;
    int delayTimer_ = 0;
    bool deferred_ = false;  // the request being handled finishes later
    // Results of workers come back through the loop; they look here first.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace cl::sim
