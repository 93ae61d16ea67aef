/*
 * Builds the trade panel as a tab widget with three pages: a three-key page, a standard page and
 * an empty floating page. The three-key page has the instrument edit, volume, over-tick, a
 * price-kind label with a switch button, and big buy, sell and close buttons that show prices. The
 * current price kind is kept as the "tag" property of the hidden NBox_OrderPrice, and PriceKind
 * reads it back. ResetPriceText copies an instrument and its quote out of the store into quote_,
 * then updates the edits, the spin boxes' steps and ranges, and the price labels. ShowButtonPrices
 * and CopyPrice work only from that cached quote. instrument_ at -1 means no instrument: button
 * prices are cleared and copying does nothing.
 */
#include "ui/order_panel.h"

#include <cmath>

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "chart/chart_style.h"
#include "net/ctp_text.h"
#include "state/price_kinds.h"
#include "state/text_helpers.h"
#include "state/trade_store.h"
#include "ui/display_format.h"
#include "ui/price_detail.h"

namespace cl::ui {
namespace {

constexpr uint32_t kBuyFill = 0xFFC34546;
constexpr uint32_t kSellFill = 0xFF409F5F;
// Besides being the close button's idle fill, this is the disabled background of every price
// button.
constexpr uint32_t kCloseIdleFill = 0xFFFFF5EE;

// Returns the colour as "#rrggbb"; HexRgb drops the alpha byte.
QString Css(uint32_t argb) {
    return Argb(argb).name(QColor::HexRgb);
}

// Places a big button's caption over its price text. The labels are laid out
// by hand, not by a layout: a layout passes every change of the price text up
// through the panel and the tab widgets around it, and each tab widget then
// repaints all it holds, so every quote repainted the whole trade panel.
class TButtonLabels final : public QObject {
  public:
    // Parented to the button, so it is deleted with it; it watches the button's events.
    TButtonLabels(QPushButton* button, QLabel* caption, QLabel* price)
        : QObject(button), caption_(caption), price_(price) {
        button->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // On each resize the rectangle is inset by 4 pixels, the caption takes the top half and
        // the price the rest. An 88x58 button gives an 80x50 area with half 25: the caption is at
        // y 4 and the price at y 29, each 25 high. With an odd height of 51, the price gets 26.
        if (event->type() == QEvent::Resize) {
            const QRect r = static_cast<QWidget*>(watched)->rect().adjusted(4, 4, -4, -4);
            const int half = r.height() / 2;
            caption_->setGeometry(r.x(), r.y(), r.width(), half);
            price_->setGeometry(r.x(), r.y() + half, r.width(), r.height() - half);
        }
        // Returning false lets the button still handle its own resize.
        return false;
    }

  private:
    QLabel* caption_;
    QLabel* price_;
};

// A big button with a caption over a price text; both labels let the clicks
// through to the button.
QPushButton* PriceButton(QWidget* parent, const char* name, const QString& caption, uint32_t fill,
                         uint32_t text, QLabel*& captionLabel, QLabel*& priceLabel,
                         const char* priceName, const char* captionName = nullptr) {
    // The labels are children of the button and are placed by TButtonLabels, not by a layout.
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumSize(88, 58);
    b->setCursor(Qt::PointingHandCursor);
    // The labels take their colour from the button's style sheet: a widget
    // under a style sheet ignores its palette.
    b->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: none; border-radius: 4px; }"
                       "QPushButton:pressed { background: %2; }"
                       "QPushButton:disabled { background: %3; }"
                       "QLabel { background: transparent; color: %4; }")
            .arg(Css(fill), Argb(fill).darker(120).name(), Css(kCloseIdleFill), Css(text)));
    captionLabel = new QLabel(caption, b);
    // Only the close button passes a caption name, since TOrderActions writes its caption text.
    if (captionName) captionLabel->setObjectName(QString::fromLatin1(captionName));
    captionLabel->setFont(chart::ChartFont(16, true));
    captionLabel->setAlignment(Qt::AlignCenter);
    priceLabel = new QLabel(b);
    priceLabel->setObjectName(QString::fromLatin1(priceName));
    priceLabel->setFont(chart::ChartFont(14, true));
    priceLabel->setAlignment(Qt::AlignCenter);
    // Without this flag a click on either label would not reach the button.
    for (QLabel* l : {captionLabel, priceLabel}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Owned by the button, so no pointer to it needs to be kept.
    new TButtonLabels(b, captionLabel, priceLabel);
    return b;
}

QLabel* Caption(QWidget* parent, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setFont(chart::ChartFont(13));
    return l;
}

}  // namespace

TOrderPanel::TOrderPanel(state::TTradeStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("OrderPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    TabControl_OrderPanel = new QTabWidget(this);
    TabControl_OrderPanel->setObjectName(QStringLiteral("TabControl_OrderPanel"));
    layout->addWidget(TabControl_OrderPanel);

    // The pages are created without a parent; addTab reparents them into the tab widget.
    auto* threeKey = new QWidget;
    threeKey->setObjectName(QStringLiteral("TabItem_3K"));
    BuildThreeKey(threeKey);
    TabControl_OrderPanel->addTab(threeKey, QStringLiteral("三键下单"));
    auto* normal = new QWidget;
    normal->setObjectName(QStringLiteral("TabItem_Normal"));
    BuildNormal(normal);
    TabControl_OrderPanel->addTab(normal, QStringLiteral("常规下单"));
    auto* floating = new QWidget;
    floating->setObjectName(QStringLiteral("TabItem_Float"));
    TabControl_OrderPanel->addTab(floating, QStringLiteral("浮动委托"));
    TabControl_OrderPanel->setCurrentIndex(0);
    // Run after BuildThreeKey, because it stores the kind on NBox_OrderPrice and refreshes the
    // button price labels, all of which exist only from that point.
    SetPriceKind(state::kPriceOpposite);
}

void TOrderPanel::BuildThreeKey(QWidget* page) {
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);

    Edit_Code = new QLineEdit(page);
    Edit_Code->setObjectName(QStringLiteral("Edit_Code"));
    // Read-only; TOrderActions' event filter opens the picker when this edit is clicked.
    Edit_Code->setReadOnly(true);
    Edit_Code->setPlaceholderText(QStringLiteral("点击选择合约"));
    grid->addWidget(Caption(page, QStringLiteral("合约")), 0, 0);
    grid->addWidget(Edit_Code, 0, 1, 1, 3);

    Nbox_OrderVol = new QSpinBox(page);
    Nbox_OrderVol->setObjectName(QStringLiteral("Nbox_OrderVol"));
    // The three-key volume allows 1 to 1000, while the standard page's volume allows up to 10000.
    Nbox_OrderVol->setRange(1, 1000);
    Nbox_OrderVol->setValue(1);
    SB_Order_3K_OverTick = new QSpinBox(page);
    SB_Order_3K_OverTick->setObjectName(QStringLiteral("SB_Order_3K_OverTick"));
    SB_Order_3K_OverTick->setRange(0, 100);
    SB_Order_3K_OverTick->setValue(0);
    grid->addWidget(Caption(page, QStringLiteral("数量")), 1, 0);
    grid->addWidget(Nbox_OrderVol, 1, 1);
    grid->addWidget(Caption(page, QStringLiteral("超价")), 1, 2);
    grid->addWidget(SB_Order_3K_OverTick, 1, 3);

    Rect_OrderPrice = new QWidget(page);
    Rect_OrderPrice->setObjectName(QStringLiteral("Rect_OrderPrice"));
    auto* kindRow = new QHBoxLayout(Rect_OrderPrice);
    kindRow->setContentsMargins(0, 0, 0, 0);
    Text_OrderPrice = new QLabel(Rect_OrderPrice);
    Text_OrderPrice->setObjectName(QStringLiteral("Text_OrderPrice"));
    Text_OrderPrice->setFont(chart::ChartFont(14, true));
    Text_OrderPrice->setCursor(Qt::PointingHandCursor);
    Rect_OrderPriceChange = new QPushButton(QStringLiteral("切换"), Rect_OrderPrice);
    Rect_OrderPriceChange->setObjectName(QStringLiteral("Rect_OrderPriceChange"));
    Rect_OrderPriceChange->setToolTip(QStringLiteral("切换价格类型"));
    kindRow->addWidget(Text_OrderPrice);
    kindRow->addStretch(1);
    kindRow->addWidget(Rect_OrderPriceChange);
    // Hidden, but still used: it carries the price-kind tag, and ResetPriceText sets its decimals,
    // step, range and value.
    NBox_OrderPrice = new QDoubleSpinBox(page);
    NBox_OrderPrice->setObjectName(QStringLiteral("NBox_OrderPrice"));
    NBox_OrderPrice->setRange(0, 99999999);
    NBox_OrderPrice->hide();
    grid->addWidget(Caption(page, QStringLiteral("价格")), 2, 0);
    grid->addWidget(Rect_OrderPrice, 2, 1, 1, 3);
    connect(Rect_OrderPriceChange, &QPushButton::clicked, this, [this] { CyclePriceKind(); });
    // A release on the label cycles the kind just as the switch button does.
    Text_OrderPrice->installEventFilter(this);

    QLabel* buyCap = nullptr;
    QLabel* sellCap = nullptr;
    Rect_Btn_Buy = PriceButton(page, "Rect_Btn_Buy", QStringLiteral("买  开"), kBuyFill, kWhite,
                               buyCap, Text_Btn_Buy, "Text_Btn_Buy");
    Rect_Btn_Sell = PriceButton(page, "Rect_Btn_Sell", QStringLiteral("卖  开"), kSellFill, kWhite,
                                sellCap, Text_Btn_Sell, "Text_Btn_Sell");
    Rect_Btn_Close =
        PriceButton(page, "Rect_Btn_Close", QStringLiteral("平  仓"), kCloseIdleFill, 0xFF606060,
                    Text_btn_Close_Cap, Text_Btn_Close, "Text_Btn_Close", "Text_btn_Close_Cap");
    // Until a position exists there is nothing to close.
    Rect_Btn_Close->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(Rect_Btn_Buy);
    buttons->addWidget(Rect_Btn_Sell);
    buttons->addWidget(Rect_Btn_Close);
    grid->addLayout(buttons, 3, 0, 1, 4);
    // The empty stretch row below the buttons keeps the rows packed at the top of the page.
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
}

void TOrderPanel::BuildNormal(QWidget* page) {
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);

    edt_Code_Normal = new QLineEdit(page);
    edt_Code_Normal->setObjectName(QStringLiteral("edt_Code_Normal"));
    edt_Code_Normal->setReadOnly(true);
    edt_Code_Normal->setPlaceholderText(QStringLiteral("点击选择合约"));
    grid->addWidget(Caption(page, QStringLiteral("合约")), 0, 0);
    grid->addWidget(edt_Code_Normal, 0, 1, 1, 3);

    auto* dirBox = new QWidget(page);
    auto* dirRow = new QHBoxLayout(dirBox);
    dirRow->setContentsMargins(0, 0, 0, 0);
    RB_Order_Buy = new QRadioButton(QStringLiteral("买入"), dirBox);
    RB_Order_Buy->setObjectName(QStringLiteral("RB_Order_Buy"));
    RB_Order_Sell = new QRadioButton(QStringLiteral("卖出"), dirBox);
    RB_Order_Sell->setObjectName(QStringLiteral("RB_Order_Sell"));
    RB_Order_Buy->setChecked(true);
    dirRow->addWidget(RB_Order_Buy);
    dirRow->addWidget(RB_Order_Sell);
    dirRow->addStretch(1);
    grid->addWidget(Caption(page, QStringLiteral("方向")), 1, 0);
    grid->addWidget(dirBox, 1, 1, 1, 3);

    // Kept in offsetBox_ so ShowOffsetColours can restyle the frame.
    auto* offsetBox = offsetBox_ = new QGroupBox(page);
    offsetBox->setObjectName(QStringLiteral("GroupBox_Offset"));
    auto* offRow = new QHBoxLayout(offsetBox);
    offRow->setContentsMargins(4, 2, 4, 2);
    RB_OPEN = new QRadioButton(QStringLiteral("开仓"), offsetBox);
    RB_OPEN->setObjectName(QStringLiteral("RB_OPEN"));
    RB_CloseToday = new QRadioButton(QStringLiteral("平今"), offsetBox);
    RB_CloseToday->setObjectName(QStringLiteral("RB_CloseToday"));
    RB_Close = new QRadioButton(QStringLiteral("平仓"), offsetBox);
    RB_Close->setObjectName(QStringLiteral("RB_Close"));
    RB_OPEN->setChecked(true);
    offRow->addWidget(RB_OPEN);
    offRow->addWidget(RB_CloseToday);
    offRow->addWidget(RB_Close);
    offRow->addStretch(1);
    grid->addWidget(Caption(page, QStringLiteral("开平")), 2, 0);
    grid->addWidget(offsetBox, 2, 1, 1, 3);

    SB_Order_Vol = new QSpinBox(page);
    SB_Order_Vol->setObjectName(QStringLiteral("SB_Order_Vol"));
    SB_Order_Vol->setRange(1, 10000);
    SB_Order_Vol->setValue(1);
    SB_Order_Price = new QDoubleSpinBox(page);
    SB_Order_Price->setObjectName(QStringLiteral("SB_Order_Price"));
    // The minimum of 1 is only a start; ResetPriceText replaces the range once an instrument is
    // known.
    SB_Order_Price->setRange(1, 99999999);
    grid->addWidget(Caption(page, QStringLiteral("数量")), 3, 0);
    grid->addWidget(SB_Order_Vol, 3, 1);
    grid->addWidget(Caption(page, QStringLiteral("价格")), 3, 2);
    grid->addWidget(SB_Order_Price, 3, 3);

    Text_PV_Buy = new QLabel(page);
    Text_PV_Buy->setObjectName(QStringLiteral("Text_PV_Buy"));
    // CopyPrice maps tag 0 to the bid and tag 2 to the ask; any other tag would take the last
    // price.
    Text_PV_Buy->setProperty("tag", 0);
    Text_PV_Sell = new QLabel(page);
    Text_PV_Sell->setObjectName(QStringLiteral("Text_PV_Sell"));
    Text_PV_Sell->setProperty("tag", 2);
    for (QLabel* l : {Text_PV_Buy, Text_PV_Sell}) {
        l->setFont(chart::ChartFont(13, true));
        l->setCursor(Qt::PointingHandCursor);
        l->installEventFilter(this);
    }
    SetLabel(Text_PV_Buy, QString(), kBuyFill);
    SetLabel(Text_PV_Sell, QString(), kSellFill);
    grid->addWidget(Caption(page, QStringLiteral("买价")), 4, 0);
    grid->addWidget(Text_PV_Buy, 4, 1);
    grid->addWidget(Caption(page, QStringLiteral("卖价")), 4, 2);
    grid->addWidget(Text_PV_Sell, 4, 3);

    Rect_Btn_Order = new QPushButton(QStringLiteral("提  交"), page);
    Rect_Btn_Order->setObjectName(QStringLiteral("Rect_Btn_Order"));
    Rect_Btn_Order->setMinimumHeight(34);
    Rect_Btn_Order->setFont(chart::ChartFont(15, true));
    grid->addWidget(Rect_Btn_Order, 5, 0, 1, 4);
    grid->setRowStretch(6, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    // The direction and offset radios have different parents, so each set is exclusive on its own.
    // Each switch toggles one radio off and one on, and acting only on "on" recolours once per
    // switch.
    for (QRadioButton* rb : {RB_OPEN, RB_CloseToday, RB_Close, RB_Order_Buy, RB_Order_Sell})
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            if (on) ShowOffsetColours();
        });
    // The defaults were checked before these connections existed, so the first colouring is done
    // here.
    ShowOffsetColours();
}

void TOrderPanel::ShowOffsetColours() {
    // The offset frame: dark red to open, dark green to close, dark blue to
    // close today; the submit button red to buy, green to sell.
    const uint32_t frame = RB_OPEN->isChecked()    ? 0xFF8B0000
                           : RB_Close->isChecked() ? 0xFF006400
                                                   : 0xFF00008B;
    offsetBox_->setStyleSheet(
        QStringLiteral("QGroupBox { border: 2px solid %1; border-radius: 3px; margin: 0; }")
            .arg(Css(frame)));
    // The submit button follows only the direction radios: the buy fill for a buy, otherwise the
    // sell fill.
    const uint32_t submit = RB_Order_Buy->isChecked() ? kBuyFill : kSellFill;
    Rect_Btn_Order->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white;"
                                                 " border: none; border-radius: 4px; }")
                                      .arg(Css(submit)));
}

// Releases are not consumed; the base result is returned so the labels still get them.
bool TOrderPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == Text_OrderPrice) CyclePriceKind();
        if (watched == Text_PV_Buy || watched == Text_PV_Sell)
            CopyPrice(watched->property("tag").toInt());
    }
    return QWidget::eventFilter(watched, event);
}

void TOrderPanel::CopyPrice(int tag) {
    // Nothing is copied until ResetPriceText has found an instrument.
    if (instrument_ < 0) return;
    const double price = tag == 0   ? quote_.BidPrice1
                         : tag == 2 ? quote_.AskPrice1
                                    : quote_.LastPrice;
    // Only a price accepted by Printable is written; QDoubleSpinBox then clamps it into the
    // current limit range.
    if (Printable(price)) SB_Order_Price->setValue(price);
}

int32_t TOrderPanel::PriceKind() const {
    // An unset property reads as 0, so the kind is 0 until SetPriceKind runs.
    return NBox_OrderPrice->property("tag").toInt();
}

void TOrderPanel::SetPriceKind(int32_t kind) {
    // Any kind outside 0 to kPriceKindCount-1 falls back to the opposite price. The limit kind
    // also falls back to it when the store is foreign.
    if (kind < 0 || kind >= state::kPriceKindCount) kind = state::kPriceOpposite;
    if (kind == state::kPriceLimit && store_.IsForeign()) kind = state::kPriceOpposite;
    NBox_OrderPrice->setProperty("tag", kind);
    SetLabel(Text_OrderPrice, QString::fromUtf8(state::PriceKindName(kind)), 0xFF1E90FF);
    ShowButtonPrices();
}

void TOrderPanel::CyclePriceKind() {
    // The next kind still goes through SetPriceKind's checks before it is stored.
    SetPriceKind(state::NextPriceKind(PriceKind(), store_.IsForeign()));
}

void TOrderPanel::ShowButtonPrices() {
    // The price each button would send with the current kind, so what the
    // trader reads is what the click uses (the limit kind included).
    if (instrument_ < 0) {
        Text_Btn_Buy->clear();
        Text_Btn_Sell->clear();
        return;
    }
    const int32_t kind = PriceKind();
    // PriceOfKind is asked for the buy side with true and the sell side with false, from the
    // cached quote.
    Text_Btn_Buy->setText(PlainText(state::PriceOfKind(quote_, kind, true)));
    Text_Btn_Sell->setText(PlainText(state::PriceOfKind(quote_, kind, false)));
}

// flags -1 is a full reset: code texts, steps, decimals, ranges and prices. Because -1 has every
// bit set, the bid, ask and button-price branches run as well. flags 0x80 alone refreshes only the
// bid label and the button prices.
void TOrderPanel::ResetPriceText(int32_t instrumentIndex, int32_t flags) {
    CThostFtdcInstrumentField inst{};
    // The instrument and quote are copied inside WithMarket, so everything after this works on
    // copies. The result is false if either record is missing.
    const bool known = store_.WithMarket([&](const state::TMarketData& m) {
        const auto* i = m.InstrumentAt(instrumentIndex);
        const auto* q = m.QuoteAt(instrumentIndex);
        if (!i || !q) return false;
        inst = *i;
        quote_ = *q;
        return true;
    });
    // An unknown index clears the cached quote, both code edits and the bid and ask labels, and
    // the button prices.
    if (!known) {
        instrument_ = -1;
        quote_ = {};
        for (QLineEdit* e : {Edit_Code, edt_Code_Normal}) e->clear();
        for (QLabel* l : {Text_PV_Buy, Text_PV_Sell}) l->clear();
        ShowButtonPrices();
        return;
    }
    instrument_ = instrumentIndex;
    const auto& q = quote_;
    if (flags == -1) {
        const QString code = QString::fromLatin1(net::Raw(inst.InstrumentID)) +
                             QStringLiteral("  ") +
                             QString::fromStdString(net::ReadText(inst.InstrumentName));
        Edit_Code->setText(code);
        edt_Code_Normal->setText(code);
        // A zero, negative or non-finite tick falls back to a step of 1 with no decimals.
        const bool tickOk = inst.PriceTick > 0 && std::isfinite(inst.PriceTick);
        const double step = tickOk ? inst.PriceTick : 1.0;
        const int decimals = tickOk ? state::PriceDecimals(inst.PriceTick) : 0;
        // Limits that are missing or out of order (no quote yet) bound nothing.
        const bool limitsOk = q.LowerLimitPrice > 0 && q.UpperLimitPrice >= q.LowerLimitPrice &&
                              Printable(q.UpperLimitPrice);
        // With no printable last price the boxes are set to 0. Inside a limit range such as 3500
        // to 3800, that value clamps up to 3500.
        const double last = Printable(q.LastPrice) ? q.LastPrice : 0;
        NBox_OrderPrice->setDecimals(decimals);
        NBox_OrderPrice->setSingleStep(step);
        if (limitsOk)
            NBox_OrderPrice->setRange(q.LowerLimitPrice, q.UpperLimitPrice);
        else
            NBox_OrderPrice->setRange(0, 99999999);
        NBox_OrderPrice->setValue(last);
        SB_Order_Price->setDecimals(decimals);
        SB_Order_Price->setSingleStep(step);
        // For a foreign store the standard price box ignores the limit prices and takes 0 to
        // 999999.
        if (store_.IsForeign())
            SB_Order_Price->setRange(0, 999999);
        else if (limitsOk)
            SB_Order_Price->setRange(q.LowerLimitPrice, q.UpperLimitPrice);
        else
            SB_Order_Price->setRange(1, 99999999);
        SB_Order_Price->setValue(last);
    }
    if (flags & 0x80)
        Text_PV_Buy->setText(PlainText(q.BidPrice1) + QStringLiteral(" / ") +
                             IntText(q.BidVolume1));
    if (flags & 0x100)
        Text_PV_Sell->setText(PlainText(q.AskPrice1) + QStringLiteral(" / ") +
                              IntText(q.AskVolume1));
    // The button prices are refreshed for a price-kind change bit 0x1 or either book bit, since
    // both buttons read the bid and ask.
    if (flags & (0x1 | 0x80 | 0x100)) ShowButtonPrices();
}

}  // namespace cl::ui
