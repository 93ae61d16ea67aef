// The models of the five trading grids: their columns (component names,
// headers, default widths, hidden columns) and what every cell shows, in
// which format, colour and alignment. Each reads one snapshot of its store
// list (positions, working orders, orders, trades, position details).
//
// Threads: UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include <QString>

#include "net/ctp_records.h"
#include "state/store_records.h"
#include "ui/data_grid.h"

namespace cl::state {
class TTradeStore;
class TStopLossCenter;
}  // namespace cl::state

namespace cl::ui {

// Instrument names by id as UTF-8 QStrings, looked up in the store once.
// Shared by the models, so a grid that outlives its builder still paints.
class TNameCache {
  public:
    explicit TNameCache(state::TTradeStore& store) : store_(store) {}
    const QString& Name(const char* id, size_t size);
    template <size_t N>
    const QString& Name(const char (&id)[N]) {
        return Name(id, N);
    }
    void Clear() { names_.clear(); }

  private:
    state::TTradeStore& store_;
    std::unordered_map<std::string, QString> names_;
};

// What the position grid asks about stops: the stop-loss centre, which may
// come and go with the main window's threads (null: no stops shown).
using TStopsSource = std::function<const state::TStopLossCenter*()>;

using TPositionModel = TSnapshotModel<state::TPositionRec>;
using TOrderModel = TSnapshotModel<CThostFtdcOrderField>;
using TTradeModel = TSnapshotModel<CThostFtdcTradeField>;
using TPosDetailModel = TSnapshotModel<CThostFtdcInvestorPositionDetailField>;

// GridPosition: PositionList, one row per line, with the close glyph in
// GC_Pos_Close while something can be closed.
TPositionModel* MakePositionModel(state::TTradeStore& store, std::shared_ptr<TNameCache> names,
                                  TStopsSource stops);
// GridOrderYet: WorkingOrderList, the cancel glyph in every row (also in the
// empty rows below the list).
TOrderModel* MakeWorkingOrderModel(state::TTradeStore& store, std::shared_ptr<TNameCache> names);
// Grid_Orders: OrderList, the cancel glyph while an order can be cancelled.
TOrderModel* MakeOrderModel(state::TTradeStore& store, std::shared_ptr<TNameCache> names);
// Grid_Trades: TradeList.
TTradeModel* MakeTradeModel(state::TTradeStore& store, std::shared_ptr<TNameCache> names);
// Grid_PosDetail: PositionDetailList; SC_PosD_ProfitTrade is hidden.
TPosDetailModel* MakePosDetailModel(state::TTradeStore& store, std::shared_ptr<TNameCache> names);

}  // namespace cl::ui
