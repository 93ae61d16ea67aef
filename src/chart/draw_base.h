// One chart pane: up to eight series (candlesticks, indicator lines, stick
// series) over a shared column grid, with price and time axes, grid lines,
// a volume band, a crosshair with value boxes, a title line with the values
// under the mouse and lines marking open positions.
//
// The pane knows nothing of instruments or indicators: it receives values
// and paints them. Its owner (ITargetWindow) keeps several panes scrolled,
// zoomed and crosshaired together.
//
// Painting works from a cached picture of everything but the newest column;
// a tick repaints the newest column only, a mouse move only the overlays.
//
// Threads: everything runs on the UI thread.
#pragma once

#include <span>
#include <string>
#include <vector>

#include <QFont>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "chart/buy_sell_frame.h"
#include "chart/chart_records.h"
#include "chart/title_pieces.h"

class QPainter;

namespace cl::chart {

class ITargetWindow;
class TFrameKLine;

class TDrawBase : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMaxTargets = 8;
    // Capacity of a series: appending to one holding kMaxValues - 1 values
    // drops the oldest kDropCount first.
    static constexpr int kMaxValues = 2048;
    static constexpr int kDropCount = 500;
    // Zoom limits of the body width: zooming in adds 3 (gap +1) while below
    // kZoomInLimit, zooming out subtracts 3 (gap -1) while above kZoomOutLimit.
    static constexpr float kZoomInLimit = 24;
    static constexpr float kZoomOutLimit = 3;
    // Margins of the drawing area inside the control.
    static constexpr double kMarginLeft = 2.5;
    static constexpr double kMarginTop = 2.5;
    static constexpr double kMarginRight = 45.5;
    static constexpr double kMarginBottomTime = 28.5;
    static constexpr double kMarginBottom = 3.5;
    // Below this size in either direction nothing but background (and frame)
    // is drawn.
    static constexpr int kMinDrawSize = 50;
    // Height of the title band at the top of the drawing area.
    static constexpr double kTitleBand = 15;
    // The volume band: its separator lies this far above the drawing area's
    // bottom; bars rise from kVolumeFloor above the bottom, at most
    // kVolumeBarMax pixels.
    static constexpr double kVolumeBand = 30;
    static constexpr double kVolumeFloor = 2;
    static constexpr double kVolumeBarMax = 28;
    static constexpr TAlphaColor kStickUpColor = 0xFFFF0000;
    static constexpr TAlphaColor kStickDownColor = 0xFF00FFFF;
    static constexpr TAlphaColor kErrorTextColor = 0xFFFF0000;
    // Icon marks: buy-side red, sell-side green, anything else yellow.
    static constexpr TAlphaColor kIconUpColor = 0xFFFF0000;
    static constexpr TAlphaColor kIconDownColor = 0xFF00FF00;
    static constexpr TAlphaColor kIconOtherColor = 0xFFFFFF00;
    // Where the quick order panel sits on the pane.
    static constexpr int kPanelX = 5;
    static constexpr int kPanelY = 18;

    // Defaults: no series, gap 5, body 11, grid off (both grid kinds chosen),
    // black background, dark red grid, yellow volume; focusable. Creates the
    // (hidden) quick order panel.
    explicit TDrawBase(QWidget* AOwner = nullptr);
    ~TDrawBase() override;

    // --- owner and role -------------------------------------------------
    void SetParentWnd(ITargetWindow* wnd) { ParentWnd = wnd; }
    ITargetWindow* GetParentWnd() const { return ParentWnd; }
    int ParentIndex() const { return FParentIndex; }
    void SetParentIndex(int idx) { FParentIndex = idx; }
    bool IsMainWindow() const { return isMainWindow; }
    // The main pane keeps at least one series and may draw the volume band,
    // the waiting text, position lines and the quick order panel.
    void SetMainWindow(bool v);
    bool NeedDrawTime() const { return isNeedDrawTime; }
    void SetNeedDrawTime(bool v);
    bool NeedDrawVolume() const { return isNeedDrawVolume; }
    void SetNeedDrawVolume(bool v);
    // The width of the price axis on the right (kMarginRight unless a chart
    // of larger numbers, such as account balances, asks for more).
    void SetMarginRight(double px);
    // The information box the main pane fills while the crosshair is on;
    // owned by the window.
    void SetKLineFrame(TFrameKLine* frame) { KLineFrame = frame; }

    // --- series -----------------------------------------------------------
    int TargetCount() const { return FTargetCount; }
    // Clamped to 0..8 (the main pane keeps at least 1); removed series lose
    // their values, new ones start empty.
    void SetTargetCount(int n);
    // Out-of-range indexes are ignored.
    void SetDrawType(int TargetIdx, TDrawType Value);
    void SetDrawSet(int TargetIdx, const TDrawSet& Value);
    void SetTargetCaption(int TargetIdx, const QString& Cap);
    void SetTargetValueDot(int TargetIdx, int Value);
    // Null for an index outside the series.
    const TTargetInfo* Target(int TargetIdx) const;

    // Replace the values of a series from source[First ..], Count values
    // (negative or more than there are: all the rest); keeps the newest 2048.
    // The view returns to the newest bar. False for a bad index or a source
    // of the other kind.
    bool SetValues(int TargetIdx, std::span<const TDrawRect> source, int Count = -1, int First = 0);
    bool SetValues(int TargetIdx, std::span<const TDrawLine> source, int Count = -1, int First = 0);
    // Price-to-price sticks: both ends of every stick, source[i] with
    // second[i] (a missing second end is empty); keeps the newest 2048. The
    // one-series overloads give a stick series empty second ends.
    bool SetValues(int TargetIdx, std::span<const TDrawLine> source,
                   std::span<const TDrawLine> second);
    // Append one value (bar or line, matching the series' kind). A series
    // already holding 2047 values drops its oldest 500 first.
    bool AddValue(int Idx, const TDrawRect& Value, bool NeedRepaint);
    bool AddValue(int Idx, double Value, bool NeedRepaint);
    bool AddValue(int Idx, double Value, double Second, bool NeedRepaint);
    // Append several values; refused (false) when the series would reach
    // 2048 values.
    bool AddValues(int Idx, std::span<const TDrawRect> source, int Count = -1, int First = 0);
    bool AddValues(int Idx, std::span<const TDrawLine> source, int Count = -1, int First = 0);
    // Replace value ValueIdx (-1: the last). Widens the range like AddValue;
    // with the range unchanged only that value's column is repainted.
    bool SetTargetValue(int TargetIdx, int ValueIdx, const TDrawRect& Value, bool NeedRepaint);
    bool SetTargetValue(int TargetIdx, int ValueIdx, double Value, bool NeedRepaint);
    bool SetTargetValue(int TargetIdx, int ValueIdx, double Value, double Second, bool NeedRepaint);
    // Empties every series and repaints.
    void ClearAllData();

    // Main pane only: keeps the positions with a code and an amount above 0.
    void SetDrawPosition(const std::vector<TDrawPosition>& Pos);
    const std::vector<TDrawPosition>& DrawPositions() const { return FDrawPosition; }
    bool ShowPosition() const { return FShowPosition; }
    void SetShowPosition(bool v);

    // --- appearance -------------------------------------------------------
    TAlphaColor BackColor() const { return FBackColor; }
    void SetBackColor(TAlphaColor c);
    TAlphaColor BackGridLineColor() const { return FBackGridLineColor; }
    void SetBackGridLineColor(TAlphaColor c);
    TAlphaColor VolumeLineColor() const { return FVolumeLineColor; }
    void SetVolumeLineColor(TAlphaColor c);
    TBackGridSets BackGridOption() const { return FBackGridOption; }
    void SetBackGridOption(TBackGridSets v);
    bool isDrawBackGrid() const { return FisDrawBackGrid; }
    void SetDrawBackGrid(bool v);
    int DoScrollCount() const { return FDoScrollCount; }
    void SetDoScrollCount(int v) { FDoScrollCount = uint16_t(v < 1 ? 1 : v); }
    bool ScrollToNew() const { return FScrollToNew; }
    void SetScrollToNew(bool v) { FScrollToNew = v; }
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& v);
    // Shown in red in the title after the caption (why the pane's indicator
    // failed its last run); empty shows nothing. Repaints when it changes.
    QString ErrorText() const { return FErrorText; }
    void SetErrorText(const QString& v);
    QString TargetMain() const { return FTargetMain; }
    void SetTargetMain(const QString& v) { FTargetMain = v; }
    QString TargetSub() const { return FTargetSub; }
    void SetTargetSub(const QString& v) { FTargetSub = v; }
    bool ShowWaite() const { return FShowWaite; }
    void SetShowWaite(bool v);
    int LocalTimeZone() const { return FLocalTimeZone; }
    void SetLocalTimeZone(int v) { FLocalTimeZone = int8_t(v); }
    int CodeTimeZone() const { return CodeTimeZoneValue; }
    void SetCodeTimeZone(int v) { CodeTimeZoneValue = int8_t(v); }

    // The quick order panel and its order handler.
    TBuySellFrame* BuySellFrame() const { return FBuySellFrame; }
    void SetBuySellEvent(TBuySellClickEvent handler);

    // --- view -------------------------------------------------------------
    float ColWidth() const { return FColWidth; }
    float RectWidth() const { return FRectWidth; }
    void SetRectWidth(float cw, float rw);
    // One zoom step of this pane alone (the owner zooms all panes with them).
    void RectToBig();
    void RectToSmall();
    int CurrentCol() const { return FCurrentCol; }
    // Clamped to 0 .. bar count - visible columns; recomputes and repaints.
    void SetCurrentCol(int Col);
    int VisibleCols();
    bool ShowHint() const { return isShowHintRect; }
    void SetShowHint(bool v);
    // Crosshair point reported by another pane: only its x is used.
    void SetHintPoint(QPointF P);
    // Recompute the layout (bars that fit, newest column, range) at the next
    // paint and repaint everything.
    void RecalcSized();
    // Repaint what a changed newest value touches: the newest column and the
    // title band while the cached picture is valid, everything otherwise.
    void RepaintNewestColumn();

    // --- geometry (layout is brought up to date first) --------------------
    QRectF GetDataRect();
    float FirstLinePos();
    double ScaleValue();
    double RangeLow();
    double RangeHigh();
    unsigned MaxVolume();
    // Bars of the main pane (the owner's, or this pane's longest series).
    int BarCount() const;
    // Index of the bar under x (may lie outside the bars).
    int BarIndexAt(double x);
    // Right edge of the body and middle of column c (1 = newest visible).
    double ColumnRight(int c);
    double ColumnMiddle(int c);
    // Price to height and back; 0 scale maps everything to the top.
    double PriceToY(double price);
    double YToValue(double y);
    // The control area of the newest column (with its volume bar and the
    // last line segments).
    QRect NewestColumnRect();
    // What a tick repaints over the cached picture: the newest column, the
    // title band and, when the volume band shows, its "vol:" label.
    QRegion NewestColumnRegion();
    // Whether the cached picture is valid.
    bool CacheValid() const { return isJustDrawMap; }

    // Axis text of bar idx of `bars`: date, "\r\n" and time when it starts a
    // trading day or is the first bar, else the time alone.
    static QString AxisTimeText(const std::vector<TDrawRect>& bars, int idx);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void leaveEvent(QEvent* e) override;

  private:
    // Layout and range.
    void EnsureLayout();
    void DoLayout();
    void CalcRange();
    void ApplyScale(double low, double high);
    bool HasDataRect() const;
    bool CanDrawSeries() const;
    double Pitch() const { return FRectWidth + FColWidth; }
    double VolumeSeparatorY() const;
    bool ShowsVolumeBand() const { return isMainWindow && isNeedDrawVolume; }
    int ValueIndex(const TTargetInfo& t, int col) const;
    bool WidenFor(const TTargetInfo& t, int valueIdx);
    void Invalidate();
    void AfterAppend(bool NeedRepaint);
    void TrimForAppend(TTargetInfo& t);
    static void MatchSecondEnds(TTargetInfo& t);
    bool ValidIndex(int idx) const { return idx >= 0 && idx < FTargetCount; }

    // Painting (draw_base_paint.cpp).
    void DrawMap();
    void DrawBackground(QPainter& p) const;
    void DrawGridAndAxes(QPainter& p);
    void DrawTargetColumns(QPainter& p, int firstCol, int lastCol);
    void DrawCandle(QPainter& p, const TTargetInfo& t, int valueIdx, int col);
    void DrawLinePath(QPainter& p, const TTargetInfo& t, int firstCol, int lastCol);
    void DrawSticks(QPainter& p, const TTargetInfo& t, int firstCol, int lastCol, bool baseLine);
    void DrawIcons(QPainter& p, const TTargetInfo& t, int firstCol, int lastCol);
    void DrawStickLines(QPainter& p, const TTargetInfo& t, int firstCol, int lastCol);
    void DrawTarget(QPainter& p, const TTargetInfo& t, int firstCol, int lastCol, bool newest);
    // Width and height of an icon mark at the current zoom.
    double IconSize() const;
    void DrawNewestColumn(QPainter& p);
    void DrawTitle(QPainter& p);
    void DrawPositions(QPainter& p);
    void DrawCrosshair(QPainter& p);
    void DrawWaitText(QPainter& p);
    QString PriceText(double v) const;
    // The margin's labels in one font: 12 pixels, smaller until the widest
    // label fits `width`. Kept while the labels and the width stay the same,
    // since the volume label is drawn with it on every tick.
    QFont MarginFont(double width) const;
    int Dot() const;
    int HintBarIndex();

    // Interaction helpers.
    void ScrollBy(int bars);
    void ZoomIn();
    void ZoomOut();
    void ToggleHint();
    void PlaceInfoBox();
    void UpdateInfoBox();
    // The "vol:" label under the volume band's separator, in the margin; an
    // overlay over the cached picture, so a growing volume repaints it alone.
    QRectF VolumeLabelRect() const;
    void DrawVolumeLabel(QPainter& p);
    void MoveHint(QPointF p);

    // Fields in the order the pane has always kept them.
    double FLowValue = 999999;  // visible range (lowest, highest)
    double FHighValue = -999999;
    unsigned FMaxVolume = 0;  // highest volume in view: the "vol:" label
    // Volume the band's full height stands for: the highest in view, with
    // room for the newest bar to grow into between full repaints.
    double FVolumeScale = 0;
    int FTargetCount = 0;
    std::vector<TTargetInfo> FTargetArr;
    float FColWidth = 5;
    float FRectWidth = 11;
    int FCurrentCol = 0;
    int FVisibleCols = 0;
    TBackGridSets FBackGridOption = bgHorLine | bgVerLine;
    bool FisDrawBackGrid = false;
    TAlphaColor FBackColor = 0xFF000000;
    TAlphaColor FBackGridLineColor = 0xFF800000;
    TAlphaColor FVolumeLineColor = 0xFFFFFF00;
    uint16_t FDoScrollCount = 3;
    bool FScrollToNew = false;
    double FScaleValue = 0;
    float FFirstLinePos = 0;
    QString FCaption;
    QString FErrorText;
    bool isShowHintRect = false;
    QPointF HintRectPos;
    bool FHintKnown = false;  // HintRectPos was set by the mouse or the owner
    bool FHintOwnY = false;   // the horizontal line belongs to this pane
    QPointF FMouseDownPoint;
    QRectF DataRect;
    ITargetWindow* ParentWnd = nullptr;
    QPixmap BmpSave;
    bool isJustDrawMap = false;
    bool DoRecalcSized = true;
    QSize FLaidOutSize{-1, -1};  // the size the layout was made for
    int FParentIndex = 0;
    bool isMainWindow = false;
    bool isNeedDrawTime = false;
    bool isNeedDrawVolume = false;
    double FMarginRight = kMarginRight;
    QString FTargetMain;
    QString FTargetSub;
    int8_t FLocalTimeZone = 8;
    int8_t CodeTimeZoneValue = 8;
    bool FShowWaite = false;
    TBuySellFrame* FBuySellFrame = nullptr;
    TFrameKLine* KLineFrame = nullptr;
    int FCurrentHintCol = -1;
    QPixmap FMap;
    // The title line's pieces as last laid out, reused while they read the same.
    TTitlePieces FTitlePieces;
    // MarginFont's last answer and what it was fitted to.
    mutable QFont FMarginFont;
    mutable QStringList FMarginTexts;
    mutable double FMarginWidth = -1;
    std::vector<TDrawPosition> FDrawPosition;
    bool FShowPosition = true;
    bool FPressed = false;   // the top edge is being dragged
    bool FDragging = false;  // the view is being dragged sideways
    double FDragX = 0;
    double FResizeY = 0;
    // The candle colours carried from one bar to the next: a doji takes the
    // previous bar's side when there is no previous close to compare with.
    bool FLastUp = true;
};

}  // namespace cl::chart
