/*
 * Connects the order panel's buttons, the position and working-order grids and the charts'
 * requests to state::TOrderEntry. Each handler reads the panel's widgets, has orders_ prepare a
 * ticket and hands it to Run. Run shows the ticket's error or asks its question, then executes it
 * on pool_, which has a single thread. The outcome comes back as a queued call, where the error is
 * shown, each toast goes to the hook and Executed is emitted. The settlement, assessment, password
 * and floating-ticket windows and the picker drawer are made on first use and then reused; the
 * lock screen and indicator editor are built fresh on the stack each time.
 */
#include "ui/order_actions.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "chart/thread_handover.h"
#include "net/ctp_text.h"
#include "state/stop_loss_center.h"
#include "state/trade_store.h"
#include "ui/assessment_window.h"
#include "ui/client_env.h"
#include "ui/code_list_frame.h"
#include "ui/data_grid.h"
#include "ui/float_order_window.h"
#include "ui/grid_models.h"
#include "ui/indicator_editor.h"
#include "ui/lock_screen.h"
#include "ui/order_panel.h"
#include "ui/password_change.h"
#include "ui/settlement_window.h"
#include "ui/stop_loss_dialog.h"
#include "ui/trading_grids.h"

namespace cl::ui {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Keeps only the low 24 bits and pads them to six hex digits, so the alpha byte is dropped:
// 0xFFC34546 gives "#c34546".
QString Argb(uint32_t c) {
    return QStringLiteral("#%1").arg(c & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
}

// Returns a copy of the clicked row. It returns nullopt when the grid's model is not a
// TPositionModel or the row is outside its rows, for example -1.
std::optional<state::TPositionRec> PositionRow(TTradingGrids& grids, int row) {
    auto* model = dynamic_cast<TPositionModel*>(&grids.GridPosition->Model());
    if (!model || row < 0 || row >= int(model->Rows()->size())) return std::nullopt;
    return (*model->Rows())[size_t(row)];
}

}  // namespace

TOrderActions::TOrderActions(TClientEnv& env, TOrderPanel& panel, TTradingGrids& grids,
                             THooks hooks, QWidget* window)
    : QObject(window),
      env_(env),
      panel_(panel),
      grids_(grids),
      hooks_(std::move(hooks)),
      window_(window),
      orders_(env.api) {
    pool_.setMaxThreadCount(1);  // tickets go out in the order they were confirmed
    // Tag 0 sends a buy and tag 1 a sell, because DoButtonOrder passes tag == 1 as the sell flag.
    connect(panel_.Rect_Btn_Buy, &QPushButton::clicked, this, [this] { DoButtonOrder(0); });
    connect(panel_.Rect_Btn_Sell, &QPushButton::clicked, this, [this] { DoButtonOrder(1); });
    connect(panel_.Rect_Btn_Close, &QPushButton::clicked, this, [this] { CloseClicked(); });
    connect(panel_.Rect_Btn_Order, &QPushButton::clicked, this, [this] { DoNormalOrder(); });
    // The code edits are read-only, so this filter is what lets a click on either of them open the
    // picker.
    panel_.Edit_Code->installEventFilter(this);
    panel_.edt_Code_Normal->installEventFilter(this);
    connect(grids_.GridPosition, &TDataGrid::CellClicked, this,
            [this](int row, int column) { PositionCellClicked(row, column); });
    connect(grids_.GridOrderYet, &TDataGrid::CellClicked, this,
            [this](int row, int column) { WorkingOrderCellClicked(row, column); });
}

TOrderActions::~TOrderActions() {
    // A worker may still be inside orders_->Execute, and orders_ is a member of this object.
    // Waiting keeps it alive until the worker returns; the queued result is guarded separately by
    // the QPointer in Run.
    pool_.waitForDone();
    // Without a window to own them, the windows made here are ours to free.
    if (!window_) {
        delete drawer_;
        delete float_;
        delete settlement_;
    }
}

bool TOrderActions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        (watched == panel_.Edit_Code || watched == panel_.edt_Code_Normal)) {
        ShowPicker(false);
    }
    // The base result is returned, so the release is not consumed and still reaches the edit.
    return QObject::eventFilter(watched, event);
}

void TOrderActions::WaitForSends() {
    pool_.waitForDone();
    // Runs the queued result calls, so their toasts and Executed signals have been delivered by
    // the time this returns.
    QCoreApplication::processEvents();
}

void TOrderActions::Run(const state::TOrderTicket& ticket) {
    // A ticket that is not Ok and has an empty Error is dropped without any message.
    if (!ticket.Ok()) {
        if (!ticket.Error.empty()) env_.dialogs.ShowError(window_, Q(ticket.Error));
        return;
    }
    if (!env_.dialogs.Confirm(window_, Q(ticket.Confirm), ticket.DefaultYes)) return;
    // The worker and the queued call run after this returns. The ticket is therefore captured by
    // value, and self lets the queued call see that this object is gone.
    QPointer<TOrderActions> self(this);
    state::TOrderEntry* orders = &orders_;
    chart::RunOnPool(pool_, [self, orders, ticket] {
        const state::TOrderOutcome out = orders->Execute(ticket);
        // Posted to the application object as a queued call, so dialogs, hooks and the signal are
        // used outside the pool thread.
        chart::PostTo(QCoreApplication::instance(), [self, out] {
            if (!self) return;
            if (!out.Error.empty()) self->env_.dialogs.ShowError(self->window_, Q(out.Error));
            for (const std::string& text : out.Toasts) {
                if (self->hooks_.toast) self->hooks_.toast(Q(text));
            }
            Q_EMIT self->Executed(out);
        });
    });
}

void TOrderActions::DoButtonOrder(int tag) {
    panel_.setFocus();
    Run(orders_.PrepareButtonOrder(hooks_.selected(), tag == 1, panel_.Nbox_OrderVol->value(),
                                   panel_.PriceKind(), panel_.SB_Order_3K_OverTick->value()));
}

void TOrderActions::DoNormalOrder() {
    panel_.setFocus();
    // The buy radio maps to '0' and the sell radio to '1'. For the offset, open maps to '0', close
    // to '1', and anything else, which is close-today, to '3'. SetCloseBtnUI maps these codes back
    // to the same radios.
    const char direction = panel_.RB_Order_Buy->isChecked() ? '0' : '1';
    const char offset = panel_.RB_OPEN->isChecked()    ? '0'
                        : panel_.RB_Close->isChecked() ? '1'
                                                       : '3';
    Run(orders_.PrepareNormalOrder(hooks_.selected(), direction, offset,
                                   panel_.SB_Order_Vol->value(), panel_.SB_Order_Price->value()));
}

void TOrderActions::CloseClicked() {
    // The tag was stored by SetCloseBtnUI, so the close sent here matches the row or state last
    // shown on the button.
    const int tag = panel_.Rect_Btn_Close->property("tag").toInt();
    Run(orders_.PrepareThreeKeyClose(hooks_.selected(), tag, panel_.Nbox_OrderVol->value(),
                                     panel_.PriceKind(), panel_.SB_Order_3K_OverTick->value(),
                                     panel_.Text_btn_Close_Cap->text().toStdString()));
}

// Enabled state, tag, fill, caption and hint are always updated. The volumes, direction, offset
// and price are filled in only when closing is possible, so a disabled button leaves the user's
// inputs untouched.
void TOrderActions::SetCloseBtnUI(const std::optional<state::TPositionRec>& row) {
    const state::TCloseButtonState s = orders_.CloseButtonState(hooks_.selected(), row);
    panel_.Rect_Btn_Close->setEnabled(s.Enabled);
    panel_.Rect_Btn_Close->setProperty("tag", s.Tag);
    panel_.Rect_Btn_Close->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;}").arg(Argb(s.Fill)));
    panel_.Text_btn_Close_Cap->setText(Q(s.Caption));
    panel_.Text_Btn_Close->setText(Q(s.Hint));
    if (!s.Enabled) return;
    panel_.Nbox_OrderVol->setValue(s.ThreeKeyVolume);
    (s.NormalDirection == '1' ? panel_.RB_Order_Sell : panel_.RB_Order_Buy)->setChecked(true);
    (s.NormalOffset == '3' ? panel_.RB_CloseToday : panel_.RB_Close)->setChecked(true);
    panel_.SB_Order_Vol->setValue(s.NormalVolume);
    panel_.SB_Order_Price->setValue(s.NormalPrice);
}

// A click on a valid row selects its instrument and arms the close button. The close column then
// sends a grid close, and the take-profit or stop-loss column opens the stop dialog. A click
// outside the rows only resets the close button.
void TOrderActions::PositionCellClicked(int row, int column) {
    const auto line = PositionRow(grids_, row);
    if (!line) {
        SetCloseBtnUI(std::nullopt);
        return;
    }
    const std::string id(net::Raw(line->Code));
    if (hooks_.selectInstrument) hooks_.selectInstrument(env_.store.FindInstrument(id));
    SetCloseBtnUI(line);
    TDataGrid* grid = grids_.GridPosition;
    if (column == grid->ColumnOf(QStringLiteral("GC_Pos_Close"))) {
        Run(orders_.PrepareGridClose(*line));
    } else if (column == grid->ColumnOf(QStringLiteral("SC_Pos_TP")) ||
               column == grid->ColumnOf(QStringLiteral("SC_Pos_SL"))) {
        const bool takeProfit = column == grid->ColumnOf(QStringLiteral("SC_Pos_TP"));
        // The hook may be unset or may return null; in either case the dialog gets a null center.
        state::TStopLossCenter* center = hooks_.stopLoss ? hooks_.stopLoss() : nullptr;
        if (SetCodeStopLog(window_, env_.dialogs, env_.store, center, *line, takeProfit) &&
            hooks_.redrawPositionRow) {
            hooks_.redrawPositionRow(row);
        }
    }
}

void TOrderActions::WorkingOrderCellClicked(int row, int column) {
    TDataGrid* grid = grids_.GridOrderYet;
    // Only clicks in the cancel column act; clicks on other columns are ignored.
    if (column != grid->ColumnOf(QStringLiteral("GC_OrdY_Cancel"))) return;
    auto* model = dynamic_cast<TOrderModel*>(&grid->Model());
    if (!model || row < 0 || row >= int(model->Rows()->size())) return;
    Run(orders_.PrepareCancel((*model->Rows())[size_t(row)]));
}

void TOrderActions::OnKlineBuySell(bool sell, int volume, bool autoOpenClose) {
    Run(orders_.PrepareChartOrder(hooks_.selected(), sell, volume, autoOpenClose));
}

void TOrderActions::OpenSettlement() {
    // Parented to window_ and kept, so later calls only show and raise the same window.
    if (!settlement_) settlement_ = new TfrmSettlment(env_.api, {}, window_);
    settlement_->show();
    settlement_->raise();
}

void TOrderActions::OpenAssessment() {
    if (!assessment_) assessment_ = new TfrmAssessment(env_.api, window_);
    assessment_->show();
    assessment_->raise();
    // A query is started only when none is already running.
    if (!assessment_->Busy()) assessment_->Query();
}

void TOrderActions::ChangePassword() {
    if (!password_) password_ = new TPasswordChange(env_.dialogs, env_.api, window_);
    password_->Run();
}

bool TOrderActions::Lock() {
    // Built on the stack each time; Run's result is the user's choice and is passed straight back.
    TfrmLock lock(env_.dialogs, Q(env_.lockPassword), window_);
    return lock.Run();
}

void TOrderActions::OpenIndicatorEditor() {
    // The file name is appended directly to AppPath(), with no separator added here.
    TfrmZBEdit editor(env_.dialogs, env_.store.AppPath() + "TargetCondition.dat", window_);
    editor.exec();
}

// The drawer holds a close button over a TFrameCodes and is built on the first call. Every call
// places it as a 280-pixel strip on the window's right edge at full height; a 1200x800 window
// gives x 920, y 0, size 280x800. Without a window, its geometry is left alone.
void TOrderActions::ShowPicker(bool favourites) {
    if (!drawer_) {
        drawer_ = new QWidget(window_);
        drawer_->setObjectName(QStringLiteral("Drawer_Codes"));
        drawer_->setAutoFillBackground(true);
        auto* col = new QVBoxLayout(drawer_);
        col->setContentsMargins(4, 4, 4, 4);
        auto* close = new QToolButton(drawer_);
        close->setText(QStringLiteral("×"));
        close->setAutoRaise(true);
        connect(close, &QToolButton::clicked, this, [this] { ClosePicker(); });
        col->addWidget(close, 0, Qt::AlignRight);
        picker_ = new TFrameCodes(env_.store, env_.dialogs, drawer_);
        col->addWidget(picker_, 1);
    }
    if (window_) {
        const int width = 280;
        drawer_->setGeometry(window_->width() - width, 0, width, window_->height());
    }
    drawer_->show();
    drawer_->raise();
    if (favourites) {
        picker_->InitComstorCodes();
    } else {
        picker_->InitSelectCodes(hooks_.selected().Index);
    }
    // With the search box focused, TypeIntoPicker leaves keys to the box itself.
    picker_->SearchBox1->setFocus();
}

void TOrderActions::ClosePicker() {
    if (!drawer_) return;
    // The search text is cleared so the next opening starts with an empty search.
    picker_->SearchBox1->clear();
    drawer_->hide();
}

// Returns false when the drawer was never built or is hidden. Backspace on an empty box leaves it
// empty and still counts as used. Only a single ASCII letter or digit is appended; empty or longer
// text returns false.
bool TOrderActions::TypeIntoPicker(int key, const QString& text) {
    if (!drawer_ || drawer_->isHidden()) return false;
    QLineEdit* box = picker_->SearchBox1;
    // The box handles its own keys; their release still reaches the window.
    if (box->hasFocus()) return false;
    if (key == Qt::Key_Backspace) {
        QString typed = box->text();
        typed.chop(1);
        box->setText(typed);
        return true;
    }
    if (text.size() != 1) return false;
    const QChar c = text.front();
    const bool wanted =
        (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    if (!wanted) return false;
    box->setText(box->text() + c);
    return true;
}

void TOrderActions::ShowFloatOrder() {
    if (!float_) float_ = new TfrmFloatOrder(env_.dialogs, env_.api, orders_, window_);
    // The floating window's data is set up again on every call, not just at creation.
    float_->InitDatas();
    const state::TActiveCode code = hooks_.selected();
    // The shown instrument is passed on only when one is selected and the floating window has no
    // selection yet, so a choice already made there is kept.
    if (code.Index >= 0 && float_->SelectedIndex() < 0) float_->SelectInstrument(code.Index);
    float_->show();
    float_->raise();
}

}  // namespace cl::ui
