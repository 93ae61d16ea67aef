// The login slow-down: free failures, doubling waits with a ceiling, per
// account and per address, forgetting after a quiet spell, bounded memory.
#include "sim/login_throttle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cl::sim {
namespace {

TEST(LoginThrottleTest, WaitsGrowPerAccountAndPerAddressUpToTheCeiling) {
    struct Case {
        const char* name;
        // Failures before the attempt: accounts cycle through `accounts`
        // names, all from one address.
        int failures;
        int accounts;
        int64_t expected;
    };
    const std::vector<Case> cases = {
        {"first failures are free", 2, 1, 0},
        {"after the free ones", 3, 1, 250},
        {"doubles", 4, 1, 500},
        {"doubles again", 5, 1, 1000},
        {"ceiling", 6, 1, 2000},
        {"stays at the ceiling", 40, 1, 2000},
        {"many accounts, few failures each, address under its count", 19, 19, 0},
        {"many accounts from one address", 20, 20, 250},
        {"address far past its count", 60, 60, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginThrottle t;
        const int64_t now = 1'000'000;
        for (int i = 0; i < c.failures; ++i)
            t.Failed("u" + std::to_string(i % c.accounts), "10.0.0.1", now);
        // A fresh account from the same address: only the address counts.
        const std::string user = c.accounts == 1 ? "u0" : "fresh";
        EXPECT_EQ(t.DelayMs(user, "10.0.0.1", now), c.expected);
        EXPECT_LE(t.DelayMs(user, "10.0.0.1", now), 2000);
    }
}

TEST(LoginThrottleTest, SuccessAndQuietTimeClearTheCounts) {
    LoginThrottle t;
    for (int i = 0; i < 5; ++i) t.Failed("u", "10.0.0.1", 0);
    EXPECT_GT(t.DelayMs("u", "10.0.0.2", 0), 0);  // the account, from anywhere
    t.Succeeded("u");
    EXPECT_EQ(t.DelayMs("u", "10.0.0.2", 0), 0);
    for (int i = 0; i < 25; ++i) t.Failed("v" + std::to_string(i), "10.0.0.1", 0);
    EXPECT_GT(t.DelayMs("w", "10.0.0.1", 0), 0);
    EXPECT_EQ(t.DelayMs("w", "10.0.0.1", 15 * 60'000 + 1), 0);
}

TEST(LoginThrottleTest, MadeUpNamesCannotGrowItWithoutBound) {
    LoginThrottleOptions o;
    o.maxTracked = 1000;
    LoginThrottle t(o);
    for (int i = 0; i < 10'000; ++i) t.Failed("name" + std::to_string(i), "10.0.0.1", i);
    EXPECT_LE(t.Tracked(), 1001u);
    // The flood's own address is still slowed down.
    EXPECT_EQ(t.DelayMs("another", "10.0.0.1", 10'000), 2000);
}

}  // namespace
}  // namespace cl::sim
