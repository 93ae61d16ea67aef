/*
 * Serves one TCP listener on the event loop. It accepts connections under total and per-address
 * limits, reads bytes into each connection's input, cuts them into packets for the FrontHandler,
 * and writes answers straight to the socket or through a per-connection output queue. Packets are
 * served in slices of packetsPerPass; a connection with packets left is parked in backlogged_, its
 * read interest is turned off, and the pass hook serves it again later. UpdateInterest keeps each
 * epoll mask in step with backlog, pause and queued output, and queued bytes are also counted in
 * budget_. A one-second timer closes connections that send no hello, no login or nothing at all in
 * time.
 */
#include "sim/front_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/sim_log.h"

namespace cl::sim {

bool ClientPacketAllowed(const TLX_SocketPackageHead& head, int32_t maxBody) {
    // Accepts only this API version and a body length in [0, maxBody]; commands up to 2 must carry
    // no body, and every other command must be marked as the last piece of its request.
    if (head.ApiVersion != net::kApiVersion || head.PkgLen < 0 || head.PkgLen > maxBody)
        return false;
    if (head.CMD <= 2) return head.PkgLen == 0;  // probe, hello, keep-alive
    return head.Last == net::kLastRequest;
}

FrontServer::FrontServer(EventLoop& loop, std::string name, net::HeadCheck check,
                         FrontHandler& handler, FrontLimits limits, const net::Clock* clock)
    : loop_(loop),
      name_(std::move(name)),
      check_(check),
      handler_(handler),
      limits_(limits),
      clock_(clock ? clock : &net::SystemClock()),
      readBuf_(64 * 1024) {}

FrontServer::~FrontServer() {
    Shutdown();
}

bool FrontServer::Listen(const std::string& host, uint16_t port, std::string* error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        if (error) *error = "not an IPv4 address: " + host;
        return false;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = strerror(errno);
        return false;
    }
    const int one = 1;
    // Lets a restarted server bind the port while old connections linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 128) != 0) {
        if (error) *error = strerror(errno);
        close(fd);
        return false;
    }
    socklen_t len = sizeof addr;
    // With port 0 the kernel picks a free port; reading the address back puts the real port in
    // port_.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    listenFd_ = fd;
    host_ = host;
    port_ = ntohs(addr.sin_port);
    // Registers accept, the time-out check and the backlog hook; Shutdown undoes all three.
    listenToken_ = loop_.Watch(fd, EPOLLIN, [this](uint32_t) { OnAccept(); });
    timer_ = loop_.AddTimer(1000, [this] { CheckTimeouts(); });
    passHook_ = loop_.AddPassHook([this] { return ServeBacklog(); });
    return true;
}

void FrontServer::OnAccept() {
    // Accepts until the backlog is empty, so a single readiness event takes every waiting
    // connection.
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            // These errors concern a single attempt or a connection that died while waiting, so
            // the next one is tried.
            if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
            if (error == EAGAIN || error == EWOULDBLOCK) return;
            // Out of descriptors or memory: the waiting connection stays in the
            // backlog and the listener stays readable, so trying again at once
            // would spin. Wait a moment for connections to close.
            PauseAccept(error);
            return;
        }
        char ip[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
        const std::string address(ip);
        const std::string peerText = address + ":" + std::to_string(ntohs(peer.sin_port));
        const char* refusal = nullptr;
        if (conns_.size() >= limits_.maxConnections)
            refusal = "connection refused: too many connections";
        else if (perPeer_[address] >= limits_.maxConnectionsPerPeer)
            refusal = "connection refused: too many connections from one address";
        if (refusal) {
            // The [] lookup above inserts a zero count for a new address; erasing it leaves
            // refused peers with no entry.
            if (perPeer_[address] == 0) perPeer_.erase(address);
            LogRepeated(LogLevel::Warn, name_, refusal, {{"peer", peerText}});
            close(fd);
            continue;
        }
        const int one = 1;
        // Small answers go out at once rather than waiting for Nagle's delay.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Connection>(check_);
        c->id = nextId_++;
        c->fd = fd;
        c->peer = peerText;
        c->address = address;
        // openedMs starts the hello clock, and lastInputMs starts the idle clock.
        c->openedMs = c->lastInputMs = clock_->NowMs();
        const ConnId id = c->id;
        // The callback captures the id, not the pointer, so an event for a closed connection finds
        // nothing.
        c->token = loop_.Watch(fd, EPOLLIN | EPOLLRDHUP,
                               [this, id](uint32_t ev) { OnConnEvents(id, ev); });
        conns_.emplace(id, std::move(c));
        ++perPeer_[address];
        Log(LogLevel::Debug, name_, "connection opened",
            {{"conn", std::to_string(id)}, {"peer", peerText}});
        handler_.OnConnected(id, peerText);
    }
}

void FrontServer::PauseAccept(int error) {
    ++acceptPauses_;
    LogRepeated(LogLevel::Warn, name_, "accept failed, not accepting for a moment",
                {{"error", strerror(error)}, {"pause_ms", std::to_string(limits_.acceptPauseMs)}});
    if (acceptTimer_) return;
    loop_.Modify(listenToken_, 0);
    acceptResumeMs_ = clock_->NowMs() + limits_.acceptPauseMs;
    // Turns the listener's mask off, then checks every half pause, clamped to 1 to 50 ms: a 200 ms
    // pause checks every 50 ms, a 20 ms pause every 10 ms. A failure while already paused is only
    // counted and logged.
    acceptTimer_ = loop_.AddTimer(std::clamp<int64_t>(limits_.acceptPauseMs / 2, 1, 50),
                                  [this] { ResumeAcceptIfDue(); });
}

void FrontServer::ResumeAcceptIfDue() {
    if (!acceptTimer_ || clock_->NowMs() < acceptResumeMs_) return;
    loop_.CancelTimer(acceptTimer_);
    acceptTimer_ = 0;
    // After Shutdown the listener is gone and stays unwatched.
    if (listenFd_ >= 0) loop_.Modify(listenToken_, EPOLLIN);
}

FrontServer::Connection* FrontServer::Find(ConnId id) {
    auto it = conns_.find(id);
    return it == conns_.end() ? nullptr : it->second.get();
}

void FrontServer::OnConnEvents(ConnId id, uint32_t events) {
    Connection* c = Find(id);
    if (!c) return;
    if (events & EPOLLOUT) {
        // False means the connection was closed.
        if (!Flush(*c)) return;
    }
    if ((events & (EPOLLHUP | EPOLLERR)) && (c->paused || c->backlog)) {
        // Gone both ways: nobody is left to read what is still queued.
        Close(id, "closed by peer");
        return;
    }
    // A backlogged or paused connection is not read, so new bytes do not pile onto input it is not
    // serving.
    if (c->wantRead && (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) ReadFrom(*c);
}

void FrontServer::ReadFrom(Connection& c) {
    const ConnId id = c.id;
    for (;;) {
        // One recv per event; level-triggered epoll reports any bytes left on the next pass.
        const ssize_t n = recv(c.fd, readBuf_.data(), readBuf_.size(), 0);
        if (n == 0) {
            Close(id, "closed by peer");
            return;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            Close(id, std::string("read failed: ") + strerror(errno));
            return;
        }
        c.lastInputMs = clock_->NowMs();
        c.input.SetBuf(readBuf_.data(), size_t(n));
        break;
    }
    // Each read grants a fresh slice of packets.
    c.budget = limits_.packetsPerPass;
    if (!Serve(c)) return;
    // Bytes left unserved beyond maxInputBytes close the connection.
    if (c.input.Pending() > limits_.maxInputBytes) Close(id, "input limit exceeded");
}

bool FrontServer::Serve(Connection& c) {
    const ConnId id = c.id;
    net::Packet packet;
    while (!c.paused && c.budget > 0) {
        const size_t before = c.input.Pending();
        if (!c.input.GetBuf(packet)) {
            // GetBuf failed yet emptied input that held at least a head's worth of bytes, so the
            // bytes were dropped rather than kept waiting; this is taken as a bad header.
            if (before >= net::kHeadSize && c.input.Pending() == 0) {
                Close(id, "malformed packet header");
                return false;
            }
            // Every complete packet was served, so reading can resume.
            c.backlog = false;
            UpdateInterest(c);
            return true;
        }
        --c.budget;
        handler_.OnPacket(id, packet);
        if (!Find(id)) return false;  // the handler closed it
    }
    // Out of budget (or held): the rest waits for a later pass, and the
    // socket is left alone until then.
    if (!c.backlog) {
        c.backlog = true;
        backlogged_.push_back(id);
    }
    UpdateInterest(c);
    return true;
}

bool FrontServer::ServeBacklog() {
    if (backlogged_.empty()) return false;
    std::vector<ConnId> batch;
    // Serve may re-add ids during the walk, so the batch is taken out first.
    batch.swap(backlogged_);
    bool more = false;
    for (ConnId id : batch) {
        Connection* c = Find(id);
        if (!c || !c->backlog) continue;
        if (c->paused) {
            // Paused connections are carried over without setting more, so they alone do not keep
            // the loop from sleeping.
            backlogged_.push_back(id);
            continue;
        }
        c->backlog = false;  // Serve sets it again when packets are left
        c->budget = limits_.packetsPerPass;
        if (Serve(*c) && c->backlog) more = true;
    }
    return more;
}

void FrontServer::Yield(ConnId id) {
    // A budget of 0 ends Serve's loop after the current packet, and the rest of the input waits
    // for a later pass.
    if (Connection* c = Find(id)) c->budget = 0;
}

void FrontServer::Pause(ConnId id) {
    Connection* c = Find(id);
    if (!c || c->paused) return;
    // Read interest goes off at the next UpdateInterest, which Serve calls when its loop ends.
    c->paused = true;
    c->budget = 0;
}

void FrontServer::Resume(ConnId id) {
    Connection* c = Find(id);
    if (!c || !c->paused) return;
    c->paused = false;
    if (!c->backlog) {
        // Backlogged so the pass hook serves input already buffered, even if the peer sends
        // nothing new.
        c->backlog = true;
        backlogged_.push_back(id);
    }
    UpdateInterest(*c);
}

void FrontServer::Uncork() {
    // Nested holds count down, and only the call that reaches 0 flushes; the list is moved out
    // first because Flush can call into the handler.
    if (corks_ == 0 || --corks_ > 0) return;
    const std::vector<ConnId> ids = std::move(corked_);
    corked_.clear();
    for (const ConnId id : ids) {
        Connection* c = Find(id);
        if (!c) continue;
        c->corked = false;
        Flush(*c);
    }
}

bool FrontServer::Send(ConnId id, const uint8_t* data, size_t size) {
    Connection* c = Find(id);
    if (!c) return false;
    // While corked, every send is queued and written at Uncork.
    if (corks_ > 0) {
        if (!c->corked) {
            c->corked = true;
            corked_.push_back(id);
        }
        if (!Queue(*c, data, size)) return false;
        // A long burst goes out in large writes rather than piling up
        // against the connection's output limit.
        if (c->output.size() - c->outputSent >= kCorkedWriteBytes) return Flush(*c);
        return true;
    }
    if (c->output.size() - c->outputSent == 0) {
        // Nothing queued: try the socket first, queue only what it refuses.
        c->output.clear();
        c->outputSent = 0;
        while (size > 0) {
            const ssize_t n = send(c->fd, data, size, MSG_NOSIGNAL);
            if (n > 0) {
                data += n;
                size -= size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            Close(id, std::string("write failed: ") + strerror(errno));
            return false;
        }
        if (size == 0) return true;
    }
    // Queue switches on write interest for the rest.
    return Queue(*c, data, size);
}

bool FrontServer::Queue(Connection& c, const uint8_t* data, size_t size) {
    const size_t queued = c.output.size() - c.outputSent;
    // The per-connection limit applies whatever the total.
    if (queued + size > limits_.maxOutputBytes) {
        Close(c.id, "output limit exceeded (client not reading)");
        return false;
    }
    if (budget_->queued + size > limits_.outputBudgetBytes &&
        queued + size > limits_.budgetShareBytes) {
        // Everyone's queues together are full: the connection that holds a
        // large part of them goes, small queues (quotes, answers) still pass.
        Close(c.id, "output budget exceeded (client not reading)");
        return false;
    }
    // Sent bytes are erased only once they fill more than half the vector, which spreads the cost:
    // 100 KB held with 60 KB sent keeps 40 KB.
    if (c.outputSent > 0 && c.outputSent * 2 > c.output.size()) {
        c.output.erase(c.output.begin(), c.output.begin() + ptrdiff_t(c.outputSent));
        c.outputSent = 0;
    }
    c.output.insert(c.output.end(), data, data + size);
    budget_->queued += size;
    budget_->peak = std::max(budget_->peak, budget_->queued);
    UpdateInterest(c);
    return true;
}

bool FrontServer::HoldOutput(size_t bytes) {
    // The same total-budget rule as Queue, without a connection; each held amount must be given
    // back through ReleaseOutput.
    if (budget_->queued + bytes > limits_.outputBudgetBytes && bytes > limits_.budgetShareBytes)
        return false;
    budget_->queued += bytes;
    budget_->peak = std::max(budget_->peak, budget_->queued);
    return true;
}

void FrontServer::ReleaseOutput(size_t bytes) {
    // Clamped at zero so an unmatched release cannot wrap the unsigned count.
    budget_->queued -= std::min(bytes, budget_->queued);
}

void FrontServer::Unqueue(Connection& c, size_t bytes) {
    budget_->queued -= std::min(bytes, budget_->queued);
    c.outputSent += bytes;
    if (c.outputSent == c.output.size()) {
        c.output.clear();
        c.outputSent = 0;
        // A slow reader's once-large queue gives its memory back.
        if (c.output.capacity() > 256 * 1024) std::vector<uint8_t>().swap(c.output);
    }
}

bool FrontServer::Flush(Connection& c) {
    while (c.outputSent < c.output.size()) {
        const ssize_t n = send(c.fd, c.output.data() + c.outputSent, c.output.size() - c.outputSent,
                               MSG_NOSIGNAL);
        if (n > 0) {
            Unqueue(c, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        Close(c.id, std::string("write failed: ") + strerror(errno));
        return false;
    }
    UpdateInterest(c);
    // Fires once per NotifyWhenDrained call; the handler may close the connection, so the result
    // reports whether it still exists.
    if (c.notifyDrain && c.output.empty()) {
        const ConnId id = c.id;
        c.notifyDrain = false;
        handler_.OnDrained(id);
        return Find(id) != nullptr;
    }
    return true;
}

void FrontServer::NotifyWhenDrained(ConnId id) {
    if (Connection* c = Find(id)) c->notifyDrain = true;
}

void FrontServer::UpdateInterest(Connection& c) {
    if (c.corked) return;  // Uncork writes, then looks again
    const bool write = c.outputSent < c.output.size();
    // Reading is off while packets wait in the backlog or the connection is paused.
    const bool read = !c.backlog && !c.paused;
    // Skips the epoll call when nothing changed.
    if (write == c.wantWrite && read == c.wantRead) return;
    c.wantWrite = write;
    c.wantRead = read;
    loop_.Modify(c.token, (read ? EPOLLIN | EPOLLRDHUP : 0u) | (write ? EPOLLOUT : 0u));
}

void FrontServer::Close(ConnId id, std::string_view reason) {
    auto it = conns_.find(id);
    if (it == conns_.end()) return;
    // Removed from the map before the callbacks, so Find fails inside OnDisconnected and a nested
    // Close does nothing.
    std::unique_ptr<Connection> c = std::move(it->second);
    conns_.erase(it);
    loop_.Unwatch(c->token);
    close(c->fd);
    // Gives the connection's unsent bytes back to the budget.
    budget_->queued -= std::min(c->output.size() - c->outputSent, budget_->queued);
    if (auto p = perPeer_.find(c->address); p != perPeer_.end() && --p->second == 0)
        perPeer_.erase(p);
    // Ordinary endings are logged at debug level, and every other reason as a warning.
    const bool normal = reason == "closed by peer" || reason == "front shut down";
    Log(normal ? LogLevel::Debug : LogLevel::Warn, name_, "connection closed",
        {{"conn", std::to_string(id)}, {"peer", c->peer}, {"reason", std::string(reason)}});
    handler_.OnDisconnected(id);
}

void FrontServer::MarkGreeted(ConnId id) {
    Connection* c = Find(id);
    if (!c || c->greeted) return;
    c->greeted = true;
    // Starts the login clock.
    c->loginClockMs = clock_->NowMs();
}

void FrontServer::MarkLoggedIn(ConnId id, bool loggedIn) {
    Connection* c = Find(id);
    if (!c || c->loggedIn == loggedIn) return;
    c->loggedIn = loggedIn;
    // A logout also restarts the clock, so a greeted connection again has loginTimeoutMs to log
    // in.
    c->loginClockMs = clock_->NowMs();
}

size_t FrontServer::QueuedBytes(ConnId id) const {
    auto it = conns_.find(id);
    return it == conns_.end() ? 0 : it->second->output.size() - it->second->outputSent;
}

void FrontServer::CheckTimeouts() {
    const int64_t now = clock_->NowMs();
    // Collected first because Close erases from conns_.
    std::vector<std::pair<ConnId, const char*>> expired;
    for (const auto& [id, c] : conns_) {
        // Only one rule applies per connection: before hello the hello limit, between hello and
        // login the login limit, and only after login the idle limit.
        if (!c->greeted && now - c->openedMs > limits_.helloTimeoutMs)
            expired.emplace_back(id, "no hello");
        else if (c->greeted && !c->loggedIn && now - c->loginClockMs > limits_.loginTimeoutMs)
            expired.emplace_back(id, "no login");
        else if (now - c->lastInputMs > limits_.idleTimeoutMs)
            expired.emplace_back(id, "idle time-out");
    }
    for (const auto& [id, why] : expired) Close(id, why);
}

void FrontServer::Shutdown() {
    while (!conns_.empty()) Close(conns_.begin()->first, "front shut down");
    if (timer_) loop_.CancelTimer(timer_);
    timer_ = 0;
    if (passHook_) loop_.RemovePassHook(passHook_);
    passHook_ = 0;
    if (acceptTimer_) loop_.CancelTimer(acceptTimer_);
    acceptTimer_ = 0;
    // The listener goes last, after every connection and the loop registrations.
    if (listenFd_ >= 0) {
        loop_.Unwatch(listenToken_);
        close(listenFd_);
        listenFd_ = -1;
    }
}

}  // namespace cl::sim
