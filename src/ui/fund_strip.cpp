/*
 * Shows the trading account's funds as a row of caption and value label pairs, filled from the
 * store's account record. The constructor builds six pairs and keeps each value label in a public
 * pointer. Each SetFundText call reads one account copy and writes either three or all six values,
 * colouring the two profit values through ColourByProfit.
 */
#include "ui/fund_strip.h"

#include <QHBoxLayout>

#include "chart/chart_style.h"
#include "state/trade_store.h"
#include "ui/display_format.h"

namespace cl::ui {
namespace {

// Leaves the palette alone when the role already has this colour, so a refresh that changes
// nothing does not set a new palette on the widget.
void SetColour(QWidget* w, QPalette::ColorRole role, uint32_t colour) {
    QPalette p = w->palette();
    if (p.color(role) == Argb(colour)) return;
    p.setColor(role, Argb(colour));
    w->setPalette(p);
}

// FixedText with zero decimals, so every value shows as whole-number text.
void SetValue(QLabel* label, double value, uint32_t colour) {
    label->setText(FixedText(value, 0));
    SetColour(label, QPalette::WindowText, colour);
}

uint32_t ProfitColour(double v) {
    return ColourByProfit(v, kCrimson, kGreen);
}

}  // namespace

TFundStrip::TFundStrip(state::TTradeStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("Rect_SimpleFund"));
    // Without auto-fill, the Window colour set next would not be painted behind the labels.
    setAutoFillBackground(true);
    SetColour(this, QPalette::Window, 0xFF1E1E1E);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(4);
    const QFont captionFont = chart::ChartFont(13);
    const QFont valueFont = chart::ChartFont(13, true);
    // Each call adds a light-grey caption, a white value label whose object name matches its
    // public pointer, and a 12-pixel gap; the 64-pixel minimum width keeps short values from
    // narrowing their slot.
    auto add = [&](const char* caption, const char* name) {
        auto* c = new QLabel(QString::fromUtf8(caption), this);
        c->setFont(captionFont);
        SetColour(c, QPalette::WindowText, 0xFFD0D0D0);
        auto* v = new QLabel(QStringLiteral("0"), this);
        v->setObjectName(QString::fromLatin1(name));
        v->setFont(valueFont);
        v->setMinimumWidth(64);
        SetColour(v, QPalette::WindowText, kWhite);
        row->addWidget(c);
        row->addWidget(v);
        row->addSpacing(12);
        return v;
    };
    Text_Fund_Balance = add("权益：", "Text_Fund_Balance");
    Text_Fund_Aviable = add("可用：", "Text_Fund_Aviable");
    Text_Fund_Margin = add("保证金：", "Text_Fund_Margin");
    Text_Fund_CloseProfit = add("平盈：", "Text_Fund_CloseProfit");
    Text_Fund_PosProfit = add("浮盈：", "Text_Fund_PosProfit");
    Text_Fund_Fare = add("手续费：", "Text_Fund_Fare");
    // The final stretch keeps all the pairs packed to the left.
    row->addStretch(1);
}

void TFundStrip::SetFundText(int kind) {
    const auto a = store_.GetTradingAccount();
    SetValue(Text_Fund_Balance, a.Balance, 0xFFFFFFFF);
    SetValue(Text_Fund_Aviable, a.Available, 0xFFFFFFFF);
    SetValue(Text_Fund_PosProfit, a.PositionProfit, ProfitColour(a.PositionProfit));
    // Kind 1 goes on to margin, commission and close profit; any other kind stops after equity,
    // available and floating profit.
    if (kind != 1) return;
    SetValue(Text_Fund_Margin, a.CurrMargin, 0xFFFFFFFF);
    SetValue(Text_Fund_Fare, a.Commission, 0xFFFFFFFF);
    SetValue(Text_Fund_CloseProfit, a.CloseProfit, ProfitColour(a.CloseProfit));
}

}  // namespace cl::ui
