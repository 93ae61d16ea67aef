// The funds strip (Rect_SimpleFund): equity, available funds, margin, close
// profit, floating profit and commission of the trading account, as whole
// numbers.
//
// What the main window calls: SetFundText(1) on 1132 (account queried), on
// 1136 (a trade) and after the set-up at login (1724); SetFundText(0) on 1125
// with instrument -1 (funds re-marked), on a changed position profit and on
// 1135 (an order event).
//
// Threads: UI thread only; reads the account through the store's getter.
#pragma once

#include <QLabel>
#include <QWidget>

namespace cl::state {
class TTradeStore;
}

namespace cl::ui {

class TFundStrip : public QWidget {
    Q_OBJECT
  public:
    explicit TFundStrip(state::TTradeStore& store, QWidget* parent = nullptr);

    // Kind 1 writes all six values; any other kind only equity, available and
    // floating profit. Profits are crimson above 0, green otherwise.
    void SetFundText(int kind);

    QLabel* Text_Fund_Balance = nullptr;
    QLabel* Text_Fund_Aviable = nullptr;
    QLabel* Text_Fund_Margin = nullptr;
    QLabel* Text_Fund_CloseProfit = nullptr;
    QLabel* Text_Fund_PosProfit = nullptr;
    QLabel* Text_Fund_Fare = nullptr;

  private:
    state::TTradeStore& store_;
};

}  // namespace cl::ui
