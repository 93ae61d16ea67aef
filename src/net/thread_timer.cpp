/*
 * Runs the timer loop on a jthread holding its own share of the state, so the destructor stops and
 * joins it, or detaches it when run from inside the callback.
 */
#include "net/thread_timer.h"

#include <chrono>

namespace cl::net {

TThreadTimer::TThreadTimer(int32_t intervalMs, std::function<void()> notify)
    : state_(std::make_shared<State>(intervalMs, std::move(notify))),
      Interval(state_->Interval),
      Enabled(state_->Enabled) {
    thread_ = std::jthread([state = state_](std::stop_token stop) { Run(stop, state); });
}

TThreadTimer::~TThreadTimer() {
    Enabled = false;
    thread_.request_stop();
    if (!thread_.joinable()) return;
    if (OnTimerThread()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void TThreadTimer::Run(std::stop_token stop, std::shared_ptr<State> state) {
    using Clock = std::chrono::steady_clock;
    auto note = Clock::now();
    while (!stop.stop_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int32_t interval = state->Interval.load();
        // A negative or zero interval fires on each 10 ms step; note is reset after the callback,
        // so the next interval counts from the callback's end.
        if (interval < 0 || Clock::now() - note >= std::chrono::milliseconds(interval)) {
            if (state->Enabled && state->TimerEvent && !stop.stop_requested()) state->TimerEvent();
            note = Clock::now();
        }
    }
}

}  // namespace cl::net
