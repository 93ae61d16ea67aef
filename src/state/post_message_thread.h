// Delivery of numbered UI messages, in the order they were posted, from any
// thread of the core to the user interface.
//
// Core code posts (PostUIMessage of the store); one thread, the message
// thread, takes the oldest message and hands it to the delivery function the
// UI installed, one message per call. The UI's function re-posts onto its own
// thread; tests install their own.
//
// Threads and locks:
//   - Post, Clear and Pending may be called from any thread; FLock guards
//     FMsgLst and is held only to push, clear or hand the whole queue over:
//     the thread takes everything queued at once and delivers it outside the
//     lock, so poster and thread meet on FLock once per batch, not once per
//     message. Clear also drops what the thread took but has not delivered.
//     After a batch the thread naps (1 ms) before it sleeps until woken, and
//     posts during the nap wake nobody: a burst is delivered in batches at
//     most a millisecond late instead of costing a wake-up per message.
//   - The delivery function runs on the message thread, outside FLock, so it
//     may post again. deliveryLock_ is held around each call; SetDelivery
//     takes it too, so once SetDelivery returns no call of the old function is
//     running or will start. Hence SetDelivery must not be called from inside
//     the delivery function, nor from a thread the delivery function waits on.
//   - Stop (and the destructor) wakes the thread at once and joins it; after
//     it returns nothing is delivered. Messages still queued are dropped.
// An exception thrown by the delivery function is caught on the message
// thread, reported through OnError and the next message is delivered.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace cl::state {

// One posted message: window-style number and parameters, and the UI object
// that receives it. The store neither reads nor frees Data or Handle.
struct TPostMessageRec {
    uint16_t CMD;
    intptr_t WParam;
    intptr_t LParam;
    void* Data;
    void* Handle;
};

using TUIDelivery = std::function<void(const TPostMessageRec&)>;

class TPostMessageThread {
  public:
    TPostMessageThread() = default;
    ~TPostMessageThread();
    TPostMessageThread(const TPostMessageThread&) = delete;
    TPostMessageThread& operator=(const TPostMessageThread&) = delete;

    // Starts the message thread; nothing when it already runs.
    void Start();
    // Stops and joins the thread and drops the queue. Called on the message
    // thread itself (from a delivery function) it only asks the thread to end.
    void Stop();
    bool Running() const { return running_.load(); }

    // Queues rec when the thread runs and rec.Handle is set; returns whether
    // it was queued.
    bool Post(const TPostMessageRec& rec);
    // Drops every queued message not yet taken by the thread.
    void Clear();
    size_t Pending() const;

    void SetDelivery(TUIDelivery delivery);
    // Where exceptions of the delivery function are reported; set it before
    // Start.
    std::function<void(const std::string&)> OnError;

  private:
    void Execute(std::stop_token stop);

    mutable std::mutex FLock;
    std::condition_variable_any FEvt;
    std::deque<TPostMessageRec> FMsgLst;  // guarded by FLock
    std::atomic<uint64_t> clears_{0};     // raised by Clear under FLock
    std::atomic<bool> napping_{false};    // set and cleared under FLock

    std::mutex deliveryLock_;
    TUIDelivery delivery_;  // guarded by deliveryLock_

    std::mutex lifecycle_;  // serializes Start and Stop
    std::atomic<bool> running_{false};
    std::atomic<bool> bStop{false};
    std::atomic<std::thread::id> threadId_{};  // of the running message thread
    std::jthread thread_;
};

}  // namespace cl::state
