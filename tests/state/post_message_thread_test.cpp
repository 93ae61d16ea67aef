/*
 * Drives a message thread from the test side. Records passed to Post are handed to the function
 * set with SetDelivery, on a thread of its own, once Start has run. The tests line up with that
 * thread through mutexes, atomics and a condition variable rather than sleeps. They cover order
 * across two thousand posts, and refusal before Start, after Stop or without a handle. They also
 * cover Clear dropping queued records, including the untaken rest of a batch, errors from a
 * throwing delivery going to OnError, a replaced delivery, stopping from inside a delivery, and
 * destruction while busy.
 */
#include "state/post_message_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace cl::state {
namespace {

// Only its address matters: every record from Msg points at it, and the order test checks that the
// same address comes back.
int gHandle = 0;

TPostMessageRec Msg(uint16_t cmd, intptr_t w = 0, intptr_t l = 0) {
    // The fourth member is left null and the handle always set, because Post refuses a record
    // whose handle is null.
    return TPostMessageRec{cmd, w, l, nullptr, &gHandle};
}

// Collects delivered messages; Wait blocks until n have arrived.
struct Collector {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<TPostMessageRec> got;

    // The lambda captures this, so the Collector must outlive every call the thread makes through
    // it.
    TUIDelivery Fn() {
        return [this](const TPostMessageRec& rec) {
            std::lock_guard l(lock);
            got.push_back(rec);
            // Notifying under the lock wakes Wait or WaitFor to recheck its predicate against the
            // new record.
            cv.notify_all();
        };
    }
    // Blocks until a message with this number has arrived.
    std::vector<TPostMessageRec> WaitFor(uint16_t cmd) {
        std::unique_lock l(lock);
        // Only the newest record is checked, so if another record lands after cmd before the
        // waiter wakes, it keeps waiting.
        cv.wait(l, [&] { return !got.empty() && got.back().CMD == cmd; });
        return got;
    }
    std::vector<TPostMessageRec> Wait(size_t n) {
        std::unique_lock l(lock);
        // Returns a copy of everything so far, which may already hold more than n records.
        cv.wait(l, [&] { return got.size() >= n; });
        return got;
    }
};

TEST(PostMessageThreadTest, DeliversEveryMessageInPostedOrder) {
    Collector c;
    TPostMessageThread t;
    t.SetDelivery(c.Fn());
    t.Start();
    constexpr int kCount = 2000;
    // Record i carries i in WParam and 2*i in LParam, e.g. record 7 must arrive in slot 7 as 7 and
    // 14, so a drop or reorder shows as a mismatch.
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(t.Post(Msg(1125, i, i * 2)));
    auto got = c.Wait(kCount);
    ASSERT_EQ(got.size(), size_t(kCount));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(got[size_t(i)].WParam, i);
        EXPECT_EQ(got[size_t(i)].LParam, i * 2);
        EXPECT_EQ(got[size_t(i)].Handle, &gHandle);
    }
}

TEST(PostMessageThreadTest, RefusesWithoutHandleOrRunningThread) {
    TPostMessageThread t;
    EXPECT_FALSE(t.Post(Msg(1125)));  // not started
    t.Start();
    TPostMessageRec noHandle = Msg(1125);
    noHandle.Handle = nullptr;
    EXPECT_FALSE(t.Post(noHandle));
    t.Stop();
    EXPECT_FALSE(t.Post(Msg(1125)));
    // Pending is 0, so none of the three refused posts was queued.
    EXPECT_EQ(t.Pending(), 0u);
}

TEST(PostMessageThreadTest, ClearDropsWhatTheThreadHasNotTaken) {
    std::mutex gate;
    std::atomic<bool> inFirst{false};
    Collector c;
    TUIDelivery collect = c.Fn();
    TPostMessageThread t;
    t.SetDelivery([&](const TPostMessageRec& rec) {
        if (rec.CMD == 1) {
            inFirst = true;
            std::lock_guard wait(gate);  // held by the test until Clear is done
        }
        collect(rec);
    });
    // The gate is locked before Start, so the delivery of command 1 blocks in its lock_guard until
    // held.unlock, leaving 2 and 3 queued.
    std::unique_lock held(gate);
    t.Start();
    t.Post(Msg(1));
    while (!inFirst) std::this_thread::yield();
    // Once inFirst is set the thread is inside command 1's delivery, so 2 and 3 are posted while
    // it is busy.
    t.Post(Msg(2));
    t.Post(Msg(3));
    // Clear runs while the thread is still blocked, so only 1 and the later 4 reach the collector.
    t.Clear();
    held.unlock();
    t.Post(Msg(4));
    auto got = c.Wait(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].CMD, 1);
    EXPECT_EQ(got[1].CMD, 4);
}

// The thread takes what is queued in one batch; Clear still drops the part of
// the batch it has not handed out yet.
TEST(PostMessageThreadTest, ClearDropsTheUndeliveredRestOfATakenBatch) {
    // Two gates stop the thread twice: first inside 10 while 11 to 13 are posted, then inside 11
    // after it has taken 11 to 13 together.
    std::mutex gate0, gate1;
    std::atomic<int> inside{0};
    Collector c;
    TUIDelivery collect = c.Fn();
    TPostMessageThread t;
    t.SetDelivery([&](const TPostMessageRec& rec) {
        if (rec.CMD == 10 || rec.CMD == 11) {
            inside = rec.CMD;
            std::lock_guard wait(rec.CMD == 10 ? gate0 : gate1);
        }
        collect(rec);
    });
    std::unique_lock held0(gate0), held1(gate1);
    t.Start();
    t.Post(Msg(10));
    while (inside != 10) std::this_thread::yield();
    for (uint16_t cmd : {11, 12, 13}) t.Post(Msg(cmd));  // queued while 10 is delivered
    held0.unlock();
    while (inside != 11) std::this_thread::yield();  // 11 to 13 taken, 11 handed out
    // Clear runs while 11 is in delivery and 12 and 13 are taken but not handed out.
    t.Clear();
    held1.unlock();
    t.Post(Msg(14));
    // Three records, with 14 last, means 10, 11 and 14 arrived and 12 and 13 were dropped.
    auto got = c.WaitFor(14);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].CMD, 10);
    EXPECT_EQ(got[1].CMD, 11);
}

TEST(PostMessageThreadTest, ThrowingDeliveryIsReportedAndTheNextMessageStillArrives) {
    Collector c;
    TUIDelivery collect = c.Fn();
    std::mutex errLock;
    std::vector<std::string> errors;
    TPostMessageThread t;
    t.OnError = [&](const std::string& e) {
        std::lock_guard l(errLock);
        errors.push_back(e);
    };
    t.SetDelivery([&](const TPostMessageRec& rec) {
        // The exception leaves the delivery, and OnError gets its text after the prefix
        // PostMessage:.
        if (rec.CMD == 1) throw std::runtime_error("grid gone");
        collect(rec);
    });
    t.Start();
    t.Post(Msg(1));
    t.Post(Msg(2));
    // Command 1 never reaches the collector, so the first record collected is 2.
    auto got = c.Wait(1);
    EXPECT_EQ(got[0].CMD, 2);
    // Read after command 2 arrived, so the test expects the error for 1 to be reported by then.
    std::lock_guard l(errLock);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "PostMessage:grid gone");
}

TEST(PostMessageThreadTest, ReplacedDeliveryIsNeverCalledAgain) {
    // The old function's state dies right after SetDelivery returns; a call
    // after that would be a use after free (caught by the sanitizers).
    auto old = std::make_unique<Collector>();
    Collector fresh;
    TPostMessageThread t;
    t.SetDelivery(old->Fn());
    t.Start();
    // The thread is still working through these when SetDelivery swaps the function, so the swap
    // races real deliveries.
    for (int i = 0; i < 200; ++i) t.Post(Msg(1));
    t.SetDelivery(fresh.Fn());
    old.reset();
    t.Post(Msg(2));
    auto got = fresh.WaitFor(2);
    EXPECT_EQ(got.back().CMD, 2);
}

TEST(PostMessageThreadTest, StopsFromInsideItsOwnDeliveryAndRestarts) {
    Collector c;
    TUIDelivery collect = c.Fn();
    TPostMessageThread t;
    t.SetDelivery([&](const TPostMessageRec& rec) {
        collect(rec);
        // Stop is called on the delivery's own thread; the test then polls Running before posting
        // again.
        if (rec.CMD == 1) t.Stop();
    });
    t.Start();
    t.Post(Msg(1));
    c.Wait(1);
    while (t.Running()) std::this_thread::yield();
    // Post fails between Stop and the next Start, and the same object restarts, so command 3
    // becomes the second record.
    EXPECT_FALSE(t.Post(Msg(2)));
    t.Start();
    EXPECT_TRUE(t.Post(Msg(3)));
    auto got = c.Wait(2);
    EXPECT_EQ(got[1].CMD, 3);
}

TEST(PostMessageThreadTest, DestroyedWhileBusyDeliversNothingAfterward) {
    std::atomic<int> calls{0};
    {
        TPostMessageThread t;
        t.SetDelivery([&](const TPostMessageRec&) { calls.fetch_add(1); });
        t.Start();
        for (int i = 0; i < 10000; ++i) t.Post(Msg(1125));
    }
    const int atExit = calls.load();
    EXPECT_LE(atExit, 10000);
    // A second load equal to the first shows no delivery ran after the destructor returned.
    EXPECT_EQ(calls.load(), atExit);
}

}  // namespace
}  // namespace cl::state
