// Slows down logins after failures, per account and per peer address, so a
// password cannot be guessed at the speed of the network: after a few free
// failures each further attempt waits, twice as long each time, up to a
// ceiling that keeps every answer inside the client's own wait. A success
// clears the account's count; counts are forgotten after a quiet spell.
//
// Threads: not thread-safe; the trade front uses it on the loop thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace cl::sim {

struct LoginThrottleOptions {
    int32_t freeAccountFailures = 3;  // failures of one account before attempts wait
    int32_t freePeerFailures = 20;    // of one address (a classroom shares one)
    int64_t firstDelayMs = 250;
    int64_t maxDelayMs = 2000;  // with the password check, answers stay within 3 s
    int64_t forgetAfterMs = 15 * 60'000;
    size_t maxTracked = 100'000;  // accounts and addresses together
};

class LoginThrottle {
  public:
    explicit LoginThrottle(LoginThrottleOptions options = {}) : options_(options) {}

    // How long an attempt for the account from the address waits before it
    // is checked.
    int64_t DelayMs(const std::string& user, const std::string& address, int64_t nowMs);
    void Failed(const std::string& user, const std::string& address, int64_t nowMs);
    void Succeeded(const std::string& user);
    size_t Tracked() const { return accounts_.size() + peers_.size(); }

  private:
    struct Failures {
        int32_t count = 0;
        int64_t lastMs = 0;
    };
    using Table = std::unordered_map<std::string, Failures>;
    int64_t DelayFor(Table& table, const std::string& key, int32_t free, int64_t nowMs);
    void Count(Table& table, const std::string& key, int64_t nowMs);
    void Prune(int64_t nowMs);

    LoginThrottleOptions options_;
    Table accounts_;
    Table peers_;
};

}  // namespace cl::sim
