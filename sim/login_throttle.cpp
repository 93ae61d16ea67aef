/*
 * Keeps two failure tables, one keyed by account and one by address. Failed counts in both,
 * pruning stale entries first when the tables are full. DelayMs takes the larger of the two
 * delays, so either a hammered account or a busy address slows the attempt.
 */
#include "sim/login_throttle.h"

#include <algorithm>

namespace cl::sim {

// Each failure past the free ones doubles the delay from firstDelayMs, and the loop stops doubling
// at the ceiling, so a huge count cannot overflow. With the defaults, 5 account failures are 2
// past the 3 free ones, and 250 doubles twice to 1000 ms. At exactly 3 failures, `over` is 0 and
// the wait is already 250 ms.
int64_t LoginThrottle::DelayFor(Table& table, const std::string& key, int32_t free, int64_t nowMs) {
    auto it = table.find(key);
    if (it == table.end()) return 0;
    if (nowMs - it->second.lastMs > options_.forgetAfterMs) {
        table.erase(it);
        return 0;
    }
    const int32_t over = it->second.count - free;  // failures past the free ones
    if (over < 0) return 0;
    int64_t delay = options_.firstDelayMs;
    for (int32_t k = 0; k < over && delay < options_.maxDelayMs; ++k) delay *= 2;
    return std::min(delay, options_.maxDelayMs);
}

int64_t LoginThrottle::DelayMs(const std::string& user, const std::string& address, int64_t nowMs) {
    return std::max(DelayFor(accounts_, user, options_.freeAccountFailures, nowMs),
                    DelayFor(peers_, address, options_.freePeerFailures, nowMs));
}

void LoginThrottle::Count(Table& table, const std::string& key, int64_t nowMs) {
    Failures& f = table[key];
    // A count gone quiet longer than forgetAfterMs starts again at one instead of adding to old
    // failures.
    if (f.count > 0 && nowMs - f.lastMs > options_.forgetAfterMs) f.count = 0;
    f.count = std::min(f.count + 1, 1'000'000);
    f.lastMs = nowMs;
}

void LoginThrottle::Failed(const std::string& user, const std::string& address, int64_t nowMs) {
    if (Tracked() >= options_.maxTracked) Prune(nowMs);
    Count(accounts_, user, nowMs);
    Count(peers_, address, nowMs);
}

void LoginThrottle::Succeeded(const std::string& user) {
    accounts_.erase(user);
}

void LoginThrottle::Prune(int64_t nowMs) {
    for (Table* t : {&accounts_, &peers_})
        std::erase_if(
            *t, [&](const auto& e) { return nowMs - e.second.lastMs > options_.forgetAfterMs; });
    // Still full (a flood of made-up names): the accounts' counts go, the
    // addresses', which slow the flood itself, stay.
    if (Tracked() >= options_.maxTracked) accounts_.clear();
}

}  // namespace cl::sim
