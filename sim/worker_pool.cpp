/*
 * Runs tasks on a fixed set of threads that share two queues under one mutex and condition
 * variable. Workers take short tasks first. A bulk task starts only while fewer than bulkLimit_
 * bulk tasks are running, so with two or more threads one thread stays free for short tasks. The
 * destructor sets stop_ and joins the threads, and queued tasks are not run.
 */
#include "sim/worker_pool.h"

#include <exception>

#include "sim/sim_log.h"

namespace cl::sim {

WorkerPool::WorkerPool(size_t threads) {
    if (threads == 0) threads = 1;
    // With a single thread the limit is 1, so that thread runs bulk tasks as well.
    bulkLimit_ = threads > 1 ? threads - 1 : 1;
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::Submit(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::SubmitBulk(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        bulk_.push_back(std::move(task));
    }
    wake_.notify_one();
}

size_t WorkerPool::Queued() const {
    std::lock_guard<std::mutex> guard(lock_);
    return tasks_.size() + bulk_.size();
}

void WorkerPool::Work() {
    for (;;) {
        std::function<void()> task;
        bool bulk = false;
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [this] {
                return stop_ || !tasks_.empty() || (!bulk_.empty() && bulkRunning_ < bulkLimit_);
            });
            // Checked before the queues, so tasks still queued are left once stop_ is set.
            if (stop_) return;
            // When tasks_ is empty, the wait predicate guarantees that a bulk task is allowed to
            // start.
            bulk = tasks_.empty();
            std::deque<std::function<void()>>& from = bulk ? bulk_ : tasks_;
            task = std::move(from.front());
            from.pop_front();
            if (bulk) ++bulkRunning_;
        }
        try {
            task();
        } catch (const std::exception& e) {
            // The failure is logged and the worker goes on to its next task.
            Log(LogLevel::Error, "worker", "task failed", {{"error", e.what()}});
        }
        if (bulk) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                --bulkRunning_;
            }
            // A bulk task may have waited for this one's place.
            wake_.notify_one();
        }
    }
}

}  // namespace cl::sim
