// The loop's polling after a request: it keeps to its share of a core
// however often clients ask it to stay awake, and timers still run on time.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sim/event_loop.h"

namespace cl::sim::test {
namespace {

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

TEST(EventLoopTest, PollingAfterRequestsKeepsToItsShareAndLetsTimersRun) {
    struct Case {
        double share;
        double maxCpu;  // of the loop thread, over the wall time
    };
    // A request every millisecond (the timer) and polls long enough to
    // bridge every gap: without the share, the loop would never sleep.
    for (const Case& c : {Case{0.25, 0.5}, Case{0.0, 0.2}, Case{1.0, 2.0}}) {
        SCOPED_TRACE(c.share);
        EventLoop loop;
        loop.SetBusyPoll(20'000, c.share);
        std::atomic<int> turns{0};
        loop.AddTimer(1, [&] {
            loop.StayAwake();
            ++turns;
        });
        double cpuStart = 0, cpuEnd = 0;
        loop.Post([&] { cpuStart = ThreadCpuSeconds(); });
        std::thread t([&] { loop.Run(); });
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::atomic<bool> measured{false};
        loop.Post([&] {
            cpuEnd = ThreadCpuSeconds();
            measured = true;
        });
        while (!measured) std::this_thread::yield();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        loop.Stop();
        t.join();
        EXPECT_LT((cpuEnd - cpuStart) / wall, c.maxCpu);
        // A poll ends when a timer is due: a millisecond timer is not held
        // up for the 20 ms a poll may last.
        EXPECT_GT(turns.load(), 60);
    }
}

}  // namespace
}  // namespace cl::sim::test
