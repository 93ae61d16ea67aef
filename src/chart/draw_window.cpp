// Panes, menu and the owner side of the pane interface of the K-line
// window; bars, ticks and indicators are in draw_window_data.cpp.
#include "chart/draw_window.h"

#include <algorithm>
#include <cstring>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QVBoxLayout>

#include "chart/chart_style.h"
#include "chart/draw_base.h"
#include "chart/frame_kline.h"
#include "indicator/parse_intf.h"
#include "indicator/tick_formula.h"
#include "net/ctp_records.h"

namespace cl::chart {
namespace {

// The candles of the main pane: rising ones hollow red, falling ones filled
// cyan.
TDrawSet CandleSet(TAlphaColor background) {
    TDrawSet s;
    s.UpLineColor = 0xFFFF0000;
    s.UpRectColor = background;
    s.DownLineColor = 0xFF00FFFF;
    s.DownRectColor = 0xFF00FFFF;
    return s;
}

// Same exclusive bounds as the buy/sell chart: zero, negative and values at or above 99999999
// count as no price.
bool ValidPrice(double p) {
    return p > 0 && p < 99999999;
}

}  // namespace

int PeriodMinutes(TLX_LinePeriod kind) {
    switch (kind) {
        case LP_1MinLine:
            return 1;
        case LP_5MinLine:
            return 5;
        case LP_10MinLine:
            return 10;
        case LP_15MinLine:
            return 15;
        case LP_30MinLine:
            return 30;
        case LP_60MinLine:
            return 60;
        case LP_120MinLine:
            return 120;
        case LP_240MinLine:
            return 240;
        // Any period kind not listed here falls through to 0.
        default:
            return 0;
    }
}

TDrawWindow::TDrawWindow(QWidget* AOwner, const std::string& definitionFile)
    : QWidget(AOwner), FTargetValuePos{"open", "high", "low", "close", "hold", "vol", "avprice"} {
    FLayout = new QVBoxLayout(this);
    FLayout->setContentsMargins(0, 0, 0, 0);
    FLayout->setSpacing(0);

    // The main pane is index 0 of FDrawList and is never removed, because Delete rejects index 0.
    // This lets every method that uses front() rely on a pane being there.
    auto* main = new TDrawBase(this);
    main->SetMainWindow(true);
    main->SetNeedDrawTime(true);
    main->SetNeedDrawVolume(true);
    main->SetBackColor(FBackColor);
    main->SetBackGridLineColor(FBackGridLineColor);
    main->SetDrawBackGrid(false);
    main->SetTargetCount(1);
    main->SetDrawType(0, dtDrawRect);
    main->SetDrawSet(0, CandleSet(FBackColor));
    main->SetShowWaite(true);
    FDrawList.push_back(main);
    // Each pane gets one empty output map and one null tick formula, pushed together with the
    // pane, so FDrawList, FOutputTargets and FTickFormulas stay index-aligned.
    FOutputTargets.emplace_back();
    FTickFormulas.emplace_back();
    SetupPane(main, 0);
    // Stretch 1 gives the main pane all the height left by the fixed-height sub panes, which are
    // added with stretch 0.
    FLayout->addWidget(main, 1);

    FKLineFrame = new TFrameKLine(this);
    FKLineFrame->Inited(ftKLine);
    FKLineFrame->hide();
    main->SetKLineFrame(FKLineFrame);

    // An empty argument falls back to "TargetCondition.dat" in the program's folder.
    const std::string file =
        definitionFile.empty()
            ? (QCoreApplication::applicationDirPath() + QStringLiteral("/TargetCondition.dat"))
                  .toStdString()
            : definitionFile;
    FTargetCompile = std::make_unique<cl::indicator::TParseIntf>(file);
    // BuildMenu reads the parse tree, so it must run after FTargetCompile is created.
    BuildMenu();
}

TDrawWindow::~TDrawWindow() = default;

void TDrawWindow::SetupPane(TDrawBase* pane, int index) {
    pane->SetParentWnd(this);
    pane->SetParentIndex(index);
    pane->setContextMenuPolicy(Qt::CustomContextMenu);
    // The index is read from the pane when the menu is opened, not captured here, so it stays
    // right after Delete renumbers the panes.
    connect(pane, &QWidget::customContextMenuRequested, this, [this, pane](const QPoint& at) {
        // The menu acts on the pane it was opened over.
        SetActiveIndex(pane->ParentIndex());
        FPopupMenu->popup(pane->mapToGlobal(at));
    });
}

void TDrawWindow::BuildMenu() {
    FPopupMenu = new QMenu(this);
    // groups is a local copy. Each action captures its group and item names by value, so no action
    // refers to groups after BuildMenu returns.
    const auto groups = FTargetCompile->GetParseTree();
    // The main-chart group comes first, then "添加指标" with the others.
    for (const auto& g : groups) {
        const QString group = QString::fromStdString(g.Name);
        if (!group.contains(QStringLiteral("主图"))) continue;
        QMenu* sub = FPopupMenu->addMenu(group);
        for (const auto& item : g.Items) {
            const std::string name = item.Name, main = g.Name;
            sub->addAction(QString::fromStdString(name),
                           [this, main, name] { SetItemTargetName(0, main, name); });
        }
        // Only the first group whose name contains "主图" gets a submenu; its entries set the
        // indicator of pane 0.
        break;
    }
    QMenu* add = FPopupMenu->addMenu(QStringLiteral("添加指标"));
    for (const auto& g : groups) {
        const QString group = QString::fromStdString(g.Name);
        // Every group whose name lacks "主图" goes under "添加指标"; a second main-chart group appears
        // in neither menu.
        if (group.contains(QStringLiteral("主图"))) continue;
        QMenu* sub = add->addMenu(group);
        for (const auto& item : g.Items) {
            const std::string name = item.Name, main = g.Name;
            sub->addAction(QString::fromStdString(name), [this, main, name] {
                // Each entry opens a new pane first. When six panes already exist, Add returns -1
                // and the entry does nothing.
                const int idx = Add();
                if (idx < 0) return;
                FDrawList[size_t(idx)]->SetTargetMain({});
                FDrawList[size_t(idx)]->SetTargetSub({});
                SetItemTargetName(idx, main, name);
            });
        }
    }
    FPopupMenu->addAction(QStringLiteral("指标管理"), [this] {
        if (FOnIndicatorManage) FOnIndicatorManage();
    });
    FPopupMenu->addAction(QStringLiteral("删除窗口"), [this] {
        // Only a sub pane can be removed: the active index must be above 0, so the main pane
        // stays.
        if (FActiveIndex > 0 && FDrawList.size() > 1) Delete(FActiveIndex);
    });
    FPopupMenu->addSeparator();
    FVolumeAction = FPopupMenu->addAction(QStringLiteral("显示成交量"));
    FVolumeAction->setCheckable(true);
    // Starting check states: volume follows the main pane, the grid entry starts unchecked and the
    // position entry starts checked.
    FVolumeAction->setChecked(DrawVolume());
    connect(FVolumeAction, &QAction::triggered, this, [this](bool on) { SetDrawVolume(on); });
    FPopupMenu->addAction(QStringLiteral("放大图形"), [this] { RectToBig(); });
    FPopupMenu->addAction(QStringLiteral("缩小图形"), [this] { RectToSmall(); });
    FGridAction = FPopupMenu->addAction(QStringLiteral("网格线"));
    FGridAction->setCheckable(true);
    connect(FGridAction, &QAction::triggered, this, [this](bool on) { SetDrawBackGrid(on); });
    FPositionAction = FPopupMenu->addAction(QStringLiteral("显示持仓"));
    FPositionAction->setCheckable(true);
    FPositionAction->setChecked(true);
    connect(FPositionAction, &QAction::triggered, this, [this](bool on) { SetShowPosition(on); });
}

// --- panes -----------------------------------------------------------------------

int TDrawWindow::Add() {
    // With kMaxPanes at 6, a seventh pane is refused with -1.
    if (FDrawList.size() >= size_t(kMaxPanes)) return -1;
    TDrawBase* main = FDrawList.front();
    auto* pane = new TDrawBase(this);
    // The new pane copies the main pane's colours, grid, time zones and bar widths, so its columns
    // line up with the candles.
    pane->SetBackColor(main->BackColor());
    pane->SetBackGridLineColor(main->BackGridLineColor());
    pane->SetBackGridOption(main->BackGridOption());
    pane->SetDrawBackGrid(main->isDrawBackGrid());
    pane->SetLocalTimeZone(main->LocalTimeZone());
    pane->SetCodeTimeZone(main->CodeTimeZone());
    pane->SetRectWidth(main->ColWidth(), main->RectWidth());
    pane->setFixedHeight(kSubPaneHeight);
    // The new bottom pane carries the time axis.
    FDrawList.back()->SetNeedDrawTime(false);
    pane->SetNeedDrawTime(true);
    // The index is the count before the push; with the main pane and one sub pane, the new pane
    // gets 2.
    const int idx = int(FDrawList.size());
    FDrawList.push_back(pane);
    FOutputTargets.emplace_back();
    FTickFormulas.emplace_back();
    SetupPane(pane, idx);
    FLayout->addWidget(pane, 0);
    // Current column and hint are copied after SetupPane so the new pane starts on the same
    // crosshair as the main pane.
    pane->SetCurrentCol(main->CurrentCol());
    pane->SetShowHint(main->ShowHint());
    pane->show();
    return idx;
}

void TDrawWindow::Delete(int Idx) {
    // The main pane (0) and indexes out of range are ignored.
    if (Idx <= 0 || Idx >= int(FDrawList.size())) return;
    TDrawBase* pane = FDrawList[size_t(Idx)];
    // This has to be computed before the erase, which shrinks the list.
    const bool wasBottom = Idx == int(FDrawList.size()) - 1;
    FDrawList.erase(FDrawList.begin() + Idx);
    FOutputTargets.erase(FOutputTargets.begin() + Idx);
    FTickFormulas.erase(FTickFormulas.begin() + Idx);
    FLayout->removeWidget(pane);
    pane->hide();
    // Destruction is deferred until control returns to the event loop instead of happening during
    // this call.
    pane->deleteLater();
    if (wasBottom) FDrawList.back()->SetNeedDrawTime(true);
    // Renumbering makes each pane's ParentIndex match its new position. Example: deleting pane 3
    // of five turns the old pane 4 into 3 and makes pane 2 active.
    Reindex();
    SetActiveIndex(Idx - 1);
}

void TDrawWindow::Reindex() {
    for (size_t i = 0; i < FDrawList.size(); ++i) FDrawList[i]->SetParentIndex(int(i));
}

TDrawBase* TDrawWindow::GetDrawBase(int Idx) const {
    // Returns null for any index out of range.
    return Idx >= 0 && Idx < int(FDrawList.size()) ? FDrawList[size_t(Idx)] : nullptr;
}

int TDrawWindow::GetMainTargetCount() const {
    return FDrawList.front()->TargetCount();
}

bool TDrawWindow::DrawVolume() const {
    return FDrawList.front()->NeedDrawVolume();
}

void TDrawWindow::SetDrawVolume(bool v) {
    FDrawList.front()->SetNeedDrawVolume(v);
    // Keeps the menu check in step when the setting is changed from code; the same holds for
    // position and grid below.
    if (FVolumeAction) FVolumeAction->setChecked(v);
}

void TDrawWindow::SetShowWaite(bool v) {
    FDrawList.front()->SetShowWaite(v);
}

bool TDrawWindow::ShowPosition() const {
    return FDrawList.front()->ShowPosition();
}

void TDrawWindow::SetShowPosition(bool v) {
    FDrawList.front()->SetShowPosition(v);
    if (FPositionAction) FPositionAction->setChecked(v);
}

void TDrawWindow::SetDrawBackGrid(bool v) {
    FisDrawBackGrid = v;
    for (TDrawBase* p : FDrawList) p->SetDrawBackGrid(v);
    if (FGridAction) FGridAction->setChecked(v);
}

void TDrawWindow::GetRectWidth(float& cw, float& rw) const {
    cw = FDrawList.front()->ColWidth();
    rw = FDrawList.front()->RectWidth();
}

void TDrawWindow::SetRectWidth(float cw, float rw) {
    for (TDrawBase* p : FDrawList) p->SetRectWidth(cw, rw);
}

void TDrawWindow::RectToBig() {
    for (TDrawBase* p : FDrawList) p->RectToBig();
}

void TDrawWindow::RectToSmall() {
    for (TDrawBase* p : FDrawList) p->RectToSmall();
}

void TDrawWindow::SetDrawPosition(const std::vector<TDrawPosition>& Pos) {
    FDrawList.front()->SetDrawPosition(Pos);
}

void TDrawWindow::SetLocalTimeZone(int v) {
    // The zone is stored narrowed to int8_t, while every pane receives the full int.
    FLocalTimeZone = int8_t(v);
    for (TDrawBase* p : FDrawList) p->SetLocalTimeZone(v);
}

void TDrawWindow::SetCodeTimeZone(int v) {
    FCodeTimeZone = int8_t(v);
    for (TDrawBase* p : FDrawList) p->SetCodeTimeZone(v);
}

void TDrawWindow::SetCaption(const QString& v) {
    FCaption = v;
    FDrawList.front()->SetCaption(v);
}

// --- quick order panel ---------------------------------------------------------------

QString TDrawWindow::PriceText(double price) const {
    const QString s = FormatDecimals(price, FDot);
    // When FormatDecimals gives an empty string, the default number format is used instead.
    return s.isEmpty() ? QString::number(price) : s;
}

void TDrawWindow::SetBuySellFrameBuy(const CThostFtdcDepthMarketDataField* Price) {
    // Button 1 shows the bid and button 0 the ask; a null record or a value outside ValidPrice
    // shows " -- ".
    FDrawList.front()->BuySellFrame()->UpdateValue(1, Price && ValidPrice(Price->BidPrice1)
                                                          ? PriceText(Price->BidPrice1)
                                                          : QStringLiteral(" -- "));
}

void TDrawWindow::SetBuySellFrameSell(const CThostFtdcDepthMarketDataField* Price) {
    FDrawList.front()->BuySellFrame()->UpdateValue(0, Price && ValidPrice(Price->AskPrice1)
                                                          ? PriceText(Price->AskPrice1)
                                                          : QStringLiteral(" -- "));
}

void TDrawWindow::ResetBuySellFrame(const CThostFtdcDepthMarketDataField* Price) {
    SetBuySellFrameBuy(Price);
    SetBuySellFrameSell(Price);
}

void TDrawWindow::BuySellFrameShow() {
    TBuySellFrame* f = FDrawList.front()->BuySellFrame();
    // Toggles the box: hidden becomes shown and shown becomes hidden.
    f->setVisible(f->isHidden());
    FDrawList.front()->update();
}

void TDrawWindow::SetBuySellEvent(TBuySellClickEvent Value) {
    FDrawList.front()->SetBuySellEvent(std::move(Value));
}

// --- pane owner ----------------------------------------------------------------------

int TDrawWindow::GetMainTargetValueCount() const {
    const TTargetInfo* t = FDrawList.front()->Target(0);
    // Returns 0 when the main pane has no target 0.
    return t ? t->Count() : 0;
}

QString TDrawWindow::GetMainTime(int Idx) const {
    const TTargetInfo* t = FDrawList.front()->Target(0);
    return t ? TDrawBase::AxisTimeText(t->RectValues, Idx) : QString();
}

void TDrawWindow::SetTargetCurrentCol(int Col, int BaseIndex) {
    // The pane that reported the change (BaseIndex) is skipped, so it isn't told its own column
    // again; hint point and hint state below work the same way.
    for (size_t i = 0; i < FDrawList.size(); ++i)
        if (int(i) != BaseIndex) FDrawList[i]->SetCurrentCol(Col);
}

void TDrawWindow::SetActiveIndex(int Idx) {
    // Any index out of range falls back to the main pane, 0.
    FActiveIndex = Idx >= 0 && Idx < int(FDrawList.size()) ? Idx : 0;
}

void TDrawWindow::SetHintPoint(QPointF P, int Idx) {
    for (size_t i = 0; i < FDrawList.size(); ++i)
        if (int(i) != Idx) FDrawList[i]->SetHintPoint(P);
}

void TDrawWindow::SetShowHint(bool Value, int Idx) {
    for (size_t i = 0; i < FDrawList.size(); ++i)
        if (int(i) != Idx) FDrawList[i]->SetShowHint(Value);
}

bool TDrawWindow::GetVisible() const {
    // Unlike isVisible, isHidden ignores ancestors, so this can be true while a parent window is
    // hidden.
    return !isHidden();
}

}  // namespace cl::chart
