#include "net/socket_client.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "net/trade_command_ids.h"

namespace cl::net {
namespace {

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// The session itself. The client object owns it, and so, for as long as they
// use it, do the reader thread and a running timer callback: whichever lets go
// last frees it, so a client destroyed on one of those threads leaves nothing
// freed under the code still running there.
class TSocketClient::Core : public std::enable_shared_from_this<TSocketClient::Core> {
  public:
    explicit Core(SessionOptions options);
    // Joins the reader and the timer unless running on one of them.
    ~Core();
    // Starts the timer; separate from the constructor because the timer holds
    // a weak reference to the core.
    void StartTimer();
    // What the client's destructor does: no event fires from here on, the
    // session stops, and the timer stops (and is waited for unless this is
    // its own thread).
    void Shutdown();

    void SetHost(const std::string& host, uint16_t port);
    void ClearHost();
    size_t HostCount() const;
    bool DoStart();
    void DoStop();
    SessionStatus Status() const;
    bool SendBuf(const void* buf, size_t len);
    void OnTimerProc();

    const SessionOptions options_;
    const Clock* clock_;

    std::function<void(const std::string&)> OnLog;
    std::function<void()> OnFrontConnected;
    std::function<void(int32_t reason)> OnFrontDisconnected;
    std::function<void(const Packet&)> OnPackage;

    std::atomic<int32_t> FSession{0};
    std::atomic<int32_t> FCurHostIndex{-1};
    std::atomic<bool> FConnectedAndInited{false};

  private:
    bool MyConnect();
    void DoDisconnect(int32_t reason, const TTcpClientSocket* only = nullptr);
    bool SendCheckServer();
    void EnsureReader();
    void ReadLoop();
    void DoReceivePackage(const Packet& packet);
    void Log(const std::string& text) const;
    // Events fire only while the client object exists.
    bool Live() const { return !ownerGone_.load(); }
    // Marks that a thread waits for the socket lock and wakes the reader out
    // of its readable-wait, so a send is not held up for the wait's 100 ms.
    void WantSocket();
    int64_t Now() const { return clock_->NowMs(); }

    std::atomic<bool> FStoped{true};
    std::atomic<bool> FOnTimer{false};
    std::atomic<bool> ownerGone_{false};
    std::mutex FCritical;
    std::atomic<int> sendersWaiting_{0};
    int wakeFd_ = -1;  // eventfd the reader's readable-wait also watches

    mutable std::mutex hostsLock_;
    std::vector<std::string> FHostArr;
    std::vector<uint16_t> FPortArr;

    std::unique_ptr<TTcpClientSocket> FCnt;   // guarded by FCritical
    std::atomic<bool> hasConnection_{false};  // FCnt != null, readable without the lock
    std::atomic<bool> FTcpReading{false};
    TReceiveBufferManager FBufferMnr;
    std::atomic<int64_t> FLastSvrTime{0};
    std::atomic<int64_t> FLastLocalTime{0};
    // For Status: DoStart's attempt is running; time of the last packet
    // (kNever before the first); whether a handshake was done since DoStart.
    static constexpr int64_t kNever = INT64_MIN;
    std::atomic<bool> starting_{false};
    std::atomic<int64_t> lastPacketMs_{kNever};
    std::atomic<bool> everUp_{false};
    std::atomic<int32_t> reconnects_{0};

    std::recursive_mutex lifecycle_;
    // Guards the decision to reuse the running reader or start a new one
    // against the reader's own decision to end: without it a start right
    // after a failed one could count on a reader that is just leaving.
    std::mutex readerLock_;
    std::thread reader_;
    bool readerRunning_ = false;  // guarded by readerLock_

    std::unique_ptr<TThreadTimer> FTimer;  // last: its thread calls into the members above
};

// --- the client object: forwards to its core ---

TSocketClient::TSocketClient(SessionOptions options)
    : core_(std::make_shared<Core>(options)),
      OnLog(core_->OnLog),
      OnFrontConnected(core_->OnFrontConnected),
      OnFrontDisconnected(core_->OnFrontDisconnected),
      OnPackage(core_->OnPackage) {
    core_->StartTimer();
}

TSocketClient::~TSocketClient() {
    core_->Shutdown();
}

void TSocketClient::SetHost(const std::string& host, uint16_t port) {
    core_->SetHost(host, port);
}
void TSocketClient::ClearHost() {
    core_->ClearHost();
}
size_t TSocketClient::HostCount() const {
    return core_->HostCount();
}
bool TSocketClient::DoStart() {
    return core_->DoStart();
}
void TSocketClient::DoStop() {
    core_->DoStop();
}
bool TSocketClient::IsConnected() const {
    return core_->FConnectedAndInited.load();
}
int32_t TSocketClient::GetSessionID() const {
    return core_->FSession.load();
}
int32_t TSocketClient::CurrentHostIndex() const {
    return core_->FCurHostIndex.load();
}
SessionStatus TSocketClient::Status() const {
    return core_->Status();
}
const SessionOptions& TSocketClient::Options() const {
    return core_->options_;
}
bool TSocketClient::SendBuf(const void* buf, size_t len) {
    // A failed write fires OnFrontDisconnected on this thread; a handler that
    // ends the client must not free the core under this call.
    const std::shared_ptr<Core> keep = core_;
    return keep->SendBuf(buf, len);
}
void TSocketClient::OnTimerProc() {
    const std::shared_ptr<Core> keep = core_;
    keep->OnTimerProc();
}

// --- the core ---

TSocketClient::Core::Core(SessionOptions options)
    : options_(options),
      clock_(options.clock ? options.clock : &SystemClock()),
      FBufferMnr(options.headCheck) {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

void TSocketClient::Core::StartTimer() {
    FTimer = std::make_unique<TThreadTimer>(options_.timerIntervalMs, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->OnTimerProc();
    });
}

TSocketClient::Core::~Core() {
    FTimer.reset();
    if (reader_.joinable()) {
        if (reader_.get_id() == std::this_thread::get_id()) {
            reader_.detach();
        } else {
            reader_.join();
        }
    }
    if (wakeFd_ >= 0) close(wakeFd_);
}

void TSocketClient::Core::Shutdown() {
    ownerGone_ = true;
    DoStop();
    if (FTimer && !FTimer->OnTimerThread()) {
        FTimer.reset();  // waits for a callback in progress
    } else if (FTimer) {
        FTimer->Enabled = false;
    }
    // A start that failed after its reader began leaves a reader that is
    // already on its way out.
    std::thread old;
    {
        std::lock_guard<std::mutex> g(readerLock_);
        if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id())
            old = std::move(reader_);
    }
    if (old.joinable()) old.join();
}

void TSocketClient::Core::WantSocket() {
    ++sendersWaiting_;
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
    }
}

void TSocketClient::Core::SetHost(const std::string& host, uint16_t port) {
    std::lock_guard<std::mutex> guard(hostsLock_);
    for (size_t i = 0; i < FHostArr.size(); ++i) {
        if (FHostArr[i] == host && FPortArr[i] == port) return;
    }
    FHostArr.push_back(host);
    FPortArr.push_back(port);
}

void TSocketClient::Core::ClearHost() {
    std::lock_guard<std::mutex> guard(hostsLock_);
    FHostArr.clear();
    FPortArr.clear();
}

size_t TSocketClient::Core::HostCount() const {
    std::lock_guard<std::mutex> guard(hostsLock_);
    return FHostArr.size();
}

void TSocketClient::Core::Log(const std::string& text) const {
    if (OnLog && Live()) OnLog(text);
}

bool TSocketClient::Core::DoStart() {
    std::lock_guard<std::recursive_mutex> life(lifecycle_);
    // A running session is left exactly as it is: switching its timer off
    // here would end its keep-alive, time-out and reconnect for good.
    if (!FStoped || ownerGone_) return false;
    if (FTimer) FTimer->Enabled = false;
    if (HostCount() == 0) return false;
    FCurHostIndex = -1;
    everUp_ = false;
    starting_ = true;
    const bool ok = MyConnect();
    FStoped = !ok;
    starting_ = false;
    return ok;
}

void TSocketClient::Core::DoStop() {
    std::lock_guard<std::recursive_mutex> life(lifecycle_);
    if (!FStoped) {
        FStoped = true;
        std::thread old;
        {
            std::lock_guard<std::mutex> g(readerLock_);
            if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id())
                old = std::move(reader_);
        }
        if (old.joinable()) old.join();
        DoDisconnect(0);
    }
    if (FTimer) FTimer->Enabled = false;
}

bool TSocketClient::Core::MyConnect() {
    FLastSvrTime = Now();
    FLastLocalTime = Now();
    try {
        if (hasConnection_) DoDisconnect(0);
        FConnectedAndInited = false;

        std::string host;
        uint16_t port = 0;
        {
            std::lock_guard<std::mutex> guard(hostsLock_);
            if (FHostArr.empty()) return false;
            int32_t next = FCurHostIndex + 1;
            if (next < 0 || next >= int32_t(FHostArr.size())) next = 0;
            FCurHostIndex = next;
            host = FHostArr[size_t(next)];
            port = FPortArr[size_t(next)];
        }

        auto socket = std::make_unique<TTcpClientSocket>();
        socket->SetHost(host);
        socket->SetPort(port);
        socket->SetReadTimeout(options_.readTimeoutMs);
        socket->SetWriteTimeout(options_.writeTimeoutMs);
        if (socket->Connect(options_.connectTimeoutMs)) {
            {
                std::lock_guard<std::mutex> guard(FCritical);
                // Bytes of a packet cut short by the last connection must not
                // be joined with this connection's stream.
                FBufferMnr.Clear();
                FCnt = std::move(socket);
                hasConnection_ = true;
            }
            if (SendCheckServer()) {
                FStoped = false;
                EnsureReader();
                for (int waited = 0; waited < options_.handshakeWaitMs; waited += 10) {
                    if (FConnectedAndInited || !hasConnection_) break;
                    SleepMs(10);
                }
                if (FConnectedAndInited && hasConnection_) {
                    if (FTimer) FTimer->Enabled = true;
                    return true;
                }
            }
        }
    } catch (const std::exception& e) {
        Log(std::string("Socket Connect Error:") + e.what());
    }
    DoDisconnect(0);
    return false;
}

bool TSocketClient::Core::SendCheckServer() {
    // Written directly rather than through SendBuf: a hello that cannot be sent
    // fails the attempt quietly instead of reporting a lost session.
    const Packet hello = BuildHello();
    FLastLocalTime = Now();
    WantSocket();
    std::lock_guard<std::mutex> guard(FCritical);
    --sendersWaiting_;
    return FCnt && FCnt->Write(hello.data(), int32_t(hello.size())) == int32_t(hello.size());
}

void TSocketClient::Core::DoDisconnect(int32_t reason, const TTcpClientSocket* only) {
    if (OnLog) {
        char text[48];
        std::snprintf(text, sizeof text, "Socket Do Disconnected:Reason = %04X",
                      unsigned(reason) & 0xFFFFu);
        Log(text);
    }
    std::unique_ptr<TTcpClientSocket> old;
    {
        WantSocket();
        std::lock_guard<std::mutex> guard(FCritical);
        --sendersWaiting_;
        // A failure seen on an earlier connection must not end a newer one.
        if (only && FCnt.get() != only) return;
        old = std::move(FCnt);
        hasConnection_ = false;
    }
    const bool wasConnected = FConnectedAndInited.exchange(false);
    if (old) old->Disconnect();
    if (reason > 0 && (old || wasConnected) && OnFrontDisconnected && Live())
        OnFrontDisconnected(reason);
}

bool TSocketClient::Core::SendBuf(const void* buf, size_t len) {
    if (!hasConnection_) return false;
    FLastLocalTime = Now();
    bool ok = false;
    const TTcpClientSocket* used = nullptr;
    {
        WantSocket();
        std::lock_guard<std::mutex> guard(FCritical);
        --sendersWaiting_;
        if (FCnt) {
            used = FCnt.get();
            const int32_t n = FCnt->Write(buf, int32_t(len));
            ok = n == int32_t(len);
            if (n < 0) Log("Socket Send Except:" + FCnt->LastError());
        }
    }
    if (!ok) DoDisconnect(kReasonWriteFailure, used);
    return ok;
}

void TSocketClient::Core::EnsureReader() {
    std::thread old;
    {
        std::lock_guard<std::mutex> g(readerLock_);
        // A reader that is still running has not yet decided to end (it
        // decides under this lock), and FStoped is already false, so it keeps
        // running and serves the new connection.
        if (readerRunning_) return;
        old = std::move(reader_);
        readerRunning_ = true;
        reader_ = std::thread([self = shared_from_this()] { self->ReadLoop(); });
    }
    // The one before has ended its loop; only its last steps remain.
    if (old.joinable()) {
        if (old.get_id() == std::this_thread::get_id()) {
            old.detach();
        } else {
            old.join();
        }
    }
}

void TSocketClient::Core::ReadLoop() {
    std::vector<uint8_t> chunk;
    Packet packet;
    for (;;) {
        if (FStoped) {
            std::lock_guard<std::mutex> g(readerLock_);
            // Decided under the lock EnsureReader reuses a reader by: a start
            // that cleared FStoped before this check keeps this reader.
            if (FStoped) {
                readerRunning_ = false;
                break;
            }
        }
        // The reader re-takes the socket lock right after releasing it; give a
        // waiting sender the first turn so requests are not starved.
        if (sendersWaiting_ > 0) std::this_thread::yield();
        bool error = false;
        const TTcpClientSocket* current = nullptr;
        {
            std::unique_lock<std::mutex> guard(FCritical);
            if (!FCnt) {
                FTcpReading = false;
                guard.unlock();
                for (int i = 0; i < 10 && !FStoped && !hasConnection_; ++i) SleepMs(10);
                continue;
            }
            current = FCnt.get();
            FTcpReading = true;
            if (wakeFd_ >= 0) {
                uint64_t drained;
                [[maybe_unused]] ssize_t n = read(wakeFd_, &drained, sizeof drained);
            }
            // Checked after draining: a sender that arrives later writes the
            // eventfd again and cuts the wait below short.
            if (sendersWaiting_ > 0) {
                FTcpReading = false;
                continue;
            }
            if (FCnt->Readable(100, wakeFd_) < 1) {
                if (!FCnt->Connected()) error = true;
            } else {
                const int32_t n = FCnt->Read(chunk, -1, false);
                if (n < 0) {
                    Log("Socket Read Error:" + FCnt->LastError());
                    error = true;
                } else if (n > 0) {
                    FBufferMnr.SetBuf(chunk.data(), size_t(n));
                }
            }
            FTcpReading = false;
        }
        if (error) {
            SleepMs(1);
            DoDisconnect(kReasonReadFailure, current);
            continue;
        }
        // The front is alive when it sends whole packets that pass the header
        // test, not merely bytes: one that sends only garbage still times out.
        // Stamped once per read that yields packets (a quote burst carries
        // thousands in one read).
        bool stamped = false;
        // A stop (or the client's end) taken by a handler drops the packets
        // behind the one that handler was given.
        while (!FStoped && FBufferMnr.GetBuf(packet)) {
            if (!stamped) {
                stamped = true;
                const int64_t now = Now();
                FLastSvrTime = now;
                lastPacketMs_ = now;
            }
            try {
                DoReceivePackage(packet);
            } catch (const std::exception& e) {
                Log(std::string("Socket Dispatch Error:") + e.what());
            } catch (...) {
                Log("Socket Dispatch Error:unknown error");
            }
        }
    }
    FTcpReading = false;
    Log("Socket Thread Stoped!");
}

void TSocketClient::Core::DoReceivePackage(const Packet& packet) {
    const TLX_SocketPackageHead& head = packet.head();
    if (head.CMD == net::cmd::kHello) {
        if (!head.CheckClient()) return;
        FSession = head.SessionID;
        if (!FConnectedAndInited.exchange(true)) {
            if (everUp_.exchange(true)) ++reconnects_;
            if (OnFrontConnected && Live()) OnFrontConnected();
        }
        return;
    }
    if (OnPackage && Live()) OnPackage(packet);
}

SessionStatus TSocketClient::Core::Status() const {
    SessionStatus status;
    if (FConnectedAndInited) {
        status.state = kSessionUp;
    } else if (starting_) {
        status.state = kSessionConnecting;
    } else if (!FStoped) {
        status.state = kSessionLost;
    }
    const int64_t last = lastPacketMs_;
    if (last != kNever) status.lastPacketAgeMs = std::max<int64_t>(0, Now() - last);
    status.reconnectCount = reconnects_;
    if (status.state != kSessionStopped) {
        std::lock_guard<std::mutex> guard(hostsLock_);
        const int32_t i = FCurHostIndex;
        if (i >= 0 && size_t(i) < FHostArr.size()) {
            status.address = FHostArr[size_t(i)] + ":" + std::to_string(FPortArr[size_t(i)]);
        }
    }
    return status;
}

void TSocketClient::Core::OnTimerProc() {
    if (FStoped || FOnTimer.exchange(true)) return;
    std::unique_lock<std::recursive_mutex> life(lifecycle_, std::try_to_lock);
    if (life && !FStoped) {
        const int64_t now = Now();
        const int64_t sent = std::llabs(now - FLastLocalTime) / 1000;
        const int64_t received = std::llabs(now - FLastSvrTime) / 1000;
        if (FConnectedAndInited && hasConnection_) {
            if (received > 60) {
                Log("Socket Heart TimeOut!");
                DoDisconnect(kReasonHeartTimeout);
            } else if (sent >= 50 || received >= 50) {
                const Packet keepAlive = BuildKeepAlive(FSession);
                SendBuf(keepAlive.data(), keepAlive.size());
            }
        } else if (sent >= 5) {
            Log("Socket Try Reconnect!");
            MyConnect();
        }
    }
    FOnTimer = false;
}

}  // namespace cl::net
