// A test client that speaks the framed protocol over a real TCP socket,
// built only from our own header and record code: it sends packets and waits
// for the packets it expects, with a time limit instead of callbacks.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/package_head.h"
#include "net/receive_buffer_manager.h"
#include "net/tcp_client_socket.h"

namespace cl::sim::test {

class RawClient {
  public:
    explicit RawClient(net::HeadCheck check = net::TradeHeadCheck) : input_(check) {}

    bool Connect(const std::string& host, uint16_t port);
    // Sends the hello and waits for the front's reply; the session number is
    // kept for later requests.
    bool Hello();
    int32_t Session() const { return session_; }

    bool Send(const net::Packet& packet);
    bool SendBytes(const void* data, size_t size);
    // Builds and sends a request of the trade command table.
    bool Request(uint16_t cmd, int32_t requestId, const void* record, size_t size);
    template <typename Record>
    bool Request(uint16_t cmd, int32_t requestId, const Record& record) {
        return Request(cmd, requestId, &record, sizeof record);
    }

    // The next packet that satisfies pred (earlier ones stay queued), or
    // nothing after timeoutMs.
    std::optional<net::Packet> WaitFor(const std::function<bool(const net::Packet&)>& pred,
                                       int timeoutMs = 3000);
    std::optional<net::Packet> WaitForCmd(uint16_t cmd, int timeoutMs = 3000) {
        return WaitFor([cmd](const net::Packet& p) { return p.head().CMD == cmd; }, timeoutMs);
    }
    // Every packet of one answer (up to the one with Last 1).
    std::vector<net::Packet> WaitAnswer(uint16_t cmd, int timeoutMs = 3000);
    // Reads whatever arrives within ms and queues it.
    void Drain(int ms);
    // Queued packets, oldest first.
    std::deque<net::Packet>& Queue() { return queue_; }
    // True once the front has closed the connection.
    bool Closed(int timeoutMs = 2000);

  private:
    bool ReadSome(int timeoutMs);

    net::TTcpClientSocket socket_;
    net::TReceiveBufferManager input_;
    std::deque<net::Packet> queue_;
    int32_t session_ = 0;
    bool peerClosed_ = false;
};

// The answer records of an answer's packets, decoded in order.
template <typename Record>
std::vector<Record> Records(const std::vector<net::Packet>& packets) {
    std::vector<Record> out;
    for (const auto& p : packets) {
        const int32_t n = (p.head().PkgLen - 88) / int32_t(sizeof(Record));
        for (int32_t i = 0; i < n; ++i) {
            Record r;
            std::memcpy(&r, p.body() + 88 + size_t(i) * sizeof(Record), sizeof r);
            out.push_back(r);
        }
    }
    return out;
}

// The record of a report (after the info block for error reports).
template <typename Record>
Record ReportRecord(const net::Packet& p, size_t offset = 0) {
    Record r;
    std::memcpy(&r, p.body() + offset, sizeof r);
    return r;
}

}  // namespace cl::sim::test
