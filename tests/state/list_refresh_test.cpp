// Refreshing details, orders and trades from their queries while reports keep
// arriving: the answer replaces a list only when complete, and a report of
// the same trade or order is never counted twice nor lost.
#include "state/list_refresh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "net/ctp_text.h"
#include "state/calc_terms.h"
#include "state/order_calc.h"
#include "state/position_calc.h"
#include "store_fixture.h"

namespace cl::state::test {
namespace {

using net::Raw;

class ListRefreshTest : public CalcTest {
  protected:
    // What the trade report callback does with a trade.
    bool Report(const CThostFtdcTradeField& t) {
        const bool fresh = RunCalc(store, [&](TCalc& c) {
            if (!NoteTradeReport(c.a, t)) return false;
            ApplyTrade(c, t);
            return true;
        });
        if (fresh) AddTrade(store, t);
        return fresh;
    }
    // What the order report callback does with an ordinary order.
    void Report(const CThostFtdcOrderField& o) {
        store.WithAccount([&](TAccountData& a) { NoteOrderReport(a, o); });
        UpdateOrder(store, o, true);
        UpdateWorkingOrder(store, o);
    }
    std::vector<std::string> DetailIds() {
        return store.WithAccount([](const TAccountData& a) {
            std::vector<std::string> ids;
            for (const auto& d : a.PositionDetailList) ids.emplace_back(Raw(d.TradeID));
            std::sort(ids.begin(), ids.end());
            return ids;
        });
    }
    // An order the exchange accepted (it has an OrderSysID).
    CThostFtdcOrderField Placed(std::string_view ref, double price, char status,
                                int32_t volume = 1) const {
        auto o = Order(ref, '0', '0', volume, price, status);
        net::WriteRaw(o.OrderSysID, "s" + std::string(ref));
        return o;
    }
    int32_t LongVolume() {
        return store.WithAccount([](const TAccountData& a) {
            const TPositionRec* p = a.FindPosition("rb2410", '0', '1');
            return p ? p->Volume : 0;
        });
    }
    // A long lot of 2 opened yesterday, shown before the refresh.
    void ShowOlderLot() {
        store.WithAccount([&](TAccountData& a) {
            a.PositionDetailList = {Detail('0', 2, 3400, kYesterday, "t0", 6900)};
        });
        RebuildPositions(store);
    }
};

// An opening fill reported while the detail query is in flight counts once,
// whether the answer was made before the fill or after it.
TEST_F(ListRefreshTest, FillDuringDetailQueryCountsOnce) {
    struct Case {
        const char* what;
        bool answerHasFill;
    };
    for (const Case& k :
         {Case{"answer made before the fill", false}, Case{"answer made after the fill", true}}) {
        SCOPED_TRACE(k.what);
        store.WithAccount([](TAccountData& a) { a = TAccountData{}; });
        store.SetTradingDay(kDay);
        ShowOlderLot();
        ASSERT_TRUE(BeginRefresh(store, TRefreshList::Details));
        const auto fill = Trade('0', '0', 1, 3500, "t9");
        ASSERT_TRUE(Report(fill));
        EXPECT_EQ(3, LongVolume()) << "the report shows at once";
        AddAnsweredDetail(store, Detail('0', 2, 3400, kYesterday, "t0", 6900));
        if (k.answerHasFill) AddAnsweredDetail(store, Detail('0', 1, 3500, kDay, "t9", 3500));
        EXPECT_EQ(3, LongVolume()) << "an answer in progress shows nothing";
        EXPECT_EQ(TRefreshOutcome::Replaced, FinishDetailsRefresh(store));
        EXPECT_EQ((std::vector<std::string>{"t0", "t9"}), DetailIds());
        EXPECT_EQ(3, LongVolume());
        EXPECT_EQ(2u, store.PositionDetailRows()->size());
    }
}

// A close reported meanwhile cannot be placed against a list of open lots:
// the answer is dropped and the details the reports kept stay, with a log.
TEST_F(ListRefreshTest, CloseDuringDetailQueryKeepsTheReportedDetails) {
    ShowOlderLot();
    ASSERT_TRUE(BeginRefresh(store, TRefreshList::Details));
    ASSERT_TRUE(Report(Trade('1', '1', 1, 3500, "t5")));
    ASSERT_EQ(1, LongVolume());
    AddAnsweredDetail(store, Detail('0', 2, 3400, kYesterday, "t0", 6900));
    Logs();
    EXPECT_EQ(TRefreshOutcome::KeptCurrent, FinishDetailsRefresh(store));
    EXPECT_EQ(TRefreshOutcome::KeptCurrent, LastRefreshOutcome(store, TRefreshList::Details));
    EXPECT_EQ(1, LongVolume());
    const auto logs = Logs();
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const std::string& l) {
        return l.find("保留当前持仓明细") != std::string::npos;
    }));
    // The next refresh without a close in between is taken.
    ASSERT_TRUE(BeginRefresh(store, TRefreshList::Details));
    AddAnsweredDetail(store, Detail('0', 1, 3400, kYesterday, "t0", 3450));
    EXPECT_EQ(TRefreshOutcome::Replaced, FinishDetailsRefresh(store));
    EXPECT_EQ(1, LongVolume());
}

// A refused send or a failed answer leaves every list as it was.
TEST_F(ListRefreshTest, AbandonedRefreshKeepsTheLists) {
    ShowOlderLot();
    Report(Placed("1", 3400, '3'));
    Report(Trade('0', '0', 1, 3500, "t9"));
    const auto before = store.WithAccount([](const TAccountData& a) {
        return std::make_tuple(a.PositionDetailList.size(), a.OrderList.size(),
                               a.WorkingOrderList.size(), a.TradeList.size(),
                               a.PositionList.size());
    });
    for (TRefreshList l : {TRefreshList::Details, TRefreshList::Orders, TRefreshList::Trades}) {
        ASSERT_TRUE(BeginRefresh(store, l));
        AbandonRefresh(store, l);
    }
    // Answers cut off by a lost connection are dropped too.
    BeginRefresh(store, TRefreshList::Details);
    AddAnsweredDetail(store, Detail('0', 7, 3400, kYesterday, "t7", 1));
    AbandonAllRefreshes(store);
    const auto after = store.WithAccount([](const TAccountData& a) {
        return std::make_tuple(a.PositionDetailList.size(), a.OrderList.size(),
                               a.WorkingOrderList.size(), a.TradeList.size(),
                               a.PositionList.size());
    });
    EXPECT_EQ(before, after);
    EXPECT_EQ(3, LongVolume());
    // A begin while a query of the list is still in flight joins it.
    ASSERT_TRUE(BeginRefresh(store, TRefreshList::Orders));
    EXPECT_FALSE(BeginRefresh(store, TRefreshList::Orders));
}

// A trade report delivered twice (a replayed flow) is applied once.
TEST_F(ListRefreshTest, RepeatedTradeReportIsAppliedOnce) {
    const auto fill = Trade('0', '0', 2, 3500, "t3");
    EXPECT_TRUE(Report(fill));
    EXPECT_FALSE(Report(fill));
    EXPECT_EQ(2, LongVolume());
    EXPECT_EQ(1u, store.WithAccount([](const TAccountData& a) { return a.TradeList.size(); }));
    // The other side of the same trade (a self-trade) is another trade.
    EXPECT_TRUE(Report(Trade('1', '0', 1, 3500, "t3")));
}

// Orders: one record per order key, the further-advanced of answer and
// report, so a working order listed twice freezes its money once.
TEST_F(ListRefreshTest, OrdersRefreshKeepsOneRecordPerOrder) {
    ASSERT_TRUE(BeginRefresh(store, TRefreshList::Orders));
    const auto working = Placed("1", 3400, '3', 2);
    auto filled = working;
    filled.OrderStatus = '0';
    filled.VolumeTraded = 2;
    filled.VolumeTotal = 0;
    Report(Placed("2", 3300, '3'));  // placed meanwhile, not in the answer
    Report(filled);                  // filled meanwhile, working in the answer
    AddAnsweredOrder(store, working);
    AddAnsweredOrder(store, Placed("3", 3350, '3'));
    AddAnsweredOrder(store, Placed("3", 3350, '3'));  // listed twice
    EXPECT_EQ(TRefreshOutcome::Replaced, FinishOrdersRefresh(store));
    store.WithAccount([](const TAccountData& a) {
        std::vector<std::string> refs;
        for (const auto& o : a.OrderList) refs.emplace_back(Raw(o.OrderRef));
        EXPECT_EQ((std::vector<std::string>{"2", "3", "1"}), refs) << "newest first";
        EXPECT_EQ('0', a.OrderList[2].OrderStatus);
        EXPECT_EQ(2u, a.WorkingOrderList.size()) << "orders 2 and 3";
    });
    // 1 lot at 3300 and 1 lot at 3350, each 0.1 of the value (multiple 10).
    EXPECT_NEAR(3300 + 3350, Account().FrozenMargin, 0.01);
}

// Trades: the answer and the reports of the time, each trade once.
TEST_F(ListRefreshTest, TradesRefreshKeepsEachTradeOnce) {
    ASSERT_TRUE(BeginRefresh(store, TRefreshList::Trades));
    Report(Trade('0', '0', 1, 3500, "t2"));
    Report(Trade('0', '0', 1, 3501, "t3"));
    AddAnsweredTrade(store, Trade('0', '0', 1, 3490, "t1"));
    AddAnsweredTrade(store, Trade('0', '0', 1, 3500, "t2"));  // made after that fill
    EXPECT_EQ(TRefreshOutcome::Replaced, FinishTradesRefresh(store));
    const auto ids = store.WithAccount([](const TAccountData& a) {
        std::vector<std::string> v;
        for (const auto& t : a.TradeList) v.emplace_back(Raw(t.TradeID));
        return v;
    });
    EXPECT_EQ((std::vector<std::string>{"t3", "t2", "t1"}), ids);
    EXPECT_EQ(3u, store.TradeRows()->size());
}

}  // namespace
}  // namespace cl::state::test
