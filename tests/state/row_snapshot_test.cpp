// The grid snapshots the store publishes: each follows its list through the
// report, trade and quote paths, a change republishes only the lists it
// touched, and a reader's count and rows agree while a writer publishes.
#include "state/row_snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/ctp_text.h"
#include "state/order_calc.h"
#include "state/position_calc.h"
#include "store_fixture.h"

namespace cl::state {
namespace {

using cl::net::Raw;

// What a grid row shows, enough to tell two versions of a row apart.
std::string Show(const CThostFtdcOrderField& o) {
    return std::string(Raw(o.OrderRef)) + "/" + o.OrderStatus + "/" + std::to_string(o.VolumeTotal);
}
std::string Show(const CThostFtdcTradeField& t) {
    return std::string(Raw(t.TradeID)) + "/" + std::to_string(t.Volume);
}
std::string Show(const TPositionRec& p) {
    return std::string(Raw(p.Code)) + p.Direct + "/" + std::to_string(p.Volume) + "/" +
           std::to_string(p.ShortFrozen) + "/" + std::to_string(p.Profit);
}
std::string Show(const CThostFtdcInvestorPositionDetailField& d) {
    return std::string(Raw(d.TradeID)) + "/" + std::to_string(d.Volume) + "/" +
           std::to_string(d.PositionProfitByDate);
}

template <class List, class Row>
std::vector<std::string> Shown(const List& list, const TRowSnapshot<Row>& rows) {
    std::vector<std::string> out;
    if (rows) {
        for (const Row& r : *rows) out.push_back(Show(r));
    } else {
        for (const auto& r : list) out.push_back(Show(r));
    }
    return out;
}

class RowSnapshotTest : public test::CalcTest {
  protected:
    // Every snapshot shows what its list holds right now.
    void ExpectSnapshotsMatchLists(const std::string& step) {
        SCOPED_TRACE(step);
        store.WithAccount([&](const TAccountData& a) {
            EXPECT_EQ(Shown(a.PositionList, store.PositionRows()),
                      Shown(a.PositionList, TRowSnapshot<TPositionRec>{}));
            EXPECT_EQ(Shown(a.WorkingOrderList, store.WorkingOrderRows()),
                      Shown(a.WorkingOrderList, TRowSnapshot<CThostFtdcOrderField>{}));
            EXPECT_EQ(Shown(a.OrderList, store.OrderRows()),
                      Shown(a.OrderList, TRowSnapshot<CThostFtdcOrderField>{}));
            EXPECT_EQ(Shown(a.TradeList, store.TradeRows()),
                      Shown(a.TradeList, TRowSnapshot<CThostFtdcTradeField>{}));
            EXPECT_EQ(
                Shown(a.PositionDetailList, store.PositionDetailRows()),
                Shown(a.PositionDetailList, TRowSnapshot<CThostFtdcInvestorPositionDetailField>{}));
        });
    }
    void Report(const CThostFtdcOrderField& o) {
        UpdateOrder(store, o, true);
        UpdateWorkingOrder(store, o);
    }
    void Fill(const CThostFtdcTradeField& t) {
        ApplyTrade(store, t);
        AddTrade(store, t);
    }
};

TEST_F(RowSnapshotTest, StartEmptyAndNeverNull) {
    ASSERT_TRUE(store.PositionRows() && store.WorkingOrderRows() && store.OrderRows() &&
                store.TradeRows() && store.PositionDetailRows());
    EXPECT_TRUE(store.PositionRows()->empty());
    EXPECT_TRUE(store.OrderRows()->empty());
    EXPECT_TRUE(store.PositionDetailRows()->empty());
}

TEST_F(RowSnapshotTest, EachSnapshotFollowsItsListThroughReportsTradesAndQuotes) {
    auto withSysId = [](CThostFtdcOrderField o, const char* sysId) {
        cl::net::WriteRaw(o.OrderSysID, sysId);
        return o;
    };
    const CThostFtdcOrderField buy = withSysId(Order("1", '0', '0', 2, 3500, '3'), "s1");
    CThostFtdcOrderField bought = buy;
    bought.OrderStatus = '0';
    bought.VolumeTotal = 0;
    const CThostFtdcOrderField sell = withSysId(Order("2", '1', '3', 1, 3600, '3'), "s2");
    CThostFtdcOrderField cancelled = sell;
    cancelled.OrderStatus = '5';
    const struct Step {
        const char* name;
        std::function<void()> run;
    } steps[] = {
        {"working buy order", [&] { Report(buy); }},
        {"its fill", [&] { Fill(Trade('0', '0', 2, 3500, "t1")); }},
        {"its final report", [&] { Report(bought); }},
        {"a close order freezing the line", [&] { Report(sell); }},
        {"a quote marking the line",
         [&] {
             SetLast(3520);
             UpdateInstrumentProfit(store, 0);
         }},
        {"the close cancelled", [&] { Report(cancelled); }},
        {"frozen volumes recounted", [&] { RecalcFrozen(store); }},
        {"lines rebuilt from details", [&] { RebuildPositions(store); }},
        {"orders sorted", [&] { SortOrders(store, true); }},
        {"every line marked", [&] { UpdateAllProfits(store, true); }},
        {"a second lot closed", [&] { Fill(Trade('1', '3', 1, 3530, "t2")); }},
    };
    for (const Step& step : steps) {
        step.run();
        ExpectSnapshotsMatchLists(step.name);
    }
    EXPECT_EQ(store.TradeRows()->size(), 2u);
    EXPECT_EQ(store.OrderRows()->size(), 2u);
    EXPECT_TRUE(store.WorkingOrderRows()->empty());
}

// A quote arrives many times a second: it must copy only the rows it moves.
TEST_F(RowSnapshotTest, AQuoteRepublishesOnlyTheLinesItMarks) {
    const auto orders = store.OrderRows();
    const auto lines = store.PositionRows();
    UpdateInstrumentProfit(store, 0);  // nothing held: nothing to show anew
    EXPECT_EQ(store.PositionRows(), lines);
    EXPECT_EQ(store.PositionDetailRows()->size(), 0u);

    Fill(Trade('0', '0', 1, 3500, "t1"));
    const auto filledLines = store.PositionRows();
    const auto trades = store.TradeRows();
    SetLast(3510);
    UpdateInstrumentProfit(store, 0);
    EXPECT_NE(store.PositionRows(), filledLines);
    EXPECT_EQ(store.TradeRows(), trades);
    EXPECT_EQ(store.OrderRows(), orders);
    // The snapshot a reader kept is untouched by the republish.
    EXPECT_DOUBLE_EQ(filledLines->at(0).Profit, 0);
    EXPECT_DOUBLE_EQ(store.PositionRows()->at(0).Profit, 100);
}

// A busy day: hundreds of orders (several chunks of rows), reports that
// change old rows in place, a reorder, and new orders after it. Every report
// finds its own row (the key index follows the reorder), every snapshot shows
// its list, and the rows a report left alone are shared with the snapshot
// before instead of copied.
TEST_F(RowSnapshotTest, ABusyDaysReportsFindTheirRowsAndCopyOnlyWhatChanged) {
    std::map<std::string, char> status;  // what each order's row must show
    std::mt19937 rng(7);
    // A working order, at random: a finished one keeps its last report.
    auto working = [&](int below) {
        int ref = int(rng() % unsigned(below));
        while (status[std::to_string(ref)] != '3') ref = (ref + 1) % below;
        return ref;
    };
    auto report = [&](int ref, char st) {
        CThostFtdcOrderField o = Order(std::to_string(ref), '0', '0', 1, 3500, st);
        cl::net::WriteRaw(o.OrderSysID, "s" + std::to_string(ref));
        Report(o);
        status[std::to_string(ref)] = st;
    };
    auto expectRows = [&](const std::string& step) {
        SCOPED_TRACE(step);
        ExpectSnapshotsMatchLists(step);
        const auto rows = store.OrderRows();
        ASSERT_EQ(rows->size(), status.size());
        for (const auto& o : *rows) EXPECT_EQ(status[std::string(Raw(o.OrderRef))], o.OrderStatus);
    };
    for (int i = 0; i < 300; ++i) report(i, '3');
    expectRows("300 working orders");

    for (int k = 0; k < 40; ++k) {
        const int ref = working(300);
        const auto before = store.OrderRows();
        report(ref, '5');
        const auto after = store.OrderRows();
        // Rows more than a chunk away from the changed one are the same rows.
        const size_t changed = 299 - size_t(ref);
        for (size_t i = 0; i < after->size(); ++i) {
            const size_t distance = i > changed ? i - changed : changed - i;
            if (distance >= TGridRows<CThostFtdcOrderField>::kChunk) {
                ASSERT_EQ(&(*before)[i], &(*after)[i]) << "row " << i << " copied";
            }
        }
    }
    expectRows("old orders cancelled");

    SortOrders(store, true);
    for (int k = 0; k < 40; ++k) report(working(300), '0');
    expectRows("orders sorted, then more reports");

    for (int i = 300; i < 450; ++i) report(i, '3');
    for (int k = 0; k < 40; ++k) report(working(450), '5');
    expectRows("new orders after the reorder");
}

// Orders arrive newest first with references 0, 1, 2, ...: a snapshot of n
// rows must hold exactly n-1 ... 0, whatever moment it was taken at. The
// sanitizer build proves nobody reads rows a writer is changing.
TEST_F(RowSnapshotTest, AReadersCountAndRowsAlwaysAgreeWhileAWriterPublishes) {
    constexpr int kOrders = 400;
    std::atomic<bool> done{false};
    std::atomic<int> badSnapshots{0};
    std::atomic<int> seen{0};
    auto reader = [&] {
        size_t last = 0;
        while (!done.load()) {
            const auto rows = store.OrderRows();
            const size_t n = rows->size();
            if (n < last) ++badSnapshots;  // published out of order
            last = n;
            for (size_t k = 0; k < n; ++k) {
                if (Raw((*rows)[k].OrderRef) != std::to_string(n - 1 - k)) {
                    ++badSnapshots;
                    break;
                }
            }
            const auto working = store.WorkingOrderRows();
            for (const auto& o : *working) {
                if (o.OrderStatus != '3') ++badSnapshots;
            }
            ++seen;
        }
    };
    std::thread r1(reader), r2(reader);
    std::thread writer([&] {
        for (int i = 0; i < kOrders; ++i) {
            CThostFtdcOrderField o = Order(std::to_string(i), '0', '0', 1, 3500, '3');
            cl::net::WriteRaw(o.OrderSysID, "s" + std::to_string(i));
            Report(o);
            if (i % 3 == 0) {
                o.OrderStatus = '5';
                Report(o);
            }
        }
    });
    writer.join();
    // Let both readers look at the finished list at least once more.
    const int before = seen.load();
    while (seen.load() < before + 4) std::this_thread::yield();
    done = true;
    r1.join();
    r2.join();
    EXPECT_EQ(badSnapshots.load(), 0);
    EXPECT_EQ(store.OrderRows()->size(), size_t(kOrders));
    EXPECT_EQ(store.WorkingOrderRows()->size(), size_t(kOrders - (kOrders + 2) / 3));
}

}  // namespace
}  // namespace cl::state
