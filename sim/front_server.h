// The TCP side of one front: a listening socket and its client connections,
// each with its own framing buffer and write queue, on an EventLoop.
//
// Input is cut into packets with the protocol's header check; a connection
// whose bytes fail the check, whose unframed input or unsent output passes
// its limit, or that stays silent too long is closed on its own. Nothing a
// client sends can stop the front or touch another connection.
//
// Fair share: each loop pass hands a connection at most packetsPerPass
// packets (fewer when the handler calls Yield after an expensive request);
// what is left waits in the connection's buffer, and the socket is not read
// again until it is used up, so a client that pipelines thousands of
// requests only slows itself.
//
// Threads: every operation runs on the loop thread (the owner creates the
// server there or before the loop runs). Handler callbacks run on the loop
// thread too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/clock.h"
#include "net/package_head.h"
#include "net/receive_buffer_manager.h"
#include "sim/event_loop.h"

namespace cl::sim {

using ConnId = uint64_t;

struct FrontLimits {
    size_t maxInputBytes = 256 * 1024;        // received bytes not yet cut into packets
    size_t maxOutputBytes = 8 * 1024 * 1024;  // queued bytes the client has not read
    // Queued output of every front sharing an OutputBudget; past it, a
    // connection that holds more than budgetShareBytes of it is closed.
    size_t outputBudgetBytes = 128 * 1024 * 1024;
    size_t budgetShareBytes = 1024 * 1024;
    size_t maxConnections = 2048;
    // Every client of a classroom behind one address, or of a test on
    // loopback, is the same peer: well above the number of clients served.
    size_t maxConnectionsPerPeer = 1500;
    int64_t helloTimeoutMs = 10'000;  // until the handler marks the connection greeted
    int64_t loginTimeoutMs = 60'000;  // from the hello until the handler marks a login
    int64_t idleTimeoutMs = 180'000;  // nothing received for this long
    int64_t acceptPauseMs = 100;      // no accept() for this long when out of descriptors
    int32_t packetsPerPass = 16;      // per connection and loop pass
};

// Output queued for clients, counted across the fronts that share it (the
// simulator's six fronts share one), so that many slow readers together
// cannot take the memory that each alone may.
struct OutputBudget {
    size_t queued = 0;
    size_t peak = 0;  // the largest `queued` seen
};

class FrontHandler {
  public:
    virtual ~FrontHandler() = default;
    virtual void OnConnected(ConnId /*conn*/, const std::string& /*peer*/) {}
    // One complete packet that passed the header check; valid during the call.
    virtual void OnPacket(ConnId conn, const net::Packet& packet) = 0;
    // The connection is gone (closed by either side); Send to it fails.
    virtual void OnDisconnected(ConnId /*conn*/) {}
    // The client has read everything queued for it (after NotifyWhenDrained).
    virtual void OnDrained(ConnId /*conn*/) {}
};

class FrontServer {
  public:
    FrontServer(EventLoop& loop, std::string name, net::HeadCheck check, FrontHandler& handler,
                FrontLimits limits = {}, const net::Clock* clock = nullptr);
    ~FrontServer();
    FrontServer(const FrontServer&) = delete;
    FrontServer& operator=(const FrontServer&) = delete;

    // Binds and listens; port 0 takes an ephemeral port. False with a reason
    // when the address cannot be used.
    bool Listen(const std::string& host, uint16_t port, std::string* error);
    uint16_t Port() const { return port_; }
    const std::string& Host() const { return host_; }
    const std::string& Name() const { return name_; }
    const FrontLimits& Limits() const { return limits_; }

    // Queues a whole packet. False when the connection is gone or has just
    // been closed for passing its output limit.
    bool Send(ConnId conn, const uint8_t* data, size_t size);
    bool Send(ConnId conn, const net::Packet& packet) {
        return Send(conn, packet.data(), packet.size());
    }
    // Between Cork and Uncork, Send only queues; Uncork writes each
    // connection's queue with one call, so a burst of reports costs one
    // write per client instead of one per report. Corks nest.
    void Cork() { ++corks_; }
    static constexpr size_t kCorkedWriteBytes = 64 * 1024;
    void Uncork();
    // Closes the connection; OnDisconnected follows at once.
    void Close(ConnId conn, std::string_view reason);
    // The handler saw a valid hello: the hello time-out no longer applies,
    // the log-in time-out starts.
    void MarkGreeted(ConnId conn);
    // The connection logged in (the log-in time-out no longer applies) or
    // out (it starts again).
    void MarkLoggedIn(ConnId conn, bool loggedIn);
    // Ends the connection's share of this loop pass (after an expensive
    // request); its next packets wait for the next pass.
    void Yield(ConnId conn);
    // Holds the connection's further packets (while an answer is being
    // worked out elsewhere) until Resume; its input stays buffered.
    void Pause(ConnId conn);
    void Resume(ConnId conn);
    bool IsOpen(ConnId conn) const { return conns_.count(conn) != 0; }
    size_t ConnectionCount() const { return conns_.size(); }
    size_t QueuedBytes(ConnId conn) const;
    // OnDrained follows once the connection's queued output is all written.
    void NotifyWhenDrained(ConnId conn);
    // Shares the budget with other fronts (it must outlive this server);
    // without one the server counts its own.
    void SetOutputBudget(OutputBudget* budget) { budget_ = budget ? budget : &ownBudget_; }
    const OutputBudget& Budget() const { return *budget_; }
    // Output a handler holds for a client before it is queued (a long answer
    // built at once and sent as the client drains it) counts in the budget
    // like queued output. False, and nothing counted, when the budget is
    // spent and the answer is larger than a connection's share of it.
    bool HoldOutput(size_t bytes);
    void ReleaseOutput(size_t bytes);
    // accept() failures for want of file descriptors, each followed by a pause.
    uint64_t AcceptPauses() const { return acceptPauses_; }

    // Applies the hello, log-in and idle time-outs. Runs on its own timer; tests call
    // it after moving the clock.
    void CheckTimeouts();
    // Closes every connection and the listener.
    void Shutdown();

  private:
    struct Connection {
        ConnId id = 0;
        int fd = -1;
        uint64_t token = 0;
        std::string peer;
        std::string address;  // the peer without its port
        net::TReceiveBufferManager input;
        std::vector<uint8_t> output;
        size_t outputSent = 0;  // bytes at the front of output already written
        bool wantWrite = false;
        bool wantRead = true;
        bool greeted = false;
        bool loggedIn = false;
        bool paused = false;
        bool backlog = false;  // complete packets may wait in `input`
        bool notifyDrain = false;
        bool corked = false;  // has output waiting for Uncork
        int32_t budget = 0;   // packets left in this pass
        int64_t openedMs = 0;
        int64_t loginClockMs = 0;  // since the hello or the last logout
        int64_t lastInputMs = 0;
        explicit Connection(net::HeadCheck check) : input(check) {}
    };

    void OnAccept();
    void PauseAccept(int error);
    void ResumeAcceptIfDue();
    // Queues bytes the socket did not take; false (and closed) past a limit.
    bool Queue(Connection& c, const uint8_t* data, size_t size);
    void Unqueue(Connection& c, size_t bytes);
    void OnConnEvents(ConnId id, uint32_t events);
    void ReadFrom(Connection& c);
    // Hands buffered packets to the handler within the pass budget. False
    // when the connection was closed meanwhile.
    bool Serve(Connection& c);
    bool ServeBacklog();
    bool Flush(Connection& c);
    void UpdateInterest(Connection& c);
    Connection* Find(ConnId id);

    EventLoop& loop_;
    std::string name_;
    net::HeadCheck check_;
    FrontHandler& handler_;
    FrontLimits limits_;
    const net::Clock* clock_;
    std::string host_;
    uint16_t port_ = 0;
    int listenFd_ = -1;
    uint64_t listenToken_ = 0;
    int timer_ = 0;
    int passHook_ = 0;
    std::vector<ConnId> backlogged_;
    int corks_ = 0;
    std::vector<ConnId> corked_;
    std::unordered_map<std::string, size_t> perPeer_;  // open connections by address
    OutputBudget ownBudget_;
    OutputBudget* budget_ = &ownBudget_;
    int acceptTimer_ = 0;
    int64_t acceptResumeMs_ = 0;
    uint64_t acceptPauses_ = 0;
    ConnId nextId_ = 1;
    std::unordered_map<ConnId, std::unique_ptr<Connection>> conns_;
    std::vector<uint8_t> readBuf_;
};

// Header check of packets a client may send to a front: the request rules of
// the protocol (exact body sizes), plus the hello, keep-alive and probe
// packets, and never a body over maxBody.
bool ClientPacketAllowed(const TLX_SocketPackageHead& head, int32_t maxBody);

}  // namespace cl::sim
