/*
 * Builds the five trade-panel grids over one store and maps each store event to the reloads or
 * repaints it needs. The grids' models share an instrument-name cache and a slot holding the
 * stop-loss centre pointer. The position model reads that slot on each call, so SetStopLossCenter
 * takes effect without rebuilding the model.
 */
#include "ui/trading_grids.h"

#include "state/trade_store.h"

namespace cl::ui {

TTradingGrids::TTradingGrids(state::TTradeStore& store)
    : store_(store),
      names_(std::make_shared<TNameCache>(store)),
      stops_(std::make_shared<const state::TStopLossCenter*>(nullptr)) {
    GridPosition =
        new TDataGrid(QStringLiteral("GridPosition"),
                      MakePositionModel(store, names_, [stops = stops_] { return *stops; }));
    GridOrderYet =
        new TDataGrid(QStringLiteral("GridOrderYet"), MakeWorkingOrderModel(store, names_));
    Grid_Orders = new TDataGrid(QStringLiteral("Grid_Orders"), MakeOrderModel(store, names_));
    Grid_Trades = new TDataGrid(QStringLiteral("Grid_Trades"), MakeTradeModel(store, names_));
    Grid_PosDetail =
        new TDataGrid(QStringLiteral("Grid_PosDetail"), MakePosDetailModel(store, names_));
}

void TTradingGrids::SetForeign(bool foreign) {
    GridPosition->SetColumnHidden(QStringLiteral("SC_Pos_Cry"), !foreign);
    Grid_PosDetail->SetColumnHidden(QStringLiteral("SC_PosD_Cry"), !foreign);
    const QString first = foreign ? QStringLiteral("仓位盈亏") : QStringLiteral("盯市盈亏");
    const QString second = foreign ? QStringLiteral("基币盈亏") : QStringLiteral("逐笔盈亏");
    GridPosition->SetColumnHeader(QStringLiteral("SC_PosProfit"), first);
    GridPosition->SetColumnHeader(QStringLiteral("SC_PosProfitTrade"), second);
    Grid_PosDetail->SetColumnHeader(QStringLiteral("SC_PosD_Profit"), first);
    Grid_PosDetail->SetColumnHeader(QStringLiteral("SC_PosD_ProfitTrade"), second);
}

void TTradingGrids::LoadAll() {
    // Instrument names may have been reloaded with the reference data.
    names_->Clear();
    for (TDataGrid* g : Grids()) g->Reload();
}

void TTradingGrids::OnOrdersQueried() {
    Grid_Orders->Reload();
    GridOrderYet->Reload(2);
}

void TTradingGrids::OnTradesQueried() {
    Grid_Trades->Reload();
}

void TTradingGrids::OnPositionDetailsQueried() {
    Grid_PosDetail->Reload();
    // Positions reload right after their details, since the query of details changes both.
    GridPosition->Reload();
}

void TTradingGrids::OnOrderEvent(int row) {
    // The row count is taken before Refresh so that growth can be seen. With 5 rows shown, a new
    // order makes 6 and the whole viewport repaints. Row 3 of an unchanged 5 repaints only that
    // row. Row 5 lies past the old rows, so the whole viewport repaints.
    const int shown = Grid_Orders->Model().ListRows();
    Grid_Orders->Model().Refresh();
    // A new order (or one the grid has no row for yet) moves every row down.
    if (row < 0 || shown < Grid_Orders->Model().ListRows() || row >= shown)
        Grid_Orders->viewport()->update();
    else
        Grid_Orders->RepaintGridRow(row);
    // An order event can change working orders and positions, so both of those grids reload as
    // well.
    GridOrderYet->Reload(0);
    GridPosition->Reload();
}

void TTradingGrids::OnTradeEvent() {
    // A trade changes the trade list, positions and position details, so all three reload.
    Grid_Trades->Reload();
    GridPosition->Reload();
    Grid_PosDetail->Reload();
}

void TTradingGrids::OnPositionsChanged() {
    GridPosition->Reload();
}

void TTradingGrids::OnProfitsChanged(bool positions, bool details) {
    // Only the two profit columns reload; the rest of each grid is left as it was.
    if (positions) GridPosition->ReloadColumns({"SC_PosProfit", "SC_PosProfitTrade"});
    if (details) Grid_PosDetail->ReloadColumns({"SC_PosD_Profit", "SC_PosD_ProfitTrade"});
}

}  // namespace cl::ui
