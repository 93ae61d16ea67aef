// A minimal front for session tests: a real loopback listener that answers
// the hello, records every packet it receives and lets the test send raw
// bytes or drop the connection. One connection at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "net/package_head.h"

namespace cl::net::testing {

class TestFront {
  public:
    // Listens on 127.0.0.1 at an ephemeral port.
    explicit TestFront(int32_t session = 4321);
    ~TestFront();

    uint16_t port() const { return port_; }
    // When false the front accepts connections but never answers the hello.
    void set_answer_hello(bool answer) { answerHello_ = answer; }
    // Called on the front's thread for every packet received after the hello,
    // so a test can script answers (Send from inside is fine). Set it before
    // the client connects.
    std::function<void(const Packet&)> onPacket;

    // Sends raw bytes to the current connection; false when none.
    bool Send(const void* bytes, size_t len);
    bool Send(const Packet& p) { return Send(p.data(), p.size()); }
    // Closes the current connection.
    void Drop();

    // Waits (up to timeoutMs) until pred holds over the received packets.
    bool WaitFor(const std::function<bool(const std::vector<Packet>&)>& pred, int timeoutMs = 3000);
    // Waits until a connection is accepted.
    bool WaitConnected(int timeoutMs = 3000);
    size_t CountCmd(uint16_t cmd);
    int accepted() const { return accepted_; }

  private:
    void Run();

    int32_t session_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> answerHello_{true};
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::mutex lock_;
    std::condition_variable changed_;
    int connFd_ = -1;
    std::vector<Packet> received_;
    std::thread thread_;
};

}  // namespace cl::net::testing
