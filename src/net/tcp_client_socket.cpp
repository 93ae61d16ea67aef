/*
 * Wraps one blocking TCP client socket on POSIX calls. Connect resolves the host and tries each
 * address with a non-blocking connect, all bounded by one shared deadline. It then switches the
 * socket back to blocking and applies the stored receive and send time-outs. Readable waits on the
 * socket and an optional wake descriptor, Read takes what FIONREAD reports, and Write loops until
 * every byte is sent. FSocket is -1 whenever no connection is held, and each call checks it first.
 */
#include "net/tcp_client_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace cl::net {
namespace {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Bytes queued for reading, or -1 when ioctl fails.
int BytesWaiting(int fd) {
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0) return -1;
    return n;
}

void SetTimeout(int fd, int option, int32_t ms) {
    timeval tv{};
    // Zero or negative ms leaves tv at zero, which the socket options treat as no time-out; 1500
    // ms becomes 1 s and 500000 µs.
    if (ms > 0) {
        tv.tv_sec = ms / 1000;
        tv.tv_usec = (ms % 1000) * 1000;
    }
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// One non-blocking connect with a deadline; returns the connected socket or -1.
int ConnectOne(const addrinfo* ai, int64_t deadline) {
    // Created non-blocking so connect returns EINPROGRESS and the deadline bounds the wait.
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) return -1;
    int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        // Never below 1 ms, so a deadline already reached still polls once instead of passing a
        // negative, unbounded wait.
        int wait = int(std::max<int64_t>(deadline - SteadyMs(), 1));
        do {
            rc = poll(&p, 1, wait);
        } while (rc < 0 && errno == EINTR);
        int err = 0;
        socklen_t len = sizeof err;
        // Writability alone is not success; SO_ERROR tells whether the connect was refused.
        if (rc == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
            rc = 0;
        } else {
            rc = -1;
        }
    }
    if (rc != 0) {
        close(fd);
        return -1;
    }
    // Back to blocking, so Read and Write wait, bounded only by the SO_RCVTIMEO and SO_SNDTIMEO
    // values.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Requests and keep-alives are small and latency matters more than
    // coalescing.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace

TTcpClientSocket::~TTcpClientSocket() {
    Disconnect();
}

void TTcpClientSocket::SetReadTimeout(int32_t ms) {
    readTimeout_ = ms;
    ApplyTimeouts();
}

void TTcpClientSocket::SetWriteTimeout(int32_t ms) {
    writeTimeout_ = ms;
    ApplyTimeouts();
}

void TTcpClientSocket::ApplyTimeouts() {
    if (FSocket < 0) return;
    SetTimeout(FSocket, SO_RCVTIMEO, readTimeout_);
    SetTimeout(FSocket, SO_SNDTIMEO, writeTimeout_);
}

bool TTcpClientSocket::Connect(const std::string& host, uint16_t port, int32_t timeOut) {
    FHost = host;
    FPort = port;
    return Connect(timeOut);
}

bool TTcpClientSocket::Connect(int32_t timeOut) {
    Disconnect();
    // A negative time-out becomes 1 ms, not unlimited.
    const int64_t deadline = SteadyMs() + (timeOut < 0 ? 1 : timeOut);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(FPort);
    if (getaddrinfo(FHost.c_str(), service.c_str(), &hints, &list) != 0 || !list) return false;
    // Stops at the first address that connects, or once the deadline has passed.
    for (addrinfo* ai = list; ai && FSocket < 0; ai = ai->ai_next) {
        if (SteadyMs() > deadline) break;
        FSocket = ConnectOne(ai, deadline);
    }
    freeaddrinfo(list);
    if (FSocket < 0) return false;
    ApplyTimeouts();
    return Connected();
}

void TTcpClientSocket::Disconnect() {
    if (FSocket < 0) return;
    shutdown(FSocket, SHUT_RDWR);
    close(FSocket);
    FSocket = -1;
}

// A zero-wait poll: nothing pending means still connected, while readable with no queued bytes
// means the peer closed, since end of stream shows as POLLIN with FIONREAD 0.
bool TTcpClientSocket::Connected() const {
    if (FSocket < 0) return false;
    pollfd p{FSocket, POLLIN, 0};
    int rc = poll(&p, 1, 0);
    if (rc < 0) return false;
    if (rc == 0) return true;
    if (p.revents & (POLLERR | POLLNVAL)) return false;
    return BytesWaiting(FSocket) > 0;
}

int32_t TTcpClientSocket::Readable(int32_t timeout, int wakeFd) const {
    if (FSocket < 0) return 0;
    int n = BytesWaiting(FSocket);
    // Queued bytes answer at once without polling; an ioctl failure counts as nothing readable.
    if (n != 0) return n < 0 ? 0 : n;
    pollfd p[2] = {{FSocket, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int rc;
    do {
        // A negative timeout becomes 0, so this never blocks without limit.
        rc = poll(p, wakeFd >= 0 ? 2 : 1, timeout < 0 ? 0 : timeout);
    } while (rc < 0 && errno == EINTR);
    // A time-out, a wake from wakeFd alone, or a hang-up with no queued bytes all return 0.
    if (rc <= 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR))) return 0;
    n = BytesWaiting(FSocket);
    return n < 0 ? 0 : n;
}

int32_t TTcpClientSocket::Read(std::vector<uint8_t>& buf, int32_t len, bool append) {
    if (FSocket < 0) return -1;
    // len < 0 reads exactly what FIONREAD reports; with nothing queued it returns 0 without
    // calling recv.
    if (len < 0) {
        len = BytesWaiting(FSocket);
        if (len < 0) {
            lastError_ = std::strerror(errno);
            return -1;
        }
        if (len == 0) return 0;
    }
    if (len == 0) return 0;
    // Without append, bytes land from index 0, overwriting the buffer's start.
    const size_t at = append ? buf.size() : 0;
    const size_t oldSize = buf.size();
    if (buf.size() < at + size_t(len)) buf.resize(at + size_t(len));
    ssize_t got;
    do {
        got = recv(FSocket, buf.data() + at, size_t(len), 0);
    } while (got < 0 && errno == EINTR);
    // errno is saved before resize can disturb it.
    const int err = errno;
    // Restore the caller's length where the bytes did not fill what we grew.
    size_t keep = got > 0 ? std::max(oldSize, at + size_t(got)) : oldSize;
    if (append) keep = at + size_t(std::max<ssize_t>(got, 0));
    buf.resize(keep);
    if (got < 0) {
        lastError_ = std::strerror(err);
        return -1;
    }
    return int32_t(got);
}

int32_t TTcpClientSocket::Write(const void* buf, int32_t len) {
    if (FSocket < 0 || len < 0) return -1;
    const auto* p = static_cast<const uint8_t*>(buf);
    int32_t sent = 0;
    while (sent < len) {
        // MSG_NOSIGNAL makes a closed peer fail with EPIPE instead of raising SIGPIPE.
        ssize_t n = send(FSocket, p + sent, size_t(len - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            lastError_ = n < 0 ? std::strerror(errno) : "connection closed";
            // After a partial send the count written so far is returned, so the caller sees a
            // short write rather than -1.
            return sent > 0 ? sent : -1;
        }
        sent += int32_t(n);
    }
    return sent;
}

int32_t TTcpClientSocket::Write(const std::vector<uint8_t>& buf, int32_t len, int32_t offset) {
    // Rejects a range past the buffer's end; offset 8 with len 4 needs at least 12 bytes.
    if (offset < 0 || len < 0 || size_t(offset) + size_t(len) > buf.size()) return -1;
    return Write(buf.data() + offset, len);
}

}  // namespace cl::net
