// A thread that calls a callback every Interval milliseconds while Enabled.
//
// The interval is measured on the real monotonic clock in 10 ms steps; the
// rules the callback applies read their own injected clock. The thread starts
// with Enabled false and runs until the object is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace cl::net {

class TThreadTimer {
  public:
    TThreadTimer(int32_t intervalMs, std::function<void()> notify);
    // Stops the thread and waits for it (and for a callback in progress).
    ~TThreadTimer();
    TThreadTimer(const TThreadTimer&) = delete;
    TThreadTimer& operator=(const TThreadTimer&) = delete;

    std::atomic<int32_t> Interval;
    std::atomic<bool> Enabled{false};

  private:
    void Run(std::stop_token stop);

    std::function<void()> TimerEvent;
    std::jthread thread_;
};

}  // namespace cl::net
