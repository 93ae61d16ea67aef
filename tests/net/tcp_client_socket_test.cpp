/*
 * Tests TTcpClientSocket against real loopback sockets, with a hand-driven Listener as the peer
 * end. Each test connects and then checks one behaviour: reads, writes, readiness, a peer close, a
 * reset, a refused or unresolvable host, or the connect time-out. The Listener binds port 0 and
 * reads the chosen port back. Tests call Accept only after Connect has returned, because the
 * kernel completes the handshake into the listen queue without an accept. Several checks pin down
 * how Read treats the caller's buffer depending on its last argument.
 */
#include "net/tcp_client_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace cl::net {
namespace {

// A listening socket on 127.0.0.1 that the test accepts from by hand.
class Listener {
  public:
    // With sin_port left at zero, bind lets the kernel pick a free port, and getsockname below
    // reads that port back into port_.
    explicit Listener(int backlog = 4) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, backlog);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { close(fd_); }
    uint16_t port() const { return port_; }
    // Blocks until a connection is queued and returns its descriptor, or -1 on failure; the peer's
    // address is not asked for.
    int Accept() { return accept(fd_, nullptr, nullptr); }

  private:
    int fd_;
    uint16_t port_;
};

// The port had a listener a moment ago and has none once l is destroyed, so a connect to it is
// refused rather than left pending.
uint16_t ClosedPort() {
    Listener l;
    return l.port();  // closed again when l goes away
}

TEST(TcpClientSocket, ConnectsAndExchangesBytes) {
    Listener l;
    TTcpClientSocket s;
    ASSERT_TRUE(s.Connect("127.0.0.1", l.port(), 2000));
    EXPECT_TRUE(s.Connected());
    EXPECT_TRUE(s.Opended());
    int peer = l.Accept();
    ASSERT_GE(peer, 0);

    std::vector<uint8_t> buf;
    // With nothing queued, Read returns 0 at once and leaves an empty buffer empty.
    EXPECT_EQ(0, s.Read(buf, -1, false));  // nothing waiting
    EXPECT_TRUE(buf.empty());

    const char hello[] = "0123456789";
    ASSERT_EQ(10, send(peer, hello, 10, 0));
    // Readable waits up to 1000 ms and reports the 10 bytes the peer just sent.
    EXPECT_EQ(10, s.Readable(1000));
    buf.assign(100, 0xAA);
    // With false, Read writes from index 0: bytes 0..9 become "0123456789", bytes 10..99 keep
    // 0xAA, and the size stays 100.
    EXPECT_EQ(10, s.Read(buf, -1, false));
    EXPECT_EQ(100u, buf.size());  // a longer buffer keeps its length
    EXPECT_EQ('9', buf[9]);
    EXPECT_EQ(0xAA, buf[10]);

    ASSERT_EQ(3, send(peer, "abc", 3, 0));
    s.Readable(1000);
    std::vector<uint8_t> grown = {1, 2};
    // With true, the 3 bytes are appended after the existing {1, 2}, giving 5 elements.
    EXPECT_EQ(3, s.Read(grown, -1, true));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 'a', 'b', 'c'}), grown);

    EXPECT_EQ(4, s.Write("ping", 4));
    char got[4];
    // MSG_WAITALL makes recv wait for all 4 bytes instead of returning a partial read.
    ASSERT_EQ(4, recv(peer, got, 4, MSG_WAITALL));
    EXPECT_EQ(0, std::memcmp(got, "ping", 4));
    close(peer);
}

TEST(TcpClientSocket, PeerCloseIsSeenAsNotConnected) {
    Listener l;
    TTcpClientSocket s;
    ASSERT_TRUE(s.Connect("127.0.0.1", l.port(), 2000));
    close(l.Accept());
    // The peer closed right after accepting, so Readable sees end-of-stream with no data; the test
    // expects Connected to be false only after that call.
    EXPECT_EQ(0, s.Readable(100));
    EXPECT_FALSE(s.Connected());
}

TEST(TcpClientSocket, WriteToAResetPeerFails) {
    Listener l;
    TTcpClientSocket s;
    ASSERT_TRUE(s.Connect("127.0.0.1", l.port(), 2000));
    int peer = l.Accept();
    // SO_LINGER on with a zero time-out makes close send a reset instead of a normal shutdown.
    linger hard{1, 0};  // close with a reset
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(peer);
    std::vector<uint8_t> big(64 * 1024, 1);
    bool failed = false;
    // The first writes can still land in the local send buffer before the reset is noticed, so up
    // to 20 writes of 64 KiB with 5 ms pauses are tried; any count short of the full size, -1
    // included, ends the loop.
    for (int i = 0; i < 20 && !failed; ++i) {
        int32_t n = s.Write(big.data(), int32_t(big.size()));
        failed = n < int32_t(big.size());
        if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(s.LastError().empty());
}

TEST(TcpClientSocket, RefusedOrUnresolvableConnectReturnsFalse) {
    TTcpClientSocket s;
    EXPECT_FALSE(s.Connect("127.0.0.1", ClosedPort(), 2000));
    EXPECT_FALSE(s.Opended());
    // Names under ".invalid" are reserved and never resolve, so this connect fails at name
    // resolution.
    EXPECT_FALSE(s.Connect("no-such-host.invalid", 80, 500));
    // After failed connects, Readable reports 0, while Read and Write report -1.
    EXPECT_EQ(0, s.Readable(10));
    std::vector<uint8_t> buf;
    EXPECT_EQ(-1, s.Read(buf, -1, false));
    EXPECT_EQ(-1, s.Write("x", 1));
    s.Disconnect();  // harmless when not open
}

TEST(TcpClientSocket, ConnectGivesUpAtItsTimeOut) {
    // A listener whose accept queue is full drops new handshakes, so the
    // connect stays pending until the time-out.
    Listener l(0);
    std::vector<std::unique_ptr<TTcpClientSocket>> fill;
    bool pending = false;
    // How many handshakes a listener with backlog 0 still admits differs between kernels, so up to
    // 8 connects are tried. fill keeps earlier sockets alive so that they keep occupying the
    // queue. The first refused connect must have waited at least 290 ms of its 300 ms time-out.
    for (int i = 0; i < 8 && !pending; ++i) {
        auto s = std::make_unique<TTcpClientSocket>();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = s->Connect("127.0.0.1", l.port(), 300);
        const auto took = std::chrono::steady_clock::now() - start;
        if (!ok) {
            pending = true;
            EXPECT_GE(took, std::chrono::milliseconds(290));
            EXPECT_FALSE(s->Opended());
        }
        fill.push_back(std::move(s));
    }
    EXPECT_TRUE(pending);
}

}  // namespace
}  // namespace cl::net
