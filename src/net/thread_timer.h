// A thread that calls a callback every Interval milliseconds while Enabled.
//
// The interval is measured on the real monotonic clock in 10 ms steps; the
// rules the callback applies read their own injected clock. The thread starts
// with Enabled false and runs until the object is destroyed.
//
// The object may be destroyed from any thread, its own included (a callback
// whose work ends its owner): the loop keeps what it uses in a state of its
// own, so a thread left running past the destructor touches nothing freed and
// ends at its next check.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace cl::net {

class TThreadTimer {
    struct State {
        State(int32_t interval, std::function<void()> notify)
            : Interval(interval), TimerEvent(std::move(notify)) {}
        std::atomic<int32_t> Interval;
        std::atomic<bool> Enabled{false};
        const std::function<void()> TimerEvent;
    };
    std::shared_ptr<State> state_;  // first: the references below point into it

  public:
    TThreadTimer(int32_t intervalMs, std::function<void()> notify);
    // Stops the thread and waits for it (and for a callback in progress),
    // except on the timer's own thread, which ends by itself once the
    // running callback returns.
    ~TThreadTimer();
    TThreadTimer(const TThreadTimer&) = delete;
    TThreadTimer& operator=(const TThreadTimer&) = delete;

    // Whether the calling thread is the timer's own.
    bool OnTimerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    std::atomic<int32_t>& Interval;
    std::atomic<bool>& Enabled;

  private:
    static void Run(std::stop_token stop, std::shared_ptr<State> state);

    std::jthread thread_;
};

}  // namespace cl::net
