// What the session's background threads (the stop-loss centre and the
// background query thread) wait on: a trade session that is up, and pauses
// counted on an injected clock that a stop request cuts short.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

#include "net/clock.h"
#include "state/api_context.h"

namespace cl::state {

// True while the trade connection and the trade login are both up and no
// login sequence runs: the only time the background threads may send. Any
// thread (atomics only).
inline bool TradeSessionReady(const TApiContext& ctx) {
    return !ctx.LoginRunning.load() && ctx.TradeLoginStatus.load() == 2 &&
           ctx.TradeConnectStatus.load() == 2;
}

// How often a pause looks at its clock again. The pause ends when `ms` have
// passed on the injected clock, so a test's ManualClock can end it by moving;
// the real-time slices only bound how late that is noticed.
inline constexpr int64_t kClockPollMs = 50;

// Waits with `lock` held on entry and exit until pred() holds, `ms` have
// passed on `clock`, or a stop is requested on `stop` (which wakes the wait
// at once). Returns pred() as it stands at the end.
template <class Pred>
bool WaitOnClock(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                 std::stop_token stop, const net::Clock& clock, int64_t ms, Pred pred) {
    const int64_t end = clock.NowMs() + ms;
    while (!stop.stop_requested() && !pred()) {
        const int64_t left = end - clock.NowMs();
        if (left <= 0) break;
        cv.wait_for(lock, stop, std::chrono::milliseconds(std::min(left, kClockPollMs)), pred);
    }
    return pred();
}

// A pause of `ms` on `clock` that a stop request ends at once. Returns false
// when the stop came first.
inline bool PauseOnClock(std::condition_variable_any& cv, std::mutex& mutex, std::stop_token stop,
                         const net::Clock& clock, int64_t ms) {
    std::unique_lock lock(mutex);
    WaitOnClock(cv, lock, stop, clock, ms, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace cl::state
