// The floating order ticket (TfrmFloatOrder): its own instrument choice, the
// instrument's order-book drawing, buy and sell buttons with the prices they
// would use, open/close with a volume hint, and a quick close of a position
// at an aggressive price. Created once by the main window and hidden, not
// freed, when closed; the main window hands it every quote change
// (UpdatePrice) and every trade (OnTradeMessage).
//
// Threads: UI thread only. Orders go out through the order rules'
// CommitOrder, which never waits for an answer.
#pragma once

#include <QWidget>

#include "state/store_records.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace cl::chart {
class TDrawBuySell;
}
namespace cl::state {
class TApiContext;
class TOrderEntry;
class TTradeStore;
}  // namespace cl::state

namespace cl::ui {

class IDialogs;

class TfrmFloatOrder : public QWidget {
    Q_OBJECT
  public:
    TfrmFloatOrder(IDialogs& dialogs, state::TApiContext& ctx, state::TOrderEntry& orders,
                   QWidget* parent = nullptr);

    // Fills the instrument combo once (when it is empty).
    void InitDatas();
    // Shows an instrument (its index in the instrument list).
    void SelectInstrument(int32_t index);
    // Selects the first instrument whose id begins with text, case ignored.
    void TypeInstrument(const QString& text);
    int32_t SelectedIndex() const { return index_; }
    // A quote changed (1125): flags as the store's merge reports them.
    void UpdatePrice(int32_t index, uint32_t flags);
    // A trade of instrument index was reported: reloads the positions when
    // it is the instrument shown.
    void OnTradeMessage(int32_t index);

    // The buttons' actions (what a mouse-up does).
    void Buy() { PlaceOrder(false); }
    void Sell() { PlaceOrder(true); }
    void QuickClose();

    QComboBox* cbContracts = nullptr;
    chart::TDrawBuySell* DrawBuySell = nullptr;
    QComboBox* cbOpenClose = nullptr;
    QSpinBox* edtAmount = nullptr;
    QLabel* lbAmount = nullptr;
    QComboBox* cbPricetype = nullptr;
    QDoubleSpinBox* edtPrice = nullptr;
    QLabel* lbPrice = nullptr;
    QPushButton* btnBuy = nullptr;
    QLabel* lbBuyPrice = nullptr;
    QPushButton* btnSell = nullptr;
    QLabel* lbSellPrice = nullptr;
    QComboBox* cbPos = nullptr;
    QComboBox* cbPosType = nullptr;
    QPushButton* btnQuickClose = nullptr;
    QCheckBox* CheckBox1 = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void ReloadPositions();
    void PriceTypeChanged();
    void RefreshVolumeHint();
    void PlaceOrder(bool sell);
    void Send(char direction, char offset, double price, int32_t volume);
    CThostFtdcDepthMarketDataField Quote() const;

    IDialogs& dialogs_;
    state::TApiContext& ctx_;
    state::TTradeStore& store_;
    state::TOrderEntry& orders_;
    std::string FCode;
    int32_t FDot = 0;
    int32_t index_ = -1;
    std::vector<state::TPositionRec> FPositions;
};

}  // namespace cl::ui
