/*
 * Each line is built and appended while the mutex is held, and TakeLog pops the oldest under the
 * same mutex, so lines leave in the order they were added. Stamps come from a swappable time
 * source that starts as the system's local clock.
 */
#include "state/log_queue.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace cl::state {
namespace {

TLogQueue::LocalTime SystemLocalTime() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

TLogQueue::TLogQueue() : now_(SystemLocalTime) {}

void TLogQueue::AddLog(std::string_view text, bool bTime) {
    std::string line;
    // The lock is taken before now_ is read, so a concurrent SetTimeSource cannot swap the source
    // during the call.
    std::lock_guard lock(lock_);
    if (bTime) {
        LocalTime t = now_();
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", t.hour, t.minute, t.second);
        line = stamp;
    }
    line.append(text);
    lines_.push_back(std::move(line));
}

bool TLogQueue::TakeLog(std::string& out) {
    std::lock_guard lock(lock_);
    if (lines_.empty()) return false;
    out = std::move(lines_.front());
    lines_.pop_front();
    return true;
}

size_t TLogQueue::Count() const {
    std::lock_guard lock(lock_);
    return lines_.size();
}

void TLogQueue::Clear() {
    std::lock_guard lock(lock_);
    lines_.clear();
}

void TLogQueue::SetTimeSource(LocalTimeSource source) {
    std::lock_guard lock(lock_);
    // An empty source brings back the system clock, so now_ never ends up empty for AddLog to
    // call.
    now_ = source ? std::move(source) : LocalTimeSource(SystemLocalTime);
}

}  // namespace cl::state
