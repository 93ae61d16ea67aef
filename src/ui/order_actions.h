// What the main window's order controls do: the three-key and standard
// panels, the close button, the position grid's close / take-profit /
// stop-loss cells, the working-order grid's cancel glyph, the charts' buy
// and sell requests, and the windows reached from the menus (statement,
// password change, lock, indicator editor, floating ticket). The rules come
// from state::TOrderEntry; this class asks the user and shows the results.
//
// Threads: UI thread. A confirmed ticket is sent on this object's own
// thread pool (the send may refresh a quote first); the toasts come back as
// a queued call. The destructor waits for the pool, so the connection
// context must outlive this object.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QThreadPool>

#include "state/order_entry.h"
#include "state/store_records.h"

class QWidget;

namespace cl::state {
class TStopLossCenter;
}

namespace cl::ui {

struct TClientEnv;
class TFrameCodes;
class TOrderPanel;
class TTradingGrids;
class TfrmFloatOrder;
class TfrmSettlment;
class TfrmAssessment;
class TPasswordChange;

class TOrderActions : public QObject {
    Q_OBJECT
  public:
    struct THooks {
        std::function<state::TActiveCode()> selected;       // the instrument shown
        std::function<void(const QString&)> toast;          // white, 3 s
        std::function<void(int32_t)> selectInstrument;      // a grid row's instrument
        std::function<state::TStopLossCenter*()> stopLoss;  // null when not running
        std::function<void(int32_t)> redrawPositionRow;     // after a stop was set
    };

    // Connects the panel's buttons and the grids' clicks. window parents the
    // dialogs and the floating ticket.
    TOrderActions(TClientEnv& env, TOrderPanel& panel, TTradingGrids& grids, THooks hooks,
                  QWidget* window);
    ~TOrderActions() override;

    // The close button for a position row (nullopt: the selected
    // instrument's first line).
    void SetCloseBtnUI(const std::optional<state::TPositionRec>& row);
    // The panels' buttons.
    void DoButtonOrder(int tag);  // 0 buy-open, 1 sell-open
    void DoNormalOrder();
    void CloseClicked();
    // The grids' cell clicks.
    void PositionCellClicked(int row, int column);
    void WorkingOrderCellClicked(int row, int column);
    // A chart's buy or sell request.
    void OnKlineBuySell(bool sell, int volume, bool autoOpenClose);

    // The windows of the menus.
    void OpenSettlement();
    // The assessment window, queried for every day at each opening.
    void OpenAssessment();
    void ChangePassword();
    // Shows the lock screen; false when the user chose to leave (the caller
    // ends the application).
    bool Lock();
    void OpenIndicatorEditor();
    void ShowFloatOrder();
    TfrmFloatOrder* FloatOrder() const { return float_; }
    // The instrument picker in the window's right-hand drawer: favourites
    // mode, or selection mode with the selected instrument. Its result (a
    // posted 1141 or 1142) closes the drawer through ClosePicker.
    void ShowPicker(bool favourites);
    void ClosePicker();
    // While the drawer is shown, a letter or digit typed anywhere in the
    // window goes to its search box and Backspace takes the last one off;
    // true when the key was used so.
    bool TypeIntoPicker(int key, const QString& text);
    TFrameCodes* Picker() const { return picker_; }

    state::TOrderEntry& Orders() { return orders_; }
    // Waits until every sent ticket has come back (tests).
    void WaitForSends();

  protected:
    // A click on either panel's instrument edit opens the picker.
    bool eventFilter(QObject* watched, QEvent* event) override;

  Q_SIGNALS:
    // A ticket's results are shown.
    void Executed(const state::TOrderOutcome& outcome);

  private:
    // Asks the ticket's question and sends it on Yes.
    void Run(const state::TOrderTicket& ticket);

    TClientEnv& env_;
    TOrderPanel& panel_;
    TTradingGrids& grids_;
    THooks hooks_;
    QWidget* window_;
    state::TOrderEntry orders_;
    QThreadPool pool_;
    TfrmFloatOrder* float_ = nullptr;
    TfrmSettlment* settlement_ = nullptr;
    TfrmAssessment* assessment_ = nullptr;
    TPasswordChange* password_ = nullptr;
    QWidget* drawer_ = nullptr;
    TFrameCodes* picker_ = nullptr;
};

}  // namespace cl::ui
