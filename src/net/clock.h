// The time source of every rule that counts seconds (keep-alive, time-outs,
// reconnect pacing). Production uses the monotonic clock; tests install a
// ManualClock and move it by hand, so no test waits for a 50-second rule.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace cl::net {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic scale; only differences are meaningful.
    virtual int64_t NowMs() const = 0;
};

// The process-wide monotonic clock. Thread-safe.
Clock& SystemClock();

// A clock that moves only when told. Thread-safe.
class ManualClock : public Clock {
  public:
    explicit ManualClock(int64_t startMs = 1'000'000) : now_(startMs) {}
    int64_t NowMs() const override { return now_.load(); }
    void Advance(int64_t ms) { now_ += ms; }
    void AdvanceSeconds(int64_t s) { now_ += s * 1000; }

  private:
    std::atomic<int64_t> now_;
};

}  // namespace cl::net
