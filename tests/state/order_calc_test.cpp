/*
 * Tests how order and trade reports are booked into the store's account. The fixture starts with
 * 100000 available; one lot at 3500 freezes 3500 margin, and a new or plain close order freezes
 * 3.5 commission a lot. UpdateOrder stores or replaces each report and, when booking applies,
 * moves frozen margin, commission and the position line's frozen lots. RecalcFrozen rebuilds all
 * of these from the stored orders. Working and condition order lists, sorting, trades and log
 * lines are checked as well.
 */
#include "state/order_calc.h"

#include <gtest/gtest.h>

#include "net/ctp_text.h"
#include "store_fixture.h"

namespace cl::state {
namespace {

using cl::net::Raw;
using cl::net::WriteRaw;

class OrderCalcTest : public test::CalcTest {
  protected:
    // Returns UpdateOrder's result: the index of the stored report it replaced, or -1 when the
    // report was appended.
    int32_t Update(const CThostFtdcOrderField& o, bool bCalc = true) {
        return UpdateOrder(store, o, bCalc);
    }
    // Copies order i out through WithAccount; at() throws if there is no such order.
    CThostFtdcOrderField StoredOrder(size_t i) {
        return store.WithAccount([&](const TAccountData& a) { return a.OrderList.at(i); });
    }
    // Every test that calls this has added exactly one position line first.
    TPositionRec Line() { return store.Positions().at(0); }
};

TEST_F(OrderCalcTest, BuyOpenFreezesMarginAndCommission) {
    // -1 means appended. Two lots at 3500 freeze 7000 margin and 7 commission, and Available drops
    // by both.
    EXPECT_EQ(Update(Order("1", '0', '0', 2, 3500, '3')), -1);
    const auto acc = Account();
    EXPECT_DOUBLE_EQ(acc.FrozenMargin, 7000.00);
    EXPECT_DOUBLE_EQ(acc.FrozenCommission, 7.00);
    EXPECT_DOUBLE_EQ(acc.Available, 100000 - 7007.00);
}

TEST_F(OrderCalcTest, CancelReleasesAndALaterReportDoesNotOverwriteTheCancelledOrder) {
    Update(Order("1", '0', '0', 2, 3500, '3'));
    EXPECT_EQ(Update(Order("1", '0', '0', 2, 3500, '5')), 0);
    auto acc = Account();
    EXPECT_DOUBLE_EQ(acc.FrozenMargin, 0);
    EXPECT_DOUBLE_EQ(acc.FrozenCommission, 0);
    EXPECT_DOUBLE_EQ(acc.Available, 100000);

    CThostFtdcOrderField traded = Order("1", '0', '0', 2, 3500, '0');
    traded.VolumeTotal = 0;
    traded.VolumeTraded = 2;
    // The traded report still finds index 0, but the cancelled report keeps its status and
    // VolumeTotal, and nothing is booked.
    EXPECT_EQ(Update(traded), 0);
    EXPECT_EQ(StoredOrder(0).OrderStatus, '5');
    EXPECT_EQ(StoredOrder(0).VolumeTotal, 2);
    acc = Account();
    EXPECT_DOUBLE_EQ(acc.FrozenMargin, 0);
    EXPECT_DOUBLE_EQ(acc.Available, 100000);
}

TEST_F(OrderCalcTest, PartFillFreezesOnlyTheRest) {
    Update(Order("1", '0', '0', 2, 3500, '3'));
    CThostFtdcOrderField part = Order("1", '0', '0', 2, 3500, '1');
    // One lot left means margin and commission for that single lot stay frozen.
    part.VolumeTotal = 1;
    Update(part);
    const auto acc = Account();
    EXPECT_DOUBLE_EQ(acc.FrozenMargin, 3500);
    EXPECT_DOUBLE_EQ(acc.FrozenCommission, 3.5);
    EXPECT_DOUBLE_EQ(acc.Available, 100000 - 3503.5);
}

TEST_F(OrderCalcTest, CloseOrdersFreezeLineVolumeAndCommission) {
    // In each case, LongFrozen counts frozen lots of today and ShortFrozen counts frozen older
    // lots of the long line.
    struct Case {
        char offset;
        int32_t volume;
        int32_t longFrozen, shortFrozen;
        double commission;
    } cases[] = {
        {'1', 5, 2, 3, 17.5},  // plain close: 3 older lots, the 2 beyond YVol today's
        {'1', 2, 0, 2, 7},
        {'3', 2, 2, 0, 14},  // close today, its own ratios
        {'4', 2, 0, 2, 7},   // close yesterday: never moves to today's
    };
    for (const Case& c : cases) {
        store.WithAccount([](TAccountData& a) {
            a.PositionList.clear();
            a.OrderList.clear();
        });
        // Each case starts from a single long line whose older part is 3 lots.
        AddLongLine(6, 3);
        const double before = Account().FrozenCommission;
        // Sell ('1') orders close the long line; they freeze commission but no margin.
        Update(Order("9", '1', c.offset, c.volume, 3500, '3'));
        EXPECT_EQ(Line().LongFrozen, c.longFrozen) << c.offset << c.volume;
        EXPECT_EQ(Line().ShortFrozen, c.shortFrozen) << c.offset << c.volume;
        EXPECT_DOUBLE_EQ(Account().FrozenCommission - before, c.commission);
        EXPECT_DOUBLE_EQ(Account().FrozenMargin, 0);

        // The cancel releases exactly what the case froze, leaving both counts at zero and
        // commission back at its earlier value.
        Update(Order("9", '1', c.offset, c.volume, 3500, '5'));
        EXPECT_EQ(Line().LongFrozen, 0) << c.offset << c.volume;
        EXPECT_EQ(Line().ShortFrozen, 0) << c.offset << c.volume;
        EXPECT_DOUBLE_EQ(Account().FrozenCommission, before);
    }
}

TEST_F(OrderCalcTest, PartFilledCloseMovesItsFreezeToTheRest) {
    AddLongLine(6, 3);
    // The plain close of 5 first freezes the 3 older lots and 2 of today.
    Update(Order("9", '1', '1', 5, 3500, '3'));
    CThostFtdcOrderField part = Order("9", '1', '1', 5, 3500, '1');
    part.VolumeTotal = 4;
    Update(part);
    // Released from today's first (2 there, the other 3 from the older), then 4
    // frozen again: 3 older, 1 today's.
    EXPECT_EQ(Line().ShortFrozen, 3);
    EXPECT_EQ(Line().LongFrozen, 1);
    EXPECT_DOUBLE_EQ(Account().FrozenCommission, 14);
}

TEST_F(OrderCalcTest, UnknownStatusReportBooksAndReplacesNothing) {
    Update(Order("1", '0', '0', 2, 3500, '3'));
    CThostFtdcOrderField unknown = Order("1", '0', '0', 2, 3500, 'a');
    unknown.VolumeTotal = 1;
    // A report with status 'a' is not booked: the stored report keeps '3', and its 7000 stays
    // frozen.
    Update(unknown);
    EXPECT_EQ(StoredOrder(0).OrderStatus, '3');
    EXPECT_DOUBLE_EQ(Account().FrozenMargin, 7000);
    // The next real report still releases exactly what was frozen.
    Update(Order("1", '0', '0', 2, 3500, '5'));
    EXPECT_DOUBLE_EQ(Account().FrozenMargin, 0);
    EXPECT_DOUBLE_EQ(Account().Available, 100000);
}

TEST_F(OrderCalcTest, NoBookingForUnknownInstrumentsOrWithoutCalc) {
    CThostFtdcOrderField other = Order("1", '0', '0', 2, 3500, '3');
    WriteRaw(other.InstrumentID, "zz9999");
    // The report is stored (-1 means appended) but not booked, because zz9999 has no instrument.
    // With bCalc false, an order is likewise stored without booking.
    EXPECT_EQ(Update(other), -1);
    EXPECT_EQ(Update(Order("2", '0', '0', 2, 3500, '3'), false), -1);
    EXPECT_DOUBLE_EQ(Account().FrozenMargin, 0);
    EXPECT_DOUBLE_EQ(Account().Available, 100000);
    EXPECT_EQ(store.WithAccount([](const TAccountData& a) { return a.OrderList.size(); }), 2u);
}

TEST_F(OrderCalcTest, FundsNeverGoNegative) {
    auto acc = Account();
    // Available of 100 is below the 7007 the order freezes, so it stops at 0 while the margin is
    // still frozen in full.
    acc.Available = 100;
    store.SetTradingAccount(acc);
    Update(Order("1", '0', '0', 2, 3500, '3'));
    EXPECT_DOUBLE_EQ(Account().Available, 0);
    EXPECT_DOUBLE_EQ(Account().FrozenMargin, 7000);
}

TEST_F(OrderCalcTest, OrderEventsAreLogged) {
    CThostFtdcOrderField accepted = Order("1", '0', '0', 2, 3500.5, '3');
    WriteRaw(accepted.OrderSysID, "  1001");
    accepted.OrderSubmitStatus = '3';
    Update(accepted);

    CThostFtdcOrderField refused = Order("2", '1', '3', 1, 3500, '5');
    refused.OrderSubmitStatus = '4';
    cl::net::WriteText(refused.StatusMsg, "平今仓位不足");
    Update(refused);

    CThostFtdcOrderField pending = Order("3", '0', '0', 1, 3500, 'a');
    Update(pending);
    // Draining the logs here leaves only the cancel's line for the first check.
    Logs();
    CThostFtdcOrderField cancelled = pending;
    WriteRaw(cancelled.OrderSysID, "  1003");
    cancelled.OrderStatus = '5';
    cancelled.OrderSubmitStatus = '1';
    Update(cancelled);

    // A stored working order that is cancelled logs nothing here.
    Update(Order("1", '0', '0', 2, 3500.5, '5'));

    const std::vector<std::string> want = {"撤单成功: rb2410 买"};
    EXPECT_EQ(Logs(), want);
    // Clearing OrderList makes the accepted and refused reports new again, and this time their
    // lines are kept. The padded OrderSysID does not appear in them, and the price prints as
    // 3500.5.
    store.WithAccount([](TAccountData& a) { a.OrderList.clear(); });
    Update(accepted);
    Update(refused);
    const std::vector<std::string> first = {"委托成功: rb2410 买 开仓 价格:3500.5 数量:2",
                                            "委托失败: rb2410 平今仓位不足"};
    EXPECT_EQ(Logs(), first);
}

TEST_F(OrderCalcTest, WorkingOrderListFollowsLiveStatus) {
    CThostFtdcOrderField o = Order("1", '0', '0', 2, 3500, '3');
    EXPECT_EQ(UpdateWorkingOrder(store, o), -1);  // no OrderSysID: nothing
    WriteRaw(o.OrderSysID, "1001");
    CThostFtdcOrderField other = o;
    WriteRaw(other.OrderSysID, "1002");
    EXPECT_EQ(UpdateWorkingOrder(store, o), -1);
    EXPECT_EQ(UpdateWorkingOrder(store, other), -1);  // newest first
    o.OrderStatus = '1';
    o.VolumeTotal = 1;
    // o now sits at position 1, behind 1002, and its part-filled report updates VolumeTotal there.
    EXPECT_EQ(UpdateWorkingOrder(store, o), 1);
    auto list = store.WithAccount([](const TAccountData& a) { return a.WorkingOrderList; });
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(Raw(list[0].OrderSysID), "1002");
    EXPECT_EQ(list[1].VolumeTotal, 1);
    o.OrderStatus = 'a';  // not live: removed
    // Removal also returns the position the order held.
    EXPECT_EQ(UpdateWorkingOrder(store, o), 1);
    other.OrderStatus = '0';
    // other, now at 0, is traded, so it is removed and the list is empty.
    EXPECT_EQ(UpdateWorkingOrder(store, other), 0);
    EXPECT_EQ(store.WithAccount([](const TAccountData& a) { return a.WorkingOrderList.size(); }),
              0u);
}

TEST_F(OrderCalcTest, RecalcFrozenRebuildsFromWorkingOrders) {
    AddLongLine(6, 3);
    store.WithAccount([&](TAccountData& a) {
        a.OrderList.push_back(Order("1", '0', '0', 2, 3500, '3'));  // 7000 + 7
        a.OrderList.push_back(Order("2", '1', '3', 1, 3500, '1'));  // 7, today's 1
        a.OrderList.push_back(Order("3", '1', '1', 5, 3500, 'a'));  // 17.5, older 5
        a.OrderList.push_back(Order("4", '0', '0', 9, 3500, '0'));  // traded: ignored
        CThostFtdcOrderField empty = Order("5", '0', '0', 2, 3500, '3');
        empty.VolumeTotal = 0;
        a.OrderList.push_back(empty);
        a.TradingAccount.FrozenMargin = 123;
        a.TradingAccount.FrozenCash = 50;
        a.TradingAccount.CurrMargin = 1000;
        // These stale values must be overwritten by RecalcFrozen, not added to.
        a.PositionList[0].LongFrozen = 9;
    });
    RecalcFrozen(store);
    const auto acc = Account();
    // Only order 1 opens, giving 7000 margin. Commission is 7 + 7 + 17.5 = 31.5.
    EXPECT_DOUBLE_EQ(acc.FrozenMargin, 7000);
    EXPECT_DOUBLE_EQ(acc.FrozenCommission, 31.5);
    // Available is recomputed as 100000 less FrozenCash, frozen margin, frozen commission and
    // CurrMargin.
    EXPECT_DOUBLE_EQ(acc.Available, 100000 - 50 - 7000 - 31.5 - 1000);
    // The 1 comes from the close-today order; the stale 9 is gone.
    EXPECT_EQ(Line().LongFrozen, 1);
    EXPECT_EQ(Line().ShortFrozen, 5);  // no overflow rule here
}

TEST_F(OrderCalcTest, SortOrdersByInsertDateAndTime) {
    store.WithAccount([&](TAccountData& a) {
        const char* stamps[][2] = {
            {"20240601", "09:00:01"}, {"20240531", "21:00:00"}, {"20240601", "08:59:59"}};
        for (int i = 0; i < 3; ++i) {
            CThostFtdcOrderField o = Order(std::to_string(i), '0', '0', 1, 1, '0');
            WriteRaw(o.InsertDate, stamps[i][0]);
            WriteRaw(o.InsertTime, stamps[i][1]);
            a.OrderList.push_back(o);
        }
    });
    // Joins the OrderRef values of the three stored orders in their current order.
    auto refs = [&] {
        std::string out;
        for (size_t i = 0; i < 3; ++i) out += Raw(StoredOrder(i).OrderRef);
        return out;
    };
    SortOrders(store, true);
    // true sorts oldest first: 0531 21:00:00, then 0601 08:59:59, then 09:00:01. false sorts the
    // other way.
    EXPECT_EQ(refs(), "120");
    SortOrders(store, false);
    EXPECT_EQ(refs(), "021");
}

TEST_F(OrderCalcTest, ConditionOrdersAreKeyedLikeOrders) {
    CThostFtdcOrderField stop = Order("1", '1', '1', 1, 3400, 'b');
    stop.ContingentCondition = '2';
    store.WithAccount([&](TAccountData& a) {
        // The first report is added, giving -1; a later report with the same reference and session
        // then updates index 0.
        EXPECT_EQ(a.UpdateConditionOrder(stop), -1);
        stop.OrderStatus = 'c';
        EXPECT_EQ(a.UpdateConditionOrder(stop), 0);
        stop.SessionID = 8;  // another session's order of the same reference
        EXPECT_EQ(a.UpdateConditionOrder(stop), -1);
        // The key includes SessionID, so the list now holds two entries, and the first keeps 'c'.
        ASSERT_EQ(a.ConditionOrderList.size(), 2u);
        EXPECT_EQ(a.ConditionOrderList[0].OrderStatus, 'c');
    });
}

TEST_F(OrderCalcTest, AddTradeGoesFirstAndIsLogged) {
    AddTrade(store, Trade('0', '0', 1, 3500, "t1"));
    AddTrade(store, Trade('1', '3', 3, 3500.5, "t2"));
    auto trades = store.WithAccount([](const TAccountData& a) { return a.TradeList; });
    ASSERT_EQ(trades.size(), 2u);
    // Each trade goes to the front, so t2, added last, is at 0; the log keeps the order the trades
    // came in.
    EXPECT_EQ(Raw(trades[0].TradeID), "t2");
    const std::vector<std::string> want = {"成交: rb2410 买 开仓 价格:3500 数量:1",
                                           "成交: rb2410 卖 平今 价格:3500.5 数量:3"};
    EXPECT_EQ(Logs(), want);
}

}  // namespace
}  // namespace cl::state
