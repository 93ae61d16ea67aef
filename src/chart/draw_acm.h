// The intraday time-sharing chart of one instrument: one point per minute of
// the trading day over the instrument's trading spans, with the price line,
// the average-price line, the previous settlement price, volume bars and an
// open-interest line, a minute axis, a crosshair with an information box,
// position lines and the quick order panel.
//
// Threads: everything runs on the UI thread.
#pragma once

#include <span>
#include <string>
#include <vector>

#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "chart/buy_sell_frame.h"
#include "chart/chart_records.h"
#include "chart/time_spans_ex.h"
#include "quote/quote_records.h"

class QMenu;
class QAction;
struct CThostFtdcDepthMarketDataField;

namespace cl::state {
struct TTickRec;
}

namespace cl::chart {

class TFrameKLine;

struct TMinMaxInfo {
    double Min = 0;
    double Max = 0;
};

class TDrawAcm : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kMarginLeft = 4.5;
    static constexpr double kMarginTop = 19.5;
    static constexpr double kMarginRight = 50.5;
    static constexpr double kMarginBottom = 25.5;
    static constexpr int kPanelX = 5;
    static constexpr int kPanelY = 20;

    // Defaults: black background, red frame, white price line, yellow
    // average line and volume, white open interest; no spans, no points.
    // Creates the popup menu ("查看历史", "显示持仓"), the hidden quick order
    // panel and the hidden information box.
    explicit TDrawAcm(QWidget* AOwner = nullptr);
    ~TDrawAcm() override;

    // Stores Count + 1 spans (never more than given); the capacity becomes
    // their minutes + 2.
    void SetTimes(std::span<const TTimeSpans> Times, int Count, int Zone);
    const std::vector<TTimeSpansEx>& Times() const { return FTimes; }
    int ValueMaxCount() const { return FValueMaxCount; }

    // A new instrument (with its trading day, yyyymmdd) keeps the points
    // until new ones are set.
    void SetCode(const std::string& Value, const std::string& TradingDay);
    const std::string& Code() const { return FCode; }

    // Replace all points from records given newest first (at most the
    // capacity, the newest ones). The stream form reads whole 32-byte records
    // from byte FromIdx on.
    void SetAcms(const TLX_AcmRec* Values, int Count);
    void SetAcms(std::span<const std::byte> Stream, size_t FromIdx);
    // Replace the newest point / append a point (ignored with price 0 or at
    // capacity).
    void SetAcm(const TLX_AcmRec& Acm);
    void AddAcm(const TLX_AcmRec& Acm);
    void ClearData();
    const std::vector<TLX_AcmRec>& Acms() const { return FAcms; }
    // Minute column of point i.
    int ColumnOf(size_t i) const { return i < FCols.size() ? FCols[i] : -1; }
    int FirstLine() const { return FFirstLine; }

    // Apply a live tick of instrument sCode: the same minute as the newest
    // point updates it, any other minute appends a point. Ticks of other
    // instruments and ticks whose time is not a time are ignored.
    void UpdateRealTick(const std::string& sCode, const cl::state::TTickRec& Tick);

    double SettlePrice() const { return FSettlePrice; }
    void SetSettlePrice(double v);
    void SetPosition(const std::vector<TDrawPosition>& Pos);
    const std::vector<TDrawPosition>& Positions() const { return FDrawPosition; }
    bool ShowPosition() const { return FShowPosition; }
    void SetShowPosition(bool v);

    int Dot() const { return FDot; }
    void SetDot(int v);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& v);
    QString TimeString() const { return FTimeString; }
    void SetTimeString(const QString& v);
    int LocalTimeZone() const { return FLocalTimeZone; }
    void SetLocalTimeZone(int v) { FLocalTimeZone = int8_t(v); }

    // Quick order panel.
    TBuySellFrame* BuySellFrame() const { return FBuySellFrame; }
    void BuySellFrameShow();
    void SetBuySellEvent(TBuySellClickEvent Value);
    void SetBuySellFrameBuy(const CThostFtdcDepthMarketDataField* Price);
    void SetBuySellFrameSell(const CThostFtdcDepthMarketDataField* Price);
    void ResetBuySellFrame(const CThostFtdcDepthMarketDataField* Price);

    // Crosshair mode and the information box.
    bool HintVisible() const { return FHintVisible; }
    void SetHintVisible(bool v);
    TFrameKLine* InfoFrame() const { return AcmFrame; }
    QMenu* PopupMenu() const { return FPopupMenu; }

    // Geometry, brought up to date first.
    QRectF GetDataRect();
    double SplitY();
    double DataSpace();
    double PriceToY(double p);
    double ColumnX(int c);
    double YToPrice(double y);
    double MinPrice();
    double MaxPrice();
    int MaxVolume();
    bool CacheValid() const { return FCacheValid; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

  private:
    void Recalc();
    void RebuildRange();
    bool Widen(const TLX_AcmRec& a);
    int ColumnForTime(int32_t hhmmss, int prevCol) const;
    void RebuildColumns();
    int PointAtColumn(int col) const;
    void Invalidate();
    QString PriceText(double v) const;
    void DrawMap();
    void DrawAxes(QPainter& p);
    void DrawSeries(QPainter& p, size_t from, size_t to);
    void DrawNewest(QPainter& p);
    void DrawSettle(QPainter& p);
    void DrawPositions(QPainter& p);
    void DrawCrosshair(QPainter& p);
    void MoveCrosshairTo(int col);
    void ShowPoint(int idx);
    void PlaceInfoBox();
    double PosToY(double q) const;

    QString FCaption;
    QString FTimeString;
    int FDot = 0;
    QString sDotFmt = QStringLiteral("%0.0f");
    std::vector<TTimeSpansEx> FTimes;
    int8_t FTimeZone = 8;
    std::vector<TLX_AcmRec> FAcms;
    std::vector<int> FCols;  // minute column of each point
    int FValueMaxCount = 0;
    TAlphaColor FBackColor = 0xFF000000;
    TAlphaColor FBackGridLineColor = 0xFFFF0000;
    TAlphaColor FLineColor = 0xFFFFFFFF;
    TAlphaColor FVolumeLineColor = 0xFFFFFF00;
    TAlphaColor FAvgLineColor = 0xFFFFFF00;
    TAlphaColor FPositionColor = 0xFFFFFFFF;
    TMinMaxInfo FMinMax;
    double FShowMin = 0;  // the price range drawn: FMinMax, opened up when flat
    double FShowMax = 0;
    int FMaxVolume = 0;
    int FMaxPos = 0;
    int FMinPos = 0;
    double FDataSpace = 1;
    double FScaleValue = 0;
    double FScaleVol = 0;
    double FScalePos = 0;
    bool FNeedRecalc = true;
    bool FHintVisible = false;
    int FCurrentCount = -1;
    QPointF FHintPos;
    int8_t FLocalTimeZone = 8;
    int FFirstLine = 0;
    TBuySellFrame* FBuySellFrame = nullptr;
    std::string FReqDate;
    std::string FTradeDate;
    std::string FCode;
    TFrameKLine* AcmFrame = nullptr;
    int FOldCount = -1;
    std::vector<TDrawPosition> FDrawPosition;
    bool FShowPosition = true;
    bool isKeyDown = false;
    QPixmap FMap;
    bool FCacheValid = false;
    double FSettlePrice = 0;
    QRectF DataRect;
    QSize FLaidOutSize{-1, -1};
    QMenu* FPopupMenu = nullptr;
    QAction* FShowPositionAction = nullptr;
};

}  // namespace cl::chart
