// The five trading grids of the main window's trade panel, built once, with
// one operation per message that changes them. Each grid shows a snapshot of
// its store list; an operation swaps in the newest snapshot and repaints
// only what the message names.
//
// What the main window calls, and on which message:
//   - SetForeign(foreign): set-up after login (1724), before LoadAll;
//   - LoadAll(): the set-up after login (1724), row counts from every list;
//   - OnOrdersQueried(): 1128, after SortOrders / RecalcFrozen (the working
//     orders show two empty rows with cancel glyphs until the next order event);
//   - OnTradesQueried(): 1129;
//   - OnPositionDetailsQueried(): 1131, after SortPositionDetails /
//     RebuildPositions;
//   - OnOrderEvent(row): 1135 with WParam 0 (row = LParam; -1 for a new order);
//   - OnTradeEvent(): 1136;
//   - OnPositionsChanged(): the positions or their stops changed otherwise
//     (a stop set in the stop-loss dialog, a background position query);
//   - OnProfitsChanged(positions, details): 1125 with instrument -1, or a
//     changed position profit: repaints the two profit columns of the
//     position grid and/or the detail grid (those the main window shows).
// The widths of every grid's columns ("GridWidths.cfg") go through
// TDataGrid::ColumnWidths / SetColumnWidth of Grids().
//
// Threads: UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <QObject>

#include "ui/data_grid.h"
#include "ui/grid_models.h"

class QWidget;

namespace cl::state {
class TTradeStore;
class TStopLossCenter;
}  // namespace cl::state

namespace cl::ui {

class TTradingGrids {
  public:
    // The grids are created without a parent; the caller places them (each
    // becomes owned by the page it is added to). They keep painting after
    // this object goes, but only this object's operations reload them.
    explicit TTradingGrids(state::TTradeStore& store);
    TTradingGrids(const TTradingGrids&) = delete;
    TTradingGrids& operator=(const TTradingGrids&) = delete;

    TDataGrid* GridPosition = nullptr;    // page "持仓"
    TDataGrid* GridOrderYet = nullptr;    // page "挂单"
    TDataGrid* Grid_Orders = nullptr;     // page "委托记录"
    TDataGrid* Grid_Trades = nullptr;     // page "成交记录"
    TDataGrid* Grid_PosDetail = nullptr;  // page "持仓明细"
    std::array<TDataGrid*, 5> Grids() const {
        return {GridPosition, GridOrderYet, Grid_Orders, Grid_Trades, Grid_PosDetail};
    }

    // The stop-loss centre whose prices the position grid shows (null: none).
    // The main window sets it when it starts the centre and clears it before
    // the centre goes.
    void SetStopLossCenter(const state::TStopLossCenter* centre) { *stops_ = centre; }

    // Foreign service: the currency columns shown, the profit columns titled
    // "仓位盈亏" and "基币盈亏"; domestic: currency hidden, "盯市盈亏" and
    // "逐笔盈亏".
    void SetForeign(bool foreign);

    void LoadAll();
    void OnOrdersQueried();
    void OnTradesQueried();
    void OnPositionDetailsQueried();
    void OnOrderEvent(int row);
    void OnTradeEvent();
    void OnPositionsChanged();
    void OnProfitsChanged(bool positions, bool details);

  private:
    state::TTradeStore& store_;
    // Shared with the models, which may outlive this object inside their views.
    std::shared_ptr<TNameCache> names_;
    std::shared_ptr<const state::TStopLossCenter*> stops_;
};

}  // namespace cl::ui
