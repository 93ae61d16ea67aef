#include "net/thread_timer.h"

#include <chrono>

namespace cl::net {

TThreadTimer::TThreadTimer(int32_t intervalMs, std::function<void()> notify)
    : Interval(intervalMs), TimerEvent(std::move(notify)) {
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

TThreadTimer::~TThreadTimer() {
    Enabled = false;
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

void TThreadTimer::Run(std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    auto note = Clock::now();
    while (!stop.stop_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int32_t interval = Interval.load();
        if (interval < 0 || Clock::now() - note >= std::chrono::milliseconds(interval)) {
            if (Enabled && TimerEvent && !stop.stop_requested()) TimerEvent();
            note = Clock::now();
        }
    }
}

}  // namespace cl::net
