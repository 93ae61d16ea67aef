// The order panel (TabControl_OrderPanel): the three-key panel "三键下单"
// (buy-open, sell-open and close buttons with their live prices, volume,
// over-price and the price kind), the standard panel "常规下单" (direction,
// offset, price, volume, submit) and the "浮动委托" tab.
//
// This widget shows the selected instrument's prices; it sends nothing. The
// buttons' clicks are exposed as the widgets below for the order paths to
// connect.
//
// What the main window calls: ResetPriceText(instrument, -1) when an
// instrument is selected (code edits, price boxes with the instrument's tick
// and limits, every price text) and ResetPriceText(instrument, flags) on 1125
// for the selected instrument (the texts the flags name); SetPriceKind with
// the kind read from "MainConfig.cfg" and PriceKind when it writes the file.
//
// Threads: UI thread only; reads one copy of the quote per call.
#pragma once

#include <cstdint>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QWidget>

#include "net/ctp_records.h"

namespace cl::state {
class TTradeStore;
}

namespace cl::ui {

class TOrderPanel : public QWidget {
    Q_OBJECT
  public:
    explicit TOrderPanel(state::TTradeStore& store, QWidget* parent = nullptr);

    // Rewrites the texts the change flags name (-1: everything, including the
    // code edits and the price boxes' step, decimals, bounds and value).
    void ResetPriceText(int32_t instrumentIndex, int32_t flags);

    // The price kind (0 opposite, 1 queue, 2 last, 3 limit), kept in the tag
    // property of the hidden NBox_OrderPrice. Setting it rewrites the label and
    // the two button prices; a kind out of range becomes 0, and the limit kind
    // becomes 0 on the foreign service.
    int32_t PriceKind() const;
    void SetPriceKind(int32_t kind);
    // A click on the price-kind label or its button: the next kind.
    void CyclePriceKind();
    // A click on a price label of the standard panel: its price (tag 0 the
    // bid, 1 the last price, 2 the ask) into SB_Order_Price; nothing without
    // an instrument.
    void CopyPrice(int tag);

    // --- controls, named as the order paths know them
    QTabWidget* TabControl_OrderPanel = nullptr;
    // "三键下单"
    QLineEdit* Edit_Code = nullptr;
    QSpinBox* Nbox_OrderVol = nullptr;
    QSpinBox* SB_Order_3K_OverTick = nullptr;
    QWidget* Rect_OrderPrice = nullptr;
    QLabel* Text_OrderPrice = nullptr;
    QPushButton* Rect_OrderPriceChange = nullptr;
    QDoubleSpinBox* NBox_OrderPrice = nullptr;  // hidden; holds the price kind
    QPushButton* Rect_Btn_Buy = nullptr;
    QLabel* Text_Btn_Buy = nullptr;
    QPushButton* Rect_Btn_Sell = nullptr;
    QLabel* Text_Btn_Sell = nullptr;
    QPushButton* Rect_Btn_Close = nullptr;
    QLabel* Text_btn_Close_Cap = nullptr;
    QLabel* Text_Btn_Close = nullptr;
    // "常规下单"
    QLineEdit* edt_Code_Normal = nullptr;
    QSpinBox* SB_Order_Vol = nullptr;
    QDoubleSpinBox* SB_Order_Price = nullptr;
    QLabel* Text_PV_Buy = nullptr;   // tag 0
    QLabel* Text_PV_Sell = nullptr;  // tag 2
    QRadioButton* RB_OPEN = nullptr;
    QRadioButton* RB_CloseToday = nullptr;
    QRadioButton* RB_Close = nullptr;
    QRadioButton* RB_Order_Buy = nullptr;
    QRadioButton* RB_Order_Sell = nullptr;
    QPushButton* Rect_Btn_Order = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildThreeKey(QWidget* page);
    void BuildNormal(QWidget* page);
    void ShowButtonPrices();
    void ShowOffsetColours();

    state::TTradeStore& store_;
    QWidget* offsetBox_ = nullptr;            // the offset radios' frame
    int32_t instrument_ = -1;                 // whose prices the texts show
    CThostFtdcDepthMarketDataField quote_{};  // its quote at the last reset
};

}  // namespace cl::ui
