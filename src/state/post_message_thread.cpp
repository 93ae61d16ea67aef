#include "state/post_message_thread.h"

#include <chrono>
#include <exception>

namespace cl::state {

namespace {
// How long the thread waits for more after a batch before it sleeps until
// woken: the longest a message of a burst waits, far below a repaint.
constexpr std::chrono::milliseconds kNap{1};
}  // namespace

TPostMessageThread::~TPostMessageThread() {
    Stop();
}

void TPostMessageThread::Start() {
    std::lock_guard life(lifecycle_);
    if (running_.load()) return;
    if (thread_.joinable()) thread_.join();  // ended from inside a delivery earlier
    bStop = false;
    running_ = true;
    thread_ = std::jthread([this](std::stop_token stop) { Execute(stop); });
}

void TPostMessageThread::Stop() {
    if (std::this_thread::get_id() == threadId_.load()) {
        // A delivery function cannot wait for its own thread to end.
        bStop = true;
        running_ = false;
        thread_.request_stop();
        return;
    }
    std::lock_guard life(lifecycle_);
    bStop = true;
    running_ = false;
    if (thread_.joinable()) {
        thread_.request_stop();  // wakes the wait below through its stop token
        thread_.join();
    }
    threadId_ = std::thread::id{};
    Clear();
}

bool TPostMessageThread::Post(const TPostMessageRec& rec) {
    if (rec.Handle == nullptr || !running_.load()) return false;
    bool wasEmpty;
    {
        std::lock_guard lock(FLock);
        wasEmpty = FMsgLst.empty();
        FMsgLst.push_back(rec);
    }
    // The thread sleeps only on an empty queue, so only the first message
    // after it drained needs to wake it; a napping thread comes back for the
    // queue by itself.
    if (wasEmpty && !napping_.load()) FEvt.notify_one();
    return true;
}

void TPostMessageThread::Clear() {
    std::lock_guard lock(FLock);
    FMsgLst.clear();
    ++clears_;
}

size_t TPostMessageThread::Pending() const {
    std::lock_guard lock(FLock);
    return FMsgLst.size();
}

void TPostMessageThread::SetDelivery(TUIDelivery delivery) {
    std::lock_guard lock(deliveryLock_);
    delivery_ = std::move(delivery);
}

void TPostMessageThread::Execute(std::stop_token stop) {
    threadId_ = std::this_thread::get_id();
    std::deque<TPostMessageRec> batch;
    while (!stop.stop_requested() && !bStop.load()) {
        uint64_t clears;
        {
            std::unique_lock lock(FLock);
            const auto queued = [this] { return !FMsgLst.empty(); };
            if (!batch.empty() && !queued()) {
                // More tends to follow what was just delivered (a quote burst
                // posts thousands): a short nap collects it without the
                // posters paying a wake-up for nearly every message, as they
                // did while this thread drained faster than they posted.
                napping_ = true;
                FEvt.wait_for(lock, stop, kNap, queued);
                napping_ = false;  // under FLock: a later poster wakes us
            }
            batch.clear();
            if (!FEvt.wait(lock, stop, queued)) break;
            // Everything queued in one go: a quote burst posts thousands of
            // messages, and taking them one by one made poster and thread
            // fight over the lock (and sleep on it) for every single one.
            batch.swap(FMsgLst);
            clears = clears_.load();
        }
        for (const TPostMessageRec& rec : batch) {
            std::lock_guard deliver(deliveryLock_);
            if (bStop.load() || clears_.load() != clears) break;
            if (!delivery_) continue;
            try {
                delivery_(rec);
            } catch (const std::exception& e) {
                if (OnError) OnError(std::string("PostMessage:") + e.what());
            } catch (...) {
                if (OnError) OnError("PostMessage:?");
            }
        }
    }
}

}  // namespace cl::state
