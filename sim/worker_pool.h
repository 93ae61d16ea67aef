// A few threads for work too slow for the event loop (password hashing,
// history building). A task runs on a worker and hands its result back with
// EventLoop::Post; the loop never waits for a worker.
//
// Threads: Submit from any thread. The destructor lets running tasks end,
// drops those still queued (their results would have nobody to go to) and
// joins the workers.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cl::sim {

class WorkerPool {
  public:
    explicit WorkerPool(size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Short work a client waits on at every login (a password check): taken
    // before any bulk task.
    void Submit(std::function<void()> task);
    // Long work any client may ask for again and again (histories read back
    // or laid out): taken in order, by all threads but one at most, so that
    // however many clients ask at once one thread stays free for Submit.
    void SubmitBulk(std::function<void()> task);
    size_t Queued() const;  // of both kinds, not yet started

  private:
    void Work();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::deque<std::function<void()>> bulk_;
    size_t bulkRunning_ = 0;
    size_t bulkLimit_ = 1;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace cl::sim
