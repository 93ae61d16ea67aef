// One logical session with a front: connect to the fronts in turn, greet,
// cut the byte stream into packets, send, keep alive, drop a silent front and
// reconnect to the next one.
//
// The engine is shared by the trade and the market-data sessions; what differs
// between them (the header acceptance test and what is done with a packet) is
// passed in. The hello handshake is handled here; every other packet goes to
// OnPackage.
//
// Threads:
//   - the reader thread (one per client, started by the first successful
//     connection, ended by DoStop) reads, cuts packets and runs OnPackage,
//     OnFrontConnected and OnFrontDisconnected(0x1001);
//   - the timer thread runs OnTimerProc once a second: keep-alive,
//     OnFrontDisconnected(0x2001) and reconnect;
//   - any thread may call SendBuf; a failed write fires
//     OnFrontDisconnected(0x1002) on that thread.
// Locks: FCritical guards FCnt (the connection) and is held around a
// readable-wait and read (at most about 100 ms), around a write, and while a
// connection is closed; handlers run without it, so they may send. lifecycle_
// serializes DoStart, DoStop and the timer's reconnect.
// Assign the events before DoStart; they are not to be changed while running.
//
// Lifetime: the client may be destroyed on any thread, its own reader and
// timer threads included (a handler whose work ends the client's owner). The
// session's state lives apart from this object and is kept alive by the
// threads still using it; once the destructor began, no event fires again and
// no further packet is handled. A handler that destroys the client must
// itself touch nothing of what it destroyed afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/clock.h"
#include "net/package_head.h"
#include "net/receive_buffer_manager.h"
#include "net/tcp_client_socket.h"
#include "net/thread_timer.h"

namespace cl::net {

// Why a connection ended, as handed to OnFrontDisconnected.
inline constexpr int32_t kReasonReadFailure = 0x1001;
inline constexpr int32_t kReasonWriteFailure = 0x1002;
inline constexpr int32_t kReasonHeartTimeout = 0x2001;

// Session states as a status display shows them.
inline constexpr int32_t kSessionStopped = 0;
inline constexpr int32_t kSessionConnecting = 1;  // DoStart's first attempt runs
inline constexpr int32_t kSessionUp = 2;          // the handshake is done
inline constexpr int32_t kSessionLost = -1;       // running, reconnecting by itself

// A snapshot of a session for a status display.
struct SessionStatus {
    int32_t state = kSessionStopped;
    int64_t lastPacketAgeMs = -1;  // -1 when no packet was ever received
    int32_t reconnectCount = 0;    // handshakes completed after a loss
    std::string address;           // "host:port" in use; "" when stopped
};

struct SessionOptions {
    Clock* clock = nullptr;  // null: the system's monotonic clock
    int32_t timerIntervalMs = 1000;
    int32_t connectTimeoutMs = 2000;
    int32_t handshakeWaitMs = 1000;
    // Socket receive and send time-outs in ms; -1 none. A send time-out turns
    // a front that stopped reading into a write failure instead of a send
    // that blocks, holding the socket lock, for ever.
    int32_t readTimeoutMs = -1;
    int32_t writeTimeoutMs = -1;
    HeadCheck headCheck = TradeHeadCheck;
};

class TSocketClient {
    class Core;
    std::shared_ptr<Core> core_;  // first: the event references below point into it

  public:
    explicit TSocketClient(SessionOptions options = {});
    // Stops the session (no event fires once this begins) and waits for the
    // reader and timer threads, unless called on one of them: that thread
    // then ends by itself when its handler returns.
    ~TSocketClient();
    TSocketClient(const TSocketClient&) = delete;
    TSocketClient& operator=(const TSocketClient&) = delete;

    // Appends a front unless the same host and port are already listed.
    void SetHost(const std::string& host, uint16_t port);
    void ClearHost();
    size_t HostCount() const;

    // Connects to the first front and waits for the handshake (about 3 s at
    // most). True when the session is up; the timer then keeps it alive and
    // reconnects by itself. False when there are no fronts, the client is
    // already running (which is then left exactly as it was) or the attempt
    // failed; a failed start does not retry.
    bool DoStart();
    // Ends the session without firing OnFrontDisconnected. Waits for the
    // reader to finish the packet it is handling (unless called from a
    // handler on the reader thread); the packets behind it are dropped.
    void DoStop();

    bool IsConnected() const;
    int32_t GetSessionID() const;
    // Index of the front used by the last connection attempt; -1 before.
    int32_t CurrentHostIndex() const;
    // State, age of the last packet, reconnect count and front in use. Any
    // thread; takes only the host list's lock, never waits on the network.
    SessionStatus Status() const;
    const SessionOptions& Options() const;

    // Writes a whole packet. False without a connection or when the write
    // failed (the connection is then dropped with 0x1002).
    bool SendBuf(const void* buf, size_t len);
    bool SendBuf(const Packet& packet) { return SendBuf(packet.data(), packet.size()); }

    // Applies the keep-alive, time-out and reconnect rules once. The timer
    // thread calls it every interval; tests call it after moving their clock.
    void OnTimerProc();

    std::function<void(const std::string&)>& OnLog;
    std::function<void()>& OnFrontConnected;
    std::function<void(int32_t reason)>& OnFrontDisconnected;
    // Every complete packet except the hello reply, on the reader thread. The
    // packet is valid only during the call. An exception thrown here is
    // logged and the next packet is handled.
    std::function<void(const Packet&)>& OnPackage;
};

}  // namespace cl::net
