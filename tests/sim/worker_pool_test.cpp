// The workers under a flood of long tasks: a short one a client waits on
// (a password check) still finds a thread, and every task runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "sim/worker_pool.h"

namespace cl::sim::test {
namespace {

TEST(WorkerPoolTest, BulkTasksLeaveAThreadForShortOnesAndAllRun) {
    struct Case {
        size_t threads;
        int bulkAtOnce;  // bulk tasks that may run together
    };
    for (const Case& c : {Case{2, 1}, Case{3, 2}}) {
        SCOPED_TRACE(c.threads);
        WorkerPool pool(c.threads);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> running{0}, most{0}, done{0};
        constexpr int kBulk = 8;
        for (int k = 0; k < kBulk; ++k) {
            pool.SubmitBulk([&, released] {
                const int now = ++running;
                for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
                }
                released.wait();
                --running;
                ++done;
            });
        }
        // Every bulk task that may start has started and is blocked; a short
        // task still runs.
        for (int i = 0; i < 500 && running < c.bulkAtOnce; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(running.load(), c.bulkAtOnce);
        std::promise<void> shortRan;
        pool.Submit([&] { shortRan.set_value(); });
        EXPECT_EQ(shortRan.get_future().wait_for(std::chrono::seconds(5)),
                  std::future_status::ready);
        release.set_value();
        for (int i = 0; i < 500 && done < kBulk; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(done.load(), kBulk);
        EXPECT_LE(most.load(), c.bulkAtOnce);
    }
}

}  // namespace
}  // namespace cl::sim::test
