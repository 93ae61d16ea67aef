#include "net/socket_client.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace cl::net {
namespace {

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

TSocketClient::TSocketClient(SessionOptions options)
    : options_(options),
      clock_(options.clock ? options.clock : &SystemClock()),
      FBufferMnr(options.headCheck) {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    FTimer = std::make_unique<TThreadTimer>(options_.timerIntervalMs, [this] { OnTimerProc(); });
}

TSocketClient::~TSocketClient() {
    DoStop();
    FTimer.reset();
    // A start that failed after its reader began leaves a reader that is
    // already on its way out.
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
    if (reader_.joinable()) reader_.detach();
    if (wakeFd_ >= 0) close(wakeFd_);
}

void TSocketClient::WantSocket() {
    ++sendersWaiting_;
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
    }
}

void TSocketClient::SetHost(const std::string& host, uint16_t port) {
    std::lock_guard<std::mutex> guard(hostsLock_);
    for (size_t i = 0; i < FHostArr.size(); ++i) {
        if (FHostArr[i] == host && FPortArr[i] == port) return;
    }
    FHostArr.push_back(host);
    FPortArr.push_back(port);
}

void TSocketClient::ClearHost() {
    std::lock_guard<std::mutex> guard(hostsLock_);
    FHostArr.clear();
    FPortArr.clear();
}

size_t TSocketClient::HostCount() const {
    std::lock_guard<std::mutex> guard(hostsLock_);
    return FHostArr.size();
}

void TSocketClient::Log(const std::string& text) const {
    if (OnLog) OnLog(text);
}

bool TSocketClient::DoStart() {
    std::lock_guard<std::recursive_mutex> life(lifecycle_);
    // A running session is left exactly as it is: switching its timer off
    // here would end its keep-alive, time-out and reconnect for good.
    if (!FStoped) return false;
    FTimer->Enabled = false;
    if (HostCount() == 0) return false;
    FCurHostIndex = -1;
    everUp_ = false;
    starting_ = true;
    const bool ok = MyConnect();
    FStoped = !ok;
    starting_ = false;
    return ok;
}

void TSocketClient::DoStop() {
    std::lock_guard<std::recursive_mutex> life(lifecycle_);
    if (!FStoped) {
        FStoped = true;
        if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
        DoDisconnect(0);
    }
    if (FTimer) FTimer->Enabled = false;
}

bool TSocketClient::MyConnect() {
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
                    FTimer->Enabled = true;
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

bool TSocketClient::SendCheckServer() {
    // Written directly rather than through SendBuf: a hello that cannot be sent
    // fails the attempt quietly instead of reporting a lost session.
    const Packet hello = BuildHello();
    FLastLocalTime = Now();
    WantSocket();
    std::lock_guard<std::mutex> guard(FCritical);
    --sendersWaiting_;
    return FCnt && FCnt->Write(hello.data(), int32_t(hello.size())) == int32_t(hello.size());
}

void TSocketClient::DoDisconnect(int32_t reason, const TTcpClientSocket* only) {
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
    if (reason > 0 && (old || wasConnected) && OnFrontDisconnected) OnFrontDisconnected(reason);
}

bool TSocketClient::SendBuf(const void* buf, size_t len) {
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

void TSocketClient::EnsureReader() {
    if (readerRunning_) return;
    if (reader_.joinable()) {
        if (reader_.get_id() == std::this_thread::get_id()) return;
        reader_.join();
    }
    readerRunning_ = true;
    reader_ = std::thread([this] { ReadLoop(); });
}

void TSocketClient::ReadLoop() {
    std::vector<uint8_t> chunk;
    Packet packet;
    while (!FStoped) {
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
        while (FBufferMnr.GetBuf(packet)) {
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
    readerRunning_ = false;
}

void TSocketClient::DoReceivePackage(const Packet& packet) {
    const TLX_SocketPackageHead& head = packet.head();
    if (head.CMD == 1) {
        if (!head.CheckClient()) return;
        FSession = head.SessionID;
        if (!FConnectedAndInited.exchange(true)) {
            if (everUp_.exchange(true)) ++reconnects_;
            if (OnFrontConnected) OnFrontConnected();
        }
        return;
    }
    if (OnPackage) OnPackage(packet);
}

SessionStatus TSocketClient::Status() const {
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

void TSocketClient::OnTimerProc() {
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
                SendBuf(BuildKeepAlive(FSession));
            }
        } else if (sent >= 5) {
            Log("Socket Try Reconnect!");
            MyConnect();
        }
    }
    FOnTimer = false;
}

}  // namespace cl::net
