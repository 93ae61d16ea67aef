// A small blocking TCP client for one connection to a front: connect with a
// time-out, poll for readable bytes, read what is there, write, close.
//
// Socket errors never escape: they become false or -1. The object is not
// locked; its owner serializes reads, writes and close (the session client
// does so with its socket lock).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cl::net {

class TTcpClientSocket {
  public:
    TTcpClientSocket() = default;
    ~TTcpClientSocket();
    TTcpClientSocket(const TTcpClientSocket&) = delete;
    TTcpClientSocket& operator=(const TTcpClientSocket&) = delete;

    const std::string& Host() const { return FHost; }
    uint16_t Port() const { return FPort; }
    void SetHost(std::string host) { FHost = std::move(host); }
    void SetPort(uint16_t port) { FPort = port; }

    // Receive and send time-outs in milliseconds; -1 means none. 5000 by
    // default. A read that waits longer than the receive time-out gives -1.
    int32_t ReadTimeout() const { return readTimeout_; }
    int32_t WriteTimeout() const { return writeTimeout_; }
    void SetReadTimeout(int32_t ms);
    void SetWriteTimeout(int32_t ms);

    // Connects to Host:Port, giving up after timeOut ms (a negative time-out
    // allows one millisecond). True when the connection is live afterwards; a
    // failed attempt leaves nothing pending.
    bool Connect(int32_t timeOut);
    bool Connect(const std::string& host, uint16_t port, int32_t timeOut);
    // Closes the connection when open; otherwise does nothing.
    void Disconnect();

    // Live test: open, and not closed by the peer (readable with no bytes).
    bool Connected() const;
    // Open without a live test.
    bool Opended() const { return FSocket >= 0; }

    // Bytes waiting; when none, waits up to timeout ms (negative: no wait) and
    // returns what arrived. 0 when not open or when the peer has closed.
    int32_t Readable(int32_t timeout) const { return Readable(timeout, -1); }
    // The same, also returning early (with 0) when wakeFd becomes readable;
    // the owner uses it to cut the wait short when someone needs the socket.
    int32_t Readable(int32_t timeout, int wakeFd) const;

    // Receives up to len bytes (len -1: exactly the bytes waiting now). With
    // append the bytes go to the end of buf; otherwise to its start, growing
    // buf when shorter. Returns the count, or -1 on error.
    int32_t Read(std::vector<uint8_t>& buf, int32_t len, bool append);

    // Sends len bytes; returns the count sent (fewer than len when the
    // connection failed midway) or -1 when nothing could be sent.
    int32_t Write(const void* buf, int32_t len);
    int32_t Write(const std::vector<uint8_t>& buf, int32_t len, int32_t offset);

    // The system's text for the last failed operation.
    const std::string& LastError() const { return lastError_; }

  private:
    void ApplyTimeouts();

    int FSocket = -1;
    std::string FHost;
    uint16_t FPort = 0;
    int32_t readTimeout_ = 5000;
    int32_t writeTimeout_ = 5000;
    std::string lastError_;
};

}  // namespace cl::net
