// The take-profit / stop-loss entry behind the position grid's "止盈" and
// "止损" cells: asks for a price, checks it against the last price and hands
// it to the stop-loss centre, which keeps and watches it.
//
// Threads: UI thread only.
#pragma once

#include <QString>

#include "state/store_records.h"

class QWidget;

namespace cl::state {
class TStopLossCenter;
class TTradeStore;
}  // namespace cl::state

namespace cl::ui {

class IDialogs;

// The dialog's caption for a column and a line's direction.
QString StopLossTitle(bool takeProfit, char direct);

// One click on the take-profit (takeProfit) or stop-loss cell of row. Does
// nothing without a running centre. True when the centre took a new price
// (the caller redraws the column); a refusal has been shown by then and the
// previous setting stays.
bool SetCodeStopLog(QWidget* parent, IDialogs& dialogs, state::TTradeStore& store,
                    state::TStopLossCenter* center, const state::TPositionRec& row,
                    bool takeProfit);

}  // namespace cl::ui
