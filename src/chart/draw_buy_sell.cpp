/*
 * Keeps a rolling list of best bid and ask pairs for one instrument and draws them as two lines,
 * with the newest prices labelled in the right margin. SetCode resets the list when the instrument
 * changes. UpdateHQ appends a pair for updates of that instrument. Every change calls update(), so
 * the drawing happens later in paintEvent. There, the newest points that fit the width are chosen,
 * CalcRange sets the vertical range from just those points, and PriceToY maps prices to rows, so
 * CalcRange must run before PriceToY within a paint.
 */
#include "chart/draw_buy_sell.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "chart/chart_style.h"
#include "net/ctp_records.h"

namespace cl::chart {
namespace {

// Bounds are exclusive, so zero, negative and any value at or above 99999999 fail; an empty side
// of the book therefore never becomes a point.
bool ValidPrice(double p) {
    return p > 0 && p < 99999999;
}

}  // namespace

// The widget promises to paint every pixel itself, so Qt skips erasing the background before
// paintEvent.
TDrawBuySell::TDrawBuySell(QWidget* AOwner) : QWidget(AOwner) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TDrawBuySell::SetCode(const CThostFtdcDepthMarketDataField* Price) {
    if (!Price) {
        FCode.clear();
        FPriceList.clear();
        FNeedRecalc = true;
        update();
        return;
    }
    // strnlen caps the length at the array size, so an InstrumentID that fills the array without a
    // terminator still gives a bounded string.
    const std::string code(Price->InstrumentID,
                           strnlen(Price->InstrumentID, sizeof Price->InstrumentID));
    // A record of the instrument already shown keeps the existing points; only a different code
    // resets the list.
    if (code == FCode) return;
    FCode = code;
    FPriceList.clear();
    if (Price->BidPrice1 > 0 && Price->AskPrice1 > 0 && ValidPrice(Price->BidPrice1) &&
        ValidPrice(Price->AskPrice1))
        FPriceList.push_back({Price->BidPrice1, Price->AskPrice1});
    FNeedRecalc = true;
    update();
}

void TDrawBuySell::UpdateHQ(const std::string& sCode, const CThostFtdcDepthMarketDataField* Price) {
    if (!Price || sCode.empty() || sCode != FCode) return;
    // A one-sided book carries "no price" markers that would flatten the
    // drawing; such an update adds no point.
    if (!ValidPrice(Price->BidPrice1) || !ValidPrice(Price->AskPrice1)) return;
    // Trace: at 100 points nothing is dropped and the list reaches 101; after that each update
    // drops the oldest and appends one, so the list stays at 101.
    if (FPriceList.size() > size_t(kMaxPoints)) FPriceList.pop_front();
    FPriceList.push_back({Price->BidPrice1, Price->AskPrice1});
    FNeedRecalc = true;
    update();
}

void TDrawBuySell::SetDot(int v) {
    // For example, 2 gives FDotFmts "%0.2f" and makes CalcRange pad the range by 0.05.
    FDot = std::clamp(v, 0, 10);
    FDotFmts = QStringLiteral("%0.%1f").arg(FDot);
    FNeedRecalc = true;
    update();
}

void TDrawBuySell::SetCaption(const QString& v) {
    FCaption = v;
    update();
}

void TDrawBuySell::SetBackColor(TAlphaColor v) {
    FBackColor = v;
    update();
}

void TDrawBuySell::SetFontColor(TAlphaColor v) {
    FFontColor = v;
    update();
}

void TDrawBuySell::SetFill(const QBrush& v) {
    FFill = v;
    update();
}

void TDrawBuySell::SetSpaceValue(int v) {
    // Kept at least 1 so the width-to-points division in paintEvent never divides by zero.
    FSpaceValue = std::max(1, v);
    FNeedRecalc = true;
    update();
}

QRectF TDrawBuySell::DrawRect() const {
    return QRectF(kMarginLeft, kMarginTop, width() - kMarginLeft - kMarginRight,
                  height() - kMarginTop - kMarginBottom);
}

// Precondition: first indexes an existing point. Example: with FDot 2, bids 100.10 to 100.30 and
// asks 100.20 to 100.40 give a range of 100.05 to 100.45.
void TDrawBuySell::CalcRange(size_t first) {
    FMinMaxPrice = {FPriceList[first].Buy, FPriceList[first].Sell};
    for (size_t i = first; i < FPriceList.size(); ++i) {
        FMinMaxPrice.Buy = std::min(FMinMaxPrice.Buy, FPriceList[i].Buy);
        FMinMaxPrice.Sell = std::max(FMinMaxPrice.Sell, FPriceList[i].Sell);
    }
    // Five price steps of room on each side.
    const double pad = 5 * std::pow(10.0, -FDot);
    FMinMaxPrice.Buy -= pad;
    FMinMaxPrice.Sell += pad;
    FNeedRecalc = false;
}

double TDrawBuySell::PriceToY(double p) const {
    const QRectF r = DrawRect();
    // Trace: a range of 99.95 to 101.05 (1.1) on a 101-pixel-high area gives 0.011 per pixel, so
    // 101.05 maps to top+1 and 99.95 to top+101. A flat or inverted range puts every price on
    // top+1.
    const double unitsPerPixel = (FMinMaxPrice.Sell - FMinMaxPrice.Buy) / (r.height() - 1);
    if (unitsPerPixel <= 0) return r.top() + 1;
    return r.top() + 1 + (FMinMaxPrice.Sell - p) / unitsPerPixel;
}

void TDrawBuySell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The fill uses the FFill brush; FBackColor only decides whether any fill happens.
    if (FBackColor != 0) p.fillRect(rect(), FFill);
    const QRectF r = DrawRect();

    if (!FCaption.isEmpty()) {
        p.setFont(ChartFont(12, true));
        p.setPen(ToQColor(FFontColor));
        p.drawText(QRectF(r.left(), 1, r.width(), r.top() - 2), Qt::AlignLeft | Qt::AlignVCenter,
                   FCaption);
    }
    // Too narrow for a single point: background and caption only.
    if (r.width() < 10 + FSpaceValue || r.height() < 4 || FPriceList.empty()) return;
    // Example: width 100 and spacing 2 give trunc(90/2) = 45 points; with 101 held, the oldest 56
    // are skipped.
    const size_t fit = size_t(std::trunc((r.width() - 10) / FSpaceValue));
    const size_t shown = std::min(fit, FPriceList.size());
    const size_t first = FPriceList.size() - shown;
    CalcRange(first);

    QPainterPath bids, asks;
    double x = r.left();
    for (size_t i = first; i < FPriceList.size(); ++i, x += FSpaceValue) {
        const QPointF b(x, PriceToY(FPriceList[i].Buy));
        const QPointF a(x, PriceToY(FPriceList[i].Sell));
        if (i == first) {
            bids.moveTo(b);
            asks.moveTo(a);
        } else {
            bids.lineTo(b);
            asks.lineTo(a);
        }
    }
    const TBuySellPrice& newest = FPriceList.back();
    const double yBid = PriceToY(newest.Buy);
    const double yAsk = PriceToY(newest.Sell);
    // Both lines run flat from the newest point to the right edge at the newest prices, ending
    // where the labels are drawn.
    bids.lineTo(r.right(), yBid);
    asks.lineTo(r.right(), yAsk);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ToQColor(FSellColor), 1));
    p.drawPath(bids);
    p.setPen(QPen(ToQColor(FBuyColor), 1));
    p.drawPath(asks);

    p.setFont(ChartFont(12));
    p.setPen(ToQColor(FFontColor));
    // A 19-pixel band in the right margin. The bid label hangs below its line (band top at yBid)
    // and the ask label sits above its line (band bottom at yAsk), so the labels don't overlap
    // while the ask is drawn higher.
    const QRectF margin(r.right() + 1, 0, width() - r.right() - 1, 19);
    p.drawText(margin.translated(0, yBid), Qt::AlignLeft | Qt::AlignVCenter,
               FormatDecimals(newest.Buy, FDot));
    p.drawText(margin.translated(0, yAsk - 19), Qt::AlignLeft | Qt::AlignVCenter,
               FormatDecimals(newest.Sell, FDot));
}

}  // namespace cl::chart
