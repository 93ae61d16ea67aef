/*
 * Hands every caller the same SteadyClock, built on first use, which reads
 * std::chrono::steady_clock in whole milliseconds.
 */
#include "net/clock.h"

namespace cl::net {
namespace {

class SteadyClock : public Clock {
  public:
    int64_t NowMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace

Clock& SystemClock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace cl::net
