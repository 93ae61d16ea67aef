/*
 * Builds the caption of the take-profit or stop-loss prompt and runs one entry from prompt to
 * centre. It offers the price already set and reads the reply. It then checks the reply against
 * the instrument's last price and stores it in the stop-loss centre only when no refusal comes
 * back.
 */
#include "ui/stop_loss_dialog.h"

#include "net/ctp_text.h"
#include "state/input_checks.h"
#include "state/stop_loss_center.h"
#include "state/text_helpers.h"
#include "state/trade_store.h"
#include "ui/dialogs.h"

namespace cl::ui {

QString StopLossTitle(bool takeProfit, char direct) {
    // Only '0' counts as long; any other direction character gives the short caption.
    const bool isLong = direct == '0';
    if (takeProfit) return isLong ? QStringLiteral("多头止盈设置") : QStringLiteral("空头止盈设置");
    return isLong ? QStringLiteral("多头止损设置") : QStringLiteral("空头止损设置");
}

bool SetCodeStopLog(QWidget* parent, IDialogs& dialogs, state::TTradeStore& store,
                    state::TStopLossCenter* center, const state::TPositionRec& row,
                    bool takeProfit) {
    if (!center || !center->Running()) return false;
    const std::string id(net::Raw(row.Code));
    double current = 0;
    const bool set = takeProfit ? center->GetCodeTakePrice(id, row.Direct, current)
                                : center->GetCodeStopPrice(id, row.Direct, current);
    // The old price is offered only when the centre has one above zero; otherwise the box starts
    // empty.
    const QString initial =
        set && current > 0 ? QString::fromStdString(state::FloatText(current)) : QString();
    const QString prompt = QStringLiteral("输入[") + QString::fromStdString(id) +
                           (takeProfit ? QStringLiteral("]的止盈价") : QStringLiteral("]的止损价"));
    const auto entry =
        dialogs.InputText(parent, StopLossTitle(takeProfit, row.Direct), prompt, initial, false);
    // A cancelled dialog leaves the centre untouched.
    if (!entry) return false;
    const int32_t idx = store.FindInstrument(id);
    if (idx < 0) return false;
    // With no quote yet, the last price comes from a value-initialised record, which is 0, and the
    // refusal check receives that.
    const double last = store.GetQuote(idx).value_or(CThostFtdcDepthMarketDataField{}).LastPrice;
    const double price = state::StopPriceFromText(entry->toStdString());
    const std::string refusal = state::StopPriceRefusal(takeProfit, row.Direct, price, last);
    // A non-empty refusal is shown as the error, and the previous price stays.
    if (!refusal.empty()) {
        dialogs.ShowError(parent, QString::fromStdString(refusal));
        return false;
    }
    // The result is the centre's own answer, so a price the centre rejects also gives false.
    return takeProfit ? center->SetCodeTakePrice(id, row.Direct, price)
                      : center->SetCodeStopPrice(id, row.Direct, price);
}

}  // namespace cl::ui
