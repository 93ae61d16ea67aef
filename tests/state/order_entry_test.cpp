// The checks, prices and confirmation texts of every order path, on a store
// filled by hand: what the trader is asked before anything is sent.
#include "state/order_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/ctp_text.h"
#include "state/api_context.h"
#include "state/price_kinds.h"
#include "store_fixture.h"

namespace cl::state {
namespace {

using net::WriteRaw;

// rb2410 keeps today's lots apart (SHFE), SR501 does not (CZCE). Both quote
// last 3500, bid 3499, ask 3501, limits 3300..3700.
class OrderEntryTest : public ::testing::Test {
  protected:
    // rb2410 gets PositionDateType '1' and SR501 '2'; the index is rebuilt after both are added so
    // FindInstrument can reach them, and every quote in the list then gets the same prices.
    OrderEntryTest() {
        store.SetServerIndex(kServerDomestic);
        auto rb = test::Instrument("rb2410", "rb", "SHFE");
        rb.PositionDateType = '1';
        auto sr = test::Instrument("SR501", "SR", "CZCE");
        sr.PositionDateType = '2';
        store.AddOrUpdateInstrument(rb);
        store.AddOrUpdateInstrument(sr);
        store.RebuildInstrumentIndex();
        store.WithMarket([](TMarketData& m) {
            for (auto& q : m.QuoteList) {
                q.LastPrice = 3500;
                q.BidPrice1 = 3499;
                q.AskPrice1 = 3501;
                q.UpperLimitPrice = 3700;
                q.LowerLimitPrice = 3300;
            }
        });
    }
    TActiveCode Code(const char* id) { return TActiveCode::Create(store.FindInstrument(id), id); }
    // Appends a hedge '1' line whose older volume is the rest: AddLine("rb2410", '0', 8, 5) gives
    // 5 today's and 3 older lots.
    void AddLine(const char* id, char direct, int32_t volume, int32_t today) {
        store.WithAccount([&](TAccountData& a) {
            TPositionRec line{};
            WriteRaw(line.Code, id);
            line.Direct = direct;
            line.Hedge = '1';
            line.Volume = volume;
            line.TVol = today;
            line.YVol = volume - today;
            a.PositionList.push_back(line);
        });
    }

    // Members are declared store, context, entry so each is built after the one it references.
    TTradeStore store{false};
    TApiContext ctx{store};
    TOrderEntry entry{ctx};
};

TEST_F(OrderEntryTest, OpenTicketsCheckInOrderAndCaptureThePrice) {
    struct Case {
        const char* name;
        bool foreign;
        bool normal;  // standard panel instead of three-key
        const char* id;
        bool sell;
        char offset;
        int32_t volume;
        int32_t kind;  // three-key price kind
        int32_t over;  // three-key over-price ticks
        double price;  // standard panel price
        const char* error;
        double expectPrice;
    };
    // A tick is 1, as 3501 + 2 = 3503 shows. A sell at the queue kind starts from the ask 3501 and
    // goes one tick lower to 3500, and a sell at the limit kind takes the lower limit 3300. Last
    // 3500 + 300 ticks is 3800, past the upper limit 3700.
    const Case cases[] = {
        {"opposite price plus two ticks", false, false, "rb2410", false, '0', 2, kPriceOpposite, 2,
         0, "", 3503},
        {"queue price of a sell minus a tick", false, false, "rb2410", true, '0', 1, kPriceQueue, 1,
         0, "", 3500},
        {"limit kind ignores the over-price", false, false, "rb2410", true, '0', 1, kPriceLimit, 5,
         0, "", 3300},
        {"domestic refuses beyond the upper limit", false, false, "rb2410", false, '0', 1,
         kPriceLast, 300, 0, "价格超出涨跌停限制!", 0},
        {"foreign makes no limit check", true, false, "rb2410", false, '0', 1, kPriceLast, 300, 0,
         "", 3800},
        {"volume checked before the price", false, false, "rb2410", false, '0', 0, kPriceLast, 300,
         0, "无效的数量!", 0},
        {"standard close-today refused before the volume", false, true, "SR501", true, '3', 0, 0, 0,
         3500, "该合约[SR501]不支持平今操作!", 0},
        {"standard close-today on rb", false, true, "rb2410", true, '3', 1, 0, 0, 3500, "", 3500},
        {"standard below the lower limit", false, true, "rb2410", false, '0', 1, 0, 0, 3299,
         "价格超出涨跌停限制!", 0},
        {"standard volume", false, true, "rb2410", false, '0', -1, 0, 0, 3500, "无效的数量!", 0},
    };
    // The refusal cases also fix the order of checks: the volume before the price, and close-today
    // support before the volume.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server index is set in every case, since the foreign case changes it.
        store.SetServerIndex(c.foreign ? kServerForeign : kServerDomestic);
        const TOrderTicket t =
            c.normal ? entry.PrepareNormalOrder(Code(c.id), c.sell ? '1' : '0', c.offset, c.volume,
                                                c.price)
                     : entry.PrepareButtonOrder(Code(c.id), c.sell, c.volume, c.kind, c.over);
        EXPECT_EQ(c.error, t.Error);
        // An empty expected error means the ticket must be Ok, and any text means it must not be.
        EXPECT_EQ(!*c.error, t.Ok());
        if (t.Ok()) {
            EXPECT_DOUBLE_EQ(c.expectPrice, t.Price);
            EXPECT_EQ(c.volume, t.Volume);
            EXPECT_EQ(c.sell ? '1' : '0', t.Direction);
            // Order tickets default to yes; the cancel ticket in a later test does not.
            EXPECT_TRUE(t.DefaultYes);
        }
    }
}

TEST_F(OrderEntryTest, ConfirmationTextsShowWhatWillBeSent) {
    // Prices print without trailing zeros (3503, 3500.5); chart orders take the bid for a sell and
    // the ask for a buy.
    EXPECT_EQ("合约:rb2410\r\n买 - 开仓\r\n价格：3503\r\n数量：2\r\n是否提交委托!",
              entry.PrepareButtonOrder(Code("rb2410"), false, 2, kPriceOpposite, 2).Confirm);
    EXPECT_EQ("合约:rb2410\r\n卖 - 平今\r\n价格：3500.5\r\n数量：3\r\n是否提交委托!",
              entry.PrepareNormalOrder(Code("rb2410"), '1', '3', 3, 3500.5).Confirm);
    EXPECT_EQ("合约:rb2410\r\n卖 - 自动开平仓\r\n价格：3499\r\n数量：2\r\n是否提交委托!",
              entry.PrepareChartOrder(Code("rb2410"), true, 2, true).Confirm);
    EXPECT_EQ("合约:rb2410\r\n买 - 仅开仓\r\n价格：3501\r\n数量：1\r\n是否提交委托!",
              entry.PrepareChartOrder(Code("rb2410"), false, 1, false).Confirm);
    AddLine("rb2410", '0', 8, 5);
    // A long close at the queue kind is priced at the ask 3501 and flagged to close today's lots
    // first.
    const auto close = entry.PrepareThreeKeyClose(Code("rb2410"), 0, 6, kPriceQueue, 0, "平今优先");
    EXPECT_EQ("合约:rb2410\r\n卖 - 平今优先\r\n价格：3501\r\n数量：6\r\n是否提交委托!",
              close.Confirm);
    EXPECT_TRUE(close.CloseTodayFirst);
    TPositionRec line{};
    WriteRaw(line.Code, "rb2410");
    line.Direct = '0';
    line.Volume = 8;
    line.TVol = 5;
    line.ShortFrozen = 1;
    // ShortFrozen 1 out of 8 leaves 7 lots to close, priced at the bid 3499 for a long line.
    EXPECT_EQ("合约[rb2410] 买\r\n 剩余数量: 7 平仓价:3499\r\n需要平仓吗?",
              entry.PrepareGridClose(line).Confirm);
}

TEST_F(OrderEntryTest, NothingHappensWithoutASelectedInstrument) {
    // With index -1 and no id, each prepare refuses with an empty error, so nothing is shown to
    // the trader.
    const TActiveCode none = TActiveCode::Create(-1, "");
    for (const TOrderTicket& t : {entry.PrepareButtonOrder(none, false, 1, 0, 0),
                                  entry.PrepareNormalOrder(none, '0', '0', 1, 1),
                                  entry.PrepareThreeKeyClose(none, 0, 1, 0, 0, "平  仓"),
                                  entry.PrepareChartOrder(none, true, 1, true)}) {
        EXPECT_FALSE(t.Ok());
        EXPECT_EQ("", t.Error);
    }
}

TEST_F(OrderEntryTest, ClosesAreRefusedWithTheirTexts) {
    // No line to close, then a line smaller than the volume.
    EXPECT_EQ("平仓量超出可用平仓!",
              entry.PrepareThreeKeyClose(Code("rb2410"), 0, 1, kPriceOpposite, 0, "平  多").Error);
    AddLine("rb2410", '0', 2, 0);
    EXPECT_EQ("平仓量超出可用平仓!",
              entry.PrepareThreeKeyClose(Code("rb2410"), 0, 3, kPriceOpposite, 0, "平  多").Error);
    // The short side has no line even though the long one does.
    EXPECT_EQ("平仓量超出可用平仓!",
              entry.PrepareThreeKeyClose(Code("rb2410"), 1, 1, kPriceOpposite, 0, "平  空").Error);
    // Zeroing the bid of the first quote in the list makes the long close and the chart sell, both
    // priced at the bid, fail.
    store.WithMarket([](TMarketData& m) { m.QuoteList[0].BidPrice1 = 0; });
    EXPECT_EQ("无效的价格!",
              entry.PrepareThreeKeyClose(Code("rb2410"), 0, 1, kPriceOpposite, 0, "平  多").Error);
    EXPECT_EQ("无效的价格!", entry.PrepareChartOrder(Code("rb2410"), true, 1, false).Error);

    TPositionRec line{};
    WriteRaw(line.Code, "rb2410");
    line.Direct = '0';
    line.Volume = 2;
    line.LongFrozen = 2;
    // Frozen lots count against the line: LongFrozen 2 of 2 leaves none, and this is checked
    // before the price.
    EXPECT_EQ("没有可平数量!", entry.PrepareGridClose(line).Error);
    line.LongFrozen = 0;
    // With the lots free again, the zeroed bid is refused next.
    EXPECT_EQ("当前价格不可用!", entry.PrepareGridClose(line).Error);
    WriteRaw(line.Code, "xx999");
    // An unknown code fails the instrument lookup, which has its own text.
    EXPECT_EQ("合约查找失败，可能需要重新登录!", entry.PrepareGridClose(line).Error);
}

TEST_F(OrderEntryTest, OnlyQueueingOrdersCanBeCancelled) {
    CThostFtdcOrderField order{};
    WriteRaw(order.InstrumentID, "rb2410");
    order.Direction = '1';
    order.CombOffsetFlag[0] = '0';
    order.VolumeTotal = 3;
    const TOrderTicket t = entry.PrepareCancel(order);
    // A cancel defaults to no, unlike order tickets.
    EXPECT_FALSE(t.DefaultYes);
    EXPECT_EQ("合约[rb2410]卖, 开仓, 剩余数量:3\r\n确认要撤单吗?", t.Confirm);
    // Statuses '0', '5', '2' and '4' are refused inside Execute with no request sent.
    for (char status : {'0', '5', '2', '4'}) {
        order.OrderStatus = status;
        const TOrderOutcome out = entry.Execute(entry.PrepareCancel(order));
        EXPECT_EQ("委托状态不能撤单!", out.Error) << status;
        EXPECT_EQ(0, out.OrdersSent);
    }
    // A queueing order passes the check; without a login the request fails
    // with the connection's text.
    order.OrderStatus = '3';
    // Status '3' passes the check; this fixture never logged in, so the send fails and only a
    // toast with the connection's text comes back.
    const TOrderOutcome out = entry.Execute(entry.PrepareCancel(order));
    EXPECT_EQ("", out.Error);
    ASSERT_EQ(1u, out.Toasts.size());
    EXPECT_FALSE(out.Toasts[0].empty());
    EXPECT_EQ(0, out.OrdersSent);
}

TEST_F(OrderEntryTest, CloseButtonFollowsTheLine) {
    // With no line in the store, the button is disabled and shows the plain caption.
    TCloseButtonState none = entry.CloseButtonState(Code("rb2410"), std::nullopt);
    EXPECT_FALSE(none.Enabled);
    EXPECT_EQ("平  仓", none.Caption);
    EXPECT_EQ(0xFFFFF5EEu, none.Fill);
    EXPECT_EQ("", none.Hint);

    AddLine("rb2410", '0', 8, 5);
    // For a long of 8 with 5 today on rb2410: close-today-first with tag 0, three-key and standard
    // volumes both 5, and the standard panel set to sell ('1') close-today ('3') at the bid 3499.
    const TCloseButtonState today = entry.CloseButtonState(Code("rb2410"), std::nullopt);
    EXPECT_TRUE(today.Enabled);
    EXPECT_EQ("平今优先", today.Caption);
    EXPECT_EQ("今:5 昨:3", today.Hint);
    EXPECT_EQ(0, today.Tag);
    EXPECT_EQ(0xFFDB7093u, today.Fill);
    EXPECT_EQ(5, today.ThreeKeyVolume);
    EXPECT_EQ('1', today.NormalDirection);
    EXPECT_EQ('3', today.NormalOffset);
    EXPECT_EQ(5, today.NormalVolume);
    EXPECT_EQ(3499, today.NormalPrice);

    AddLine("SR501", '1', 4, 4);
    // SR501 does not keep today's lots apart, so even 4 all-today short lots get the plain short
    // caption and a plain close ('1'), bought ('0') at the ask 3501 with tag 1.
    const TCloseButtonState shortLine = entry.CloseButtonState(Code("SR501"), std::nullopt);
    EXPECT_EQ("平  空", shortLine.Caption);
    EXPECT_EQ("可平:4", shortLine.Hint);
    EXPECT_EQ(1, shortLine.Tag);
    EXPECT_EQ(0xFF1E90FFu, shortLine.Fill);
    EXPECT_EQ('0', shortLine.NormalDirection);
    EXPECT_EQ('1', shortLine.NormalOffset);
    EXPECT_EQ(4, shortLine.NormalVolume);
    EXPECT_EQ(3501, shortLine.NormalPrice);

    // Only older lots left to close: the plain caption with their volume.
    TPositionRec older{};
    WriteRaw(older.Code, "rb2410");
    older.Direct = '0';
    older.Volume = 3;
    older.TVol = 1;
    older.LongFrozen = 1;
    // A passed line overrides the store's: of 3 lots with 1 today, LongFrozen 1 is taken from
    // today's lot, leaving 0 today and 2 older.
    const TCloseButtonState old = entry.CloseButtonState(Code("rb2410"), older);
    EXPECT_EQ("平  多", old.Caption);
    EXPECT_EQ("今:0 昨:2", old.Hint);
    EXPECT_EQ(2, old.ThreeKeyVolume);
}

}  // namespace
}  // namespace cl::state
