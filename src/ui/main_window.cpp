/*
 * The main trading window: it builds its menus, caption bar, status bar and overlays, becomes the
 * store's main form and receives only the posted messages addressed to it. It starts the query
 * thread and the stop-loss center, and hands TOrderActions hooks for the selection, toasts,
 * instrument changes and position rows, plus the charts' quick-order buttons. The destructor tears
 * down in a fixed order: the closing flag, the order actions, the background threads, message
 * delivery, the main form, queued messages, then the three logouts. The layout goes through
 * CurrentLayout and WriteLayoutFiles on a confirmed close, and comes back through ReadLayoutFiles
 * and ApplyLayout.
 */
#include "ui/main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>

#include "chart/draw_acc.h"
#include "chart/draw_acm.h"
#include "chart/draw_base.h"
#include "chart/draw_window.h"
#include "state/query_data_thread.h"
#include "state/stop_loss_center.h"
#include "ui/client_env.h"
#include "ui/data_grid.h"
#include "ui/float_order_window.h"
#include "ui/order_actions.h"
#include "ui/order_panel.h"
#include "ui/price_table_frame.h"
#include "ui/trading_grids.h"
#include "ui/ui_delivery.h"

namespace cl::ui {

TfrmClient::TfrmClient(TClientEnv& env, QWidget* parent) : QMainWindow(parent), env_(env) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmClient"));
    setWindowTitle(QStringLiteral("澄岭交易终端"));
    resize(1132, 660);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    BuildMenus();
    auto* central = new QWidget(this);
    setCentralWidget(central);
    BuildCaptionBar(central);
    BuildStatusBar();
    BuildOverlays();

    // Posted messages reach this window from here on.
    env_.store.SetMainForm(this);
    delivery_ =
        std::make_unique<TQtMessageDelivery>(env_.store, [this](const state::TPostMessageRec& rec) {
            // Messages posted for any other handle are ignored.
            if (rec.Handle == this) HandleMessage(rec);
        });

    qryThread_ = std::make_unique<state::TThreadQryData>(env_.api);
    qryThread_->Start();
    stopLoss_ = std::make_unique<state::TStopLossCenter>(env_.api);
    stopLoss_->Start();
    // The grids get the center only after it started; StopBackground takes it away again before
    // stopping it.
    grids_->SetStopLossCenter(stopLoss_.get());

    TOrderActions::THooks hooks;
    hooks.selected = [this] { return CurrentCode; };
    hooks.toast = [this](const QString& text) { ShowToast(text, 0xFFFFFFFFu, 3); };
    hooks.selectInstrument = [this](int32_t index) {
        // Negative indexes and the instrument already selected change nothing.
        if (index >= 0 && index != CurrentCode.Index) ChangeSelCode(index);
    };
    hooks.stopLoss = [this] { return stopLoss_.get(); };
    hooks.redrawPositionRow = [this](int32_t row) { grids_->GridPosition->RepaintGridRow(row); };
    actions_ = std::make_unique<TOrderActions>(env_, *OrderPanel, *grids_, std::move(hooks), this);
    connect(this, &TfrmClient::SelectionChanged, this,
            [this] { actions_->SetCloseBtnUI(std::nullopt); });
    // The charts' quick-order buttons: BS 1 sells.
    const auto chartOrder = [this](int bs, int volume, bool autoOpenClose) {
        actions_->OnKlineBuySell(bs == 1, volume, autoOpenClose);
    };
    ChartKLine->SetBuySellEvent(chartOrder);
    ChartAcm->SetBuySellEvent(chartOrder);
    connect(this, &TfrmClient::PriceChanged, this, [this](int32_t index, int flags) {
        // Price updates reach the floating order window only while it exists.
        if (TfrmFloatOrder* f = actions_->FloatOrder()) f->UpdatePrice(index, uint32_t(flags));
    });
}

TfrmClient::~TfrmClient() {
    // The chart loaders and every answer wait look at this: nothing new
    // starts and waits end at once.
    if (IsMainForm) env_.store.SetAppClosing(true);
    // Sends still in flight finish before the connection is logged out.
    actions_.reset();
    StopBackground();
    if (delivery_) delivery_->Remove();
    // Cleared only while the store still points at this window.
    if (env_.store.MainForm() == this) env_.store.SetMainForm(nullptr);
    env_.store.ClearUIMessages();
    // The logouts come last, after every sender and background thread has stopped.
    env_.api.TradeLogout();
    env_.api.QuoteQueryLogout();
    env_.api.QuoteLogout();
}

void TfrmClient::StopBackground() {
    // The grids drop the pointer before the center stops.
    if (grids_) grids_->SetStopLossCenter(nullptr);
    if (stopLoss_) stopLoss_->Stop();
    if (qryThread_) qryThread_->Stop();
}

TMainLayout TfrmClient::CurrentLayout() const {
    TMainLayout l;
    // Position with the frame, size without, as they are applied.
    l.Top = pos().y();
    l.Left = pos().x();
    l.Height = height();
    l.Width = width();
    // Without a trade panel the default height stays.
    l.TradePanel = pnlTrade ? pnlTrade->height() : l.TradePanel;
    l.PriceKind = OrderPanel->PriceKind();
    // The default single pane is replaced by one entry per chart pane, in pane order.
    l.Panes.clear();
    for (int i = 0; i < ChartKLine->ItemCount(); ++i) {
        const chart::TDrawBase* pane = ChartKLine->GetDrawBase(i);
        l.Panes.push_back({pane->TargetMain().toStdString(), pane->TargetSub().toStdString()});
    }
    return l;
}

void TfrmClient::ApplyLayout(const TMainLayout& l) {
    // A minimum of 400 by 300: a saved width of 200 becomes 400.
    resize(std::max(l.Width, 400), std::max(l.Height, 300));
    move(l.Left, l.Top);
    if (Splitter1) {
        // The panel is clamped to the larger of the splitter height and the saved height: with a
        // splitter of 500, a saved height of 660 and a panel of 260 the sizes are 400 and 260.
        const int total = std::max(Splitter1->height(), l.Height);
        const int panel = std::clamp(l.TradePanel, 0, total);
        Splitter1->setSizes({total - panel, panel});
    }
    OrderPanel->SetPriceKind(l.PriceKind);
    while (ChartKLine->ItemCount() > 1) ChartKLine->Delete(ChartKLine->ItemCount() - 1);
    for (size_t i = 0; i < l.Panes.size(); ++i) {
        const int idx = i == 0 ? 0 : ChartKLine->Add();
        // A failed Add stops the rest of the panes.
        if (idx < 0) break;
        ChartKLine->SetItemTargetName(idx, l.Panes[i].Main, l.Panes[i].Sub);
    }
}

void TfrmClient::ReadLayoutFiles() {
    const std::string folder = env_.store.AppPath();
    // Without a primary screen the position check uses 1920 by 1080.
    QRect screen(0, 0, 1920, 1080);
    if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->geometry();
    // The window's present layout is the default, so keys missing from the file keep what it shows
    // now.
    TMainLayout defaults = CurrentLayout();
    if (auto l = ReadMainConfig(folder, defaults, screen.width(), screen.height())) ApplyLayout(*l);
    const TGridWidths widths = ReadGridWidths(folder);
    // Applied even when the file is missing: each column then keeps its present width.
    ApplyGridWidths(widths);
}

void TfrmClient::WriteLayoutFiles() {
    const std::string folder = env_.store.AppPath();
    if (!WriteMainConfig(folder, CurrentLayout())) {
        env_.store.AddLog("窗口布局保存失败: " + folder + kMainConfigFile, true);
    }
    if (!WriteGridWidths(folder, CurrentGridWidths())) {
        env_.store.AddLog("列宽保存失败: " + folder + kGridWidthsFile, true);
    }
}

void TfrmClient::ApplyGridWidths(const TGridWidths& widths) {
    gridWidths_ = widths;
    for (TDataGrid* grid : grids_->Grids()) {
        const std::string name = grid->objectName().toStdString();
        for (const auto& [column, width] : grid->ColumnWidths()) {
            // The column's present width is the fallback when the file has no entry for it.
            grid->SetColumnWidth(column, GridWidth(widths, name, column.toStdString(), width));
        }
    }
}

TGridWidths TfrmClient::CurrentGridWidths() const {
    // What the file held for columns this version does not know stays.
    // The file's names come back lower-cased; a grid's own names replace them.
    TGridWidths out = gridWidths_;
    for (const TDataGrid* grid : grids_->Grids()) {
        const QString name = grid->objectName();
        // The file's entry is found by the lower-cased grid name. For a file entry position =
        // {price 80, oldcol 50} and a grid Position with column Price at 90, the result is
        // Position = {oldcol 50, Price 90}.
        auto kept = out.extract(name.toLower().toStdString());
        std::map<std::string, double> columns;
        if (!kept.empty()) columns = std::move(kept.mapped());
        for (const auto& [column, width] : grid->ColumnWidths()) {
            columns.erase(column.toLower().toStdString());
            columns[column.toStdString()] = width;
        }
        out[name.toStdString()] = std::move(columns);
    }
    return out;
}

int TfrmClient::OrderRowsShown() const {
    return grids_->GridOrderYet->Model().rowCount();
}

void TfrmClient::closeEvent(QCloseEvent* event) {
    const QString text = QStringLiteral("确认要退出[") + windowTitle() + QStringLiteral("]吗?");
    if (!env_.dialogs.Confirm(this, text, false)) {
        event->ignore();
        return;
    }
    // The layout is written only after the close is confirmed.
    WriteLayoutFiles();
    event->accept();
}

void TfrmClient::keyReleaseEvent(QKeyEvent* event) {
    // Alt+F4 belongs to the window manager, not to the trade panel.
    if (event->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) {
        QMainWindow::keyReleaseEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_F4:
            pnlTrade->setVisible(!pnlTrade->isVisible());
            return;
        case Qt::Key_F5:
            actions_->ShowFloatOrder();
            return;
        default:
            // Any other key goes to the instrument picker first; keys it does not take go on to
            // the window.
            if (actions_->TypeIntoPicker(event->key(), event->text())) return;
            QMainWindow::keyReleaseEvent(event);
    }
}

void TfrmClient::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The overlays are placed again for the new size.
    PlaceOverlays();
}

}  // namespace cl::ui
