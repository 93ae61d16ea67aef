// Painting of a chart pane: the cached picture (background, frame, grid,
// axes and every column but the newest while the view shows the newest bar)
// and what is drawn over it on every paint (the newest column, the title
// line, position lines and the crosshair).
#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include "chart/chart_style.h"
#include "chart/draw_base.h"
#include "chart/position_lines.h"
#include "chart/target_window.h"

namespace cl::chart {
namespace {

// The centre of the pixel a coordinate falls in: 1-pixel strokes there are
// crisp under antialiasing.
double Px(double v) {
    // For example, 3.7 and 3.0 both map to 3.5, and 4.0 maps to 4.5.
    return std::floor(v) + 0.5;
}

Qt::PenStyle PenStyleOf(TLineDash d) {
    switch (d) {
        case TLineDash::Dash:
            return Qt::DashLine;
        case TLineDash::Dot:
            return Qt::DotLine;
        case TLineDash::DashDot:
            return Qt::DashDotLine;
        case TLineDash::DashDotDot:
            return Qt::DashDotDotLine;
        case TLineDash::Custom:
            // A custom dash pattern is drawn as a plain dash line. Solid, and any value not
            // listed, falls through to the solid line below.
            return Qt::DashLine;
        case TLineDash::Solid:
            break;
    }
    return Qt::SolidLine;
}

QPen Pen(TAlphaColor c, double width = 1, Qt::PenStyle style = Qt::SolidLine) {
    // Widths under 1 are raised to 1. Square caps let lines that meet at a corner close it fully.
    QPen pen(ToQColor(c), width < 1 ? 1 : width, style, Qt::SquareCap, Qt::MiterJoin);
    return pen;
}

}  // namespace

int TDrawBase::Dot() const {
    // The number of decimals comes from the parent window, or else from the first target. With no
    // targets it is 2.
    if (ParentWnd) return ParentWnd->GetDot();
    return FTargetCount > 0 ? FTargetArr[0].ValueDot : 2;
}

QString TDrawBase::PriceText(double v) const {
    return isMainWindow ? FormatDecimals(v, Dot()) : FormatFloat00(v);
}

QFont TDrawBase::MarginFont(double width) const {
    QStringList texts;
    // The margin holds the volume label and the high and low price labels. The font is sized so
    // the widest of them fits.
    if (ShowsVolumeBand()) texts << QStringLiteral("vol:%1").arg(FMaxVolume);
    if (FScaleValue > 0) texts << PriceText(FHighValue) << PriceText(FLowValue);
    // The cached font is reused only when both the width and every label text match. A new maximum
    // volume or a new high can change which label is widest.
    if (width == FMarginWidth && texts == FMarginTexts) return FMarginFont;
    const QFontMetricsF fm(ChartFont(12));
    QString widest;
    double widestAdvance = 0;
    for (const QString& t : texts) {
        const double advance = fm.horizontalAdvance(t);
        if (advance > widestAdvance) {
            widest = t;
            widestAdvance = advance;
        }
    }
    FMarginFont = FitFont(ChartFont(12), widest, width);
    FMarginTexts = std::move(texts);
    FMarginWidth = width;
    return FMarginFont;
}

void TDrawBase::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A pane whose parent window is not visible just fills its background.
    if (ParentWnd && !ParentWnd->GetVisible()) {
        p.fillRect(rect(), ToQColor(FBackColor));
        return;
    }
    EnsureLayout();
    const qreal dpr = devicePixelRatioF();
    // The picture is kept in physical pixels. For example, 400×300 at a ratio of 1.5 gives
    // 600×450, so a change of screen scale also rebuilds it.
    const QSize px = (QSizeF(size()) * dpr).toSize();
    // The picture is rebuilt whenever isJustDrawMap has been cleared or the size no longer
    // matches. Otherwise the cached copy is reused.
    if (!isJustDrawMap || FMap.size() != px) DrawMap();
    // Qt clips to the region asked for, so a tick copies only the newest
    // column's strip of the picture.
    p.drawPixmap(QPointF(0, 0), FMap);
    // Later paints reuse the picture until something clears this flag again.
    isJustDrawMap = true;
    if (!CanDrawSeries()) return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // While the newest bar is in view, the picture leaves out column 1. It is drawn live here, so
    // a tick changes only that strip.
    if (FCurrentCol == 0 && FScaleValue > 0) DrawNewestColumn(p);
    DrawVolumeLabel(p);
    DrawTitle(p);
    DrawPositions(p);
    DrawCrosshair(p);
}

void TDrawBase::DrawMap() {
    const qreal dpr = devicePixelRatioF();
    QSize px = (QSizeF(size()) * dpr).toSize();
    // A null pixmap cannot be painted on, so an empty widget still gets a 1×1 picture.
    if (px.isEmpty()) px = QSize(1, 1);
    if (FMap.size() != px) FMap = QPixmap(px);
    // With the ratio set, the painter below works in logical widget coordinates.
    FMap.setDevicePixelRatio(dpr);
    QPainter p(&FMap);
    DrawBackground(p);
    if (!HasDataRect()) return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Pen(FBackGridLineColor));
    p.setBrush(Qt::NoBrush);
    // Four square-capped lines: crisp corners even on a rectangle narrower
    // than the pen.
    const QRectF r = DataRect.normalized();
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.drawLine(r.bottomRight(), r.bottomLeft());
    p.drawLine(r.bottomLeft(), r.topLeft());
    if (!CanDrawSeries()) return;
    DrawGridAndAxes(p);
    if (isMainWindow && FShowWaite && FTargetCount > 0 && FTargetArr[0].Count() == 0)
        DrawWaitText(p);
    if (FScaleValue > 0 && FVisibleCols > 0)
        DrawTargetColumns(p, FCurrentCol == 0 ? 2 : 1, FVisibleCols);
}

void TDrawBase::DrawBackground(QPainter& p) const {
    p.fillRect(QRectF(0, 0, width(), height()), ToQColor(FBackColor));
}

void TDrawBase::DrawGridAndAxes(QPainter& p) {
    const TAlphaColor inv = InverseColor(FBackColor);
    // The margin starts 4 pixels right of the data area and runs to one pixel short of the widget
    // edge.
    const double marginLeft = DataRect.right() + 4;
    const double marginWidth = width() - marginLeft - 1;
    // One size for every label of the margin, fitted to the widest of them.
    const QFont font = MarginFont(marginWidth);
    p.setFont(font);
    const QFontMetricsF fm(font);

    // Horizontal grid and price labels, upwards from the bottom (from the
    // volume band's separator when the band is shown).
    const double base = VolumeSeparatorY();
    if (ShowsVolumeBand()) {
        p.setPen(Pen(FBackGridLineColor));
        p.drawLine(QPointF(DataRect.left(), Px(base)), QPointF(DataRect.right(), Px(base)));
    }
    // Lines are spaced 64 pixels in panes taller than 300, else 32. They step upwards until they
    // would reach the title band.
    const double hStep = height() > 300 ? 64 : 32;
    const bool horGrid = FisDrawBackGrid && (FBackGridOption & bgHorLine);
    for (int k = 0;; ++k) {
        const double y = Px(base - k * hStep);
        if (y < DataRect.top() + kTitleBand + 4) break;
        // k == 0 is the base itself, already marked by the frame bottom or the volume separator,
        // so it gets no dashed line.
        if (horGrid && k > 0) {
            p.save();
            p.setOpacity(0.7);
            p.setPen(Pen(FBackGridLineColor, 1, Qt::DashLine));
            p.drawLine(QPointF(DataRect.left(), y), QPointF(DataRect.right(), y));
            p.restore();
        }
        if (FScaleValue <= 0) continue;
        p.setPen(Pen(inv));
        p.drawLine(QPointF(DataRect.right(), y), QPointF(DataRect.right() + 2, y));
        const double h = fm.height();
        // The lowest label sits above its line, the others on it.
        const QRectF box = k == 0 ? QRectF(marginLeft, y - h, marginWidth, h)
                                  : QRectF(marginLeft, y - h / 2, marginWidth, h);
        // The label is the value at the snapped pixel, so it matches the line drawn at that pixel.
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, PriceText(YToValue(y)));
    }

    // Vertical grid and, in the pane with the time axis, time labels at every
    // second grid position.
    const double vStep = width() >= 800 ? 64 : 32;
    const bool verGrid = FisDrawBackGrid && (FBackGridOption & bgVerLine);
    const int bars = BarCount();
    for (int k = 1;; ++k) {
        const double x = Px(DataRect.left() + k * vStep);
        if (x >= DataRect.right()) break;
        if (verGrid) {
            p.save();
            p.setOpacity(0.7);
            p.setPen(Pen(FBackGridLineColor, 1, Qt::DashLine));
            p.drawLine(QPointF(x, DataRect.top()), QPointF(x, DataRect.bottom()));
            p.restore();
        }
        // Only every second line carries a time label, one every 128 or 64 pixels. Labels also
        // need bars and the pane that draws the time axis.
        if (!isNeedDrawTime || k % 2 != 0 || bars == 0) continue;
        const QRectF label(x - 30, DataRect.bottom() + 3, 60, height() - DataRect.bottom() - 3);
        // A 60-pixel label centred on a line near either edge would be cut off, so it is skipped.
        if (label.left() < 0 || label.right() > width()) continue;
        // Right of the newest column there is no bar to name.
        if (x > FFirstLinePos) continue;
        const int idx = BarIndexAt(x);
        if (idx < 0 || idx >= bars) continue;
        const QString text =
            ParentWnd ? ParentWnd->GetMainTime(idx) : AxisTimeText(FTargetArr[0].RectValues, idx);
        if (text.isEmpty()) continue;
        p.setPen(Pen(inv));
        p.drawLine(QPointF(x, DataRect.bottom()), QPointF(x, DataRect.bottom() + 3));
        QString shown = text;
        // Line breaks are reduced to "\n" so drawText breaks the label into lines.
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        p.drawText(label, Qt::AlignHCenter | Qt::AlignTop, shown);
    }
}

QRectF TDrawBase::VolumeLabelRect() const {
    const double marginLeft = DataRect.right() + 4;
    // The strip is 16 pixels high, in the margin just below the volume separator, where the "vol:"
    // label sits.
    return QRectF(marginLeft, VolumeSeparatorY() + 1, width() - marginLeft - 1, 16);
}

void TDrawBase::DrawVolumeLabel(QPainter& p) {
    if (!ShowsVolumeBand() || !CanDrawSeries()) return;
    const QRectF r = VolumeLabelRect();
    // The label is drawn on every paint over the cached picture. Filling the strip first keeps it
    // from mixing with anything painted there before.
    p.fillRect(r, ToQColor(FBackColor));
    p.setFont(MarginFont(r.width()));
    p.setPen(ToQColor(InverseColor(FBackColor)));
    p.drawText(r, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("vol:%1").arg(FMaxVolume));
}

void TDrawBase::DrawWaitText(QPainter& p) {
    QColor c = ToQColor(InverseColor(FBackColor));
    // The text is partly transparent so the grid behind it stays visible.
    c.setAlpha(0x9F);
    p.setPen(c);
    p.setFont(ChartFont(30));
    p.drawText(DataRect, Qt::AlignCenter, QStringLiteral("等待数据更新"));
}

void TDrawBase::DrawTargetColumns(QPainter& p, int firstCol, int lastCol) {
    p.save();
    // The clip lies half a pixel inside DataRect, so series strokes cannot paint over the frame
    // lines drawn on its edges.
    p.setClipRect(DataRect.adjusted(0.5, 0.5, -0.5, -0.5), Qt::IntersectClip);
    // Targets are painted in array order, so later ones lie over earlier ones.
    for (int i = 0; i < FTargetCount; ++i)
        DrawTarget(p, FTargetArr[size_t(i)], firstCol, lastCol, false);
    p.restore();
}

void TDrawBase::DrawTarget(QPainter& p, const TTargetInfo& t, int firstCol, int lastCol,
                           bool newest) {
    switch (t.DrawType) {
        case dtDrawRect:
            // Left to right, so a doji can take its colours from the bar
            // painted before it.
            for (int c = lastCol; c >= firstCol; --c) {
                const int idx = ValueIndex(t, c);
                if (idx >= 0 && idx < t.Count()) DrawCandle(p, t, idx, c);
            }
            break;
        case dtDrawLine:
            // The newest column needs the segment from the bar before.
            DrawLinePath(p, t, firstCol, newest ? lastCol + 1 : lastCol);
            break;
        case dtDrawLineAsVol:
            // The base line and its label belong to the cached picture. The newest-column pass
            // draws only the stick.
            DrawSticks(p, t, firstCol, lastCol, !newest);
            break;
        case dtDrawIcon:
            DrawIcons(p, t, firstCol, lastCol);
            break;
        case dtDrawStick:
            DrawStickLines(p, t, firstCol, lastCol);
            break;
    }
}

double TDrawBase::IconSize() const {
    // Follows the zoom, but stays big enough to see and small enough not to
    // hide the candles around it.
    return std::clamp(double(FRectWidth) + 2, 8.0, 16.0);
}

void TDrawBase::DrawIcons(QPainter& p, const TTargetInfo& t, int firstCol, int lastCol) {
    const double w = IconSize();
    const double h = w * 1.5;      // arrow length
    const double head = w * 0.65;  // arrow head length
    const double shaft = w / 3;    // arrow shaft width
    const double gap = 2;          // between an arrow's tip and its price
    p.save();
    p.setPen(Qt::NoPen);
    for (int c = lastCol; c >= firstCol; --c) {
        const int idx = ValueIndex(t, c);
        if (idx < 0 || idx >= t.Count()) continue;
        const double v = t.LineValues[size_t(idx)].Value;
        if (IsEmptyValue(v)) continue;
        const double x = ColumnMiddle(c);
        const double y = PriceToY(v);
        QPainterPath path;
        // Kinds not named below get this colour and a diamond centred on the price.
        TAlphaColor color = kIconOtherColor;
        switch (t.DrawSet.IconKind) {
            case ikUpArrow:
            case ikDownArrow: {
                // The tip touches the price; the shaft runs away from it.
                const double dir = t.DrawSet.IconKind == ikUpArrow ? 1 : -1;
                const double tip = y + dir * gap;
                path.moveTo(x, tip);
                path.lineTo(x + w / 2, tip + dir * head);
                path.lineTo(x + shaft / 2, tip + dir * head);
                path.lineTo(x + shaft / 2, tip + dir * h);
                path.lineTo(x - shaft / 2, tip + dir * h);
                path.lineTo(x - shaft / 2, tip + dir * head);
                path.lineTo(x - w / 2, tip + dir * head);
                path.closeSubpath();
                color = t.DrawSet.IconKind == ikUpArrow ? kIconUpColor : kIconDownColor;
                break;
            }
            case ikRedDot:
            case ikGreenDot:
                path.addEllipse(QPointF(x, y), w * 0.35, w * 0.35);
                color = t.DrawSet.IconKind == ikRedDot ? kIconUpColor : kIconDownColor;
                break;
            default:
                path.moveTo(x, y - w / 2);
                path.lineTo(x + w / 2, y);
                path.lineTo(x, y + w / 2);
                path.lineTo(x - w / 2, y);
                path.closeSubpath();
                break;
        }
        p.fillPath(path, ToQColor(color));
    }
    p.restore();
}

void TDrawBase::DrawStickLines(QPainter& p, const TTargetInfo& t, int firstCol, int lastCol) {
    const TDrawSet& s = t.DrawSet;
    // Width in tenths of a candle body: 10 is as wide as a candle.
    const double width = std::max(
        1.0, std::round(double(FRectWidth) * std::clamp(double(s.StickWidth), 1.0, 10.0) / 10));
    const QColor color = ToQColor(s.LineColor);
    for (int c = lastCol; c >= firstCol; --c) {
        const int idx = ValueIndex(t, c);
        // The second series may be shorter than the first, so its size is checked on its own.
        if (idx < 0 || idx >= t.Count() || size_t(idx) >= t.SecValues.size()) continue;
        const double a = t.LineValues[size_t(idx)].Value;
        const double b = t.SecValues[size_t(idx)].Value;
        if (IsEmptyValue(a) || IsEmptyValue(b)) continue;
        const double top = Px(PriceToY(std::max(a, b)));
        const double bottom = Px(PriceToY(std::min(a, b)));
        // Centred on the bar like its candle body.
        const double right = Px(ColumnMiddle(c) + (width - 1) / 2);
        // left and right are the centres of the outer pixels, so the stick covers exactly width
        // pixels.
        const double left = right - (width - 1);
        p.setBrush(Qt::NoBrush);
        if (width <= 1 || top == bottom) {
            // A hair-thin stick, or both prices equal: a line still marks
            // the bar.
            p.setPen(Pen(s.LineColor));
            if (top == bottom)
                p.drawLine(QPointF(left, top), QPointF(right, top));
            else
                p.drawLine(QPointF(Px(ColumnMiddle(c)), top), QPointF(Px(ColumnMiddle(c)), bottom));
        } else if (s.StickHollow) {
            p.setPen(Pen(s.LineColor));
            p.drawRect(QRectF(left, top, right - left, bottom - top));
        } else {
            // The half-pixel margins widen the fill from pixel centres to pixel edges, so it
            // covers the same pixels the hollow outline would.
            p.fillRect(QRectF(left - 0.5, top - 0.5, right - left + 1, bottom - top + 1), color);
        }
    }
}

void TDrawBase::DrawCandle(QPainter& p, const TTargetInfo& t, int valueIdx, int col) {
    const TDrawRect& b = t.RectValues[size_t(valueIdx)];
    bool up;
    // A rising or falling close decides the colour. An equal close compares the open with the
    // previous close. The first bar reuses FLastUp, left by the last candle painted.
    if (b.Close > b.Open)
        up = true;
    else if (b.Close < b.Open)
        up = false;
    else if (valueIdx > 0)
        up = b.Open > t.RectValues[size_t(valueIdx - 1)].Close;
    else
        up = FLastUp;
    FLastUp = up;
    const TDrawSet& s = t.DrawSet;
    const TAlphaColor lineColor = up ? s.UpLineColor : s.DownLineColor;
    const TAlphaColor fillColor = up ? s.UpRectColor : s.DownRectColor;

    const double xr = Px(ColumnRight(col));
    // The body is FRectWidth - 1 pixels wide, ending at the column's right edge. For example,
    // FRectWidth 7 gives xl = xr - 6. It is never wider than zero backwards.
    const double xl = xr - std::max(0.0, std::round(double(FRectWidth) - 1));
    const double xm = Px(ColumnMiddle(col));
    const double yO = Px(PriceToY(b.Open));
    const double yC = Px(PriceToY(b.Close));
    const double yH = Px(PriceToY(b.High));
    const double yL = Px(PriceToY(b.Low));
    const double top = std::min(yO, yC);
    const double bottom = std::max(yO, yC);

    p.setPen(Pen(lineColor));
    p.setBrush(Qt::NoBrush);
    // y grows downwards, so each wick is drawn only where the high lies above the body or the low
    // below it.
    if (yH < top) p.drawLine(QPointF(xm, yH), QPointF(xm, top));
    if (yL > bottom) p.drawLine(QPointF(xm, bottom), QPointF(xm, yL));
    // With open equal to close, the body is a single horizontal line.
    if (top == bottom) {
        p.drawLine(QPointF(xl, top), QPointF(xr, top));
    } else {
        // Hollow candles: a fill in the background colour is not painted.
        if (fillColor != FBackColor)
            p.fillRect(QRectF(xl - 0.5, top - 0.5, xr - xl + 1, bottom - top + 1),
                       ToQColor(fillColor));
        p.drawRect(QRectF(xl, top, xr - xl, bottom - top));
    }

    if (ShowsVolumeBand() && b.Vol > 0 && FVolumeScale > 0) {
        const double w = FColWidth + 1;
        // FVolumeScale maps to kVolumeBarMax pixels, so half that volume gives half the height.
        // The bar is at least one pixel, and it stands kVolumeFloor - 1 pixels above the bottom of
        // the data area.
        const double h = std::max(1.0, std::round(b.Vol / FVolumeScale * kVolumeBarMax));
        const double floorY = std::floor(DataRect.bottom()) - kVolumeFloor + 1;
        const double left = std::round(ColumnMiddle(col) - w / 2);
        p.fillRect(QRectF(left, floorY - h, w, h), ToQColor(FVolumeLineColor));
    }
}

void TDrawBase::DrawLinePath(QPainter& p, const TTargetInfo& t, int firstCol, int lastCol) {
    QPainterPath path;
    bool open = false;
    int points = 0;
    for (int c = lastCol; c >= firstCol; --c) {
        const int idx = ValueIndex(t, c);
        // A missing or empty value ends the current run. The next valid point starts a new
        // subpath, leaving a gap in the line.
        if (idx < 0 || idx >= t.Count()) {
            open = false;
            continue;
        }
        const double v = t.LineValues[size_t(idx)].Value;
        if (IsEmptyValue(v)) {
            open = false;
            continue;
        }
        const QPointF pt(ColumnMiddle(c), PriceToY(v));
        if (open)
            path.lineTo(pt);
        else
            path.moveTo(pt);
        open = true;
        ++points;
    }
    // Fewer than two points cannot make a segment, so nothing is drawn.
    if (points < 2) return;
    p.setPen(Pen(t.DrawSet.LineColor, t.DrawSet.LineWith, PenStyleOf(t.DrawSet.LineDash)));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void TDrawBase::DrawSticks(QPainter& p, const TTargetInfo& t, int firstCol, int lastCol,
                           bool baseLine) {
    const double base = t.DrawSet.LineBase;
    // Sticks run from the y of LineBase to each value.
    const double yb = Px(PriceToY(base));
    if (baseLine) {
        p.setPen(Pen(InverseColor(FBackColor)));
        p.drawLine(QPointF(DataRect.left(), yb), QPointF(DataRect.right(), yb));
        p.save();
        // The base value label sits in the margin, outside the clip set by DrawTargetColumns.
        p.setClipping(false);
        p.setFont(FitFont(ChartFont(12), FormatFloat00(base), width() - DataRect.right() - 5));
        const double h = QFontMetricsF(p.font()).height();
        p.drawText(QRectF(DataRect.right() + 4, yb - h / 2, width() - DataRect.right() - 5, h),
                   Qt::AlignLeft | Qt::AlignVCenter, FormatFloat00(base));
        p.restore();
    }
    for (int c = lastCol; c >= firstCol; --c) {
        const int idx = ValueIndex(t, c);
        if (idx < 0 || idx >= t.Count()) continue;
        const double v = t.LineValues[size_t(idx)].Value;
        if (IsEmptyValue(v)) continue;
        const double x = Px(ColumnMiddle(c));
        // Values above zero take the up colour. Zero and below take the down colour.
        p.setPen(Pen(v > 0 ? kStickUpColor : kStickDownColor, t.DrawSet.LineWith));
        p.drawLine(QPointF(x, yb), QPointF(x, PriceToY(v)));
    }
}

void TDrawBase::DrawNewestColumn(QPainter& p) {
    p.save();
    p.setClipRect(DataRect.adjusted(0.5, 0.5, -0.5, -0.5), Qt::IntersectClip);
    // Only column 1 is drawn, with newest set so lines reach back to column 2.
    for (int i = 0; i < FTargetCount; ++i) DrawTarget(p, FTargetArr[size_t(i)], 1, 1, true);
    p.restore();
}

void TDrawBase::DrawTitle(QPainter& p) {
    const QRectF band(DataRect.left() + 2, DataRect.top() + 1, DataRect.width() - 4,
                      kTitleBand - 1);
    TTitlePieces& pieces = FTitlePieces;
    pieces.Begin(p, ChartFont(11), band);
    // The guard calls End on every way out, including the early return when the hint bar is out of
    // range.
    struct EndLine {
        TTitlePieces& pieces;
        ~EndLine() { pieces.End(); }
    } endLine{pieces};
    auto piece = [&](const QString& text, TAlphaColor color) {
        // Pieces are skipped once the line has reached the band's right edge.
        if (pieces.NextX() >= band.right() || text.isEmpty()) return;
        p.setPen(ToQColor(color));
        pieces.Add(p, text);
    };
    const TAlphaColor inv = InverseColor(FBackColor);
    if (isMainWindow)
        piece(FBuySellFrame->isHidden() ? QStringLiteral(" ▲ ") : QStringLiteral(" ▼ "), inv);
    piece(FCaption, inv);
    if (!FErrorText.isEmpty())
        piece(QStringLiteral(" ") + FErrorText + QStringLiteral(" "), kErrorTextColor);

    const int bars = BarCount();
    const int hintIdx = HintBarIndex();
    if (hintIdx < 0 || hintIdx >= bars) return;
    // Series are matched from the newest end, since they may differ in length. With 100 bars and
    // the hint at 97, back is 2, so a series of 80 values shows value 77.
    const int back = bars - 1 - hintIdx;  // bars back from the newest
    for (int i = 0; i < FTargetCount; ++i) {
        const TTargetInfo& t = FTargetArr[size_t(i)];
        // Icons and price-to-price sticks carry generated names ("011"),
        // nothing a trader could read a value by.
        if (t.DrawType == dtDrawIcon || t.DrawType == dtDrawStick) continue;
        const int idx = t.Count() - 1 - back;
        if (idx < 0 || idx >= t.Count()) continue;
        // Each series in its own colour, so a name is easy to match to its line.
        TAlphaColor color = inv;
        // The top byte is alpha. A fully transparent line colour, or one equal to the background,
        // would be unreadable, so the name falls back to the inverse colour.
        if (t.DrawType == dtDrawLine && (t.DrawSet.LineColor >> 24) != 0 &&
            t.DrawSet.LineColor != FBackColor)
            color = t.DrawSet.LineColor;
        QString text = QStringLiteral(" ") + t.Caption + QStringLiteral("  ");
        if (t.DrawType != dtDrawRect) {
            const double v = t.LineValues[size_t(idx)].Value;
            if (IsEmptyValue(v)) continue;
            text += QStringLiteral(":") + PriceText(v) + QStringLiteral(" ");
        }
        piece(text, color);
    }
}

void TDrawBase::DrawPositions(QPainter& p) {
    // Positions are drawn only in the main pane, when enabled, and once a scale exists.
    if (!isMainWindow || !FShowPosition || FScaleValue <= 0 || FDrawPosition.empty()) return;
    const std::string code = ParentWnd ? ParentWnd->CurrentCode() : std::string();
    const QFont font = ChartFont(12);
    p.setFont(font);
    const int d = Dot();
    for (TDrawPosition& pos : FDrawPosition) {
        // With a parent window, only positions in the code it currently shows are drawn.
        if (ParentWnd && pos.Code != code) continue;
        const double y = Px(PriceToY(pos.Price));
        // Lines that fall into the volume band or the title band are skipped.
        if (y > VolumeSeparatorY() || y < DataRect.top() + kTitleBand) continue;
        DrawPositionLine(p, pos, DataRect, y, DataRect.top() + kTitleBand,
                         FormatDecimals(pos.Price, d));
    }
}

void TDrawBase::DrawCrosshair(QPainter& p) {
    if (!isShowHintRect || FScaleValue <= 0 || !FHintKnown) return;
    const TAlphaColor inv = InverseColor(FBackColor);
    const QFont font = ChartFont(11);
    p.setFont(font);
    const QFontMetricsF fm(font);

    const int idx = HintBarIndex();
    // This inverts the column numbering. With 100 bars and FCurrentCol 0, bar 99 is column 1, the
    // newest visible.
    const int col = BarCount() - idx - FCurrentCol;
    // The vertical line snaps to the middle of the bar under the mouse.
    const bool onBar = col >= 1 && col <= FVisibleCols;
    // Off the visible bars, the line stays at the raw mouse x.
    const double x = onBar ? Px(ColumnMiddle(col)) : Px(HintRectPos.x());
    p.setPen(Pen(inv));
    p.drawLine(QPointF(x, DataRect.top() + kTitleBand), QPointF(x, DataRect.bottom()));

    // The horizontal line and price box appear only for a point this pane's own mouse gave, not
    // for one relayed from another pane.
    if (FHintOwnY && HintRectPos.y() >= DataRect.top() && HintRectPos.y() <= DataRect.bottom()) {
        const double y = Px(HintRectPos.y());
        p.drawLine(QPointF(DataRect.left(), y), QPointF(DataRect.right(), y));
        QString text;
        if (ShowsVolumeBand() && y > VolumeSeparatorY()) {
            const double floorY = std::floor(DataRect.bottom()) - kVolumeFloor + 1;
            // In the volume band this inverts DrawCandle's bar height: a y at floorY minus
            // kVolumeBarMax gives FVolumeScale. The result is never below zero.
            const double vol = std::max(0.0, (floorY - y) * FVolumeScale / kVolumeBarMax);
            text = FormatDecimals(vol, 0);
        } else {
            text = PriceText(YToValue(y));
        }
        // The box is 16 pixels high, centred on the line, and spans the margin.
        const QRectF box(DataRect.right() + 1, y - 8, width() - DataRect.right() - 2, 16);
        p.fillRect(box, ToQColor(inv));
        p.setPen(ToQColor(FBackColor));
        p.setFont(FitFont(font, text, box.width() - 2));
        p.drawText(box.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    }

    if (isNeedDrawTime && onBar) {
        p.setFont(font);
        QString text =
            ParentWnd ? ParentWnd->GetMainTime(idx) : AxisTimeText(FTargetArr[0].RectValues, idx);
        if (text.isEmpty()) return;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const int lines = int(text.count('\n')) + 1;
        // The time box is at least 45 pixels wide, or the widest line plus 6. It is shifted back
        // inside the widget when it would overflow either side.
        double w = 45;
        for (const QString& line : text.split('\n'))
            w = std::max(w, fm.horizontalAdvance(line) + 6);
        QRectF box(x - w / 2, DataRect.bottom() + 1, w, lines * fm.height() + 2);
        if (box.left() < 0) box.moveLeft(0);
        if (box.right() > width()) box.moveRight(width());
        p.fillRect(box, ToQColor(inv));
        p.setPen(ToQColor(FBackColor));
        p.drawText(box, Qt::AlignCenter, text);
    }
}

}  // namespace cl::chart
