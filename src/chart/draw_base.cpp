// Series storage and layout of a chart pane; the painting is in
// draw_base_paint.cpp, mouse and keys in draw_base_input.cpp.
#include "chart/draw_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "chart/position_lines.h"
#include "chart/target_window.h"

namespace cl::chart {

// The series slots are allocated once for all eight series and are never added or removed here.
// FTargetCount alone says how many are in use, so ValidIndex rejects slots past it even though
// they exist.
TDrawBase::TDrawBase(QWidget* AOwner) : QWidget(AOwner), FTargetArr(kMaxTargets) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Every pixel is painted from the cached picture; Qt need not clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The quick order panel is a child widget, so Qt deletes it with the pane; that is why the
    // destructor can stay defaulted. It starts hidden at (kPanelX, kPanelY).
    FBuySellFrame = new TBuySellFrame(this);
    FBuySellFrame->move(kPanelX, kPanelY);
    FBuySellFrame->hide();
}

TDrawBase::~TDrawBase() = default;

// --- role -------------------------------------------------------------------

void TDrawBase::SetMainWindow(bool v) {
    // The role must be stored before SetTargetCount runs, because the clamp in SetTargetCount
    // reads isMainWindow to choose its lower bound of 1 instead of 0.
    isMainWindow = v;
    if (v && FTargetCount < 1) SetTargetCount(1);
    RecalcSized();
}

void TDrawBase::SetNeedDrawTime(bool v) {
    // Returning early when nothing changed avoids a full relayout and dropping the cached picture.
    if (isNeedDrawTime == v) return;
    isNeedDrawTime = v;
    RecalcSized();
}

void TDrawBase::SetNeedDrawVolume(bool v) {
    if (isNeedDrawVolume == v) return;
    isNeedDrawVolume = v;
    RecalcSized();
}

void TDrawBase::SetMarginRight(double px) {
    if (FMarginRight == px) return;
    FMarginRight = px;
    RecalcSized();
}

// --- series -----------------------------------------------------------------

void TDrawBase::SetTargetCount(int n) {
    // Examples: 10 becomes 8, and 0 becomes 1 on the main pane but stays 0 on any other. The loop
    // then resets every slot from n upward. Shrinking therefore discards those series' values,
    // types and styles, and raising the count again brings them back empty.
    n = std::clamp(n, isMainWindow ? 1 : 0, kMaxTargets);
    for (int i = n; i < kMaxTargets; ++i) FTargetArr[size_t(i)] = TTargetInfo{};
    FTargetCount = n;
    RecalcSized();
}

// The stored values are not converted to the new kind. MatchSecondEnds only gives a stick series
// one second end per line value, and clears the second ends of any other kind.
void TDrawBase::SetDrawType(int TargetIdx, TDrawType Value) {
    if (!ValidIndex(TargetIdx)) return;
    TTargetInfo& t = FTargetArr[size_t(TargetIdx)];
    t.DrawType = Value;
    MatchSecondEnds(t);
    RecalcSized();
}

void TDrawBase::SetDrawSet(int TargetIdx, const TDrawSet& Value) {
    if (!ValidIndex(TargetIdx)) return;
    TTargetInfo& t = FTargetArr[size_t(TargetIdx)];
    // An unchanged style returns early. Otherwise only the cached picture is dropped; no relayout
    // is requested.
    if (t.DrawSet == Value) return;
    t.DrawSet = Value;
    Invalidate();
    update();
}

// Only a repaint is requested; the cached picture and the layout are kept.
void TDrawBase::SetTargetCaption(int TargetIdx, const QString& Cap) {
    if (!ValidIndex(TargetIdx)) return;
    FTargetArr[size_t(TargetIdx)].Caption = Cap;
    update();
}

// As with the caption, this only schedules a repaint and leaves the cache flag alone.
void TDrawBase::SetTargetValueDot(int TargetIdx, int Value) {
    if (!ValidIndex(TargetIdx)) return;
    FTargetArr[size_t(TargetIdx)].ValueDot = Value;
    update();
}

const TTargetInfo* TDrawBase::Target(int TargetIdx) const {
    // The pointer refers into FTargetArr itself, not to a copy.
    return ValidIndex(TargetIdx) ? &FTargetArr[size_t(TargetIdx)] : nullptr;
}

namespace {

// This is the fill value for a stick's absent second end, used by MatchSecondEnds, the one-value
// AddValue and SetTargetValue overloads, and the paired SetValues.
constexpr double kNoValue = std::numeric_limits<double>::max();

// The slice [first, first + n) of a source that SetValues / AddValues take:
// a negative count, or one beyond the source, means everything from first.
template <class T>
std::span<const T> Slice(std::span<const T> source, int Count, int First) {
    // Example with a source of 10 values: First 4, Count 3 gives [4, 7); Count -1 or 50 gives [4,
    // 10). First 15 is clamped to 10, which leaves avail at 0 and returns an empty span. A
    // negative First is clamped to 0.
    const size_t first = size_t(std::clamp<long long>(First, 0, (long long)source.size()));
    const size_t avail = source.size() - first;
    const size_t n = (Count < 0 || size_t(Count) > avail) ? avail : size_t(Count);
    return source.subspan(first, n);
}

template <class T>
void KeepNewest(std::vector<T>& v, std::span<const T> s, size_t cap) {
    // When the slice is over the cap, only its tail is kept. Example: 3000 values with a cap of
    // 2048 drop the first 952.
    if (s.size() > cap) s = s.subspan(s.size() - cap);
    v.assign(s.begin(), s.end());
}

}  // namespace

void TDrawBase::MatchSecondEnds(TTargetInfo& t) {
    // A stick's two ends live in two vectors; they must stay index for index,
    // or a trim or an append would pair one bar's low with another's high.
    if (t.DrawType == dtDrawStick)
        t.SecValues.resize(t.LineValues.size(), TDrawLine{kNoValue});
    else
        t.SecValues.clear();
}

// Bar data is accepted only by a candle series. Replacing the values sends the view back to the
// newest bar and requests a full relayout.
bool TDrawBase::SetValues(int TargetIdx, std::span<const TDrawRect> source, int Count, int First) {
    if (!ValidIndex(TargetIdx)) return false;
    TTargetInfo& t = FTargetArr[size_t(TargetIdx)];
    if (t.DrawType != dtDrawRect) return false;
    KeepNewest(t.RectValues, Slice(source, Count, First), kMaxValues);
    FCurrentCol = 0;
    RecalcSized();
    return true;
}

bool TDrawBase::SetValues(int TargetIdx, std::span<const TDrawLine> source, int Count, int First) {
    if (!ValidIndex(TargetIdx)) return false;
    TTargetInfo& t = FTargetArr[size_t(TargetIdx)];
    if (t.DrawType == dtDrawRect) return false;
    KeepNewest(t.LineValues, Slice(source, Count, First), kMaxValues);
    // Clearing first means MatchSecondEnds refills every second end with kNoValue. Without it, the
    // old series' second ends would be paired with the new values.
    t.SecValues.clear();
    MatchSecondEnds(t);
    FCurrentCol = 0;
    RecalcSized();
    return true;
}

bool TDrawBase::SetValues(int TargetIdx, std::span<const TDrawLine> source,
                          std::span<const TDrawLine> second) {
    if (!ValidIndex(TargetIdx)) return false;
    TTargetInfo& t = FTargetArr[size_t(TargetIdx)];
    if (t.DrawType == dtDrawRect) return false;
    // This overload ignores Count and First and keeps the newest kMaxValues of source. second is
    // indexed by the same absolute i as source, so pairs survive the trim. Example: source 3000
    // and second 2500 give from = 952. Values 952..2499 take second[i], and 2500..2999 get
    // kNoValue.
    const size_t keep = std::min(source.size(), size_t(kMaxValues));
    const size_t from = source.size() - keep;
    t.LineValues.assign(source.begin() + long(from), source.end());
    t.SecValues.clear();
    if (t.DrawType == dtDrawStick) {
        t.SecValues.reserve(keep);
        for (size_t i = from; i < source.size(); ++i)
            t.SecValues.push_back(i < second.size() ? second[i] : TDrawLine{kNoValue});
    }
    FCurrentCol = 0;
    RecalcSized();
    return true;
}

// The threshold is 2047 values. Example: 2047 values lose 500 to become 1547, and the push that
// follows makes 1548. The erase of SecValues is capped at their size, because a non-stick series
// holds none.
void TDrawBase::TrimForAppend(TTargetInfo& t) {
    // Dropping a block at once keeps appends cheap: one move per 500 values
    // instead of one per append.
    if (t.Count() < kMaxValues - 1) return;
    if (t.DrawType == dtDrawRect) {
        t.RectValues.erase(t.RectValues.begin(), t.RectValues.begin() + kDropCount);
    } else {
        t.LineValues.erase(t.LineValues.begin(), t.LineValues.begin() + kDropCount);
        if (!t.SecValues.empty())
            t.SecValues.erase(
                t.SecValues.begin(),
                t.SecValues.begin() + std::min<long>(kDropCount, long(t.SecValues.size())));
    }
}

// While the view is scrolled back with FScrollToNew off, this returns without marking a relayout
// or repainting anything. With FScrollToNew on, the view jumps back to the newest bar first.
void TDrawBase::AfterAppend(bool NeedRepaint) {
    if (FCurrentCol > 0) {
        if (!FScrollToNew) return;
        FCurrentCol = 0;
    }
    // A new value shifts every column left by one: the cached picture and the
    // range are both stale.
    DoRecalcSized = true;
    Invalidate();
    if (NeedRepaint) update();
}

bool TDrawBase::AddValue(int Idx, const TDrawRect& Value, bool NeedRepaint) {
    if (!ValidIndex(Idx)) return false;
    TTargetInfo& t = FTargetArr[size_t(Idx)];
    if (t.DrawType != dtDrawRect) return false;
    TrimForAppend(t);
    t.RectValues.push_back(Value);
    // The volume must stay below 4294967295 for the unsigned conversion to be defined.
    // FVolumeScale is only ever raised here; CalcRange is what lowers it.
    if (Value.Vol > FMaxVolume && Value.Vol < 4294967295.0) FMaxVolume = unsigned(Value.Vol);
    FVolumeScale = std::max(FVolumeScale, double(FMaxVolume));
    AfterAppend(NeedRepaint);
    return true;
}

bool TDrawBase::AddValue(int Idx, double Value, bool NeedRepaint) {
    return AddValue(Idx, Value, kNoValue, NeedRepaint);
}

bool TDrawBase::AddValue(int Idx, double Value, double Second, bool NeedRepaint) {
    if (!ValidIndex(Idx)) return false;
    TTargetInfo& t = FTargetArr[size_t(Idx)];
    if (t.DrawType == dtDrawRect) return false;
    TrimForAppend(t);
    t.LineValues.push_back(TDrawLine{Value});
    if (t.DrawType == dtDrawStick) t.SecValues.push_back(TDrawLine{Second});
    AfterAppend(NeedRepaint);
    return true;
}

// Unlike AddValue, this refuses instead of trimming. Example: 2000 held plus 47 is accepted, but
// plus 48 reaches 2048 and is refused. FMaxVolume is not touched; the relayout requested by
// AfterAppend recomputes it.
bool TDrawBase::AddValues(int Idx, std::span<const TDrawRect> source, int Count, int First) {
    if (!ValidIndex(Idx)) return false;
    TTargetInfo& t = FTargetArr[size_t(Idx)];
    if (t.DrawType != dtDrawRect) return false;
    const auto s = Slice(source, Count, First);
    if (size_t(t.Count()) + s.size() >= size_t(kMaxValues)) return false;
    t.RectValues.insert(t.RectValues.end(), s.begin(), s.end());
    AfterAppend(true);
    return true;
}

bool TDrawBase::AddValues(int Idx, std::span<const TDrawLine> source, int Count, int First) {
    if (!ValidIndex(Idx)) return false;
    TTargetInfo& t = FTargetArr[size_t(Idx)];
    if (t.DrawType == dtDrawRect) return false;
    const auto s = Slice(source, Count, First);
    if (size_t(t.Count()) + s.size() >= size_t(kMaxValues)) return false;
    t.LineValues.insert(t.LineValues.end(), s.begin(), s.end());
    // New stick values get kNoValue second ends here, so both vectors keep equal lengths.
    MatchSecondEnds(t);
    AfterAppend(true);
    return true;
}

// The result means a full relayout is needed. A scale of 0 or less means no usable range exists
// yet, so any change asks for one.
bool TDrawBase::WidenFor(const TTargetInfo& t, int valueIdx) {
    // The range covers the visible values; a replaced value inside it changes
    // nothing but its own column.
    if (FScaleValue <= 0) return true;
    if (t.DrawType == dtDrawRect) {
        const TDrawRect& b = t.RectValues[size_t(valueIdx)];
        return b.Low < FLowValue || b.High > FHighValue;
    }
    // An icon needs an arrow's length of room around its price as well: the
    // first signal in view brings that room with it.
    const double room = t.DrawType == dtDrawIcon ? (IconSize() * 1.5 + 2) / FScaleValue : 0;
    auto outside = [&](double v) {
        return !IsEmptyValue(v) && (v - room < FLowValue || v + room > FHighValue);
    };
    if (outside(t.LineValues[size_t(valueIdx)].Value)) return true;
    return size_t(valueIdx) < t.SecValues.size() && outside(t.SecValues[size_t(valueIdx)].Value);
}

bool TDrawBase::SetTargetValue(int TargetIdx, int ValueIdx, const TDrawRect& Value,
                               bool NeedRepaint) {
    if (!ValidIndex(TargetIdx)) return false;
    TTargetInfo& t = FTargetArr[size_t(TargetIdx)];
    if (t.DrawType != dtDrawRect) return false;
    // -1 selects the newest value. Any other out-of-range index, including -1 on an empty series,
    // returns false.
    if (ValueIdx == -1) ValueIdx = t.Count() - 1;
    if (ValueIdx < 0 || ValueIdx >= t.Count()) return false;
    t.RectValues[size_t(ValueIdx)] = Value;
    if (ShowsVolumeBand() && Value.Vol > double(FMaxVolume) && Value.Vol < 4294967295.0)
        FMaxVolume = unsigned(Value.Vol);
    // A relayout is already pending and will redo the range and the cache at the next paint, so a
    // repaint request is all that is needed.
    if (DoRecalcSized) {
        if (NeedRepaint) update();
        return true;
    }
    // col counts from 1 at the newest visible column, the inverse of ValueIndex. Example: Count
    // 100, ValueIdx 99 and FCurrentCol 0 give col 1; ValueIdx 90 with FCurrentCol 5 gives col 5. A
    // value outside 1..FVisibleCols is off screen, so nothing is repainted.
    const int col = t.Count() - ValueIdx - FCurrentCol;
    if (col < 1 || col > FVisibleCols) return true;
    if (WidenFor(t, ValueIdx)) {
        DoRecalcSized = true;
        Invalidate();
        if (NeedRepaint) update();
    } else if (ShowsVolumeBand() && Value.Vol > FVolumeScale) {
        // Every volume bar is scaled to the highest one. The newest bar's
        // volume grows with each tick, so the scale gets a quarter of room
        // to grow into instead of a full repaint per tick.
        FVolumeScale = std::min(Value.Vol * 1.25, 4294967295.0);
        Invalidate();
        if (NeedRepaint) update();
    } else if (col == 1 && FCurrentCol == 0) {
        if (NeedRepaint) RepaintNewestColumn();
    } else {
        Invalidate();
        if (NeedRepaint) update();
    }
    return true;
}

bool TDrawBase::SetTargetValue(int TargetIdx, int ValueIdx, double Value, bool NeedRepaint) {
    return SetTargetValue(TargetIdx, ValueIdx, Value, kNoValue, NeedRepaint);
}

bool TDrawBase::SetTargetValue(int TargetIdx, int ValueIdx, double Value, double Second,
                               bool NeedRepaint) {
    if (!ValidIndex(TargetIdx)) return false;
    TTargetInfo& t = FTargetArr[size_t(TargetIdx)];
    if (t.DrawType == dtDrawRect) return false;
    if (ValueIdx == -1) ValueIdx = t.Count() - 1;
    if (ValueIdx < 0 || ValueIdx >= t.Count()) return false;
    t.LineValues[size_t(ValueIdx)].Value = Value;
    // The second end is stored only where the series keeps second ends; for other kinds Second is
    // ignored.
    if (size_t(ValueIdx) < t.SecValues.size()) t.SecValues[size_t(ValueIdx)].Value = Second;
    if (DoRecalcSized) {
        if (NeedRepaint) update();
        return true;
    }
    const int col = t.Count() - ValueIdx - FCurrentCol;
    if (col < 1 || col > FVisibleCols) return true;
    if (WidenFor(t, ValueIdx)) {
        DoRecalcSized = true;
        Invalidate();
        if (NeedRepaint) update();
    } else if (col == 1 && FCurrentCol == 0) {
        if (NeedRepaint) RepaintNewestColumn();
    } else {
        Invalidate();
        if (NeedRepaint) update();
    }
    return true;
}

void TDrawBase::ClearAllData() {
    // All eight slots are cleared, in use or not. Types, styles, captions and the series count are
    // kept.
    for (TTargetInfo& t : FTargetArr) {
        t.LineValues.clear();
        t.RectValues.clear();
        t.SecValues.clear();
    }
    FMaxVolume = 0;
    FVolumeScale = 0;
    FCurrentCol = 0;
    FCurrentHintCol = -1;
    RecalcSized();
}

void TDrawBase::SetDrawPosition(const std::vector<TDrawPosition>& Pos) {
    // Only the main pane draws position lines, so other panes ignore the call.
    if (!isMainWindow) return;
    FDrawPosition = PositionLinesOf(Pos);
    update();
}

void TDrawBase::SetShowPosition(bool v) {
    if (FShowPosition == v) return;
    FShowPosition = v;
    update();
}

// --- appearance ---------------------------------------------------------------

void TDrawBase::SetBackColor(TAlphaColor c) {
    FBackColor = c;
    RecalcSized();
}

void TDrawBase::SetBackGridLineColor(TAlphaColor c) {
    FBackGridLineColor = c;
    RecalcSized();
}

void TDrawBase::SetVolumeLineColor(TAlphaColor c) {
    FVolumeLineColor = c;
    // The colour is only seen when the volume band shows, so other panes skip the relayout.
    if (ShowsVolumeBand()) RecalcSized();
}

void TDrawBase::SetBackGridOption(TBackGridSets v) {
    if (FBackGridOption == v) return;
    FBackGridOption = v;
    Invalidate();
    update();
}

void TDrawBase::SetDrawBackGrid(bool v) {
    if (FisDrawBackGrid == v) return;
    FisDrawBackGrid = v;
    Invalidate();
    update();
}

void TDrawBase::SetCaption(const QString& v) {
    FCaption = v;
    update();
}

void TDrawBase::SetErrorText(const QString& v) {
    if (FErrorText == v) return;
    FErrorText = v;
    update();
}

void TDrawBase::SetShowWaite(bool v) {
    if (FShowWaite == v) return;
    FShowWaite = v;
    Invalidate();
    update();
}

void TDrawBase::SetBuySellEvent(TBuySellClickEvent handler) {
    FBuySellFrame->SetOnBuySellClick(std::move(handler));
}

// --- view ---------------------------------------------------------------------

void TDrawBase::SetRectWidth(float cw, float rw) {
    FColWidth = cw;
    FRectWidth = rw;
    RecalcSized();
}

void TDrawBase::RectToBig() {
    // Each step changes the pitch by 4. Example: body 11 and gap 5 (pitch 16) become 14 and 6
    // (pitch 20).
    if (FRectWidth >= kZoomInLimit) return;
    FRectWidth += 3;
    FColWidth += 1;
    RecalcSized();
}

void TDrawBase::RectToSmall() {
    if (FRectWidth <= kZoomOutLimit) return;
    FRectWidth -= 3;
    FColWidth -= 1;
    RecalcSized();
}

void TDrawBase::SetCurrentCol(int Col) {
    // The layout is refreshed first so FVisibleCols matches the current size. Example: 500 bars
    // and 120 visible columns allow 0..380.
    EnsureLayout();
    const int maxCol = std::max(0, BarCount() - FVisibleCols);
    Col = std::clamp(Col, 0, maxCol);
    if (Col == FCurrentCol) return;
    FCurrentCol = Col;
    // The crosshair's column no longer holds the same bar, so it is forgotten.
    FCurrentHintCol = -1;
    RecalcSized();
}

int TDrawBase::VisibleCols() {
    // This is not const because it may have to run the pending layout.
    EnsureLayout();
    return FVisibleCols;
}

void TDrawBase::SetShowHint(bool v) {
    if (isShowHintRect == v) return;
    isShowHintRect = v;
    FCurrentHintCol = -1;
    if (isMainWindow) PlaceInfoBox();
    update();
}

void TDrawBase::SetHintPoint(QPointF P) {
    // The y of -1, together with FHintOwnY false, marks that the horizontal crosshair line belongs
    // to another pane.
    HintRectPos = QPointF(P.x(), -1);
    FHintKnown = true;
    FHintOwnY = false;
    UpdateInfoBox();
    update();
}

void TDrawBase::RecalcSized() {
    // The layout itself is deferred to the next EnsureLayout, run by a paint or by any geometry
    // getter.
    DoRecalcSized = true;
    Invalidate();
    update();
}

void TDrawBase::RepaintNewestColumn() {
    // Without a valid cached picture, a partial repaint would leave the rest of the pane stale, so
    // the whole widget is repainted.
    if (!isJustDrawMap || DoRecalcSized) {
        update();
        return;
    }
    update(NewestColumnRegion());
}

QRegion TDrawBase::NewestColumnRegion() {
    QRegion region(NewestColumnRect());
    if (ShowsVolumeBand()) region += VolumeLabelRect().toAlignedRect();
    // The title band spans the full width of the drawing area and is one pixel taller than
    // kTitleBand.
    region +=
        QRectF(DataRect.left(), DataRect.top(), DataRect.width(), kTitleBand + 1).toAlignedRect();
    return region;
}

void TDrawBase::Invalidate() {
    // This only drops the cache flag; callers pair it with update() when they want a repaint.
    isJustDrawMap = false;
}

// --- layout -------------------------------------------------------------------

bool TDrawBase::HasDataRect() const {
    // These two tests differ. Example: at 40x200 the data rect exists (only one side is small),
    // but series cannot be drawn, since that needs both sides at 50 or more.
    return !(width() < kMinDrawSize && height() < kMinDrawSize);
}

bool TDrawBase::CanDrawSeries() const {
    return width() >= kMinDrawSize && height() >= kMinDrawSize;
}

double TDrawBase::VolumeSeparatorY() const {
    return ShowsVolumeBand() ? DataRect.bottom() - kVolumeBand : DataRect.bottom();
}

int TDrawBase::BarCount() const {
    // With an owner, every pane counts the owner's main series, so all panes share one column
    // grid; without one, the longest series of this pane is used.
    if (ParentWnd) return ParentWnd->GetMainTargetValueCount();
    int n = 0;
    for (int i = 0; i < FTargetCount; ++i) n = std::max(n, FTargetArr[size_t(i)].Count());
    return n;
}

int TDrawBase::ValueIndex(const TTargetInfo& t, int col) const {
    // Example: with FCurrentCol 0, column 1 maps to Count - 1, the newest value. The result is
    // negative for columns older than the first value.
    return t.Count() - col - FCurrentCol;
}

void TDrawBase::EnsureLayout() {
    if (DoRecalcSized) DoLayout();
}

void TDrawBase::DoLayout() {
    // The flag is cleared first, so the geometry getters called by CalcRange and UpdateInfoBox do
    // not lay out again. Example: 800x400 with time and the default margin gives a data rect 752
    // wide (800 - 2.5 - 45.5) and 369 high (400 - 2.5 - 28.5).
    DoRecalcSized = false;
    FLaidOutSize = size();
    const double bottom = isNeedDrawTime ? kMarginBottomTime : kMarginBottom;
    DataRect = QRectF(kMarginLeft, kMarginTop, width() - kMarginLeft - FMarginRight,
                      height() - kMarginTop - bottom);
    // A pane too small for series keeps its DataRect but has no columns and a zero scale.
    if (!CanDrawSeries()) {
        FVisibleCols = 0;
        FScaleValue = 0;
        return;
    }
    const QRectF inner = DataRect.adjusted(2, 2, -2, -2);
    const double pitch = Pitch();
    // Start on the 32-pixel grid, leave at least two pitches on the right,
    // then walk right while more than two pitches would be left over.
    int n = int(std::floor((inner.width() - 4) / 32));
    if (n < 0) n = 0;
    // Continuing the example with pitch 16 and body 11: the inner rect runs 4.5..752.5, so n =
    // floor(744 / 32) = 23 and start = 745.5. That leaves 7, under 34, so start drops to 713.5. It
    // then walks right once to 729.5, where 23 is left over.
    double start = inner.left() + 32.0 * n + (FRectWidth - 1) / 2;
    if (n > 0 && inner.right() - start < 2 * pitch + (FColWidth - 1) / 2)
        start = inner.left() + 32.0 * (n - 1) + (FRectWidth - 1) / 2;
    while (inner.right() - start > 2 * pitch) start += pitch;
    FFirstLinePos = float(start);

    // In the example, lround(725 / 16) gives 45 visible columns.
    FVisibleCols = std::max(0, int(std::lround((start - inner.left()) / pitch)));
    const int bars = BarCount();
    if (FVisibleCols > bars) {
        FVisibleCols = bars;
        // With fewer bars than columns, the main pane cannot be scrolled and returns to the newest
        // bar.
        if (isMainWindow) FCurrentCol = 0;
    }
    if (isMainWindow)
        while (FCurrentCol > 0 && FCurrentCol + FVisibleCols > bars) --FCurrentCol;
    CalcRange();
    // Columns may have moved under the crosshair (a new bar, a scroll).
    FCurrentHintCol = -1;
    UpdateInfoBox();
}

void TDrawBase::CalcRange() {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    double maxVol = 0;
    bool icons = false;
    for (int i = 0; i < FTargetCount; ++i) {
        const TTargetInfo& t = FTargetArr[size_t(i)];
        bool any = false;
        for (int c = 1; c <= FVisibleCols; ++c) {
            const int idx = ValueIndex(t, c);
            // Older columns give ever smaller indexes, so once one is negative none of the rest
            // exist.
            if (idx < 0) break;
            if (idx >= t.Count()) continue;
            if (t.DrawType == dtDrawRect) {
                const TDrawRect& b = t.RectValues[size_t(idx)];
                lo = std::min(lo, double(b.Low));
                hi = std::max(hi, double(b.High));
                maxVol = std::max(maxVol, double(b.Vol));
                any = true;
            } else {
                // Both ends of a price-to-price stick must be on the pane.
                for (const double v :
                     {t.LineValues[size_t(idx)].Value, size_t(idx) < t.SecValues.size()
                                                           ? t.SecValues[size_t(idx)].Value
                                                           : kNoValue}) {
                    if (IsEmptyValue(v)) continue;
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                    any = true;
                }
            }
        }
        // Sticks grow from their base line, so the base must be on the pane
        // too, or a run of positive values would draw below the frame.
        if (any && t.DrawType == dtDrawLineAsVol) {
            lo = std::min(lo, double(t.DrawSet.LineBase));
            hi = std::max(hi, double(t.DrawSet.LineBase));
        }
        icons = icons || (any && t.DrawType == dtDrawIcon);
    }
    // An arrow reaches an icon's length beyond its price (signals sit at the
    // highs and lows): leave that many pixels on both sides so none is cut
    // off by the frame.
    const double room = DataRect.height() - (ShowsVolumeBand() ? 56 : 22);
    const double reach = IconSize() * 1.5 + 2;
    // The pad g must satisfy g times the new scale equals reach, with the new scale = room / (span
    // + 2g). Example: span 10, room 300 and reach 20 give g = 200 / 260, about 0.769, and a scale
    // of 26 pixels per unit. Requiring room above 4 reach keeps the divisor positive.
    if (icons && lo < hi && room > 4 * reach) {
        const double grow = (hi - lo) * reach / (room - 2 * reach);
        lo -= grow;
        hi += grow;
    }
    // Only the visible bars count. The scale is reset to that maximum, which drops any headroom
    // SetTargetValue had added.
    FMaxVolume = maxVol > 0 && maxVol < 4294967295.0 ? unsigned(maxVol) : 0;
    FVolumeScale = FMaxVolume;
    ApplyScale(lo, hi);
}

void TDrawBase::ApplyScale(double low, double high) {
    // This catches the untouched infinities of an empty view, and NaN as well. The pane is left
    // with the constructor's sentinel range and a zero scale.
    if (!(low <= high)) {
        FLowValue = 999999;
        FHighValue = -999999;
        FScaleValue = 0;
        return;
    }
    if (high - low <= 0) {
        // One flat value (a single tick-made bar, a constant indicator) still
        // deserves a line in the middle of the pane.
        const double pad = high != 0 ? std::fabs(high) * 0.01 : 1.0;
        low -= pad;
        high += pad;
    }
    FLowValue = low;
    FHighValue = high;
    const double room = DataRect.height() - (ShowsVolumeBand() ? 56 : 22);
    // Example: a height of 369 without the volume band gives a room of 347, and the range
    // 49.5..50.5 then gives 347 pixels per unit.
    FScaleValue = room > 0 ? room / (high - low) : 0;
}

QRectF TDrawBase::GetDataRect() {
    EnsureLayout();
    return DataRect;
}

float TDrawBase::FirstLinePos() {
    EnsureLayout();
    return FFirstLinePos;
}

double TDrawBase::ScaleValue() {
    EnsureLayout();
    return FScaleValue;
}

double TDrawBase::RangeLow() {
    EnsureLayout();
    return FLowValue;
}

double TDrawBase::RangeHigh() {
    EnsureLayout();
    return FHighValue;
}

unsigned TDrawBase::MaxVolume() {
    EnsureLayout();
    return FMaxVolume;
}

int TDrawBase::BarIndexAt(double x) {
    EnsureLayout();
    // Example: FFirstLinePos 729.5, pitch 16 and x 700 give trunc(29.5 / 16) = 1, which is column
    // 2, so the index is bars - 2 - FCurrentCol. trunc rounds toward zero, so x up to one pitch
    // right of the newest body still maps to column 1.
    return BarCount() - int(std::trunc((FFirstLinePos - x) / Pitch())) - FCurrentCol - 1;
}

double TDrawBase::ColumnRight(int c) {
    EnsureLayout();
    // Column 1's right edge is FFirstLinePos, and each older column lies one pitch further left.
    return FFirstLinePos - (c - 1) * Pitch();
}

double TDrawBase::ColumnMiddle(int c) {
    EnsureLayout();
    // With body 11, the middle lies 5 pixels left of the right edge.
    return FFirstLinePos - (FRectWidth - 1) / 2 - (c - 1) * Pitch();
}

double TDrawBase::PriceToY(double price) {
    EnsureLayout();
    // One mapping for candles, lines, sticks, position lines, axis labels and
    // the crosshair, so a label names exactly the price drawn at its height.
    return DataRect.top() + 14 + (FHighValue - price) * FScaleValue;
}

double TDrawBase::YToValue(double y) {
    EnsureLayout();
    if (FScaleValue <= 0) return 0;
    // This inverts PriceToY; a zero scale returns 0 instead of dividing by it.
    return FHighValue - (y - DataRect.top() - 14) / FScaleValue;
}

QRect TDrawBase::NewestColumnRect() {
    EnsureLayout();
    double pad = 3;
    for (int i = 0; i < FTargetCount; ++i) {
        const TTargetInfo& t = FTargetArr[size_t(i)];
        // The pad is at least 3, or a series' line width plus 2, so the stroke of the newest line
        // is covered.
        pad = std::max(pad, double(t.DrawSet.LineWith) + 2);
        // An icon may be wider than the candle body it stands on.
        if (t.DrawType == dtDrawIcon) pad = std::max(pad, IconSize() / 2 + 2);
    }
    // The left edge reaches back to column 2's middle because the last line segment runs from
    // there. Example: pitch 16 and body 11 give first - 21 against first - 11, so first - 21 is
    // used. The extra pixel of height covers the bottom edge.
    const double left = std::min(ColumnMiddle(2), ColumnRight(1) - FRectWidth) - pad;
    const double right = ColumnRight(1) + pad;
    return QRectF(left, DataRect.top(), right - left, DataRect.height() + 1).toAlignedRect();
}

QString TDrawBase::AxisTimeText(const std::vector<TDrawRect>& bars, int idx) {
    if (idx < 0 || idx >= int(bars.size())) return {};
    const TDrawRect& b = bars[size_t(idx)];
    // Time and Date are fixed char arrays that may lack a terminator. strnlen stops at the array
    // size, and strncmp is bounded the same way.
    const QString time = QString::fromLatin1(b.Time, int(strnlen(b.Time, sizeof b.Time)));
    const QString date = QString::fromLatin1(b.Date, int(strnlen(b.Date, sizeof b.Date)));
    // The first bar, or any bar whose date differs from the bar before it, gets the date on its
    // own line above the time.
    if (idx == 0 || strncmp(bars[size_t(idx - 1)].Date, b.Date, sizeof b.Date) != 0)
        return date + QStringLiteral("\r\n") + time;
    return time;
}

}  // namespace cl::chart
