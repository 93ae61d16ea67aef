/*
 * RawClient turns a TCP socket into a queue of framed packets. ReadSome reads what is available,
 * hands the bytes to the receive buffer manager and appends every complete packet to queue_. The
 * wait methods scan that queue first and read more only when nothing matches, so packets that come
 * in an order the test does not expect stay queued for later waits. Once a read finds the
 * connection gone, peerClosed_ is set and no further reads happen. Hello must come before Request,
 * since requests carry the session number it stores.
 */
#include "raw_client.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace cl::sim::test {

bool RawClient::Connect(const std::string& host, uint16_t port) {
    // The socket gets no read limit of its own; the wait methods bound time through Readable in
    // ReadSome instead.
    socket_.SetReadTimeout(-1);
    socket_.SetWriteTimeout(5000);
    return socket_.Connect(host, port, 2000);
}

bool RawClient::Hello() {
    if (!Send(net::BuildHello())) return false;
    auto reply = WaitForCmd(1);
    // A missing reply, or one whose head fails CheckClient, ends the handshake and leaves session_
    // unchanged.
    if (!reply || !reply->head().CheckClient()) return false;
    session_ = reply->head().SessionID;
    return true;
}

bool RawClient::Send(const net::Packet& packet) {
    return SendBytes(packet.data(), packet.size());
}

bool RawClient::SendBytes(const void* data, size_t size) {
    // A partial write counts as failure.
    return socket_.Write(data, int32_t(size)) == int32_t(size);
}

bool RawClient::Request(uint16_t cmd, int32_t requestId, const void* record, size_t size) {
    net::Packet p = net::BuildRequest(cmd, requestId, session_, record, size);
    // An empty packet from BuildRequest counts as failure and the socket is not touched.
    return !p.empty() && Send(p);
}

bool RawClient::ReadSome(int timeoutMs) {
    if (peerClosed_) return false;
    const int32_t ready = socket_.Readable(timeoutMs);
    if (ready <= 0) {
        // A timeout alone keeps the connection. Only a socket that also reports itself not
        // connected marks the peer closed, and after that every ReadSome returns false at once.
        if (!socket_.Connected()) peerClosed_ = true;
        return false;
    }
    std::vector<uint8_t> buf;
    const int32_t n = socket_.Read(buf, -1, false);
    if (n <= 0) {
        peerClosed_ = true;
        return false;
    }
    // The loop copies every packet GetBuf completes into the queue, oldest first, and stops when
    // GetBuf has no more to give.
    input_.SetBuf(buf.data(), size_t(n));
    net::Packet p;
    while (input_.GetBuf(p)) queue_.push_back(net::Packet(p.data(), p.size()));
    return true;
}

std::optional<net::Packet> RawClient::WaitFor(const std::function<bool(const net::Packet&)>& pred,
                                              int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool lastLook = false;
    for (;;) {
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (pred(*it)) {
                net::Packet p = std::move(*it);
                // Only the first match is taken out; packets before it keep their place in the
                // queue.
                queue_.erase(it);
                return p;
            }
        }
        // lastLook means one read was made after the deadline had passed, so the queue has now
        // been scanned a final time. A closed peer ends the wait as soon as nothing queued
        // matches.
        if (peerClosed_ || lastLook) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // Whatever the time limit, what has already arrived is looked at.
        lastLook = left <= 0;
        // Each read waits at most 50 ms so the deadline is checked often. For example, 120 ms left
        // gives a 50 ms wait, and -5 ms left gives a 0 ms poll.
        ReadSome(int(std::clamp<int64_t>(left, 0, 50)));
    }
}

std::vector<net::Packet> RawClient::WaitAnswer(uint16_t cmd, int timeoutMs) {
    std::vector<net::Packet> out;
    for (;;) {
        auto p = WaitForCmd(cmd, timeoutMs);
        // A timeout returns the packets gathered so far, so a cut-short answer comes back without
        // any error.
        if (!p) return out;
        const bool last = p->head().Last == 1;
        out.push_back(std::move(*p));
        if (last) return out;
    }
}

void RawClient::Drain(int ms) {
    // Reads in 10 ms slices until the time runs out or the peer closes; packets are only queued,
    // and none are consumed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline && !peerClosed_) ReadSome(10);
}

bool RawClient::Closed(int timeoutMs) {
    // Returns as soon as the peer is seen closed; otherwise it polls in 20 ms slices, and anything
    // that arrives meanwhile stays queued.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!peerClosed_ && std::chrono::steady_clock::now() < deadline) ReadSome(20);
    return peerClosed_;
}

}  // namespace cl::sim::test
