// The broker's money arithmetic of one contract.
#include "sim/accounting.h"

#include <gtest/gtest.h>

#include <functional>

namespace cl::sim {
namespace {

ProductInfo Product(double tick, int32_t multiple, double marginRatio, CommissionRates fee) {
    ProductInfo p;
    p.id = "xx";
    p.priceTick = tick;
    p.multiple = multiple;
    p.marginRatio = marginRatio;
    p.commission = fee;
    return p;
}

// Amounts are whole cents of the decimals the figures stand for, a half cent
// to the even cent, whatever the binary products came to: 70010 x 5 x 0.0001
// is 3500.5000000000005 in binary and still a half; 34565 ticks of 0.1 are
// 3456.5000000000005 and still the price 3456.5.
TEST(AccountingTest, AmountsAreWholeCentsOfTheDecimals) {
    const ProductInfo copper = Product(10, 5, 0.1, {0.0001, 0, 0.0001, 0, 0.0002, 0});
    const ProductInfo tenth = Product(0.1, 10, 0.09, {0.001, 0.005, 0.001, 0, 0, 3.5});
    const ProductInfo lots = Product(1, 10, 0.07, {0, 30, 0, 30, 0, 30});
    const struct {
        const char* what;
        std::function<double()> amount;
        double expected;
    } cases[] = {
        {"half cent down to even", [&] { return OpenCommissionOf(copper, 70010, 1); }, 35.00},
        {"half cent up to even", [&] { return OpenCommissionOf(copper, 70030, 1); }, 35.02},
        {"close today ratios", [&] { return CloseCommissionOf(copper, 70010, 1, true); }, 70.01},
        {"close ratios", [&] { return CloseCommissionOf(copper, 70010, 3, false); }, 105.02},
        {"price off the grid by a hair", [&] { return OpenCommissionOf(tenth, 34565 * 0.1, 1); },
         34.57},  // 34.565 + 0.005: 34.570
        {"by volume only", [&] { return CloseCommissionOf(tenth, 3456.5, 2, true); }, 7.00},
        {"by lot", [&] { return OpenCommissionOf(lots, 3456, 4); }, 120.00},
        {"margin", [&] { return MarginOf(tenth, 3456.2, 3); }, 9331.74},
        {"margin of a half cent", [&] { return MarginOf(Product(0.5, 1, 0.01, {}), 0.5, 1); },
         0.00},
        {"long profit", [&] { return ProfitOf(tenth, kBuy, 3456.2, 3460.0, 2); }, 76.00},
        {"short profit", [&] { return ProfitOf(tenth, kSell, 3456.2, 3460.0, 2); }, -76.00},
        {"profit on noisy prices",
         [&] { return ProfitOf(tenth, kBuy, 34562 * 0.1, 34563 * 0.1, 1); }, 1.00},
    };
    for (const auto& c : cases) EXPECT_EQ(c.amount(), c.expected) << c.what;
}

// Converted amounts are whole cents of the account's currency: the cents
// times the rate, to the nearest cent, a half to even.
TEST(AccountingTest, ConvertsWholeCentsAtTheRate) {
    const struct {
        double amount, rate, expected;
    } cases[] = {
        {100.00, 0.92 / 7.2, 12.78}, {-100.00, 0.92 / 7.2, -12.78}, {0.05, 0.5, 0.02},
        {0.07, 0.5, 0.04},           {1234.56, 1.0, 1234.56},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InAccount(c.amount, c.rate), c.expected) << c.amount << " at " << c.rate;
}

}  // namespace
}  // namespace cl::sim
