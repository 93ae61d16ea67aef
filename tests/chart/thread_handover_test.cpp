#include "chart/thread_handover.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <QThreadPool>

namespace cl::chart {
namespace {

// Spins (no lock, no wait the sanitizer could take for an ordering) until
// flag is set; false after 10 s.
bool SpinUntil(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag.load(std::memory_order_relaxed)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// A job reads what its sender wrote before handing it over (its captures
// and an object it only points to); the answer it posts back is read on the
// receiver's thread. Each hop is ordered only by Qt's own queues, so in a
// ThreadSanitizer build this reports races unless the hand-overs are marked.
TEST(ThreadHandover, AJobAndItsAnswerCarryWhatEachSideWrote) {
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    // The pool's only thread stays busy until the job below is queued, so it
    // takes that job straight from the queue, with no wake-up in between.
    std::atomic<bool> queued{false};
    RunOnPool(pool, [&queued] { SpinUntil(queued); });

    struct TRequest {
        std::string code;
        int multiplier = 0;
    };
    TRequest request{"IF2406", 300};
    std::vector<int> bars(1000);
    std::iota(bars.begin(), bars.end(), 1);

    QObject receiver;
    std::optional<std::string> answer;  // the receiver's thread only
    std::atomic<bool> posted{false};
    RunOnPool(pool, [&request, bars = std::move(bars), &receiver, &answer, &posted] {
        const long sum = std::accumulate(bars.begin(), bars.end(), 0L);
        auto reply = std::make_shared<std::string>(request.code + ":" +
                                                   std::to_string(sum * request.multiplier));
        PostTo(&receiver, [reply, &answer] { answer = *reply; });
        posted.store(true, std::memory_order_relaxed);
    });
    queued.store(true, std::memory_order_relaxed);

    // The answer is taken from the queue without sleeping in the event loop
    // first, so no wake-up orders it either.
    ASSERT_TRUE(SpinUntil(posted));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answer && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, "IF2406:" + std::to_string(500500L * 300));
    pool.waitForDone();
}

// A window that closed while its query ran takes no answer: the call is
// dropped with its receiver, and what it held is freed.
TEST(ThreadHandover, ACallWithoutItsReceiverNeverRunsAndFreesWhatItHeld) {
    for (const bool nullReceiver : {false, true}) {
        SCOPED_TRACE(nullReceiver ? "no receiver" : "receiver destroyed before the call");
        auto held = std::make_shared<int>(7);
        bool ran = false;
        auto receiver = std::make_unique<QObject>();
        const bool queued =
            PostTo(nullReceiver ? nullptr : receiver.get(), [held, &ran] { ran = true; });
        EXPECT_EQ(queued, !nullReceiver);
        receiver.reset();
        QCoreApplication::processEvents();
        EXPECT_FALSE(ran);
        EXPECT_EQ(held.use_count(), 1);
    }
}

}  // namespace
}  // namespace cl::chart
