/*
 * Builds the quick order panel and paints it. Each TQuickOrderButton draws its own fill, outline,
 * caption and price, and tracks hover and press from Qt's mouse events. It emits clicked only when
 * a left press and its release both happen inside it. TBuySellFrame lays the two buttons side by
 * side under a coloured strip, lays the lot spin box over their seam, and recolours the strip when
 * the check box toggles. A button's clicked goes through Click, which reads the lot count and the
 * switch at that moment and passes them with the side to the owner's handler.
 */
#include "chart/buy_sell_frame.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QSpinBox>

#include "chart/chart_style.h"

namespace cl::chart {
namespace {

// Height of the top strip that holds the check box; the buttons and spin box sit below it, so the
// strip takes 15 of the frame's 64 pixels and the buttons the other 49.
constexpr int kStripHeight = 15;
constexpr QRgb kBuyFill = 0xFFFF0000;
constexpr QRgb kSellFill = 0xFF4169E1;  // royal blue

}  // namespace

TQuickOrderButton::TQuickOrderButton(const QString& caption, QRgb fill, Qt::Alignment captionAlign,
                                     QWidget* parent)
    : QWidget(parent),
      FCaption(caption),
      FPriceText("0.00"),
      FFill(fill),
      FCaptionAlign(captionAlign) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

void TQuickOrderButton::SetPriceText(const QString& text) {
    // Equal text returns early, so a repeated quote does not schedule a repaint.
    if (text == FPriceText) return;
    FPriceText = text;
    update();
}

void TQuickOrderButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Inset by half a pixel so the 1-pixel outline falls on whole pixels inside the widget rather
    // than straddling its edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = QColor::fromRgba(FFill);
    // While pressed, darker(120) divides the fill's brightness by 1.2 until release or leave.
    if (FDown) fill = fill.darker(120);
    p.fillRect(rect(), fill);
    // When not hovered the outline has the fill colour and so blends in; only the white hover
    // outline stands out.
    p.setPen(QPen(FHovered ? QColor(Qt::white) : QColor::fromRgba(FFill), 1));
    p.drawRect(r);
    p.setPen(Qt::white);
    p.setFont(ChartFont(13, true));
    // The caption takes the top 20 pixels, aligned to its side so it stays clear of the spin box
    // over the middle; the price fills the area from y 24 down.
    p.drawText(QRectF(4, 2, width() - 8, 20), FCaptionAlign | Qt::AlignVCenter, FCaption);
    p.setFont(ChartFont(14, true));
    p.drawText(QRectF(2, 24, width() - 4, height() - 26), Qt::AlignCenter, FPriceText);
}

void TQuickOrderButton::enterEvent(QEnterEvent*) {
    FHovered = true;
    update();
}

void TQuickOrderButton::leaveEvent(QEvent*) {
    FHovered = false;
    // Leaving also clears the press, so dragging out and releasing elsewhere never emits clicked.
    FDown = false;
    update();
}

void TQuickOrderButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    FDown = true;
    update();
}

void TQuickOrderButton::mouseReleaseEvent(QMouseEvent* e) {
    // A release with no matching left press on this button, for example after leave cleared FDown,
    // does nothing.
    if (e->button() != Qt::LeftButton || !FDown) return;
    FDown = false;
    update();
    // The release point must still be inside the button for clicked to be emitted.
    if (rect().contains(e->position().toPoint())) Q_EMIT clicked();
}

TBuySellFrame::TBuySellFrame(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);

    // Checked before the toggled connection is made, so the strip's first colour comes from
    // FStripColor's initial kAutoOnColor; the lambda keeps the two in step afterwards.
    CB_AutoOC = new QCheckBox(QStringLiteral("自动开平"), this);
    CB_AutoOC->setChecked(true);
    CB_AutoOC->setFont(ChartFont(11));
    // Only WindowText is changed, to white, so the label reads on the green or grey strip.
    QPalette white = CB_AutoOC->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    CB_AutoOC->setPalette(white);
    CB_AutoOC->setGeometry(4, 0, kWidth - 8, kStripHeight);
    connect(CB_AutoOC, &QCheckBox::toggled, this, [this](bool on) {
        FStripColor = on ? kAutoOnColor : kAutoOffColor;
        update();
    });

    btnBuy = new TQuickOrderButton(QStringLiteral("买"), kBuyFill, Qt::AlignLeft, this);
    // Buy spans x 0..70 and sell spans x 72..147, leaving a one-pixel gap at x 71 within the
    // 148-pixel width.
    btnBuy->setGeometry(0, kStripHeight, 71, 49);
    btnSell = new TQuickOrderButton(QStringLiteral("卖"), kSellFill, Qt::AlignRight, this);
    btnSell->setGeometry(72, kStripHeight, 76, 49);
    // 0 and 1 are the BS codes TBuySellClickEvent uses for buy and sell.
    connect(btnBuy, &TQuickOrderButton::clicked, this, [this] { Click(0); });
    connect(btnSell, &TQuickOrderButton::clicked, this, [this] { Click(1); });

    // Between the two captions, over the seam of the buttons.
    edtAmount = new QSpinBox(this);
    // QSpinBox clamps entries to 1..500, so Amount never returns 0.
    edtAmount->setRange(1, 500);
    edtAmount->setValue(1);
    edtAmount->setAlignment(Qt::AlignCenter);
    edtAmount->setFont(ChartFont(11));
    // x 30..117 straddles the button seam at x 71; y 18..36 lies inside the buttons' caption band.
    edtAmount->setGeometry(30, kStripHeight + 3, 88, 19);
    // Keeps the spin box above the buttons it overlaps, so clicks on it do not reach them.
    edtAmount->raise();
}

void TBuySellFrame::UpdateValue(int BS, const QString& S) {
    if (BS == 0)
        btnBuy->SetPriceText(S);
    else if (BS == 1)
        btnSell->SetPriceText(S);
}

QString TBuySellFrame::BuyPriceText() const {
    return btnBuy->PriceText();
}

QString TBuySellFrame::SellPriceText() const {
    return btnSell->PriceText();
}

int TBuySellFrame::Amount() const {
    return edtAmount->value();
}

bool TBuySellFrame::AutoOC() const {
    return CB_AutoOC->isChecked();
}

void TBuySellFrame::Click(int BS) {
    // Side, lots and switch are read at click time, not cached; with no handler set the click is a
    // no-op.
    if (FOnBuySellClick) FOnBuySellClick(BS, edtAmount->value(), CB_AutoOC->isChecked());
}

void TBuySellFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Only the strip is painted; the area below is covered by the child buttons.
    p.fillRect(QRect(0, 0, width(), kStripHeight), QColor::fromRgba(FStripColor));
}

}  // namespace cl::chart
