// The broker's money arithmetic of one contract.
#include "sim/accounting.h"

#include <gtest/gtest.h>

namespace cl::sim {
namespace {

// Charged amounts are whole cents; a half cent goes to the even cent, also
// where binary arithmetic left the product a hair off the half (1.015 is
// 101.49999... cents, 2.345 is 234.50000...03, 70010 x 5 x 0.0001 is
// 3500.5000000000005).
TEST(AccountingTest, CentsRoundHalvesToTheEvenCent) {
    const struct {
        double amount, cents;
    } cases[] = {
        {1.015, 1.02},     {2.345, 2.34},    {70010 * 5 * 0.0001, 35.00},
        {0.125, 0.12},     {0.135, 0.14},    {-2.345, -2.34},
        {26.91138, 26.91}, {26.9162, 26.92}, {7000.0, 7000.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Cents(c.amount), c.cents) << c.amount;
}

}  // namespace
}  // namespace cl::sim
