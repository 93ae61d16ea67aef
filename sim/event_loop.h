// A single-threaded event loop over epoll: file descriptors, periodic timers
// and functions posted from other threads.
//
// Threads: Run() owns the calling thread until Stop(). Post() and Stop() may
// be called from any thread; everything else (Watch, Unwatch, timers) only
// from the loop thread, or before Run() starts. Every callback runs on the
// loop thread, so the simulator's state needs no locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

struct epoll_event;

namespace cl::sim {

class EventLoop {
  public:
    // Called with the epoll event mask (EPOLLIN, EPOLLOUT, EPOLLERR, ...).
    using IoHandler = std::function<void(uint32_t events)>;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Runs until Stop(). Posted functions queued before Stop still run.
    void Run();
    void Stop();
    bool InLoopThread() const { return std::this_thread::get_id() == owner_; }

    // Queues fn to run on the loop thread and wakes the loop.
    void Post(std::function<void()> fn);

    // Watches fd for the events; returns a token for Modify/Unwatch. The
    // handler is dropped by Unwatch; a handler may unwatch its own fd.
    uint64_t Watch(int fd, uint32_t events, IoHandler handler);
    void Modify(uint64_t token, uint32_t events);
    void Unwatch(uint64_t token);

    // Calls fn once per loop pass, after the ready descriptors were served;
    // while any hook returns true (work left over) the loop does not sleep.
    // Used for work cut into fair slices. Returns an id for RemovePassHook.
    int AddPassHook(std::function<bool()> fn);
    void RemovePassHook(int id);

    // After a pass that called StayAwake, the loop polls its descriptors for
    // up to `microseconds` before it sleeps: whoever sent the request just
    // served (an order) is likely to send the next one as soon as the answer
    // reaches them, and a sleeping thread the kernel has to wake costs tens
    // of microseconds more on an idle or virtual machine. Polling spends at
    // most `share` of one core over time, whatever clients do. 0 turns it off.
    void SetBusyPoll(int64_t microseconds, double share);
    void StayAwake() { stayAwake_ = true; }

    // Calls fn every intervalMs (monotonic time) until cancelled.
    int AddTimer(int64_t intervalMs, std::function<void()> fn);
    void CancelTimer(int id);

  private:
    struct Watched {
        int fd;
        IoHandler handler;
    };
    struct Timer {
        int id;
        int64_t intervalMs;
        int64_t dueMs;
        std::function<void()> fn;
    };

    using Steady = std::chrono::steady_clock;

    static int64_t MonotonicMs();
    int Wait(epoll_event* events, int capacity);
    void RunPosted();
    void RunTimers();
    int NextTimeoutMs() const;

    int epoll_ = -1;
    int wake_ = -1;
    std::thread::id owner_;
    bool stop_ = false;

    std::mutex postLock_;
    std::vector<std::function<void()>> posted_;
    bool stopRequested_ = false;  // guarded by postLock_

    uint64_t nextToken_ = 1;
    std::unordered_map<uint64_t, Watched> watched_;
    int nextTimer_ = 1;
    std::vector<Timer> timers_;
    std::vector<std::pair<int, std::function<bool()>>> passHooks_;
    bool moreWork_ = false;  // a pass hook has work left

    bool stayAwake_ = false;
    Steady::duration busyPoll_{0};
    double busyShare_ = 0;
    Steady::duration pollCredit_{0};  // polling time earned and not spent
    Steady::time_point credited_;
};

}  // namespace cl::sim
