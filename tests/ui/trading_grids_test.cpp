// The trading grids over the store's row snapshots: what each cell shows,
// the glyphs, the hidden columns, what each message repaints, and a row
// count that always agrees with its rows while the store keeps publishing.
#include "ui/trading_grids.h"

#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include "net/ctp_text.h"
#include "state/api_context.h"
#include "state/stop_loss_center.h"
#include "ui/cell_delegate.h"
#include "ui/display_format.h"
#include "ui_store.h"

namespace cl::ui::test {
namespace {

// Builds one position row for a code and side with Hedge '1'. Yesterday's volume is derived as
// volume minus today's, so Line("rb2410", '0', 5, 3) has YVol 2 and is expected to show "5/3" in
// SC_PosPosition, while tVol 0 shows just "5". AvgPrice and UseMargin are fixed; 7025.456 checks
// that the margin cell rounds to "7025.46".
state::TPositionRec Line(const char* code, char direct, int volume, int tVol, int longFrozen = 0,
                         int shortFrozen = 0) {
    state::TPositionRec p{};
    net::WriteRaw(p.Code, code);
    p.Direct = direct;
    p.Hedge = '1';
    p.Volume = volume;
    p.TVol = tVol;
    p.YVol = volume - tVol;
    p.LongFrozen = longFrozen;
    p.ShortFrozen = shortFrozen;
    p.AvgPrice = 3512.5;
    p.UseMargin = 7025.456;
    return p;
}

// Builds an order for 3 lots with 1 traded at 3500.5; only code, direction, offset, status and n
// vary. OrderSysID is 1000 + n behind six spaces, so n = 0 gives "      1000", which the orders
// grid is expected to show trimmed as "1000".
CThostFtdcOrderField Order(const char* code, char dir, char offset, char status, int n) {
    CThostFtdcOrderField o{};
    net::WriteRaw(o.InstrumentID, code);
    o.Direction = dir;
    o.CombOffsetFlag[0] = offset;
    o.OrderStatus = status;
    o.VolumeTotalOriginal = 3;
    o.VolumeTraded = 1;
    o.LimitPrice = 3500.5;
    net::WriteRaw(o.InsertTime, "09:31:02");
    net::WriteRaw(o.OrderSysID, ("      " + std::to_string(1000 + n)).c_str());
    net::WriteText(o.StatusMsg, "全部成交");
    return o;
}

// Replaces the position list and flags kRowsPositions inside one WithAccount call; the tests then
// call LoadAll or a query handler before reading cells.
void SetPositions(state::TTradeStore& s, std::vector<state::TPositionRec> lines) {
    s.WithAccount([&](state::TAccountData& a) {
        a.PositionList = std::move(lines);
        a.MarkRowsChanged(state::kRowsPositions);
    });
}

// Both order lists are replaced and flagged together in the same WithAccount call, so a test can
// set the records and the working orders in one step.
void SetOrders(state::TTradeStore& s, std::vector<CThostFtdcOrderField> orders,
               std::vector<CThostFtdcOrderField> working) {
    s.WithAccount([&](state::TAccountData& a) {
        a.OrderList.assign(orders.begin(), orders.end());
        a.WorkingOrderList.assign(working.begin(), working.end());
        a.MarkRowsChanged(state::kRowsOrders | state::kRowsWorkingOrders);
    });
}

// Reads a cell by the column's component name; an unknown name is reported as a test failure that
// names the column.
TCellView CellOf(TDataGrid* g, int row, const char* column) {
    const int c = g->ColumnOf(QString::fromLatin1(column));
    EXPECT_GE(c, 0) << column;
    return g->Model().Cell(row, c);
}

// ui is declared before grids because grids is built over ui.store. The destructor deletes each
// grid that Grids() lists, so every test starts with fresh grids.
class GridsTest : public ::testing::Test {
  protected:
    TUiStore ui;
    TTradingGrids grids{ui.store};
    ~GridsTest() override {
        for (TDataGrid* g : grids.Grids()) delete g;
    }
};

// Row 0 is a long in profit with 3 of 5 lots opened today. Row 1 is a short at a loss whose 5 lots
// are all frozen by close orders (2 + 3), so its valid volume is 5 − 2 − 3 = 0 and it gets no
// close glyph. ProfitByTrade 1250.005 is expected as "1250.01".
TEST_F(GridsTest, PositionCells) {
    auto profit = Line("rb2410", '0', 5, 3);
    profit.Profit = 1250;
    profit.ProfitByTrade = 1250.005;
    auto loss = Line("rb2501", '1', 5, 0, 2, 3);  // everything held by close orders
    loss.Profit = -30;
    loss.ProfitByTrade = 0;
    SetPositions(ui.store, {profit, loss});
    // Domestic mode: the currency column is hidden and the profit header reads 盯市盈亏, as checked
    // below.
    grids.SetForeign(false);
    grids.LoadAll();
    TDataGrid* g = grids.GridPosition;
    ASSERT_EQ(g->model()->rowCount(), 2);
    struct Case {
        int row;
        const char* column;
        const char* text;
        uint32_t colour;
        Qt::Alignment align;
    };
    const Case cases[] = {
        {0, "SC_PosCode", "rb2410", kBlack, Qt::AlignLeft},
        {0, "SC_Pos_CodeName", "螺纹钢2410", kBlack, Qt::AlignLeft},
        {0, "SC_PosDirect", "买", 0xFF8B0000, Qt::AlignLeft},
        {1, "SC_PosDirect", "卖", 0xFF006400, Qt::AlignRight},
        {0, "SC_PosPosition", "5/3", kBlack, Qt::AlignLeft},
        {1, "SC_PosPosition", "5", kBlack, Qt::AlignLeft},  // nothing opened today
        {0, "SC_PosValid", "5", kBlack, Qt::AlignLeft},
        {1, "SC_PosValid", "0", kBlack, Qt::AlignLeft},
        {0, "SC_PosProfit", "1250.00", 0xFFFF0000, Qt::AlignLeft},
        {1, "SC_PosProfit", "-30.00", 0xFF008000, Qt::AlignLeft},
        {0, "SC_PosProfitTrade", "1250.01", 0xFF8B0000, Qt::AlignLeft},
        {1, "SC_PosProfitTrade", "0.00", 0xFF006400, Qt::AlignLeft},
        {0, "SC_Pos_TP", " - - ", kBlack, Qt::AlignLeft},  // no stop-loss centre
        {0, "SC_Pos_SL", " - - ", kBlack, Qt::AlignLeft},
        {0, "SC_PosAvg", "3512.5", kBlack, Qt::AlignLeft},
        {0, "SC_PosMargin", "7025.46", kBlack, Qt::AlignLeft},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " row " + std::to_string(c.row));
        const TCellView v = CellOf(g, c.row, c.column);
        EXPECT_EQ(v.text.toStdString(), c.text);
        EXPECT_EQ(v.colour, c.colour);
        EXPECT_EQ(v.align, c.align);
    }
    EXPECT_EQ(CellOf(g, 0, "GC_Pos_Close").glyph, kGlyphClose);
    EXPECT_EQ(CellOf(g, 1, "GC_Pos_Close").glyph, kGlyphNone);  // closable 0
    // The close-glyph column has an empty header.
    EXPECT_EQ(g->model()->headerData(g->ColumnOf("GC_Pos_Close"), Qt::Horizontal).toString(),
              QString());
    EXPECT_TRUE(g->isColumnHidden(g->ColumnOf("SC_Pos_Cry")));
    EXPECT_EQ(g->model()->headerData(g->ColumnOf("SC_PosProfit"), Qt::Horizontal).toString(),
              QStringLiteral("盯市盈亏"));
    // Beyond the list: nothing at all.
    EXPECT_EQ(g->Model().Cell(5, g->ColumnOf("GC_Pos_Close")).glyph, kGlyphNone);
    EXPECT_EQ(g->Model().Cell(5, 0).text, QString());

    g->resize(1000, 160);
    SavePicture(*g, "grid_position");
}

// The centre holds, for rb2410 long, a stop of 3400 and a take-profit of 3650.5. The list has a
// long and a short row of that code, and only the long row 0 is expected to show them.
TEST_F(GridsTest, StopsOfTheStopLossCentre) {
    state::TApiContext ctx(ui.store);
    state::StopLossOptions o;
    o.investorId = "30001";
    state::TStopLossCenter centre(ctx, o);
    ASSERT_TRUE(centre.SetCodeStopLoss("rb2410", '0', 3400, 3650.5));
    SetPositions(ui.store, {Line("rb2410", '0', 1, 1), Line("rb2410", '1', 1, 1)});
    grids.SetStopLossCenter(&centre);
    grids.LoadAll();
    TDataGrid* g = grids.GridPosition;
    EXPECT_EQ(CellOf(g, 0, "SC_Pos_TP").text, QStringLiteral("3650.5"));
    EXPECT_EQ(CellOf(g, 0, "SC_Pos_TP").colour, 0xFFDC3233u);
    EXPECT_EQ(CellOf(g, 0, "SC_Pos_SL").text, QStringLiteral("3400"));
    EXPECT_EQ(CellOf(g, 0, "SC_Pos_SL").colour, 0xFF409F5Fu);
    EXPECT_EQ(CellOf(g, 1, "SC_Pos_SL").text, kNoValueText);  // the short side has none
    // Clearing the centre changes the cells without another LoadAll. It also leaves grids, which
    // outlives this test body, without a pointer to the local centre.
    grids.SetStopLossCenter(nullptr);
    EXPECT_EQ(CellOf(g, 0, "SC_Pos_TP").text, kNoValueText);
}

// One of the two orders is working. After the query the working grid is expected to show it
// followed by two empty rows, 3 rows in all, each with a cancel glyph; row 1 is one of the empty
// rows.
TEST_F(GridsTest, WorkingOrdersShowTwoEmptyRowsWithCancelGlyphsAfterAQuery) {
    SetOrders(ui.store, {Order("rb2410", '0', '0', '3', 1), Order("rb2501", '1', '1', '0', 2)},
              {Order("rb2410", '0', '0', '3', 1)});
    grids.OnOrdersQueried();
    TDataGrid* g = grids.GridOrderYet;
    ASSERT_EQ(g->model()->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(CellOf(g, row, "GC_OrdY_Cancel").glyph, kGlyphCancel) << row;
    EXPECT_EQ(CellOf(g, 1, "SC_OrdY_Code").text, QString());
    EXPECT_EQ(CellOf(g, 0, "SC_OrdY_Code").text, QStringLiteral("rb2410"));
    EXPECT_EQ(CellOf(g, 0, "SC_OrdY_Name").text, QStringLiteral("螺纹钢2410"));
    EXPECT_EQ(CellOf(g, 0, "SC_OrdY_Offset").text, QStringLiteral("开仓"));
    // An opening offset '0' reads 开仓 with colour 0xFF800000, and a buy direction gets 0xFFFF0000.
    EXPECT_EQ(CellOf(g, 0, "SC_OrdY_Offset").colour, 0xFF800000u);
    EXPECT_EQ(CellOf(g, 0, "SC_OrdY_Direct").colour, 0xFFFF0000u);
    EXPECT_EQ(CellOf(g, 0, "SC_OrdY_Volume").text, QStringLiteral("3"));
    EXPECT_EQ(CellOf(g, 0, "SC_OrdY_Price").text, QStringLiteral("3500.5"));
    EXPECT_EQ(CellOf(g, 0, "SC_OrdY_Time").text, QStringLiteral("09:31:02"));
    g->resize(700, 130);
    SavePicture(*g, "grid_working_orders");

    // The next order event drops the two empty rows.
    grids.OnOrderEvent(0);
    EXPECT_EQ(g->model()->rowCount(), 1);
}

// Each status maps to a name and colour. Only traded '0', cancelled '5' and untriggered 'b' orders
// lose the cancel glyph, while the unknown status 'a' keeps it.
TEST_F(GridsTest, OrderRecordsStatusesAndCancelGlyph) {
    struct Case {
        char status;
        const char* name;
        uint32_t colour;
        int glyph;
    };
    const Case cases[] = {
        {'0', "已成", 0xFFDC143C, kGlyphNone}, {'1', "部成", 0xFFFF00FF, kGlyphCancel},
        {'3', "已报", kBlack, kGlyphCancel},   {'a', "未知", kBlack, kGlyphCancel},
        {'5', "撤单", kBlack, kGlyphNone},     {'b', "尚未触发", kBlack, kGlyphNone},
    };
    std::vector<CThostFtdcOrderField> orders;
    // Even rows are buy/open and odd rows sell with offset '3', so row 1 checks the sell colour,
    // right alignment and 平今. n is the index, so row 0's OrderSysID reads "1000".
    for (size_t i = 0; i < std::size(cases); ++i)
        orders.push_back(
            Order("rb2410", i % 2 ? '1' : '0', i % 2 ? '3' : '0', cases[i].status, int(i)));
    SetOrders(ui.store, orders, {});
    grids.OnOrdersQueried();
    TDataGrid* g = grids.Grid_Orders;
    ASSERT_EQ(g->model()->rowCount(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].status);
        const int row = int(i);
        EXPECT_EQ(CellOf(g, row, "SC_Orders_Status").text.toStdString(), cases[i].name);
        EXPECT_EQ(CellOf(g, row, "SC_Orders_Status").colour, cases[i].colour);
        EXPECT_EQ(CellOf(g, row, "GC_Orders_Cancel").glyph, cases[i].glyph);
    }
    EXPECT_EQ(CellOf(g, 0, "SC_Orders_Name").text, QStringLiteral("螺纹钢2410"));
    EXPECT_EQ(CellOf(g, 0, "SC_Orders_Msg").text, QStringLiteral("全部成交"));
    EXPECT_EQ(CellOf(g, 0, "SC_Orders_SysID").text, QStringLiteral("1000"));
    EXPECT_EQ(CellOf(g, 1, "SC_Orders_Direct").colour, 0xFF00FF00u);
    EXPECT_EQ(CellOf(g, 1, "SC_Orders_Direct").align, Qt::AlignRight);
    EXPECT_EQ(CellOf(g, 1, "SC_Orders_Offset").text, QStringLiteral("平今"));
    EXPECT_EQ(CellOf(g, 1, "SC_Orders_Offset").colour, 0xFF00FFFFu);
    g->resize(900, 220);
    SavePicture(*g, "grid_orders");
}

// One trade and one position detail are published together. The trade's padded TradeID "   77" is
// expected trimmed to "77", and the detail's code cell joins code and name.
TEST_F(GridsTest, TradesAndPositionDetails) {
    ui.store.WithAccount([](state::TAccountData& a) {
        CThostFtdcTradeField t{};
        net::WriteRaw(t.InstrumentID, "au2412");
        t.Direction = '1';
        t.OffsetFlag = '1';
        t.Volume = 2;
        t.Price = 561.02;
        net::WriteRaw(t.TradeTime, "21:05:09");
        net::WriteRaw(t.TradeID, "   77");
        a.TradeList.push_back(t);
        CThostFtdcInvestorPositionDetailField d{};
        net::WriteRaw(d.InstrumentID, "au2412");
        d.Direction = '0';
        d.Volume = 2;
        net::WriteRaw(d.OpenDate, "20240531");
        d.OpenPrice = 560.48;
        d.Margin = 11209.6;
        d.PositionProfitByDate = -40;
        d.PositionProfitByTrade = 12;
        net::WriteRaw(d.InvestUnitID, "CNY");
        a.PositionDetailList.push_back(d);
        a.MarkRowsChanged(state::kRowsTrades | state::kRowsPositionDetails);
    });
    grids.SetForeign(false);
    grids.OnTradesQueried();
    grids.OnPositionDetailsQueried();
    TDataGrid* t = grids.Grid_Trades;
    ASSERT_EQ(t->model()->rowCount(), 1);
    EXPECT_EQ(CellOf(t, 0, "SC_Trades_Name").text, QStringLiteral("黄金2412"));
    EXPECT_EQ(CellOf(t, 0, "SC_Trades_Offset").text, QStringLiteral("平仓"));
    EXPECT_EQ(CellOf(t, 0, "SC_Trades_Price").text, QStringLiteral("561.02"));
    EXPECT_EQ(CellOf(t, 0, "SC_Trades_TradeID").text, QStringLiteral("77"));

    TDataGrid* d = grids.Grid_PosDetail;
    ASSERT_EQ(d->model()->rowCount(), 1);
    EXPECT_EQ(CellOf(d, 0, "SC_PosD_Code").text, QStringLiteral("au2412 黄金2412"));
    EXPECT_EQ(CellOf(d, 0, "SC_PosD_OpenPrice").text, QStringLiteral("560.48"));
    // Margin 11209.6 is shown with two decimal places; the profit by date of -40 gets colour
    // 0xFF008000.
    EXPECT_EQ(CellOf(d, 0, "SC_PosD_Margin").text, QStringLiteral("11209.60"));
    EXPECT_EQ(CellOf(d, 0, "SC_PosD_Profit").colour, 0xFF008000u);
    EXPECT_TRUE(d->isColumnHidden(d->ColumnOf("SC_PosD_ProfitTrade")));
    EXPECT_TRUE(d->isColumnHidden(d->ColumnOf("SC_PosD_Cry")));

    // Foreign mode shows both currency columns and relabels the profit headers without any reload
    // of rows.
    grids.SetForeign(true);
    EXPECT_FALSE(d->isColumnHidden(d->ColumnOf("SC_PosD_Cry")));
    EXPECT_FALSE(grids.GridPosition->isColumnHidden(grids.GridPosition->ColumnOf("SC_Pos_Cry")));
    EXPECT_EQ(d->model()->headerData(d->ColumnOf("SC_PosD_Profit"), Qt::Horizontal).toString(),
              QStringLiteral("仓位盈亏"));
    EXPECT_EQ(grids.GridPosition->model()
                  ->headerData(grids.GridPosition->ColumnOf("SC_PosProfitTrade"), Qt::Horizontal)
                  .toString(),
              QStringLiteral("基币盈亏"));
}

// Widths are set by component name. 123.4 is stored as 123, while a negative width, an absurdly
// large one or an unknown name changes nothing, leaving SC_PosAvg at 90. ColumnWidths lists all 13
// columns, hidden ones included.
TEST_F(GridsTest, ColumnWidthsByComponentName) {
    TDataGrid* g = grids.GridPosition;
    g->SetColumnWidth(QStringLiteral("SC_PosCode"), 123.4);
    g->SetColumnWidth(QStringLiteral("SC_PosAvg"), -5);      // ignored
    g->SetColumnWidth(QStringLiteral("SC_PosAvg"), 1e300);   // ignored
    g->SetColumnWidth(QStringLiteral("NoSuchColumn"), 100);  // ignored
    const auto widths = g->ColumnWidths();
    ASSERT_EQ(widths.size(), 13u);
    EXPECT_EQ(widths[0].first, QStringLiteral("SC_PosCode"));
    EXPECT_EQ(widths[0].second, 123);
    EXPECT_EQ(widths[8].first, QStringLiteral("SC_PosAvg"));
    EXPECT_EQ(widths[8].second, 90);
    // The hidden currency column keeps its width, and a width read for it
    // applies when it is shown.
    EXPECT_EQ(widths[11].first, QStringLiteral("SC_Pos_Cry"));
    EXPECT_EQ(widths[11].second, 50);
    // A width set while SC_Pos_Cry (column 11) is hidden is kept, and it is the width the column
    // shows once SetForeign(true) unhides it.
    g->SetColumnWidth(QStringLiteral("SC_Pos_Cry"), 77);
    EXPECT_TRUE(g->isColumnHidden(11));
    EXPECT_EQ(g->ColumnWidths()[11].second, 77);
    grids.SetForeign(true);
    EXPECT_EQ(g->columnWidth(11), 77);
    EXPECT_EQ(g->ColumnWidths()[11].second, 77);
}

// After a status change in one row, OnOrderEvent(2) must repaint only that row. An insertion,
// announced as -1, must repaint the whole viewport.
TEST_F(GridsTest, OrderEventRepaintsOnlyItsRowWhenTheRowExists) {
    std::vector<CThostFtdcOrderField> orders;
    for (int i = 0; i < 5; ++i) orders.push_back(Order("rb2410", '0', '0', '3', i));
    SetOrders(ui.store, orders, {});
    grids.OnOrdersQueried();
    TDataGrid* g = grids.Grid_Orders;
    g->resize(900, 240);
    g->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(g));
    // The first paints of the newly shown grid are flushed here, so the spy only sees the repaints
    // caused below.
    QApplication::processEvents();

    // Order 2 is traded: only its row is repainted.
    orders[2].OrderStatus = '0';
    SetOrders(ui.store, orders, {});
    QRegion painted;
    // Collects every paint region the viewport receives; returning false lets the paint go on as
    // usual.
    struct Spy : QObject {
        QRegion* out;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) *out += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } spy;
    spy.out = &painted;
    g->viewport()->installEventFilter(&spy);
    grids.OnOrderEvent(2);
    QApplication::processEvents();
    // Row 2's band spans the viewport's width at the row's viewport position and height.
    const QRect row2(0, g->rowViewportPosition(2), g->viewport()->width(), g->rowHeight(2));
    EXPECT_EQ(painted.boundingRect(), row2);
    EXPECT_EQ(CellOf(g, 2, "SC_Orders_Status").text, QStringLiteral("已成"));

    // A new order moves every row: the whole grid.
    painted = QRegion();
    // The new order goes to the front, so every existing row moves down by one.
    orders.insert(orders.begin(), Order("rb2501", '1', '0', '3', 9));
    SetOrders(ui.store, orders, {});
    grids.OnOrderEvent(-1);
    QApplication::processEvents();
    EXPECT_EQ(g->model()->rowCount(), 6);
    EXPECT_TRUE(painted.contains(g->viewport()->rect()));
    g->viewport()->removeEventFilter(&spy);
}

// A writer thread keeps replacing OrderList while this thread reloads the orders grid. The model
// tester aborts on any inconsistent model signal. Each pass checks that the row count matches
// ListRows and that every counted row reads as a real order.
TEST_F(GridsTest, RowCountAndRowsAgreeWhileTheStorePublishes) {
    TDataGrid* g = grids.Grid_Orders;
    QAbstractItemModelTester tester(g->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::atomic<bool> stop{false};
    std::atomic<int> published{0};
    // Each publish pushes one order to the front, or clears the list once it holds 50. Sizes
    // therefore cycle through 0 to 50, and every existing row shifts on each push.
    std::thread writer([&] {
        int n = 0;
        while (!stop) {
            ui.store.WithAccount([&](state::TAccountData& a) {
                // Grows to 50 orders, then empties, again and again.
                if (a.OrderList.size() >= 50)
                    a.OrderList.clear();
                else
                    a.OrderList.push_front(Order("rb2410", '0', '0', '3', n++));
                a.MarkRowsChanged(state::kRowsOrders);
            });
            ++published;
        }
    });
    int checked = 0;
    // Reads race the writer until it has published a few thousand lists and
    // a few thousand rows were read while it wrote.
    for (int round = 0; (published < 3000 || checked < 2000) && round < 10'000'000; ++round) {
        // Every third round reloads as after a query. The other rounds send order events whose
        // argument round % 7 − 1 runs from -1 to 5, covering the whole-list case and rows that may
        // or may not exist yet.
        if (round % 3 == 0)
            grids.OnOrdersQueried();
        else
            grids.OnOrderEvent(round % 7 - 1);
        const int rows = g->model()->rowCount();
        ASSERT_EQ(rows, g->Model().ListRows());
        for (int r = 0; r < rows; ++r) {
            // Every counted row is a real order: its id and status are there.
            ASSERT_EQ(g->model()->index(r, 0).data().toString(), QStringLiteral("螺纹钢2410"));
            ASSERT_EQ(CellOf(g, r, "SC_Orders_Status").text, QStringLiteral("已报"));
            ++checked;
        }
    }
    // The writer is stopped and joined before the final check.
    stop = true;
    writer.join();
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace cl::ui::test
