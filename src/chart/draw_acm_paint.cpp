// Painting of the time-sharing chart: the cached picture (frame, legends,
// axes, grid, every point but the newest, the previous settlement line) and
// what is drawn over it on every paint (the newest point with its price box,
// the title, position lines and the crosshair).
#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include "chart/chart_style.h"
#include "chart/draw_acm.h"
#include "chart/position_lines.h"

namespace cl::chart {
namespace {

// Rounds a coordinate down to the pixel and adds half a pixel, so a one-pixel line lies on a pixel
// centre and stays sharp; 12.7 becomes 12.5.
double Px(double v) {
    return std::floor(v) + 0.5;
}

// Square caps and miter joins keep the ends and corners of frame and grid lines square.
QPen Pen(TAlphaColor c, double width = 1, Qt::PenStyle style = Qt::SolidLine) {
    return QPen(ToQColor(c), width, style, Qt::SquareCap, Qt::MiterJoin);
}

}  // namespace

// Works backwards from the vertical scale: the top of the price area, two pixels below DataRect's
// top, is FShowMax, and each FScaleValue pixels lower is one price unit less. With FShowMax 3500,
// top 19.5 and scale 2, y 121.5 gives 3500 - 100/2 = 3450. Without a scale it returns 0.
double TDrawAcm::YToPrice(double y) {
    if (FNeedRecalc) Recalc();
    if (FScaleValue <= 0) return 0;
    return FShowMax - (y - DataRect.top() - 2) / FScaleValue;
}

// A pending recalculation also throws away the cached picture. The picture is redrawn whenever it
// is invalid or its size no longer matches the widget in device pixels, so a resize or a change of
// screen scaling rebuilds it too.
void TDrawAcm::paintEvent(QPaintEvent*) {
    if (FNeedRecalc) {
        Recalc();
        FCacheValid = false;
    }
    const qreal dpr = devicePixelRatioF();
    const QSize px = (QSizeF(size()) * dpr).toSize();
    if (!FCacheValid || FMap.size() != px) DrawMap();
    QPainter p(this);
    p.drawPixmap(QPointF(0, 0), FMap);
    FCacheValid = true;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Title: panel switch, caption, " -- " and the day.
    const TAlphaColor inv = InverseColor(FBackColor);
    p.setFont(ChartFont(12));
    p.setPen(ToQColor(inv));
    // The triangle shows whether the quick order panel is hidden or shown. It relies on the panel
    // created in the constructor.
    const QString title = (FBuySellFrame->isHidden() ? QStringLiteral("▲") : QStringLiteral("▼")) +
                          QStringLiteral(" ") + FCaption + QStringLiteral(" -- ") + FTimeString;
    p.drawText(QRectF(2, 1, width() - 4, kMarginTop - 2), Qt::AlignLeft | Qt::AlignVCenter, title);

    // With a data area under 10 pixels either way, only the title is drawn.
    if (DataRect.width() < 10 || DataRect.height() < 10) return;
    // The cached picture stops at the second newest point, so the newest point, its segment and
    // its price box are painted here on every paint.
    if (FScaleValue > 0 && !FAcms.empty()) DrawNewest(p);
    DrawPositions(p);
    DrawCrosshair(p);
}

// The pixmap is sized in device pixels and given the device pixel ratio, so the painting below
// uses widget coordinates. An empty size becomes 1x1 so the pixmap is never empty.
void TDrawAcm::DrawMap() {
    const qreal dpr = devicePixelRatioF();
    QSize px = (QSizeF(size()) * dpr).toSize();
    if (px.isEmpty()) px = QSize(1, 1);
    if (FMap.size() != px) FMap = QPixmap(px);
    FMap.setDevicePixelRatio(dpr);
    QPainter p(&FMap);
    p.fillRect(QRectF(0, 0, width(), height()), ToQColor(FBackColor));
    if (DataRect.width() < 10 || DataRect.height() < 10) return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Frame two pixels wide and the split between prices and volumes.
    const double split = SplitY();
    p.setPen(Pen(FBackGridLineColor, 2));
    p.drawRect(DataRect.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(Pen(FBackGridLineColor, 1));
    p.drawLine(QPointF(DataRect.left(), Px(split)), QPointF(DataRect.right(), Px(split)));

    DrawAxes(p);
    // Draws points 0 to n-2. With a single point nothing is drawn here, and DrawNewest marks that
    // point.
    if (FScaleValue > 0 && FAcms.size() > 1) DrawSeries(p, 0, FAcms.size() - 1);
    DrawSettle(p);

    // Legends, over the series so bars never hide them.
    p.setFont(ChartFont(12));
    const QFontMetricsF fm(p.font());
    // Draws one legend and returns the x of the next one, 8 pixels after this text.
    auto legend = [&](double x, double y, const QString& text, TAlphaColor c) {
        p.setPen(ToQColor(c));
        p.drawText(QPointF(x, y + fm.ascent()), text);
        return x + fm.horizontalAdvance(text) + 8;
    };
    double x = legend(DataRect.left() + 4, DataRect.top() + 3, QStringLiteral("走势"), FLineColor);
    legend(x, DataRect.top() + 3, QStringLiteral("均价"), FAvgLineColor);
    x = legend(DataRect.left() + 4, split + 3, QStringLiteral("成交量"), FVolumeLineColor);
    legend(x, split + 3, QStringLiteral("持仓量"), FPositionColor);
}

void TDrawAcm::DrawAxes(QPainter& p) {
    const TAlphaColor inv = InverseColor(FBackColor);
    const double split = SplitY();
    const double marginLeft = DataRect.right() + 3;
    const double marginWidth = width() - marginLeft - 1;

    // Minute axis: each span's opening under its first minute, the last
    // span's close at the end.
    if (!FTimes.empty() && FValueMaxCount > 0) {
        const QFont font = ChartFont(12);
        p.setFont(font);
        const QFontMetricsF fm(font);
        // The axis starts 2 pixels inside the frame, and each span moves it on by its minutes
        // times FDataSpace. With FDataSpace 2, a 90-minute span puts the next span's tick 180
        // pixels further on.
        double tx = DataRect.left() + 2;
        double lastRight = -1e9;
        for (const TTimeSpansEx& s : FTimes) {
            p.setPen(Pen(inv));
            p.drawLine(QPointF(Px(tx), DataRect.bottom()), QPointF(Px(tx), DataRect.bottom() + 3));
            const QString text = QString::fromLatin1(s.OpenStr);
            // Labels of short spans would run into each other.
            if (tx >= lastRight + 4) {
                p.drawText(QRectF(tx, DataRect.bottom() + 4, 85, fm.height()),
                           Qt::AlignLeft | Qt::AlignTop, text);
                lastRight = tx + fm.horizontalAdvance(text);
            }
            tx += s.Minutes() * FDataSpace;
        }
        p.drawLine(QPointF(Px(tx), DataRect.bottom()), QPointF(Px(tx), DataRect.bottom() + 3));
        const QString close = QString::fromLatin1(FTimes.back().CloseStr);
        const double w = fm.horizontalAdvance(close);
        // The closing time is right-aligned to the final tick. It is left out when it would run
        // into the last opening label.
        if (tx - w >= lastRight + 4)
            p.drawText(QRectF(tx - w, DataRect.bottom() + 4, w + 1, fm.height()),
                       Qt::AlignLeft | Qt::AlignTop, close);
    }

    // Right axis: the volume maximum beside the volume area, prices upwards
    // from the split with dashed grid lines.
    p.setPen(ToQColor(inv));
    // A negative volume maximum is shown as 0.
    const QString maxVol = QStringLiteral("MaxVol:\n%1").arg(unsigned(std::max(FMaxVolume, 0)));
    const QFont volFont = FitFont(ChartFont(12), QStringLiteral("MaxVol:"), marginWidth);
    p.setFont(volFont);
    p.drawText(QRectF(marginLeft, split + 2, marginWidth, 2 * QFontMetricsF(volFont).height() + 2),
               Qt::AlignLeft | Qt::AlignTop, maxVol);
    if (FScaleValue <= 0) return;
    // Grid lines are counted upwards from the split, 64 pixels apart on widgets taller than 300
    // pixels and 32 otherwise. The loop stops once a line would come within 5 pixels of the top.
    // Each label is the price read back from that line's y.
    const double step = height() > 300 ? 64 : 32;
    // The font is fitted to the price with the largest magnitude in the drawn range, so every
    // label fits the right margin.
    const QFont font = FitFont(
        ChartFont(12), PriceText(std::max(std::fabs(FShowMax), std::fabs(FShowMin))), marginWidth);
    p.setFont(font);
    const double h = QFontMetricsF(font).height();
    for (int k = 1;; ++k) {
        const double y = Px(split - k * step);
        if (y - DataRect.top() <= 5) break;
        p.save();
        p.setOpacity(0.6);
        p.setPen(Pen(FBackGridLineColor, 1, Qt::DashLine));
        p.drawLine(QPointF(DataRect.left(), y), QPointF(DataRect.right(), y));
        p.restore();
        p.setPen(ToQColor(inv));
        p.drawText(QRectF(marginLeft, y - h / 2, marginWidth, h), Qt::AlignLeft | Qt::AlignVCenter,
                   PriceText(YToPrice(y)));
    }
}

void TDrawAcm::DrawSeries(QPainter& p, size_t from, size_t to) {
    // Points from..to (inclusive): lines through them, a volume bar for each
    // but `from` when it is only the start of a segment drawn earlier.
    p.save();
    // The clip keeps lines and bars one pixel inside the frame.
    p.setClipRect(DataRect.adjusted(1, 1, -1, -1));
    const double floorY = DataRect.bottom() - 2;
    // Bars are 60% of the column spacing, rounded down and at least one pixel wide.
    const double barW = std::max(1.0, std::floor(FDataSpace * 0.6));
    QPainterPath price, avg, pos;
    bool avgOpen = false;
    for (size_t i = from; i <= to && i < FAcms.size(); ++i) {
        const TLX_AcmRec& a = FAcms[i];
        const double x = ColumnX(FCols[i]);
        const QPointF pp(x, PriceToY(a.Price));
        if (i == from)
            price.moveTo(pp);
        else
            price.lineTo(pp);
        // Points without an average price break the average line; the next valid point starts a
        // new piece.
        if (a.AvgPrice > 0) {
            const QPointF ap(x, PriceToY(a.AvgPrice));
            if (avgOpen)
                avg.lineTo(ap);
            else
                avg.moveTo(ap);
            avgOpen = true;
        } else {
            avgOpen = false;
        }
        if (FScalePos > 0) {
            const QPointF qp(x, PosToY(a.Position));
            if (i == from)
                pos.moveTo(qp);
            else
                pos.lineTo(qp);
        }
        // When `from` is above 0, its bar is already in the cached picture, so only the lines are
        // joined to it here. Bars are at least one pixel high. For example, volume 250 at
        // FScaleVol 0.2 gives a 50-pixel bar standing on floorY.
        if (a.Volume > 0 && FScaleVol > 0 && (i > from || from == 0)) {
            const double h = std::max(1.0, std::round(a.Volume * FScaleVol));
            p.fillRect(QRectF(std::round(x - barW / 2), std::round(floorY) - h, barW, h),
                       ToQColor(FVolumeLineColor));
        }
    }
    // Lines are stroked after the bars: open interest first, then the average, then the price on
    // top.
    p.setBrush(Qt::NoBrush);
    p.setPen(Pen(FPositionColor, 1));
    p.drawPath(pos);
    p.setPen(Pen(FAvgLineColor, 1));
    p.drawPath(avg);
    p.setPen(Pen(FLineColor, 1));
    p.drawPath(price);
    p.restore();
}

void TDrawAcm::DrawNewest(QPainter& p) {
    const size_t n = FAcms.size();
    // Starts from the second newest point so the newest segment joins the cached series.
    DrawSeries(p, n >= 2 ? n - 2 : 0, n - 1);
    if (n == 1) {
        // A single point has no segment: a dot marks it.
        p.setPen(Pen(FLineColor, 2));
        p.drawPoint(QPointF(ColumnX(FCols[0]), PriceToY(FAcms[0].Price)));
    }

    // The newest price in a box beside the point, left of it when the box
    // would leave the data area.
    const TLX_AcmRec& a = FAcms.back();
    const QString text = PriceText(a.Price);
    const QFont font = ChartFont(11);
    p.setFont(font);
    const QFontMetricsF fm(font);
    const double x = ColumnX(FCols.back());
    const double y = PriceToY(a.Price);
    QRectF box(x + 2, y - fm.height() / 2 - 1, fm.horizontalAdvance(text) + 4, fm.height() + 2);
    // When the box would cross the right edge of the data area, it moves to the left of the point
    // and ends 2 pixels before it.
    if (box.right() > DataRect.right() - 1) box.moveRight(x - 2);
    QColor fill = ToQColor(FLineColor);
    // The fill is the line colour at 40% of its own opacity.
    fill.setAlphaF(0.4f * fill.alphaF());
    p.fillRect(box, fill);
    p.setPen(Pen(FLineColor));
    p.drawRect(box);
    p.setPen(ToQColor(InverseColor(FBackColor)));
    p.drawText(box, Qt::AlignCenter, text);
}

void TDrawAcm::DrawSettle(QPainter& p) {
    // Drawn only with a positive settlement price and a price scale, and only when the line falls
    // in the price area between the top and the split.
    if (FSettlePrice <= 0 || FScaleValue <= 0) return;
    const double y = Px(PriceToY(FSettlePrice));
    const double split = SplitY();
    if (y < DataRect.top() || y > split) return;
    const TAlphaColor inv = InverseColor(FBackColor);
    p.save();
    p.setOpacity(0.7);
    p.setPen(Pen(inv));
    p.drawLine(QPointF(DataRect.left(), y), QPointF(DataRect.right(), y));
    p.restore();
    const QFont font = ChartFont(12);
    p.setFont(font);
    const double h = QFontMetricsF(font).height();
    const QString text = QStringLiteral("前结:") + PriceText(FSettlePrice);
    double top = y + 1;
    // The label goes under the line unless it would cross the split; then it goes above.
    if (top + h > split) top = y - h - 1;
    p.setPen(ToQColor(inv));
    p.drawText(QRectF(DataRect.left(), top, DataRect.width() - 4, h),
               Qt::AlignRight | Qt::AlignVCenter, text);
}

void TDrawAcm::DrawPositions(QPainter& p) {
    if (!FShowPosition || FScaleValue <= 0 || FDrawPosition.empty()) return;
    const QFont font = ChartFont(12);
    p.setFont(font);
    const double split = SplitY();
    for (TDrawPosition& pos : FDrawPosition) {
        // Lines of other instruments are skipped. With no code set, every position is drawn.
        if (!FCode.empty() && pos.Code != FCode) continue;
        const double y = Px(PriceToY(pos.Price));
        if (y < DataRect.top() || y > split) continue;
        DrawPositionLine(p, pos, DataRect, y, DataRect.top(), PriceText(pos.Price));
    }
}

void TDrawAcm::DrawCrosshair(QPainter& p) {
    if (!FHintVisible || FAcms.empty()) return;
    const TAlphaColor inv = InverseColor(FBackColor);
    const QFont font = ChartFont(11);
    p.setFont(font);
    const QFontMetricsF fm(font);
    const double split = SplitY();
    p.setPen(Pen(inv));

    // The horizontal line follows the mouse, clamped to the data area.
    const double y = Px(std::clamp(FHintPos.y(), DataRect.top(), DataRect.bottom()));
    p.drawLine(QPointF(DataRect.left(), y), QPointF(DataRect.right(), y));
    QString value;
    // Below the split the value is a volume, counted down from FMaxVolume at the split and never
    // below 0. With FMaxVolume 1000 and FScaleVol 0.1, a point 50 pixels under the split reads
    // 1000 - 500 = 500. Above the split the value is a price.
    if (y > split) {
        value = FScaleVol > 0
                    ? FormatDecimals(std::max(0.0, FMaxVolume - (y - split) / FScaleVol), 0)
                    : QStringLiteral("0");
    } else {
        value = PriceText(YToPrice(y));
    }
    const QRectF vbox(DataRect.right() + 1, y - 8, width() - DataRect.right() - 2, 16);
    p.fillRect(vbox, ToQColor(inv));
    p.setPen(ToQColor(FBackColor));
    // The font shrinks to fit the value into the margin box, then the regular font is restored for
    // the time box.
    p.setFont(FitFont(font, value, vbox.width() - 2));
    p.drawText(vbox.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, value);
    p.setFont(font);

    // The vertical line and the time box appear only when the crosshair column maps to a point.
    const int idx = PointAtColumn(FCurrentCount);
    if (idx < 0) return;
    const double x = Px(ColumnX(FCols[size_t(idx)]));
    p.setPen(Pen(inv));
    p.drawLine(QPointF(x, DataRect.top()), QPointF(x, DataRect.bottom()));
    const TLX_AcmRec& a = FAcms[size_t(idx)];
    // The time is stored as hhmmss, so 93015 is shown as 09:30:15.
    const QString time =
        QString::asprintf("%02d:%02d:%02d", a.Time / 10000, a.Time / 100 % 100, a.Time % 100);
    // The time box is at least 30 pixels wide and is moved back inside the widget at either edge.
    const double w = std::max(30.0, fm.horizontalAdvance(time) + 6);
    QRectF tbox(x - w / 2, DataRect.bottom() + 1, w, fm.height() + 2);
    if (tbox.left() < 0) tbox.moveLeft(0);
    if (tbox.right() > width()) tbox.moveRight(width());
    p.fillRect(tbox, ToQColor(inv));
    p.setPen(ToQColor(FBackColor));
    p.drawText(tbox, Qt::AlignCenter, time);
}

}  // namespace cl::chart
