/*
 * Builds and drives the floating order ticket. The constructor lays out the widgets and wires
 * their signals. The selected instrument (index_, FCode, FDot) is the state every other method
 * reads. The order rules in state compute prices, tickets and hint texts, while this code moves
 * values between the widgets and those rules. Quote changes and trades come in through UpdatePrice
 * and OnTradeMessage, and orders leave through Send after a confirmation.
 */
#include "ui/float_order_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "chart/draw_buy_sell.h"
#include "net/ctp_text.h"
#include "state/api_context.h"
#include "state/depth_quote.h"
#include "state/float_order_rules.h"
#include "state/order_entry.h"
#include "state/text_helpers.h"
#include "state/trade_store.h"
#include "ui/dialogs.h"

namespace cl::ui {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

TfrmFloatOrder::TfrmFloatOrder(IDialogs& dialogs, state::TApiContext& ctx,
                               state::TOrderEntry& orders, QWidget* parent)
    : QWidget(parent, Qt::Window),
      dialogs_(dialogs),
      ctx_(ctx),
      store_(ctx.Store()),
      orders_(orders) {
    setWindowTitle(QStringLiteral("浮动委托"));
    resize(552, 232);
    cbContracts = new QComboBox(this);
    cbContracts->setEditable(true);
    cbContracts->setInsertPolicy(QComboBox::NoInsert);
    cbContracts->setMinimumWidth(150);
    DrawBuySell = new chart::TDrawBuySell(this);
    cbOpenClose = new QComboBox(this);
    // The item positions follow kFloatOffsetNames, and cbOpenClose->currentIndex() is handed to
    // the order rules as the offset choice.
    for (const char* name : state::kFloatOffsetNames) cbOpenClose->addItem(Q(name));
    edtAmount = new QSpinBox(this);
    // The volume the user can enter stays between 1 and 1000.
    edtAmount->setRange(1, 1000);
    lbAmount = new QLabel(this);
    cbPricetype = new QComboBox(this);
    cbPricetype->addItems({QStringLiteral("限价"), QStringLiteral("对手价"),
                           QStringLiteral("挂单价"), QStringLiteral("涨跌停")});
    // The item order must match the kFloat* price-type constants, because currentIndex() is
    // compared against them. The ticket opens on kFloatOpposite.
    cbPricetype->setCurrentIndex(state::kFloatOpposite);
    lbPrice = new QLabel(QStringLiteral("限价:"), this);
    edtPrice = new QDoubleSpinBox(this);
    // This wide range holds until an instrument is chosen. SelectInstrument then narrows it to the
    // limit prices for domestic instruments.
    edtPrice->setRange(0, 999999);
    btnBuy = new QPushButton(QStringLiteral("买入"), this);
    btnBuy->setStyleSheet(
        QStringLiteral("QPushButton{background:#C34546;color:white;}"
                       "QPushButton:hover{border:1px solid white;}"
                       "QPushButton:pressed{border:1px solid #FF0000;}"));
    lbBuyPrice = new QLabel(this);
    btnSell = new QPushButton(QStringLiteral("卖出"), this);
    btnSell->setStyleSheet(
        QStringLiteral("QPushButton{background:#409F5F;color:white;}"
                       "QPushButton:hover{border:1px solid white;}"
                       "QPushButton:pressed{border:1px solid #0000FF;}"));
    lbSellPrice = new QLabel(this);
    cbPos = new QComboBox(this);
    cbPos->setMinimumWidth(170);
    cbPosType = new QComboBox(this);
    btnQuickClose = new QPushButton(QStringLiteral("快平"), this);
    CheckBox1 = new QCheckBox(QStringLiteral("窗口置顶"), this);

    auto* form = new QGridLayout;
    form->addWidget(cbContracts, 0, 0, 1, 2);
    form->addWidget(cbOpenClose, 1, 0);
    form->addWidget(edtAmount, 1, 1);
    form->addWidget(lbAmount, 2, 0, 1, 2);
    form->addWidget(cbPricetype, 3, 0);
    form->addWidget(lbPrice, 3, 1);
    form->addWidget(edtPrice, 4, 0, 1, 2);
    form->addWidget(btnBuy, 5, 0);
    form->addWidget(btnSell, 5, 1);
    form->addWidget(lbBuyPrice, 6, 0);
    form->addWidget(lbSellPrice, 6, 1);
    auto* close = new QHBoxLayout;
    close->addWidget(cbPos, 1);
    close->addWidget(cbPosType);
    close->addWidget(btnQuickClose);
    close->addWidget(CheckBox1);
    auto* top = new QHBoxLayout;
    top->addLayout(form);
    top->addWidget(DrawBuySell, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(close);

    connect(cbContracts, &QComboBox::activated, this, [this](int item) {
        const QVariant idx = cbContracts->itemData(item);
        // Each item carries the instrument's list index as data. An item without data (an invalid
        // QVariant) is ignored.
        if (idx.isValid()) SelectInstrument(idx.toInt());
    });
    connect(cbContracts->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { TypeInstrument(text); });
    connect(cbOpenClose, &QComboBox::currentIndexChanged, this, [this] { RefreshVolumeHint(); });
    connect(cbPricetype, &QComboBox::currentIndexChanged, this, [this] { PriceTypeChanged(); });
    connect(btnBuy, &QPushButton::clicked, this, [this] { Buy(); });
    connect(btnSell, &QPushButton::clicked, this, [this] { Sell(); });
    connect(btnQuickClose, &QPushButton::clicked, this, [this] { QuickClose(); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) {
        // Changing window flags hides a visible Qt window, so it is shown again to keep the ticket
        // on screen.
        const bool shown = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
        if (shown) show();
    });
    // Sets the price edit's visibility for the initial type. index_ is still -1 here, so no prices
    // are shown yet.
    PriceTypeChanged();
}

void TfrmFloatOrder::InitDatas() {
    // Only the first call fills the combo. Later calls return at once, so the list holds the
    // instruments present at that first call.
    if (cbContracts->count() > 0) return;
    // Signals are blocked so that adding items and clearing the selection do not fire the
    // activated handler.
    cbContracts->blockSignals(true);
    const int32_t n = store_.InstrumentCount();
    for (int32_t i = 0; i < n; ++i) {
        const auto inst = store_.InstrumentAt(i);
        if (!inst) continue;
        const std::string id(net::Raw(inst->InstrumentID));
        // The item data is the list index i, which SelectInstrument finds with findData. Missing
        // instruments are skipped, so an item's position and its index can differ.
        cbContracts->addItem(Q(id + " " + net::ReadText(inst->InstrumentName)), i);
    }
    cbContracts->setCurrentIndex(-1);
    cbContracts->blockSignals(false);
}

CThostFtdcDepthMarketDataField TfrmFloatOrder::Quote() const {
    // With no instrument selected, or no quote stored, a zero-filled quote is returned.
    if (index_ < 0) return {};
    return store_.GetQuote(index_).value_or(CThostFtdcDepthMarketDataField{});
}

void TfrmFloatOrder::SelectInstrument(int32_t index) {
    const auto inst = store_.InstrumentAt(index);
    if (!inst) return;
    const std::string id(net::Raw(inst->InstrumentID));
    const int item = cbContracts->findData(index);
    if (item >= 0) cbContracts->setCurrentIndex(item);
    // Reselecting the instrument already shown only syncs the combo; nothing is reloaded.
    if (id == FCode) return;
    FCode = id;
    index_ = index;
    FDot = state::PriceDecimals(inst->PriceTick);
    const auto q = Quote();
    DrawBuySell->SetCaption(QStringLiteral("即时图:") + Q(id));
    DrawBuySell->SetDot(FDot);
    DrawBuySell->SetCode(&q);
    DrawBuySell->update();
    edtPrice->setDecimals(FDot);
    edtPrice->setSingleStep(inst->PriceTick > 0 ? inst->PriceTick : 1);
    if (store_.IsForeign()) {
        edtPrice->setRange(0, 999999);
    } else {
        // std::max keeps the upper bound from falling below the lower limit.
        edtPrice->setRange(q.LowerLimitPrice, std::max(q.LowerLimitPrice, q.UpperLimitPrice));
    }
    // The price starts at the last price; QDoubleSpinBox clamps it into the range just set.
    edtPrice->setValue(q.LastPrice);
    lbBuyPrice->setText(Q(state::FloatText(q.BidPrice1)));
    lbSellPrice->setText(Q(state::FloatText(q.AskPrice1)));
    ReloadPositions();
    // The order matters: ReloadPositions needs FCode and index_ already set, and PriceTypeChanged
    // and RefreshVolumeHint read index_.
    PriceTypeChanged();
    RefreshVolumeHint();
}

void TfrmFloatOrder::TypeInstrument(const QString& text) {
    const QString typed = text.toUpper();
    for (int i = 0; i < cbContracts->count(); ++i) {
        // Matching is by prefix of the whole upper-cased item text, so typing "rb" picks the first
        // item starting with "RB". Empty text matches nothing.
        if (!typed.isEmpty() && cbContracts->itemText(i).toUpper().startsWith(typed)) {
            cbContracts->showPopup();
            SelectInstrument(cbContracts->itemData(i).toInt());
            // Selecting an item replaces the edit text, so the typed text is put back afterwards.
            cbContracts->lineEdit()->setText(text);
            return;
        }
    }
}

void TfrmFloatOrder::ReloadPositions() {
    FPositions.clear();
    cbPos->clear();
    const auto inst = store_.InstrumentAt(index_);
    if (!inst) return;
    // Looks up the line for direction codes '0' and '1' with the '1' flag. Only lines with a
    // positive volume are kept, so FPositions holds at most two entries.
    for (char direct : {'0', '1'}) {
        // The lambda returns a copy of the found line, so nothing refers to the account after
        // WithAccount returns.
        const auto line = store_.WithAccount([&](const state::TAccountData& a) {
            const state::TPositionRec* p = a.FindPosition(FCode, direct, '1');
            return p && p->Volume > 0 ? std::optional<state::TPositionRec>(*p) : std::nullopt;
        });
        if (line) FPositions.push_back(*line);
    }
    // The previous close type is kept if the new list still has that position; otherwise the first
    // type is selected.
    const int keep = cbPosType->currentIndex();
    cbPosType->clear();
    for (const std::string& name : state::FloatCloseTypes(inst->PositionDateType)) {
        cbPosType->addItem(Q(name));
    }
    cbPosType->setCurrentIndex(keep >= 0 && keep < cbPosType->count() ? keep : 0);
    for (const auto& line : FPositions) {
        // Position texts depend on the close type, so they are built only after the type combo is
        // filled.
        cbPos->addItem(Q(state::FloatPositionText(line, cbPosType->currentIndex())));
    }
    if (cbPos->count() > 0) cbPos->setCurrentIndex(0);
}

void TfrmFloatOrder::PriceTypeChanged() {
    const int type = cbPricetype->currentIndex();
    // The price edit appears only for a limit price; the other types take their price from the
    // book.
    edtPrice->setVisible(type == state::kFloatLimit);
    lbPrice->setVisible(type == state::kFloatLimit);
    // Without an instrument, only the visibility changes.
    if (index_ < 0) return;
    if (type == state::kFloatLimitUpDown && store_.IsForeign()) {
        dialogs_.ShowMessage(this, QStringLiteral("外盘没有涨跌停!"));
        // The reset to kFloatOpposite runs 100 ms later, outside this change handler. It fires
        // PriceTypeChanged again with the new type.
        QTimer::singleShot(100, this,
                           [this] { cbPricetype->setCurrentIndex(state::kFloatOpposite); });
        return;
    }
    const auto prices = state::FloatButtonPrices(type, Quote());
    lbBuyPrice->setText(Q(state::FloatText(prices.Buy)));
    lbSellPrice->setText(Q(state::FloatText(prices.Sell)));
}

void TfrmFloatOrder::UpdatePrice(int32_t index, uint32_t flags) {
    // Only quotes of the shown instrument whose bid1 or ask1 changed update the labels.
    if (index != index_ || index < 0) return;
    if (!(flags & (state::kQuoteBid1 | state::kQuoteAsk1))) return;
    const auto q = Quote();
    const int type = cbPricetype->currentIndex();
    const QString bid = Q(state::FormatDecimals(q.BidPrice1, FDot));
    const QString ask = Q(state::FormatDecimals(q.AskPrice1, FDot));
    // Limit and queue show bid on the buy side and ask on the sell side. Opposite swaps them. The
    // limit-up/down labels keep what PriceTypeChanged set.
    if (type == state::kFloatLimit || type == state::kFloatQueue) {
        lbBuyPrice->setText(bid);
        lbSellPrice->setText(ask);
    } else if (type == state::kFloatOpposite) {
        lbBuyPrice->setText(ask);
        lbSellPrice->setText(bid);
    }
    DrawBuySell->UpdateHQ(FCode, &q);
    DrawBuySell->update();
}

void TfrmFloatOrder::OnTradeMessage(int32_t index) {
    // A trade of another instrument is ignored, as is any trade while nothing is selected (index_
    // -1 never equals an index >= 0).
    if (index >= 0 && index == index_) {
        ReloadPositions();
        RefreshVolumeHint();
    }
}

void TfrmFloatOrder::RefreshVolumeHint() {
    lbAmount->setText(Q(state::FloatVolumeHint(store_, index_, cbOpenClose->currentIndex())));
}

void TfrmFloatOrder::PlaceOrder(bool sell) {
    // PrepareFloatOrder does all the checks and builds the ticket. A non-empty Error stops here
    // with a warning; otherwise its Confirm text is asked with Yes as the default.
    const state::TFloatTicket t = state::PrepareFloatOrder(
        store_.IsForeign(), cbContracts->currentText().toStdString(), index_, sell,
        cbOpenClose->currentIndex(), cbPricetype->currentIndex(), edtPrice->value(), FDot,
        edtAmount->value(), edtAmount->text().toStdString(), Quote());
    if (!t.Error.empty()) {
        dialogs_.ShowError(this, Q(t.Error));
        return;
    }
    if (!dialogs_.Confirm(this, Q(t.Confirm), true)) return;
    Send(t.Direction, t.Offset, t.Price, t.Volume);
}

void TfrmFloatOrder::QuickClose() {
    const int pos = cbPos->currentIndex();
    // With no position selected, or an index past FPositions, nothing happens.
    if (pos < 0 || pos >= static_cast<int>(FPositions.size())) return;
    const state::TPositionRec line = FPositions[static_cast<size_t>(pos)];
    // The instrument and quote are looked up by the position's own code, not by index_, so the
    // close uses that position's tick and book.
    const auto inst = store_.GetInstrument(net::Raw(line.Code));
    if (!inst) {
        dialogs_.ShowError(this, QStringLiteral("合约查找失败!"));
        return;
    }
    const int32_t idx = store_.FindInstrument(net::Raw(line.Code));
    const auto q = store_.GetQuote(idx).value_or(CThostFtdcDepthMarketDataField{});
    const state::TFloatTicket t =
        state::PrepareQuickClose(store_.IsForeign(), line, cbPosType->currentIndex(),
                                 cbPosType->currentText().toStdString(), inst->PriceTick, q);
    if (!t.Error.empty()) {
        dialogs_.ShowError(this, Q(t.Error));
        return;
    }
    if (!dialogs_.Confirm(this, Q(t.Confirm), true)) return;
    Send(t.Direction, t.Offset, t.Price, t.Volume);
}

void TfrmFloatOrder::Send(char direction, char offset, double price, int32_t volume) {
    std::string message;
    // CommitOrder returns true when the order went out. Only a failure is logged to the store and
    // shown with its message.
    if (orders_.CommitOrder(FCode, volume, direction, offset, price, message)) return;
    store_.AddLog(message, true);
    dialogs_.ShowError(this, QStringLiteral("委托失败:") + Q(message));
}

void TfrmFloatOrder::closeEvent(QCloseEvent* event) {
    // Kept with its state for the next F5.
    event->ignore();
    hide();
}

}  // namespace cl::ui
