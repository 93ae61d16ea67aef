#include "test_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "net/receive_buffer_manager.h"

namespace cl::net::testing {
namespace {

// The front accepts every well-formed header; checking is the client's job.
bool AcceptAny(const TLX_SocketPackageHead& h) {
    // A header passes whenever its PkgLen is not negative; nothing else in it is checked.
    return h.PkgLen >= 0;
}

}  // namespace

TestFront::TestFront(int32_t session) : session_(session) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listenFd_, 8) != 0) {
        throw std::runtime_error("test front cannot listen");
    }
    socklen_t len = sizeof addr;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread is started last, once listenFd_ and port_ are set, because Run polls listenFd_
    // immediately.
    thread_ = std::thread([this] { Run(); });
}

TestFront::~TestFront() {
    // Run checks stop_ after each poll of at most 10 ms, so join waits about one poll plus any
    // packet handling in progress.
    stop_ = true;
    thread_.join();
    if (connFd_ >= 0) close(connFd_);
    close(listenFd_);
}

void TestFront::Run() {
    TReceiveBufferManager buffer(AcceptAny);
    std::vector<uint8_t> chunk(65536);
    while (!stop_) {
        int conn;
        {
            std::lock_guard<std::mutex> g(lock_);
            // connFd_ is copied under the lock because Send, Drop and the accept path below can
            // change it at any time.
            conn = connFd_;
        }
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {conn, POLLIN, 0}};
        // Without a connection, only the listener is polled; a time-out or error loops back so
        // that stop_ is checked again.
        if (poll(fds, conn >= 0 ? 2 : 1, 10) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard<std::mutex> g(lock_);
                // A new connection replaces the old one. The buffer is cleared so that leftover
                // partial bytes from the old stream cannot prefix the new stream's first packet.
                if (connFd_ >= 0) close(connFd_);
                connFd_ = fd;
                buffer.Clear();
                ++accepted_;
                changed_.notify_all();
            }
            // conn is now stale, so the loop restarts to take a fresh copy before reading.
            continue;
        }
        // POLLHUP and POLLERR also lead to recv, so that a closed or failed connection surfaces as
        // n <= 0.
        if (conn < 0 || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = recv(conn, chunk.data(), chunk.size(), 0);
        if (n <= 0) {
            std::lock_guard<std::mutex> g(lock_);
            // The descriptor is closed only if it is still the current one; an accept since the
            // copy may have installed a new descriptor that must stay open.
            if (connFd_ == conn) {
                close(connFd_);
                connFd_ = -1;
            }
            continue;
        }
        // One recv may hold part of a packet or several packets; the GetBuf loop drains every
        // complete packet and keeps any remainder for the next chunk.
        buffer.SetBuf(chunk.data(), size_t(n));
        Packet p;
        while (buffer.GetBuf(p)) {
            // A command-1 packet that passes CheckServer is answered with the hello reply when
            // answering is on; every other packet goes to onPacket. Both run without lock_, which
            // lets them call Send. Every packet is then recorded.
            if (p.head().CMD == 1 && p.head().CheckServer()) {
                if (answerHello_) Send(BuildHelloReply(session_));
            } else if (onPacket) {
                onPacket(p);
            }
            std::lock_guard<std::mutex> g(lock_);
            received_.push_back(Packet(p.data(), p.size()));
            changed_.notify_all();
        }
    }
}

bool TestFront::Send(const void* bytes, size_t len) {
    std::lock_guard<std::mutex> g(lock_);
    if (connFd_ < 0) return false;
    // MSG_NOSIGNAL keeps a write to a closed peer from raising SIGPIPE; the result is true only
    // when one call sends all len bytes.
    return send(connFd_, bytes, len, MSG_NOSIGNAL) == ssize_t(len);
}

void TestFront::Drop() {
    // Only shut the connection down: the front's own thread may be inside a
    // recv on it and closes it when that returns.
    std::lock_guard<std::mutex> g(lock_);
    if (connFd_ >= 0) shutdown(connFd_, SHUT_RDWR);
}

bool TestFront::WaitFor(const std::function<bool(const std::vector<Packet>&)>& pred,
                        int timeoutMs) {
    std::unique_lock<std::mutex> g(lock_);
    // The predicate runs under lock_, first at once and then after each notification; at the
    // time-out the result is the predicate's last value.
    return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs),
                             [&] { return pred(received_); });
}

bool TestFront::WaitConnected(int timeoutMs) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return connFd_ >= 0; });
}

size_t TestFront::CountCmd(uint16_t cmd) {
    std::lock_guard<std::mutex> g(lock_);
    size_t n = 0;
    // The bool comparison adds 0 or 1, so n counts the matching packets.
    for (const Packet& p : received_) n += p.head().CMD == cmd;
    return n;
}

}  // namespace cl::net::testing
