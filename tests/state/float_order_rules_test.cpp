// The floating ticket's close types, prices, volume hint and checks.
#include "state/float_order_rules.h"

#include <gtest/gtest.h>

#include "net/ctp_text.h"
#include "store_fixture.h"

namespace cl::state {
namespace {

using net::WriteRaw;

// Builds a one-contract position on rb2410 with hedge flag '1'; direct '0' is the long side and
// '1' the short side, as the expected "多头" and "空头" texts show. today fills TVol, and the frozen
// counts default to zero.
TPositionRec Line(char direct, int32_t volume, int32_t today, int32_t longFrozen = 0,
                  int32_t shortFrozen = 0) {
    TPositionRec p{};
    WriteRaw(p.Code, "rb2410");
    p.Direct = direct;
    p.Hedge = '1';
    p.Volume = volume;
    p.TVol = today;
    p.LongFrozen = longFrozen;
    p.ShortFrozen = shortFrozen;
    return p;
}

// Quote used by every pricing case: last 3500, bid 3499, ask 3501, and limits 3700 and 3300.
CThostFtdcDepthMarketDataField Book() {
    CThostFtdcDepthMarketDataField q{};
    q.LastPrice = 3500;
    q.BidPrice1 = 3499;
    q.AskPrice1 = 3501;
    q.UpperLimitPrice = 3700;
    q.LowerLimitPrice = 3300;
    return q;
}

TEST(FloatOrderRules, CloseTypesAndWhatTheyClose) {
    EXPECT_EQ((std::vector<std::string>{"全平", "平今", "平昨"}), FloatCloseTypes('1'));
    EXPECT_EQ(std::vector<std::string>{"全平"}, FloatCloseTypes('2'));
    // From 8 lots with 5 today and frozen counts 1 and 2, close types 0, 1 and 2 are expected to
    // allow 5, 4 and 1 lots.
    const TPositionRec p = Line('0', 8, 5, 1, 2);
    EXPECT_EQ(5, FloatCloseVolume(p, 0));
    EXPECT_EQ(4, FloatCloseVolume(p, 1));
    EXPECT_EQ(1, FloatCloseVolume(p, 2));
    EXPECT_EQ("多头：总：8 可平：5", FloatPositionText(p, 0));
    EXPECT_EQ("多头：总：5 可平：4", FloatPositionText(p, 1));
    EXPECT_EQ("空头：总：3 可平：3", FloatPositionText(Line('1', 3, 0), 0));
    // Each close type maps to its own offset character, in the same order as the list above.
    EXPECT_EQ('1', FloatCloseOffset(0));
    EXPECT_EQ('3', FloatCloseOffset(1));
    EXPECT_EQ('4', FloatCloseOffset(2));
}

TEST(FloatOrderRules, QuickCloseIsAggressiveOnBothServices) {
    const auto q = Book();
    // Domestic: the limit price on the side that closes.
    TFloatTicket t = PrepareQuickClose(false, Line('1', 2, 2), 0, "全平", 1, q);
    // A short line closes by buying ('0'), and domestically it is priced at the upper limit 3700,
    // while the confirmation shows a market price.
    EXPECT_EQ("", t.Error);
    EXPECT_EQ('0', t.Direction);
    EXPECT_EQ(3700, t.Price);
    EXPECT_EQ(2, t.Volume);
    EXPECT_EQ("确认订单:\r\n合约:rb2410  买 平仓\r\n价格:市价\r\n数量:2", t.Confirm);
    // A long line closing today's lots sells at the lower limit 3300 with offset '3'.
    t = PrepareQuickClose(false, Line('0', 2, 2), 1, "平今", 1, q);
    EXPECT_EQ(3300, t.Price);
    EXPECT_EQ('3', t.Offset);
    // Foreign: ten ticks through the book.
    t = PrepareQuickClose(true, Line('1', 2, 2), 0, "全平", 0.5, q);
    EXPECT_EQ(3506, t.Price);
    t = PrepareQuickClose(true, Line('0', 2, 2), 0, "全平", 0.5, q);
    EXPECT_EQ(3494, t.Price);
    // Nothing older to close.
    EXPECT_EQ("[平昨]当前持仓可平量不足!",
              PrepareQuickClose(false, Line('0', 2, 2), 2, "平昨", 1, q).Error);
}

TEST(FloatOrderRules, OrdersCheckInOrder) {
    const auto q = Book();
    struct Case {
        bool foreign;
        int32_t index, openClose, priceType;
        double typed;
        int32_t volume;
        bool sell;
        const char* error;
        double price;
    };
    // The cases check errors in order: contract, then open/close, then volume. Opposite pricing
    // takes the ask or the bid by side, queue pricing buys at the bid, and limit-up/down selling
    // uses 3300. A typed 3500.04 is expected back as 3500, and 3800 is rejected domestically but
    // kept on the foreign service.
    const Case cases[] = {
        {false, -1, 0, kFloatOpposite, 0, 1, false, "没有选择合约", 0},
        {false, 0, -1, kFloatOpposite, 0, 1, false, "请选择开平方向", 0},
        {false, 0, 0, kFloatOpposite, 0, 0, false, "数量不正确!", 0},
        {false, 0, 0, kFloatOpposite, 0, 1, false, "", 3501},
        {false, 0, 0, kFloatOpposite, 0, 1, true, "", 3499},
        {false, 0, 0, kFloatQueue, 0, 1, false, "", 3499},
        {false, 0, 0, kFloatLimitUpDown, 0, 1, true, "", 3300},
        {false, 0, 0, kFloatLimit, 3500.04, 1, false, "", 3500},
        {false, 0, 0, kFloatLimit, 3800, 1, false, "限价单价格超出涨跌停范围!", 0},
        {true, 0, 0, kFloatLimit, 3800, 1, false, "", 3800},
    };
    for (const Case& c : cases) {
        const TFloatTicket t =
            PrepareFloatOrder(c.foreign, "rb2410 螺纹钢", c.index, c.sell, c.openClose, c.priceType,
                              c.typed, 0, c.volume, std::to_string(c.volume), q);
        EXPECT_EQ(c.error, t.Error) << c.priceType << " " << c.typed;
        if (t.Error.empty()) {
            EXPECT_EQ(c.price, t.Price) << c.priceType;
        }
    }
    EXPECT_EQ("确认订单:\r\n合约:rb2410 螺纹钢  卖  平今\r\n价格:3499  数量:2",
              PrepareFloatOrder(false, "rb2410 螺纹钢", 0, true, 2, kFloatOpposite, 0, 0, 2, "2", q)
                  .Confirm);
}

class FloatHintTest : public test::CalcTest {};

TEST_F(FloatHintTest, VolumeHintFromFundsOrClosableLots) {
    // Margin 0.1 of 3500 x 10 = 3500 a lot; 100000 available gives 28.
    EXPECT_EQ("<= 28", FloatVolumeHint(store, 0, 0));
    CThostFtdcTradingAccountField acc{};
    acc.Available = 3000;
    store.SetTradingAccount(acc);
    // Available funds of 3000 are less than one lot's 3500 margin, so the hint falls to zero.
    EXPECT_EQ("<= 0", FloatVolumeHint(store, 0, 0));
    AddLongLine(5, 2);
    // rb2410 of the fixture does not keep today's lots apart.
    EXPECT_EQ("多:5\r\n空:0", FloatVolumeHint(store, 0, 1));
    // A negative contract index or open/close choice yields no hint.
    EXPECT_EQ("", FloatVolumeHint(store, -1, 0));
    EXPECT_EQ("", FloatVolumeHint(store, 0, -1));
}

}  // namespace
}  // namespace cl::state
