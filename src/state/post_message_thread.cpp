#include "state/post_message_thread.h"

#include <exception>

namespace cl::state {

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
    // after it drained needs to wake it.
    if (wasEmpty) FEvt.notify_one();
    return true;
}

void TPostMessageThread::Clear() {
    std::lock_guard lock(FLock);
    FMsgLst.clear();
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
    while (!stop.stop_requested() && !bStop.load()) {
        TPostMessageRec rec;
        {
            std::unique_lock lock(FLock);
            if (!FEvt.wait(lock, stop, [this] { return !FMsgLst.empty(); })) break;
            rec = FMsgLst.front();
            FMsgLst.pop_front();
        }
        std::lock_guard deliver(deliveryLock_);
        if (!delivery_ || bStop.load()) continue;
        try {
            delivery_(rec);
        } catch (const std::exception& e) {
            if (OnError) OnError(std::string("PostMessage:") + e.what());
        } catch (...) {
            if (OnError) OnError("PostMessage:?");
        }
    }
}

}  // namespace cl::state
