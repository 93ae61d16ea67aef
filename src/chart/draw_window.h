// The candlestick (K-line) window: a stack of chart panes - the main pane
// with candlesticks, the volume band and a main-chart indicator, and up to
// five sub panes with one indicator each - plus the bar information box.
//
// It turns history bars into chart bars, keeps them as a stream of 88-byte
// records for the indicator engine, runs the chosen indicators over it,
// builds bars from live ticks and keeps the panes scrolled, zoomed and
// crosshaired together.
//
// Threads: everything runs on the UI thread (the main window's message
// handlers call in).
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QWidget>

#include "chart/buy_sell_frame.h"
#include "chart/chart_records.h"
#include "chart/target_window.h"
#include "chart/time_spans_ex.h"
#include "indicator/memory_stream.h"
#include "quote/quote_records.h"

class QMenu;
class QAction;
class QVBoxLayout;
struct CThostFtdcDepthMarketDataField;

namespace cl::indicator {
class TParseIntf;
class TTickFormula;
}  // namespace cl::indicator
namespace cl::state {
struct TTickRec;
}

namespace cl::chart {

class TDrawBase;
class TFrameKLine;

// Minutes of a bar period; 0 for day, week and month bars.
int PeriodMinutes(TLX_LinePeriod kind);

class TDrawWindow : public QWidget, public ITargetWindow {
    Q_OBJECT
  public:
    static constexpr int kMaxPanes = 6;
    static constexpr int kMaxBars = 2048;
    static constexpr int kTrimmedBars = 1948;
    static constexpr int kSubPaneHeight = 100;

    // Creates the main pane, the hidden information box, the bar stream, the
    // indicator definition store read from `definitionFile` (by default
    // "TargetCondition.dat" in the program's folder) and the chart menu.
    explicit TDrawWindow(QWidget* AOwner = nullptr, const std::string& definitionFile = {});
    ~TDrawWindow() override;

    // --- instrument, period, spans --------------------------------------------
    const std::string& Code() const { return FCode; }
    // A new instrument clears every pane and the bar stream and shows " -- "
    // on both quick order buttons.
    void SetCode(const std::string& Value);
    // Price decimals: the candlesticks' value decimals and the price format.
    void SetDot(int Value);
    TLX_LinePeriod HisKind() const { return FHisKind; }
    void SetHisKind(TLX_LinePeriod v) { FHisKind = v; }
    // Count + 1 trading spans (never more than given) and the local zone.
    void SetTimes(std::span<const TTimeSpans> Times, int Count, int Zone);
    const std::vector<TTimeSpansEx>& Times() const { return FTimes; }
    int LocalTimeZone() const { return FLocalTimeZone; }
    void SetLocalTimeZone(int v);
    int CodeTimeZone() const { return FCodeTimeZone; }
    void SetCodeTimeZone(int v);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& v);

    // --- data ---------------------------------------------------------------------
    // History bars given newest first (the newest 2048 are used); as records
    // or as raw bytes, 72 per record (a partial record at the end is
    // ignored). An empty input leaves the chart cleared.
    void SetKLineData(const TLX_KLineRec* Lines, int Count);
    void SetKLineData(std::span<const std::byte> Bytes);
    // One live tick of instrument sCode (ignored for another instrument, no
    // volume, or a time outside the trading spans).
    void SetKLineTick(const std::string& sCode, const cl::state::TTickRec& Tick);
    // The bar stream (oldest first) and the newest bar.
    const cl::indicator::TMemoryStream& KLineStream() const { return FKLineStream; }
    int StreamBarCount() const { return int(FKLineStream.Size() / sizeof(TDrawRect)); }
    TDrawRect StreamBar(int i) const;
    const TDrawRect& LastKLine() const { return FLastKLine; }
    // Clears every pane and the bar stream.
    void ClearAllData();

    // --- indicators ----------------------------------------------------------------
    // Choose the indicator `source` of group `Main` for pane Idx and compute
    // it. Nothing happens for a bad index or the indicator already shown.
    void SetItemTargetName(int Idx, const std::string& Main, const std::string& source);
    // Recompute pane Idx's indicator over all bars.
    void SetItemTargetValue(int Idx);
    cl::indicator::TParseIntf* TargetCompile() const { return FTargetCompile.get(); }

    // --- panes -------------------------------------------------------------------
    // A new sub pane at the bottom (at most six panes in all); it takes the
    // time axis. Returns its index, or -1.
    int Add();
    // Removes sub pane Idx (never the main pane).
    void Delete(int Idx);
    TDrawBase* GetDrawBase(int Idx) const;
    int ItemCount() const { return int(FDrawList.size()); }
    int ActiveIndex() const { return FActiveIndex; }
    int GetMainTargetCount() const;
    TFrameKLine* KLineFrame() const { return FKLineFrame; }
    QMenu* PopupMenu() const { return FPopupMenu; }
    // Called by the "指标管理" menu entry; the definition browser lives with
    // the main window.
    void SetIndicatorManageHandler(std::function<void()> handler) {
        FOnIndicatorManage = std::move(handler);
    }

    bool DrawVolume() const;
    void SetDrawVolume(bool v);
    void SetShowWaite(bool v);
    bool ShowPosition() const;
    void SetShowPosition(bool v);
    bool DrawBackGrid() const { return FisDrawBackGrid; }
    void SetDrawBackGrid(bool v);
    void GetRectWidth(float& cw, float& rw) const;
    void SetRectWidth(float cw, float rw);
    void RectToBig();
    void RectToSmall();
    void SetDrawPosition(const std::vector<TDrawPosition>& Pos);

    // --- quick order panel -------------------------------------------------------
    void SetBuySellFrameBuy(const CThostFtdcDepthMarketDataField* Price);
    void SetBuySellFrameSell(const CThostFtdcDepthMarketDataField* Price);
    void ResetBuySellFrame(const CThostFtdcDepthMarketDataField* Price);
    void BuySellFrameShow();
    void SetBuySellEvent(TBuySellClickEvent Value);

    // --- ITargetWindow -------------------------------------------------------------
    int GetDot() const override { return FDot; }
    int GetMainTargetValueCount() const override;
    QString GetMainTime(int Idx) const override;
    std::string CurrentCode() const override { return FCode; }
    void SetToBig() override { RectToBig(); }
    void SetToSmall() override { RectToSmall(); }
    void SetTargetCurrentCol(int Col, int BaseIndex) override;
    void SetActiveIndex(int Idx) override;
    void SetHintPoint(QPointF P, int Idx) override;
    void SetShowHint(bool Value, int Idx) override;
    bool GetVisible() const override;

  private:
    void BuildMenu();
    void SetupPane(TDrawBase* pane, int index);
    void Reindex();
    void LoadBars(std::vector<TDrawRect> bars);
    void RecomputeForTick(bool newBar);
    // Runs pane's indicator `sub` over the whole bar stream; shows the
    // engine's error in the pane's title when the run fails, clears it when
    // it succeeds.
    bool RunIndicator(TDrawBase* pane, const std::string& sub);
    // The indicator of pane Idx as a formula that takes ticks bar by bar,
    // when it is one and publishes exactly the outputs the engine learnt;
    // nullptr otherwise.
    std::unique_ptr<cl::indicator::TTickFormula> BuildTickFormula(const std::string& Main,
                                                                  const std::string& source,
                                                                  int outputs) const;
    // Loads every bar of the stream into f.
    void LoadTickFormula(cl::indicator::TTickFormula& f) const;
    QString PriceText(double price) const;
    // The bars of an output of the last run; with `second`, a stick output's
    // other ends go there, index for index.
    std::vector<double> OutputValues(const std::string& sub, int output,
                                     std::vector<double>* second = nullptr) const;
    void ApplyTick(const cl::state::TTickRec& Tick);

    QMenu* FPopupMenu = nullptr;
    QAction* FVolumeAction = nullptr;
    QAction* FPositionAction = nullptr;
    QAction* FGridAction = nullptr;
    std::vector<TDrawBase*> FDrawList;
    int FActiveIndex = 0;
    QString FCaption;
    TBackGridSets FBackGridOption = bgHorLine | bgVerLine;
    bool FisDrawBackGrid = false;
    TAlphaColor FBackColor = 0xFF000000;
    TAlphaColor FBackGridLineColor = 0xFF800000;
    std::string FCode;
    int FDot = 0;
    QString FDotFmts = QStringLiteral("%0.0f");
    TLX_LinePeriod FHisKind = LP_5MinLine;
    std::vector<std::string> FTargetValuePos;
    std::unique_ptr<cl::indicator::TParseIntf> FTargetCompile;
    cl::indicator::TMemoryStream FKLineStream;
    TDrawRect FLastKLine{};
    std::vector<TTimeSpansEx> FTimes;
    int8_t FLocalTimeZone = 8;
    int8_t FCodeTimeZone = 8;
    TFrameKLine* FKLineFrame = nullptr;
    QVBoxLayout* FLayout = nullptr;
    std::function<void()> FOnIndicatorManage;
    // Per pane: how the indicator's outputs map onto the pane's series
    // (output i -> series FOutputTargets[pane][i], -1 when not drawn).
    std::vector<std::vector<int>> FOutputTargets;
    // Per pane: its indicator kept bar by bar, so a tick recomputes only the
    // newest bar; null for a formula only the interpreter runs, which then
    // recomputes the whole stream on every tick.
    std::vector<std::unique_ptr<cl::indicator::TTickFormula>> FTickFormulas;
};

}  // namespace cl::chart
