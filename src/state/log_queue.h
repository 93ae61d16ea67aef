// The client's log: a FIFO of text lines that the main window drains every
// 500 ms into its log view. Nothing is written to disk.
//
// Thread-safe: any thread adds, the UI thread takes; one internal mutex
// guards the queue (a leaf lock: nothing else is locked while it is held).
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace cl::state {

class TLogQueue {
  public:
    // Hours, minutes and seconds of the local time of day.
    struct LocalTime {
        int hour = 0;
        int minute = 0;
        int second = 0;
    };
    using LocalTimeSource = std::function<LocalTime()>;

    TLogQueue();

    // Appends a line; with bTime it is prefixed by the local time "HH:mm:ss ".
    void AddLog(std::string_view text, bool bTime);
    // Removes the oldest line into out and returns true; false and out
    // untouched when the queue is empty.
    bool TakeLog(std::string& out);
    size_t Count() const;
    void Clear();

    // Replaces the local-time source of the time stamps (tests fix it).
    void SetTimeSource(LocalTimeSource source);

  private:
    mutable std::mutex lock_;
    std::deque<std::string> lines_;
    LocalTimeSource now_;
};

}  // namespace cl::state
