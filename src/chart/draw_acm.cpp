// Points, scales and interaction of the time-sharing chart; the painting is
// in draw_acm_paint.cpp.
#include "chart/draw_acm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>

#include "chart/chart_style.h"
#include "chart/frame_kline.h"
#include "chart/position_lines.h"
#include "net/ctp_records.h"
#include "state/store_records.h"

namespace cl::chart {
namespace {

// A price the quote carries for "none" (0, or the largest double) is not
// shown as a number.
bool ValidPrice(double p) {
    // Bid and ask texts that fail this test are shown as " -- ".
    return p > 0 && p < 99999999;
}

// Minutes of the day of an hhmmss number.
int MinuteOfHms(int32_t hhmmss) {
    // 93015 gives 9 * 60 + 30 = 570.
    return hhmmss / 10000 * 60 + hhmmss / 100 % 100;
}

// "hh:mm:ss" with the colons removed, read as hhmmss; -1 unless what is left
// is one to six digits naming a time.
int32_t TickTime(const char* text, size_t size) {
    int32_t v = 0;
    int digits = 0;
    for (size_t i = 0; i < size && text[i]; ++i) {
        if (text[i] == ':') continue;
        // More than six digits, or any character other than a digit or colon, rejects the text. So
        // does a value for which HmsToTime gives a negative result.
        if (text[i] < '0' || text[i] > '9' || ++digits > 6) return -1;
        v = v * 10 + (text[i] - '0');
    }
    if (digits == 0 || HmsToTime(v) < 0) return -1;
    return v;
}

}  // namespace

TDrawAcm::TDrawAcm(QWidget* AOwner) : QWidget(AOwner) {
    // Strong focus lets the arrow keys reach keyPressEvent, and mouse tracking sends moves without
    // a pressed button, so the crosshair follows the mouse.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);

    FPopupMenu = new QMenu(this);
    FPopupMenu->addAction(QStringLiteral("查看历史"));
    FShowPositionAction = FPopupMenu->addAction(QStringLiteral("显示持仓"));
    FShowPositionAction->setCheckable(true);
    FShowPositionAction->setChecked(true);
    // SetShowPosition returns early when the value is unchanged. Its own setChecked therefore does
    // not loop back through this toggled connection.
    connect(FShowPositionAction, &QAction::toggled, this, [this](bool on) { SetShowPosition(on); });

    // The quick-order panel and the point info box both start hidden. BuySellFrameShow shows the
    // panel, and PlaceInfoBox shows the box while the hint is visible.
    FBuySellFrame = new TBuySellFrame(this);
    FBuySellFrame->move(kPanelX, kPanelY);
    FBuySellFrame->hide();
    AcmFrame = new TFrameKLine(this);
    AcmFrame->Inited(ftAcm);
    AcmFrame->move(1, kPanelY);
    AcmFrame->hide();
}

TDrawAcm::~TDrawAcm() = default;

// --- spans and points -----------------------------------------------------------

void TDrawAcm::SetTimes(std::span<const TTimeSpans> Times, int Count, int Zone) {
    FTimes = MakeTimeSpans(Times, Count, true);
    // The point capacity comes from the spans. With no spans it is 0, and SetAcms and AddAcm then
    // keep no points.
    FValueMaxCount = FTimes.empty() ? 0 : TotalMinutes(FTimes) + 2;
    FTimeZone = int8_t(Zone);
    if (FAcms.size() > size_t(FValueMaxCount)) {
        // Like SetAcms: the newest points are the ones a trader watches.
        FAcms.erase(FAcms.begin(), FAcms.end() - FValueMaxCount);
        // FOldCount -1 makes the next ShowPoint rewrite the info box, since the indexes have
        // shifted.
        FOldCount = -1;
    }
    // Columns come before the range because both depend on the new spans and points, and every
    // later geometry call rests on them.
    RebuildColumns();
    RebuildRange();
    Invalidate();
}

void TDrawAcm::SetCode(const std::string& Value, const std::string& TradingDay) {
    // A repeated code returns at once and keeps the trading day stored before.
    if (Value == FCode) return;
    FCode = Value;
    FTradeDate = TradingDay;
    FReqDate = TradingDay;
    FOldCount = -1;
    Invalidate();
}

int TDrawAcm::ColumnForTime(int32_t hhmmss, int prevCol) const {
    // Without spans, each point takes the column after the one before it.
    if (FTimes.empty()) return prevCol + 1;
    const int idx = TradingMinuteIndexHms(FTimes, hhmmss);
    if (idx >= 0) return idx;
    // Outside every span (an opening auction trade, the closing tick, a
    // break): the column of the nearer of the last close and the next open,
    // so that neither the line nor the later points are pushed aside.
    const int t = MinuteOfHms(hhmmss);
    // bestDist starts above any distance the modulo can give, so the first span's open always
    // becomes a candidate. Ties keep the earlier candidate because the comparisons are strict. For
    // example, a first span of 75 minutes closing at minute 615, followed by one opening at 630: a
    // tick at 10:20 (620) is 5 from that close and 10 from the next open, so it takes column 75.
    int start = 0, bestCol = prevCol < 0 ? 0 : prevCol, bestDist = 1441;
    for (const TTimeSpansEx& s : FTimes) {
        const int toOpen = (s.OpenMin - t + 1440) % 1440;
        if (toOpen < bestDist) bestDist = toOpen, bestCol = start;
        start += s.Minutes();
        const int fromClose = (t - s.CloseMin + 1440) % 1440;
        if (fromClose < bestDist) bestDist = fromClose, bestCol = start;
    }
    return bestCol;
}

void TDrawAcm::RebuildColumns() {
    FCols.clear();
    int prev = -1;
    for (const TLX_AcmRec& a : FAcms) {
        // A first point without a time starts at the first column.
        prev = FCols.empty() && a.Time == 0 ? 0 : std::max(prev, ColumnForTime(a.Time, prev));
        FCols.push_back(prev);
    }
    // The crosshair is never moved left of the first point's column.
    FFirstLine = FCols.empty() ? 0 : FCols.front();
}

void TDrawAcm::RebuildRange() {
    FMinMax = {};
    FMaxVolume = 0;
    FMaxPos = 0;
    FMinPos = 0;
    // A zero extreme counts as unset, so the first price sets both.
    for (const TLX_AcmRec& a : FAcms) {
        // For example, prices 3500, 3490 and 3512 give Min 3490 and Max 3512.
        if (FMinMax.Min == 0 || a.Price < FMinMax.Min) FMinMax.Min = a.Price;
        if (FMinMax.Max == 0 || a.Price > FMinMax.Max) FMinMax.Max = a.Price;
        FMaxVolume = std::max(FMaxVolume, int(a.Volume));
        if (FMaxPos == 0 || a.Position > FMaxPos) FMaxPos = a.Position;
        if (FMinPos == 0 || a.Position < FMinPos) FMinPos = a.Position;
    }
    // The settle price joins the range only when there are points, so an empty chart keeps the
    // zero extremes that Widen treats as unset.
    if (FSettlePrice > 0 && !FAcms.empty()) {
        FMinMax.Min = std::min(FMinMax.Min, FSettlePrice);
        FMinMax.Max = std::max(FMinMax.Max, FSettlePrice);
    }
    FNeedRecalc = true;
}

bool TDrawAcm::Widen(const TLX_AcmRec& a) {
    bool changed = false;
    // Both extremes at 0 mean no point has been counted yet, so the first point sets every extreme
    // and counts as a change.
    if (FMinMax.Min >= FMinMax.Max && FMinMax.Min == 0) {
        FMinMax.Min = FMinMax.Max = a.Price;
        FMaxVolume = a.Volume;
        FMaxPos = FMinPos = a.Position;
        if (FSettlePrice > 0) {
            FMinMax.Min = std::min(FMinMax.Min, FSettlePrice);
            FMinMax.Max = std::max(FMinMax.Max, FSettlePrice);
        }
        return true;
    }
    // The caller uses the result to choose between rebuilding the cached picture and a plain
    // update.
    if (a.Price < FMinMax.Min) FMinMax.Min = a.Price, changed = true;
    if (a.Price > FMinMax.Max) FMinMax.Max = a.Price, changed = true;
    if (a.Volume > FMaxVolume) FMaxVolume = a.Volume, changed = true;
    if (a.Position > FMaxPos) FMaxPos = a.Position, changed = true;
    if (a.Position < FMinPos) FMinPos = a.Position, changed = true;
    return changed;
}

void TDrawAcm::SetAcms(const TLX_AcmRec* Values, int Count) {
    FAcms.clear();
    if (Values && Count > 0) {
        // Count 5 with a capacity of 3 keeps Values[2], Values[1] and Values[0], in that order.
        const int n = std::min(Count, FValueMaxCount);
        // Given newest first; the newest n are kept, oldest first.
        for (int i = n - 1; i >= 0; --i) FAcms.push_back(Values[i]);
    }
    FOldCount = -1;
    RebuildColumns();
    RebuildRange();
    Invalidate();
}

void TDrawAcm::SetAcms(std::span<const std::byte> Stream, size_t FromIdx) {
    // An offset past the end reads nothing. Only whole records after the offset are taken, so a
    // partial record at the end is ignored, and the count is capped by the capacity before
    // copying.
    if (FromIdx > Stream.size()) FromIdx = Stream.size();
    const size_t whole = (Stream.size() - FromIdx) / sizeof(TLX_AcmRec);
    const size_t n = std::min(whole, size_t(std::max(FValueMaxCount, 0)));
    std::vector<TLX_AcmRec> recs(n);
    if (n) std::memcpy(recs.data(), Stream.data() + FromIdx, n * sizeof(TLX_AcmRec));
    SetAcms(recs.data(), int(n));
}

void TDrawAcm::SetAcm(const TLX_AcmRec& Acm) {
    // With no points there is nothing to replace, so the call does nothing.
    if (FAcms.empty()) return;
    FAcms.back() = Acm;
    if (Widen(Acm)) {
        FNeedRecalc = true;
        Invalidate();
    } else {
        update();
    }
    // When the info box shows the newest point, it is refreshed. FOldCount is reset first because
    // ShowPoint skips the index it showed last.
    if (FHintVisible && FOldCount == int(FAcms.size()) - 1) {
        FOldCount = -1;
        ShowPoint(int(FAcms.size()) - 1);
    }
}

void TDrawAcm::AddAcm(const TLX_AcmRec& Acm) {
    // A point without a positive price is dropped. Once the capacity is full, later minutes are
    // dropped as well.
    if (Acm.Price <= 0 || int(FAcms.size()) >= FValueMaxCount) return;
    const int prev = FCols.empty() ? -1 : FCols.back();
    FAcms.push_back(Acm);
    // The new point takes its column by the same rule as in RebuildColumns, so FCols stays
    // non-decreasing.
    FCols.push_back(FCols.empty() && Acm.Time == 0 ? 0
                                                   : std::max(prev, ColumnForTime(Acm.Time, prev)));
    if (FAcms.size() == 1) FFirstLine = FCols.front();
    Widen(Acm);
    // The point before becomes part of the cached picture.
    FNeedRecalc = true;
    Invalidate();
}

void TDrawAcm::ClearData() {
    FAcms.clear();
    FCols.clear();
    FFirstLine = 0;
    FOldCount = -1;
    RebuildRange();
    Invalidate();
}

void TDrawAcm::UpdateRealTick(const std::string& sCode, const cl::state::TTickRec& Tick) {
    if (sCode.empty() || sCode != FCode) return;
    const int32_t t = TickTime(Tick.UpdateTime, sizeof Tick.UpdateTime);
    // Ticks for other instruments and ticks without a readable time leave the chart unchanged.
    if (t < 0) return;
    // A tick without an average price uses its last price as the average.
    const double avg = Tick.AvgPrice > 0 ? Tick.AvgPrice : Tick.Last_Price;
    // A point is a minute: ticks of the newest point's minute update it, as
    // do late ticks that would fall left of it.
    bool same = false;
    if (!FAcms.empty()) {
        const int newestCol = FCols.back();
        same = MinuteOfHms(FAcms.back().Time) == MinuteOfHms(t) ||
               ColumnForTime(t, newestCol) < newestCol;
    }
    // For example, a newest point at 93000 and a tick at 93045 share minute 570. The point takes
    // the tick's price and position, and its volume grows by the tick's volume.
    if (same) {
        TLX_AcmRec a = FAcms.back();
        a.Price = Tick.Last_Price;
        a.Volume += Tick.Vol;
        a.Position = Tick.Position;
        a.AvgPrice = avg;
        SetAcm(a);
        return;
    }
    TLX_AcmRec a{};
    // The time is floored to the minute: 93112 gives 93100.
    a.Time = t / 100 * 100;
    a.Price = Tick.Last_Price;
    a.Volume = Tick.Vol;
    a.Position = Tick.Position;
    a.AvgPrice = avg;
    a.Ser = FAcms.empty() ? 0 : FAcms.back().Ser + 1;
    AddAcm(a);
}

void TDrawAcm::SetSettlePrice(double v) {
    if (v == FSettlePrice) return;
    FSettlePrice = v;
    // The settle price is part of the price range, so the range is rebuilt.
    RebuildRange();
    Invalidate();
}

void TDrawAcm::SetPosition(const std::vector<TDrawPosition>& Pos) {
    FDrawPosition = PositionLinesOf(Pos);
    update();
}

void TDrawAcm::SetShowPosition(bool v) {
    if (FShowPosition == v) return;
    FShowPosition = v;
    FShowPositionAction->setChecked(v);
    update();
}

void TDrawAcm::SetDot(int v) {
    FDot = std::clamp(v, 0, 10);
    // Dot 2 gives the format "%0.2f".
    sDotFmt = QStringLiteral("%0.%1f").arg(FDot);
    Invalidate();
}

void TDrawAcm::SetCaption(const QString& v) {
    FCaption = v;
    update();
}

void TDrawAcm::SetTimeString(const QString& v) {
    FTimeString = v;
    update();
}

QString TDrawAcm::PriceText(double v) const {
    return FormatDecimals(v, FDot);
}

// --- quick order panel -------------------------------------------------------------

void TDrawAcm::BuySellFrameShow() {
    // Toggles the panel, so a single call shows a hidden panel and hides a shown one.
    FBuySellFrame->setVisible(FBuySellFrame->isHidden());
    update();
}

void TDrawAcm::SetBuySellEvent(TBuySellClickEvent Value) {
    FBuySellFrame->SetOnBuySellClick(std::move(Value));
}

void TDrawAcm::SetBuySellFrameBuy(const CThostFtdcDepthMarketDataField* Price) {
    if (!Price) return;
    // Slot 1 of the panel takes the bid price and slot 0 the ask price.
    FBuySellFrame->UpdateValue(
        1, ValidPrice(Price->BidPrice1) ? PriceText(Price->BidPrice1) : QStringLiteral(" -- "));
}

void TDrawAcm::SetBuySellFrameSell(const CThostFtdcDepthMarketDataField* Price) {
    if (!Price) return;
    FBuySellFrame->UpdateValue(
        0, ValidPrice(Price->AskPrice1) ? PriceText(Price->AskPrice1) : QStringLiteral(" -- "));
}

void TDrawAcm::ResetBuySellFrame(const CThostFtdcDepthMarketDataField* Price) {
    // Depths for any other instrument are ignored. SetDot(FDot) keeps the decimals but invalidates
    // the cached picture, so the chart repaints.
    if (!Price || FCode != std::string(Price->InstrumentID,
                                       strnlen(Price->InstrumentID, sizeof Price->InstrumentID)))
        return;
    SetDot(FDot);
    SetBuySellFrameBuy(Price);
    SetBuySellFrameSell(Price);
}

// --- geometry ------------------------------------------------------------------------

void TDrawAcm::Recalc() {
    // FNeedRecalc is cleared first because SplitY below would otherwise call Recalc again.
    // FLaidOutSize lets resizeEvent ignore a repeated size.
    FNeedRecalc = false;
    FLaidOutSize = size();
    DataRect = QRectF(kMarginLeft, kMarginTop, width() - kMarginLeft - kMarginRight,
                      height() - kMarginTop - kMarginBottom);
    const double split = SplitY();
    const double volHeight = DataRect.bottom() - split - 3;
    FShowMin = FMinMax.Min;
    FShowMax = FMinMax.Max;
    if (FShowMax <= FShowMin && FShowMax > 0) {
        // One price all day still deserves a line in the middle.
        const double pad = std::max(FShowMax * 0.002, std::pow(10.0, -FDot));
        FShowMin -= pad;
        FShowMax += pad;
    }
    // The scale is in pixels per price unit over the price area. It is 0 when there are no prices,
    // and the lower volume area uses the same idea for volume and open interest.
    FScaleValue = FShowMax > FShowMin ? (split - DataRect.top() - 4) / (FShowMax - FShowMin) : 0;
    FScaleVol = FMaxVolume >= 1 ? volHeight / FMaxVolume : 0;
    // Open interest moves within a narrow band; scaled over its own range it
    // shows that movement instead of a flat line at the top.
    FScalePos = FMaxPos - FMinPos >= 1 ? volHeight / (FMaxPos - FMinPos) : 0;
    // Each possible point gets an equal share of the width. With no capacity the spacing is 1.
    FDataSpace = FValueMaxCount > 0 ? (DataRect.width() - 4) / FValueMaxCount : 1;
}

double TDrawAcm::SplitY() {
    if (FNeedRecalc) Recalc();
    // The lower third of the data height, less 4 pixels, is the volume and open-interest area, and
    // the price area is above it.
    return DataRect.bottom() - 2 - (DataRect.height() - 4) / 3;
}

QRectF TDrawAcm::GetDataRect() {
    if (FNeedRecalc) Recalc();
    return DataRect;
}

double TDrawAcm::DataSpace() {
    if (FNeedRecalc) Recalc();
    return FDataSpace;
}

double TDrawAcm::PriceToY(double p) {
    if (FNeedRecalc) Recalc();
    // FShowMax sits 2 pixels below the top, and lower prices go down from there.
    return DataRect.top() + 2 + (FShowMax - p) * FScaleValue;
}

double TDrawAcm::ColumnX(int c) {
    if (FNeedRecalc) Recalc();
    return DataRect.left() + 2 + c * FDataSpace;
}

double TDrawAcm::PosToY(double q) const {
    // This method does not check FNeedRecalc, so it uses the scale from the last Recalc that
    // another getter has triggered.
    return DataRect.bottom() - 2 - (q - FMinPos) * FScalePos;
}

double TDrawAcm::MinPrice() {
    // This and the next two getters return the raw extremes, not the padded FShowMin and FShowMax.
    return FMinMax.Min;
}

double TDrawAcm::MaxPrice() {
    return FMinMax.Max;
}

int TDrawAcm::MaxVolume() {
    return FMaxVolume;
}

void TDrawAcm::Invalidate() {
    // FCacheValid tells the painting code to rebuild its cached picture rather than reuse it.
    FCacheValid = false;
    update();
}

int TDrawAcm::PointAtColumn(int col) const {
    if (FCols.empty() || col < FCols.front()) return -1;
    // The last point at or before the column.
    const auto it = std::upper_bound(FCols.begin(), FCols.end(), col);
    return int(it - FCols.begin()) - 1;
}

// --- interaction -----------------------------------------------------------------------

void TDrawAcm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Resize events of the same size (rendering a hidden widget sends them)
    // keep the picture.
    if (size() == FLaidOutSize) return;
    FNeedRecalc = true;
    Invalidate();
}

void TDrawAcm::SetHintVisible(bool v) {
    if (FHintVisible == v) return;
    FHintVisible = v;
    FOldCount = -1;
    PlaceInfoBox();
    if (v && !FAcms.empty()) {
        // Until the mouse moves, the crosshair rests on the newest point.
        FHintPos.setY(PriceToY(FAcms.back().Price));
        MoveCrosshairTo(FCols.back());
    }
    update();
}

void TDrawAcm::PlaceInfoBox() {
    if (FHintVisible) {
        AcmFrame->move(1, kPanelY);
        AcmFrame->show();
        AcmFrame->raise();
        // While the info box is shown, the quick-order panel moves to its right, and it goes back
        // to kPanelX when the box hides.
        FBuySellFrame->move(1 + AcmFrame->width() + 1, FBuySellFrame->y());
    } else {
        AcmFrame->hide();
        FBuySellFrame->move(kPanelX, FBuySellFrame->y());
    }
}

void TDrawAcm::ShowPoint(int idx) {
    // Repeating the index shown last does nothing, so callers set FOldCount to -1 to force a
    // refresh. Without a settle price, the change text is "0.00" whatever the decimals.
    if (idx < 0 || idx >= int(FAcms.size()) || idx == FOldCount) return;
    FOldCount = idx;
    const TLX_AcmRec& a = FAcms[size_t(idx)];
    const QString time =
        QString::asprintf("%02d:%02d:%02d", a.Time / 10000, a.Time / 100 % 100, a.Time % 100);
    const QString change =
        FSettlePrice > 0 ? PriceText(a.Price - FSettlePrice) : QStringLiteral("0.00");
    AcmFrame->UpdateAcmText(time, PriceText(a.Price), PriceText(a.AvgPrice),
                            QString::number(a.Volume), QString::number(a.Position), change);
}

void TDrawAcm::MoveCrosshairTo(int col) {
    if (FAcms.empty()) return;
    // The column is clamped to the first point's column and then snaps to the column of the last
    // point at or before it. FCurrentCount therefore holds a column, not a point index.
    const int idx = PointAtColumn(std::max(col, FFirstLine));
    if (idx < 0) return;
    FCurrentCount = FCols[size_t(idx)];
    ShowPoint(idx);
    update();
}

void TDrawAcm::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    const QPointF p = e->position();
    // A small area at the top left toggles the quick-order panel.
    if (p.x() > 1 && p.x() < 15 && p.y() < 20) BuySellFrameShow();
}

void TDrawAcm::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    SetHintVisible(!FHintVisible);
    if (FHintVisible) {
        FHintPos = e->position();
        // The x position maps to a column as (x - left - 3) / spacing, rounded to the nearest
        // whole column.
        MoveCrosshairTo(int(std::lround((FHintPos.x() - GetDataRect().left() - 3) / DataSpace())));
    }
}

void TDrawAcm::mouseMoveEvent(QMouseEvent* e) {
    // While an arrow key is held, mouse moves are ignored so they cannot undo the key's step.
    if (!FHintVisible || isKeyDown) return;
    const QPointF p = e->position();
    if (!GetDataRect().contains(p)) return;
    FHintPos = p;
    const int col = int(std::lround((p.x() - DataRect.left() - 3) / DataSpace()));
    if (col >= FFirstLine) MoveCrosshairTo(col);
    update();
}

void TDrawAcm::keyPressEvent(QKeyEvent* e) {
    if (!FHintVisible || FAcms.empty() || (e->key() != Qt::Key_Left && e->key() != Qt::Key_Right)) {
        QWidget::keyPressEvent(e);
        return;
    }
    isKeyDown = true;
    // The arrows step by point, not by column: the current column is turned back into its point
    // index, moved one left or right and clamped to the points held.
    int idx = PointAtColumn(FCurrentCount);
    if (idx < 0) idx = 0;
    idx = std::clamp(idx + (e->key() == Qt::Key_Left ? -1 : 1), 0, int(FAcms.size()) - 1);
    MoveCrosshairTo(FCols[size_t(idx)]);
    e->accept();
}

void TDrawAcm::keyReleaseEvent(QKeyEvent* e) {
    // Releasing either arrow key lets the mouse move the crosshair again.
    if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) isKeyDown = false;
    QWidget::keyReleaseEvent(e);
}

void TDrawAcm::contextMenuEvent(QContextMenuEvent* e) {
    FPopupMenu->popup(e->globalPos());
}

}  // namespace cl::chart
