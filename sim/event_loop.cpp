/*
 * Runs one thread's work over epoll. Each pass of Run waits in Wait, serves the ready descriptors
 * by token, then runs posted functions, then due timers, then pass hooks, and repeats until
 * RunPosted sees a stop request. An eventfd registered under token 0 wakes the blocking wait for
 * Post and Stop, which are the only calls that take the mutex. Timers and hooks are cancelled by
 * clearing their function and are swept after the round, so a callback may cancel itself or
 * another mid-iteration.
 */
#include "sim/event_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "sim/sim_log.h"

namespace cl::sim {

namespace {
// Watch hands out tokens from 1 upward, so 0 can mark the wake eventfd in epoll's data field
// without matching a watched descriptor.
constexpr uint64_t kWakeToken = 0;
}

EventLoop::EventLoop() : owner_(std::this_thread::get_id()) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    // Non-blocking so Run can drain the counter with read until read fails, instead of blocking on
    // an empty counter.
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_ < 0 || wake_ < 0)
        throw std::runtime_error("event loop: " + std::string(strerror(errno)));
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeToken;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
}

EventLoop::~EventLoop() {
    if (wake_ >= 0) close(wake_);
    if (epoll_ >= 0) close(epoll_);
}

int64_t EventLoop::MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void EventLoop::Post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> guard(postLock_);
        posted_.push_back(std::move(fn));
    }
    // Adding 1 makes the eventfd readable and wakes epoll_wait; several posts before the loop
    // wakes coalesce into one wakeup, and their functions run as one batch.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
}

void EventLoop::Stop() {
    {
        std::lock_guard<std::mutex> guard(postLock_);
        // Only the request is recorded here; RunPosted turns it into stop_ on the loop thread, so
        // functions posted before Stop still run in that batch.
        stopRequested_ = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
}

uint64_t EventLoop::Watch(int fd, uint32_t events, IoHandler handler) {
    const uint64_t token = nextToken_++;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = token;
    // A failed add returns 0, which is never stored in watched_, so Modify and Unwatch ignore it.
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) return 0;
    watched_.emplace(token, Watched{fd, std::move(handler)});
    return token;
}

void EventLoop::Modify(uint64_t token, uint32_t events) {
    auto it = watched_.find(token);
    if (it == watched_.end()) return;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = token;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, it->second.fd, &ev);
}

void EventLoop::Unwatch(uint64_t token) {
    auto it = watched_.find(token);
    if (it == watched_.end()) return;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, it->second.fd, nullptr);
    watched_.erase(it);
}

int EventLoop::AddTimer(int64_t intervalMs, std::function<void()> fn) {
    const int id = nextTimer_++;
    // At least 1 ms, so dueMs moves forward after each firing.
    intervalMs = std::max<int64_t>(intervalMs, 1);
    timers_.push_back(Timer{id, intervalMs, MonotonicMs() + intervalMs, std::move(fn)});
    return id;
}

void EventLoop::CancelTimer(int id) {
    for (auto& t : timers_)
        if (t.id == id) t.fn = nullptr;  // removed after the current round
}

int EventLoop::AddPassHook(std::function<bool()> fn) {
    const int id = nextTimer_++;
    passHooks_.emplace_back(id, std::move(fn));
    return id;
}

void EventLoop::RemovePassHook(int id) {
    for (auto& [hid, fn] : passHooks_)
        if (hid == id) fn = nullptr;  // removed after the current pass
}

void EventLoop::RunPosted() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> guard(postLock_);
        // Swapping under the lock lets the functions run without the mutex, so they may Post
        // again; those land in posted_ and run on the next pass.
        batch.swap(posted_);
        if (stopRequested_) stop_ = true;
    }
    for (auto& fn : batch) {
        try {
            fn();
        } catch (const std::exception& e) {
            Log(LogLevel::Error, "loop", "posted task failed", {{"error", e.what()}});
        }
    }
}

void EventLoop::RunTimers() {
    const int64_t now = MonotonicMs();
    // Index loop: a timer callback may add timers.
    for (size_t i = 0; i < timers_.size(); ++i) {
        if (!timers_[i].fn || timers_[i].dueMs > now) continue;
        // Keeps the cadence when on time and skips missed firings when late: interval 100, due
        // 1000, now 1000 gives 1100; now 1350 gives max(1100, 1351) = 1351, so no burst of
        // catch-up calls.
        timers_[i].dueMs = std::max(timers_[i].dueMs + timers_[i].intervalMs, now + 1);
        auto fn = timers_[i].fn;  // copy: the callback may cancel itself
        try {
            fn();
        } catch (const std::exception& e) {
            Log(LogLevel::Error, "loop", "timer failed", {{"error", e.what()}});
        }
    }
    timers_.erase(
        std::remove_if(timers_.begin(), timers_.end(), [](const Timer& t) { return !t.fn; }),
        timers_.end());
}

int EventLoop::NextTimeoutMs() const {
    // A hook with leftover work means the next wait must not sleep; otherwise the wait lasts until
    // the nearest live timer, at most 1000 ms, and 0 for an overdue one.
    if (moreWork_) return 0;
    int64_t best = 1000;
    const int64_t now = MonotonicMs();
    for (const auto& t : timers_)
        if (t.fn) best = std::min(best, std::max<int64_t>(t.dueMs - now, 0));
    return int(best);
}

void EventLoop::SetBusyPoll(int64_t microseconds, double share) {
    // Negative values become 0 (off) and the share is held in [0, 1].
    busyPoll_ = std::chrono::microseconds(std::max<int64_t>(microseconds, 0));
    busyShare_ = std::clamp(share, 0.0, 1.0);
    pollCredit_ = busyPoll_;  // earned while nobody asked for it
}

int EventLoop::Wait(epoll_event* events, int capacity) {
    // The flag lasts for one wait only.
    const bool poll = stayAwake_ && busyPoll_.count() > 0 && !moreWork_;
    stayAwake_ = false;
    if (poll) {
        // The credit grows with the wall time at the given share and holds at
        // most a few polls' worth, so a client that keeps the loop polling
        // (a request just before each poll ends) gets no more than its share.
        const Steady::time_point start = Steady::now();
        // Example: share 0.1 and 10 ms since the last credit earns 1 ms, and with a 50 µs poll the
        // credit is capped at 200 µs.
        const auto earned =
            std::chrono::duration_cast<Steady::duration>((start - credited_) * busyShare_);
        pollCredit_ = std::min(pollCredit_ + earned, busyPoll_ * 4);
        credited_ = start;
        const Steady::time_point until = start + std::min(busyPoll_, pollCredit_);
        int n = 0;
        // Spins with zero timeouts until an event arrives, the window ends or a timer falls due.
        while (n == 0 && Steady::now() < until && NextTimeoutMs() > 0)
            n = epoll_wait(epoll_, events, capacity, 0);
        // The credit may go negative after an overrun; until is then before start, so no polling
        // happens until it is earned back.
        pollCredit_ -= Steady::now() - start;
        if (n != 0) return n;
    }
    return epoll_wait(epoll_, events, capacity, NextTimeoutMs());
}

void EventLoop::Run() {
    owner_ = std::this_thread::get_id();
    stop_ = false;
    // Credit accrues from the start of Run.
    credited_ = Steady::now();
    epoll_event events[64];
    while (!stop_) {
        const int n = Wait(events, 64);
        // On EINTR n is negative, so no events are served, but the pass still runs posted
        // functions, timers and hooks.
        if (n < 0 && errno != EINTR) {
            Log(LogLevel::Error, "loop", "epoll_wait failed", {{"error", strerror(errno)}});
            break;
        }
        for (int i = 0; i < n; ++i) {
            const uint64_t token = events[i].data.u64;
            if (token == kWakeToken) {
                uint64_t v;
                while (read(wake_, &v, sizeof v) > 0) {
                }
                continue;
            }
            auto it = watched_.find(token);
            if (it == watched_.end()) continue;  // unwatched earlier in this round
            auto handler = it->second.handler;   // the handler may unwatch itself
            try {
                handler(events[i].events);
            } catch (const std::exception& e) {
                Log(LogLevel::Error, "loop", "io handler failed", {{"error", e.what()}});
            }
        }
        RunPosted();
        RunTimers();
        // Recomputed each pass from the hooks' answers.
        moreWork_ = false;
        for (size_t i = 0; i < passHooks_.size(); ++i) {
            auto fn = passHooks_[i].second;  // copy: the hook may remove itself
            if (!fn) continue;
            try {
                // fn() is evaluated first so every hook runs each pass, even after an earlier one
                // reported work.
                moreWork_ = fn() || moreWork_;
            } catch (const std::exception& e) {
                Log(LogLevel::Error, "loop", "pass hook failed", {{"error", e.what()}});
            }
        }
        std::erase_if(passHooks_, [](const auto& h) { return !h.second; });
    }
    // Runs functions posted after the last pass's batch.
    RunPosted();
}

}  // namespace cl::sim
