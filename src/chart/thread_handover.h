// Work handed from one thread to another through Qt: a job started on a
// QThreadPool, and a call queued back to the thread of a QObject (the UI
// thread, as a rule).
//
// Qt orders both hand-overs with its own locks (the pool's queue, the event
// queue), and in a ThreadSanitizer build those locks are invisible: Debian's
// Qt is not built with it, and its mutexes are futexes it never sees. The
// sanitizer would then take everything the receiving side reads of what the
// sender prepared (the captured values, and whatever the sender wrote before)
// for a data race. In such a build these functions mark the hand-over
// themselves: the sender releases on the job's address once the job is
// complete, the receiver acquires on it before the first read; the carrier
// Qt builds around the job after that release (the pooled runnable, the
// queued call) is left out of the sanitizer's view. In every other build they
// are the plain Qt calls.
//
// Threads: any thread may call them; the job runs on a pooled thread, the
// call on the context's thread.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#if defined(__SANITIZE_THREAD__)
#define CL_THREAD_HANDOVER_ANNOTATED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CL_THREAD_HANDOVER_ANNOTATED 1
#endif
#endif

#ifdef CL_THREAD_HANDOVER_ANNOTATED
#include <sanitizer/tsan_interface.h>
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace cl::chart {

namespace handover_detail {

#ifdef CL_THREAD_HANDOVER_ANNOTATED
// The sender's writes so far happen before whatever the receiver does after
// TakeOver on the same address.
inline void HandOver(const void* job) {
    __tsan_release(const_cast<void*>(job));
}
inline void TakeOver(const void* job) {
    __tsan_acquire(const_cast<void*>(job));
}

// While it lives, this thread's writes are not recorded: the carrier Qt
// builds around an already released job is written here and read on the
// other side with nothing the sanitizer can see in between.
class TUnrecordedCarrier {
  public:
    TUnrecordedCarrier() { AnnotateIgnoreWritesBegin(__FILE__, __LINE__); }
    ~TUnrecordedCarrier() { AnnotateIgnoreWritesEnd(__FILE__, __LINE__); }
    TUnrecordedCarrier(const TUnrecordedCarrier&) = delete;
    TUnrecordedCarrier& operator=(const TUnrecordedCarrier&) = delete;
};

// The job on the heap, at an address both sides know; shared, because Qt
// copies what it carries, and freed by whichever side lets go last.
template <class F>
auto Released(F&& job) {
    auto held = std::make_shared<std::decay_t<F>>(std::forward<F>(job));
    HandOver(held.get());
    return held;
}

// What Qt carries: runs the job on the receiving side, or, when Qt drops it
// unrun (its receiver was destroyed), still takes it over before letting go
// of its share.
template <class Job>
class TCarried {
  public:
    explicit TCarried(std::shared_ptr<Job> job) : job_(std::move(job)) {}
    TCarried(const TCarried&) = default;
    TCarried(TCarried&&) noexcept = default;
    TCarried& operator=(const TCarried&) = delete;
    TCarried& operator=(TCarried&&) = delete;
    ~TCarried() {
        if (job_) TakeOver(job_.get());
    }
    void operator()() const {
        TakeOver(job_.get());
        (*job_)();
    }

  private:
    std::shared_ptr<Job> job_;
};

template <class F>
auto Carried(F&& job) {
    auto held = Released(std::forward<F>(job));
    return TCarried<typename decltype(held)::element_type>(std::move(held));
}
#endif

}  // namespace handover_detail

// Starts job on one of pool's threads.
template <class F>
void RunOnPool(QThreadPool& pool, F&& job) {
#ifdef CL_THREAD_HANDOVER_ANNOTATED
    auto carried = handover_detail::Carried(std::forward<F>(job));
    handover_detail::TUnrecordedCarrier carrier;
    pool.start(std::move(carried));
#else
    pool.start(std::forward<F>(job));
#endif
}

// Starts job on the application's shared pool.
template <class F>
void RunInBackground(F&& job) {
    RunOnPool(*QThreadPool::globalInstance(), std::forward<F>(job));
}

// Queues call to run on context's thread, from its event loop. A call whose
// context is destroyed first never runs (what it holds is freed); a null
// context runs nothing. False when nothing was queued.
template <class F>
bool PostTo(QObject* context, F&& call) {
#ifdef CL_THREAD_HANDOVER_ANNOTATED
    auto carried = handover_detail::Carried(std::forward<F>(call));
    handover_detail::TUnrecordedCarrier carrier;
    return QMetaObject::invokeMethod(context, std::move(carried), Qt::QueuedConnection);
#else
    return QMetaObject::invokeMethod(context, std::forward<F>(call), Qt::QueuedConnection);
#endif
}

}  // namespace cl::chart
