/*
 * Checks the price-kind helpers: PriceOfKind picks a quote's price for a kind and side,
 * PriceKindName names the kind, and NextPriceKind steps through the kinds, leaving out the limit
 * kind for a foreign service.
 */
#include "state/price_kinds.h"

#include <vector>

#include <gtest/gtest.h>

namespace cl::state {
namespace {

TEST(PriceKinds, EachKindTakesItsPriceForBuyAndSell) {
    CThostFtdcDepthMarketDataField q{};
    q.LastPrice = 3500;
    q.BidPrice1 = 3499;
    q.AskPrice1 = 3501;
    q.UpperLimitPrice = 3800;
    q.LowerLimitPrice = 3200;
    struct Case {
        int32_t kind;
        double buy, sell;
        const char* name;
    };
    // Opposite buys at the ask and sells at the bid, queue does the reverse, and limit buys at the
    // upper limit and sells at the lower.
    const Case cases[] = {
        {kPriceOpposite, 3501, 3499, "对手价"},
        {kPriceQueue, 3499, 3501, "挂单价"},
        {kPriceLast, 3500, 3500, "最新价"},
        {kPriceLimit, 3800, 3200, "涨跌停"},
        {7, 3501, 3499, "对手价"},  // out of range reads as the opposite price
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(PriceOfKind(q, c.kind, true), c.buy);
        EXPECT_EQ(PriceOfKind(q, c.kind, false), c.sell);
        EXPECT_STREQ(PriceKindName(c.kind), c.name);
    }
}

TEST(PriceKinds, ForeignServiceNeverReachesTheLimitKind) {
    int32_t k = 0;
    std::vector<int32_t> domestic, foreign;
    // From 0 the domestic cycle is 1, 2, 3, 0, while the foreign one is 1, 2, 0; 3 and -4 both
    // step back to 0.
    for (int i = 0; i < 5; ++i) domestic.push_back(k = NextPriceKind(k, false));
    k = 0;
    for (int i = 0; i < 4; ++i) foreign.push_back(k = NextPriceKind(k, true));
    EXPECT_EQ(domestic, (std::vector<int32_t>{1, 2, 3, 0, 1}));
    EXPECT_EQ(foreign, (std::vector<int32_t>{1, 2, 0, 1}));
    EXPECT_EQ(NextPriceKind(3, true), 0);  // kept from a domestic session
    EXPECT_EQ(NextPriceKind(-4, false), 0);
}

}  // namespace
}  // namespace cl::state
