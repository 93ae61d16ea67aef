// The grids and the funds strip fed by a real login to the simulated
// service (in process, loopback, ephemeral ports): an order that trades and
// one that waits show up in every grid as a trader would read them.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "client_fixture.h"
#include "net/ctp_text.h"
#include "state/trade_store.h"
#include "ui/cell_delegate.h"
#include "ui/display_format.h"
#include "ui/fund_strip.h"
#include "ui/price_table_frame.h"
#include "ui/trading_grids.h"
#include "ui_store.h"

namespace cl::ui::test {
namespace {

// Runs on the Live simulator so orders trade against moving quotes. The destructor body runs
// before ClientFixture's destructor, so every grid from grids.Grids() is deleted before the
// context is torn down.
class GridsSimTest : public ClientFixture {
  protected:
    GridsSimTest() : ClientFixture(TMarket::Live) {}
    ~GridsSimTest() override {
        for (TDataGrid* g : grids.Grids()) delete g;
    }

    // Sends a limit order and waits until the store holds it in `status`.
    void Send(const std::string& id, char direction, double price, int volume, char status) {
        // A zero-filled order with price type '2', offset flag '0' and hedge flag '1'; the trade
        // grid later reads the offset as "开仓".
        CThostFtdcOrderField o{};
        net::WriteText(o.BrokerID, "LXSim");
        net::WriteText(o.InstrumentID, id);
        o.OrderPriceType = '2';
        o.Direction = direction;
        o.CombOffsetFlag[0] = '0';
        o.CombHedgeFlag[0] = '1';
        o.LimitPrice = price;
        o.VolumeTotalOriginal = volume;
        std::string err;
        // An ASSERT inside this void helper returns only from Send; the calling test continues.
        ASSERT_TRUE(api->SendOrder(o, err)) << err;
        // OrderRef is read after SendOrder, so it holds the reference the order was sent with.
        const std::string ref(net::Raw(o.OrderRef));
        ASSERT_TRUE(WaitFor([&] {
            // The check looks only at the first stored order with this reference, and stays false
            // until that order appears.
            return store->WithAccount([&](const state::TAccountData& a) {
                for (const auto& s : a.OrderList)
                    if (net::Raw(s.OrderRef) == ref) return s.OrderStatus == status;
                return false;
            });
        })) << "order "
            << ref << " never reached status " << status;
    }
    // Returns the first row whose cell in the named column has exactly this text, or -1.
    int RowOf(TDataGrid* g, const QString& column, const QString& text) {
        const int c = g->ColumnOf(column);
        for (int r = 0; r < g->model()->rowCount(); ++r)
            if (g->Model().Cell(r, c).text == text) return r;
        return -1;
    }

    TTradingGrids grids{*store};
};

TEST_F(GridsSimTest, ATradedAndAWaitingOrderInEveryGrid) {
    ASSERT_TRUE(Login("30611", "pw")) << failure;
    std::string id;
    CThostFtdcDepthMarketDataField q{};
    // Takes the first instrument, and stops there because of id.empty(), that meets all of these:
    // it has a quote, its PositionDateType is not '2', its ask is below the upper limit, its bid
    // is above a positive lower limit, its multiplier is 1 to 99, and it is trading now.
    for (int32_t i = 0; i < store->InstrumentCount() && id.empty(); ++i) {
        auto quote = store->GetQuote(i);
        auto inst = store->InstrumentAt(i);
        if (quote && inst && inst->PositionDateType != '2' && quote->AskPrice1 > 0 &&
            quote->UpperLimitPrice > quote->AskPrice1 && quote->LowerLimitPrice > 0 &&
            quote->BidPrice1 > quote->LowerLimitPrice && inst->VolumeMultiple > 0 &&
            inst->VolumeMultiple < 100 && store->IsTradingNow(i)) {
            id = net::Raw(inst->InstrumentID);
            q = *quote;
        }
    }
    ASSERT_FALSE(id.empty());
    // Margin and commission rates are queried so the funds strip can show nonzero margin and fees.
    ASSERT_TRUE(api->QryMarginRate(id));
    ASSERT_TRUE(api->QryCommissionRate(id));
    // A buy at the upper limit is at or above the ask and trades, so it waits for status '0'. A
    // buy at the lower limit is below the bid and rests, so it waits for status '3'. With last
    // 3500, that is 3850 against an ask of 3501, and 3150 against a bid of 3499.
    Send(id, '0', q.UpperLimitPrice, 2, '0');  // trades at once
    Send(id, '0', q.LowerLimitPrice, 1, '3');  // waits in the book
    // Position rows can arrive after the order status, so they get their own wait.
    ASSERT_TRUE(WaitFor([&] { return !store->PositionRows()->empty(); }));

    // Domestic column layout, then every grid loads from the store.
    grids.SetForeign(false);
    grids.LoadAll();
    const QString code = QString::fromStdString(id);
    const QString name = QString::fromStdString(store->InstrumentName(id));
    ASSERT_FALSE(name.isEmpty());

    TDataGrid* pos = grids.GridPosition;
    const int p = RowOf(pos, QStringLiteral("SC_PosCode"), code);
    ASSERT_GE(p, 0);
    // Two lots traded, shown as "2/2".
    EXPECT_EQ(pos->Model().Cell(p, pos->ColumnOf(QStringLiteral("SC_PosPosition"))).text,
              QStringLiteral("2/2"));
    EXPECT_EQ(pos->Model().Cell(p, pos->ColumnOf(QStringLiteral("SC_PosValid"))).text,
              QStringLiteral("2"));
    EXPECT_EQ(pos->Model().Cell(p, pos->ColumnOf(QStringLiteral("GC_Pos_Close"))).glyph,
              kGlyphClose);
    EXPECT_EQ(pos->Model().Cell(p, pos->ColumnOf(QStringLiteral("SC_Pos_CodeName"))).text, name);

    TDataGrid* working = grids.GridOrderYet;
    // Only the resting order is still working.
    ASSERT_EQ(working->model()->rowCount(), 1);
    EXPECT_EQ(working->Model().Cell(0, working->ColumnOf(QStringLiteral("SC_OrdY_Code"))).text,
              code);
    EXPECT_EQ(working->Model().Cell(0, working->ColumnOf(QStringLiteral("GC_OrdY_Cancel"))).glyph,
              kGlyphCancel);

    TDataGrid* orders = grids.Grid_Orders;
    ASSERT_EQ(orders->model()->rowCount(), 2);
    const int status = orders->ColumnOf(QStringLiteral("SC_Orders_Status"));
    // Rows are newest first, so the resting order is row 0 and the traded one row 1.
    EXPECT_EQ(orders->Model().Cell(0, status).text, QStringLiteral("已报"));  // newest first
    EXPECT_EQ(orders->Model().Cell(1, status).text, QStringLiteral("已成"));
    EXPECT_EQ(orders->Model().Cell(1, orders->ColumnOf(QStringLiteral("SC_Orders_Name"))).text,
              name);

    TDataGrid* trades = grids.Grid_Trades;
    ASSERT_GE(trades->model()->rowCount(), 1);
    EXPECT_EQ(trades->Model().Cell(0, trades->ColumnOf(QStringLiteral("SC_Trades_Offset"))).text,
              QStringLiteral("开仓"));
    ASSERT_GE(grids.Grid_PosDetail->model()->rowCount(), 1);

    TFundStrip strip(*store);
    strip.SetFundText(1);
    EXPECT_GT(strip.Text_Fund_Balance->text().toDouble(), 0);
    EXPECT_GT(strip.Text_Fund_Margin->text().toDouble(), 0);
    EXPECT_GT(strip.Text_Fund_Fare->text().toDouble(), 0);

    // Each grid is resized to a fixed size before its picture is saved.
    for (TDataGrid* g : grids.Grids()) {
        g->resize(1000, 120);
        SavePicture(*g, "sim_" + g->objectName().toStdString());
    }
    strip.resize(820, 28);
    SavePicture(strip, "fund_strip_sim");
}

// The board fed by the live quotes of the simulator's subscription front:
// the 1125 messages the store posts mark the rows, and after the frame the
// cells show what the store holds.
TEST_F(GridsSimTest, BoardFollowsLiveQuotes) {
    ASSERT_TRUE(Login("30612", "pw")) << failure;
    store->FindDominantContracts();
    const auto dominant = store->DominantCodes();
    ASSERT_GE(dominant.size(), 10u);

    // changes and drained are touched only under this mutex, both in the delivery hook and in the
    // waits.
    std::mutex lock;
    std::vector<std::pair<int32_t, int32_t>> changes;  // (instrument, flags)
    bool drained = false;
    constexpr uint16_t kMarker = 0xFFFF;
    int token = 0;
    // The address of a local int stands as the main form only while the hook is installed; both
    // are cleared before token goes out of scope.
    store->SetMainForm(&token);
    store->SetUIDelivery([&](const state::TPostMessageRec& m) {
        std::lock_guard g(lock);
        if (m.CMD == kMarker) drained = true;
        // LParam carries the instrument index and WParam the change flags; negative indices are
        // ignored.
        if (m.CMD == 1125 && m.LParam >= 0)
            changes.emplace_back(int32_t(m.LParam), int32_t(m.WParam));
    });

    TFramePriceTable board(*store, dialogs);
    board.resize(1400, 500);
    // Board rows follow the order of dominant, which the cell checks below rely on.
    board.SetCount(dominant);
    board.show();
    ASSERT_EQ(api->SubscribeCodes(dominant), 0);
    // Quotes keep coming; wait for changes of at least five instruments.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard g(lock);
        std::set<int32_t> seen;
        for (const auto& c : changes) seen.insert(c.first);
        // Repeated changes of one instrument count once; the wait needs five distinct instruments.
        return seen.size() >= 5;
    }));
    // Stop the quotes, then let every message posted before the stop arrive.
    api->QuoteLogout();
    // The test relies on posts arriving in order, so the marker's arrival means every 1125 posted
    // before the logout has been delivered.
    store->PostToMainForm(kMarker, 0, 0);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard g(lock);
        return drained;
    }));
    // The hook and the main form are cleared before replaying, so no new change is added while the
    // loop reads the list.
    store->SetUIDelivery(nullptr);
    store->SetMainForm(nullptr);
    // Recorded changes are replayed and then flushed, so each cell shows what the store holds now,
    // which is what the loop compares.
    for (const auto& [index, flags] : changes) board.UpdatePrice(index, flags);
    board.FlushUpdates();
    for (size_t r = 0; r < dominant.size(); ++r) {
        const auto q = store->GetQuote(dominant[r].Index);
        ASSERT_TRUE(q);
        // Decimal places come from the quote's ExchangeInstID.
        const int32_t d = FormatDecimalsOf(q->ExchangeInstID);
        SCOPED_TRACE(dominant[r].Code);
        EXPECT_EQ(board.CellText(int(r), TFramePriceTable::sCol_LastPrice),
                  FixedText(q->LastPrice, d));
        EXPECT_EQ(board.CellText(int(r), TFramePriceTable::sCol_Volume), IntText(q->Volume));
    }
    SavePicture(board, "price_table_sim");
}

}  // namespace
}  // namespace cl::ui::test
