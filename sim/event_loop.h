// A single-threaded event loop over epoll: file descriptors, periodic timers
// and functions posted from other threads.
//
// Threads: Run() owns the calling thread until Stop(). Post() and Stop() may
// be called from any thread; everything else (Watch, Unwatch, timers) only
// from the loop thread, or before Run() starts. Every callback runs on the
// loop thread, so the simulator's state needs no locks.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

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

    static int64_t MonotonicMs();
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
};

}  // namespace cl::sim
