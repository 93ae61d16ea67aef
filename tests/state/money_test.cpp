#include "state/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cl::state {
namespace {

// A double stands for the shortest decimal it lies within a few units of its
// last place of; binary noise of a computed price or amount does not count.
TEST(MoneyTest, DecimalOfADoubleIsTheDecimalItStandsFor) {
    const struct {
        double x;
        int64_t units;
        int scale;
    } cases[] = {
        {3456.2, 34562, 1},
        {34562 * 0.1, 34562, 1},
        {0.00005, 5, 5},
        {70010 * 5 * 0.0001, 35005, 0 + 3},  // 35.00500000000001 is 35.005
        {-2.345, -2345, 3},
        {0.0, 0, 0},
        {4823742.81, 482374281, 2},
    };
    for (const auto& c : cases) {
        const auto d = DecimalOf(c.x);
        ASSERT_TRUE(d) << c.x;
        EXPECT_EQ(int64_t(d->units), c.units) << c.x;
        EXPECT_EQ(d->scale, c.scale) << c.x;
    }
    for (double x : {1.0 / 3, std::nan(""), std::numeric_limits<double>::infinity(), 1e13 + 0.3}) {
        EXPECT_FALSE(DecimalOf(x)) << x;
    }
}

TEST(MoneyTest, CentsRoundHalvesToTheEvenCent) {
    const struct {
        double amount;
        int64_t cents;
    } cases[] = {
        {35.005, 3500}, {35.015, 3502}, {-2.345, -234}, {-1.015, -102}, {0.125, 12},
        {1.234, 123},   {1.236, 124},   {7000, 700000}, {1.0 / 3, 33},  {-2.0 / 3, -67},
    };
    for (const auto& c : cases) EXPECT_EQ(CentsOf(c.amount), c.cents) << c.amount;
}

// Exact arithmetic on decimals: a price on a tick grid, a ratio, a count of
// lots; the result's cents are those of the decimal product.
TEST(MoneyTest, ExactProductsAndSums) {
    const auto price = PriceDecimal(34565 * 0.1, 0.1);  // 3456.5 a hair off
    ASSERT_TRUE(price);
    const auto ratio = DecimalOf(0.001);
    const auto value = Times(*Times(WholeDecimal(10), *price), *ratio);  // 34.565
    ASSERT_TRUE(value);
    EXPECT_EQ(CentsOf(*value), 3456);
    EXPECT_EQ(CentsOf(*Plus(*value, *DecimalOf(0.005))), 3457);
    EXPECT_EQ(CentsOf(*Minus(*DecimalOf(1.2), *DecimalOf(3.456))), -226);

    // Too wide to hold: no result rather than a wrong one.
    TDecimal huge{TWideInt(1) << 100, 0};
    EXPECT_FALSE(Times(huge, huge));
    EXPECT_FALSE(CentsOf(huge));
    EXPECT_FALSE(Times(TDecimal{1, 20}, TDecimal{1, 20}));  // 40 places
}

// A converted amount is the cents times the rate, to the nearest cent, a
// half to even.
TEST(MoneyTest, ConvertsWholeCentsAtARate) {
    const struct {
        int64_t cents;
        double rate;
        int64_t converted;
    } cases[] = {
        {10000, 0.92 / 7.2, 1278},
        {-10000, 0.92 / 7.2, -1278},
        {5, 0.5, 2},
        {7, 0.5, 4},
        {-5, 0.5, -2},
        {123456, 1.0, 123456},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertCents(c.cents, c.rate), c.converted) << c.cents << " at " << c.rate;
}

}  // namespace
}  // namespace cl::state
