// The main window: quotes board and charts, the trade panel with its tree,
// pages and grids, the funds strip, the connection bar, a toast, the log view
// and the status bar. It reacts to the messages the client state posts
// (re-reading the store), keeps its layout in "MainConfig.cfg" and
// "GridWidths.cfg" and carries the exit.
//
// Threads: UI thread. Every network call (subscriptions, history loads, the
// trade re-login and re-queries) runs on a thread-pool task whose result
// comes back as a queued call; a result for an instrument no longer selected,
// or arriving after the window is gone, is dropped. The background query
// thread and the stop-loss centre start with the window and stop with it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <QMainWindow>
#include <QString>

#include "net/clock.h"
#include "quote/quote_records.h"
#include "state/post_message_thread.h"
#include "state/store_records.h"
#include "state/ui_messages.h"
#include "ui/layout_files.h"

class QGraphicsOpacityEffect;
class QLabel;
class QPlainTextEdit;
class QPropertyAnimation;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace cl::chart {
class TDrawAcc;
class TDrawAcm;
class TDrawWindow;
}  // namespace cl::chart
namespace cl::state {
class TStopLossCenter;
class TThreadQryData;
}  // namespace cl::state

namespace cl::ui {

struct TClientEnv;
class TFramePriceTable;
class TFundStrip;
class TOrderActions;
class TOrderPanel;
class TPriceDetail;
class TQtMessageDelivery;
class TTradingGrids;
class TStatusHealthBar;

class TfrmClient final : public QMainWindow {
    Q_OBJECT
  public:
    using TActiveCodeList = std::vector<state::TActiveCode>;

    // Creates the window and its charts, registers it as the target of the
    // store's messages and starts the background query thread and the
    // stop-loss centre. Not yet set up: that is message 1724.
    explicit TfrmClient(TClientEnv& env, QWidget* parent = nullptr);
    // Stops the background threads, removes the message delivery, drops
    // pending messages and logs out of the three fronts (on a worker).
    ~TfrmClient() override;

    // Set by the owner: whether closing this window ends the program.
    bool IsMainForm = true;

    // Every posted message lands here (UI thread).
    void HandleMessage(const state::TPostMessageRec& rec);

    // Operations other parts of the window use.
    void ShowToast(const QString& text, uint32_t argb, int delaySeconds);
    void ChangeSelCode(int32_t index);
    void AddACode(int32_t index);
    void LoadActiveCode();
    void SubACodeToMD();
    void SetFundText(int kind);
    void ResetPriceText(int flags);
    // Redraws what quote changes left for the frame: the selected
    // instrument's price texts, the funds strip and the profit columns. The
    // frame timer calls it; tests call it instead of waiting.
    void FlushFrame();
    static constexpr int kFrameMs = 16;
    // The clock the window's frames are counted on (null: the system's).
    void SetFrameClock(const net::Clock* clock) { frameClock_ = clock; }
    int IndexOfActive(int32_t index) const;
    void ShowDisconnect(bool shown);
    // The period buttons' shared handler (tag -1: time-sharing chart).
    void OnPeriodButton(int tag);
    // The layout as it is now, and applying one (window geometry, panel,
    // K-line panes).
    TMainLayout CurrentLayout() const;
    void ApplyLayout(const TMainLayout& layout);

    // What tests and the status bar look at.
    const TActiveCodeList& ActiveCodes() const { return FACodes; }
    state::TActiveCode SelectedCode() const { return CurrentCode; }
    QStringList PriceTabs() const;
    const std::vector<state::TActiveCode>* PriceCodes(const QString& tab) const;
    chart::TDrawWindow* KLineChart() const { return ChartKLine; }
    chart::TDrawAcm* AcmChart() const { return ChartAcm; }
    chart::TDrawAcc* TickList() const { return ChartAcc; }
    TQtMessageDelivery* Delivery() const { return delivery_.get(); }
    QString ConnectionText() const;
    bool ConnectionBarShown() const;
    // Rows of the working-order grid (the list plus any empty rows).
    int OrderRowsShown() const;
    bool SetUp() const { return setUp_; }

    // Named areas (object names as the trader's manual gives them).
    QTabWidget* TabControl_Main = nullptr;
    QTabBar* TabControl_Price = nullptr;
    QTabWidget* TabControl_Kline = nullptr;
    QTabWidget* TabControl_Trade = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    QWidget* pnlTrade = nullptr;
    QSplitter* Splitter1 = nullptr;
    QPlainTextEdit* Memo_Logs = nullptr;
    QLabel* Text_Notify = nullptr;
    QLabel* txtNowTime = nullptr;
    QLabel* Text_Account = nullptr;
    QLabel* Text_AccountName = nullptr;
    QLabel* Text_Toast = nullptr;
    QWidget* LayoutNetDisconnect = nullptr;
    QLabel* Text_NetDisconnect = nullptr;
    std::map<int, QPushButton*> PeriodButtons;  // by tag
    QTabWidget* TabControl_Pos = nullptr;       // "持仓", "挂单"
    QTabWidget* TabControl_Datas = nullptr;     // "委托记录", "成交记录", "持仓明细"
    TFramePriceTable* PriceFram = nullptr;      // the quotes board
    TFundStrip* Rect_SimpleFund = nullptr;
    TPriceDetail* PriceDetail = nullptr;
    TOrderPanel* OrderPanel = nullptr;
    TTradingGrids* Grids() const { return grids_.get(); }
    TOrderActions* Actions() const { return actions_.get(); }
    state::TStopLossCenter* StopLoss() const { return stopLoss_.get(); }

  Q_SIGNALS:
    // A trade re-login failed: the owner opens a login window as main form.
    void NeedLogin();
    // The login is gone or the reference data is missing: the program ends.
    void EndApplication();
    // What the hosted widgets (board, grids, price detail) follow.
    void BoardListChanged(const QString& tab, const TActiveCodeList& codes);
    void BoardRowChanged(int32_t index, int flags);  // quotes page shown only
    void SelectionChanged(int32_t index);
    void PriceChanged(int32_t index, int flags);
    // A history load was drawn (true: K-line bars, false: time-sharing).
    void ChartLoaded(bool kline);

  protected:
    // Paints the window at most once per frame: under a storm of quotes
    // every message asks for a repaint of something, and the screen shows
    // one frame in kFrameMs anyway.
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // main_window_layout.cpp
    void BuildCaptionBar(QWidget* parent);
    QWidget* BuildMainPages(QWidget* parent);
    QWidget* BuildTradePanel(QWidget* parent);
    void BuildStatusBar();
    void BuildMenus();
    void BuildOverlays();
    void OnTreeItem(QTreeWidgetItem* item);
    void ShowLogView(bool shown);
    void PlaceOverlays();

    // main_window_messages.cpp
    void OnLoginComplete(intptr_t wParam, intptr_t lParam);
    void OnQuote(int flags, int32_t index, uint32_t tickNumber);
    void OnOrderEvent(intptr_t wParam, intptr_t lParam);
    void OnTradeEvent(intptr_t wParam, intptr_t lParam);
    void OnTradeReconnected();
    void OnLinkLost(int which);
    void OnLinkBack(int which, intptr_t wParam);
    void OnLogTimer();
    void RemoveFromConnectionBar(const QString& prefix);
    void ShowPriceTab(const QString& tab);
    void SubscribeLater(TActiveCodeList codes);
    void RepaintProfits(bool fromAccount);
    void StartFrame();

    // main_window_charts.cpp
    void ChangeChartKLineCode();
    void ChangeChartAcmCode();
    void LoadKLineBars();
    void LoadAcms();
    void DrawPositionLines();

    // main_window.cpp
    void ReadLayoutFiles();
    void WriteLayoutFiles();
    void ApplyGridWidths(const TGridWidths& widths);
    TGridWidths CurrentGridWidths() const;
    void StopBackground();

    TClientEnv& env_;
    std::unique_ptr<TQtMessageDelivery> delivery_;
    std::unique_ptr<state::TThreadQryData> qryThread_;
    std::unique_ptr<state::TStopLossCenter> stopLoss_;
    // The order controls' actions and the windows of the menus.
    std::unique_ptr<TOrderActions> actions_;

    TActiveCodeList FACodes;
    state::TActiveCode CurrentCode{-1, {}};
    // Quotes-board lists by tab text, in tab order.
    std::vector<std::pair<QString, TActiveCodeList>> FPriceCodes;
    // Under a storm of quotes the texts are redrawn once per frame, not once
    // per message (the charts, the tick list and the stop-loss centre still
    // take every change as it comes).
    QTimer* frameTimer_ = nullptr;
    QTimer* paintTimer_ = nullptr;  // delivers a paint put off to the next frame
    const net::Clock* frameClock_ = nullptr;
    int64_t lastPaintMs_ = -1;  // frame clock, when the window last painted
    bool framePrice_ = false;   // the selected instrument changed
    int framePriceFlags_ = 0;   // its change flags since the last frame
    bool frameFunds_ = false;   // equity, available and floating profit
    bool frameProfitsAccount_ = false;
    bool frameProfitsLine_ = false;
    uint64_t selectionSerial_ = 0;  // raised on every change of the selection or period
    bool setUp_ = false;
    TLX_LinePeriod klinePeriod_ = LP_1MinLine;  // the period kept by the K-line tab

    chart::TDrawWindow* ChartKLine = nullptr;
    chart::TDrawAcm* ChartAcm = nullptr;
    chart::TDrawAcc* ChartAcc = nullptr;

    QWidget* boardHost_ = nullptr;
    std::unique_ptr<TTradingGrids> grids_;
    QWidget* toast_ = nullptr;
    QGraphicsOpacityEffect* toastOpacity_ = nullptr;
    QPropertyAnimation* toastFade_ = nullptr;
    QTimer* toastDelay_ = nullptr;
    QTimer* TimerLog = nullptr;
    QTimer* clock_ = nullptr;
    QWidget* notifyBar_ = nullptr;
    TStatusHealthBar* health_ = nullptr;
    TGridWidths gridWidths_;  // as read, written back with the grids' own
};

}  // namespace cl::ui
