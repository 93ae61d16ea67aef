// Selecting an instrument, switching the charts to it, loading their history
// on thread-pool tasks, the period buttons and the position lines.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>

#include "chart/draw_acc.h"
#include "chart/draw_acm.h"
#include "chart/draw_window.h"
#include "chart/thread_handover.h"
#include "state/text_helpers.h"
#include "ui/client_env.h"
#include "ui/main_window.h"
#include "ui/order_panel.h"
#include "ui/price_detail.h"

namespace cl::ui {

namespace {

// The trading spans of an instrument's product; empty when not listed.
std::vector<TTimeSpans> SpansOf(state::TTradeStore& store, const std::string& code) {
    // A code the store does not list gives no spans at all, so callers cannot tell an unknown
    // instrument from a product without a span table.
    const auto inst = store.GetInstrument(code);
    if (!inst) return {};
    // The product id is copied into a std::string for the callback, so the callback does not read
    // from the instrument record.
    return store.WithMarket([product = std::string(inst->ProductID)](const state::TMarketData& m) {
        // A negative index or one past the end of the table gives an empty list rather than an
        // out-of-range read.
        const int32_t i = m.TradeSpanOf(product);
        if (i < 0 || size_t(i) >= m.TradeSpanTable.size()) return std::vector<TTimeSpans>{};
        return m.TradeSpanTable[size_t(i)].spans;
    });
}

void ApplySpans(chart::TDrawWindow* kline, const std::vector<TTimeSpans>& spans) {
    // Passes the spans with the index of the last one (three spans give 2), or 0 when the list is
    // empty.
    kline->SetTimes(spans, spans.empty() ? 0 : int(spans.size()) - 1, 8);
}

}  // namespace

void TfrmClient::ChangeSelCode(int32_t index) {
    // Does nothing for a negative index, the instrument already selected, or an index the store
    // does not hold, so clicking the current row again costs nothing.
    if (index < 0 || index == CurrentCode.Index || index >= env_.store.InstrumentCount()) return;
    const auto inst = env_.store.InstrumentAt(index);
    if (!inst) return;
    CurrentCode = state::TActiveCode::Create(index, inst->InstrumentID);
    // Raising the serial before any load starts makes results still in flight for the previous
    // instrument fail their check and be dropped.
    ++selectionSerial_;
    SubscribeLater({CurrentCode});
    // Flag -1 is a full rewrite, which also clears whatever the frame timer had left for the old
    // selection.
    ResetPriceText(-1);
    Q_EMIT SelectionChanged(index);
    ChangeChartKLineCode();
    ChangeChartAcmCode();
    DrawPositionLines();
}

void TfrmClient::ChangeChartKLineCode() {
    const std::string code = CurrentCode.Code;
    const auto inst = env_.store.GetInstrument(code);
    const auto quote = env_.store.GetQuote(CurrentCode.Index);
    ChartKLine->SetCode(code);
    // The decimals come from the price tick; an instrument the store does not know draws with 0
    // decimals.
    ChartKLine->SetDot(inst ? state::PriceDecimals(inst->PriceTick) : 0);
    ChartKLine->SetCodeTimeZone(8);
    ChartKLine->SetCaption(QString());
    if (quote) ChartKLine->ResetBuySellFrame(&*quote);
    // Spans are set now from the store so the empty chart has its time axis, and set again when
    // the bars arrive.
    ApplySpans(ChartKLine, SpansOf(env_.store, code));
    LoadKLineBars();
}

void TfrmClient::LoadKLineBars() {
    // Index -1 is the state before any selection, so there is no code to ask for.
    if (CurrentCode.Index < 0) return;
    const std::string code = CurrentCode.Code;
    // The period is read from the chart at call time, so OnPeriodButton must call SetHisKind
    // before calling this.
    const int32_t period = ChartKLine->HisKind();
    const uint64_t serial = selectionSerial_;
    // The QPointer lets the queued result see that the window was destroyed while the query ran.
    QPointer<TfrmClient> self(this);
    // Store and API are captured by reference, so both must outlive every task still in flight.
    state::TTradeStore& store = env_.store;
    state::TApiContext& api = env_.api;
    chart::RunInBackground([self, &store, &api, code, period, serial] {
        if (store.AppClosing()) return;
        auto spans = SpansOf(store, code);
        std::vector<TLX_KLineRec> bars;
        // Only a return of 0 counts as success; on failure the spans are still applied and
        // ChartLoaded still fires, but the bars are left as they were.
        const bool ok = api.QueryKLines(code, period, 300, 0, 0, bars) == 0;
        chart::PostTo(self,
                      [self, &store, serial, spans = std::move(spans), bars = std::move(bars), ok] {
                          // A newer selection or period has its own load coming.
                          if (!self || store.AppClosing() || serial != self->selectionSerial_)
                              return;
                          ApplySpans(self->ChartKLine, spans);
                          if (ok) self->ChartKLine->SetKLineData(bars.data(), int(bars.size()));
                          Q_EMIT self->ChartLoaded(true);
                      });
    });
}

void TfrmClient::ChangeChartAcmCode() {
    const std::string code = CurrentCode.Code;
    const auto inst = env_.store.GetInstrument(code);
    const auto quote = env_.store.GetQuote(CurrentCode.Index);
    // The login's trading day is used both as the chart's day key and as its time caption.
    const std::string day = env_.api.LoginInfo().TradingDay;
    ChartAcm->SetCaption(QString());
    // Old points are cleared before the new code is set, so the previous instrument's curve is
    // never shown under the new name.
    ChartAcm->ClearData();
    ChartAcm->SetCode(code, day);
    ChartAcc->SetCode(code);
    // The time-sharing chart and the tick list share one decimal count.
    const int dot = inst ? state::PriceDecimals(inst->PriceTick) : 0;
    ChartAcm->SetDot(dot);
    ChartAcc->SetDot(dot);
    ChartAcm->SetTimeString(QString::fromStdString(day));
    if (quote) {
        ChartAcm->SetSettlePrice(quote->PreSettlementPrice);
        ChartAcc->SetYesSettle(quote->PreSettlementPrice);
        ChartAcm->ResetBuySellFrame(&*quote);
    }
    LoadAcms();
}

void TfrmClient::LoadAcms() {
    if (CurrentCode.Index < 0) return;
    const std::string code = CurrentCode.Code;
    // The index is captured so that the settle price is read from the store again when the points
    // arrive, not taken from the quote at request time.
    const int32_t index = CurrentCode.Index;
    const uint64_t serial = selectionSerial_;
    QPointer<TfrmClient> self(this);
    state::TTradeStore& store = env_.store;
    state::TApiContext& api = env_.api;
    chart::RunInBackground([self, &store, &api, code, index, serial] {
        if (store.AppClosing()) return;
        auto spans = SpansOf(store, code);
        std::vector<TLX_AcmRec> points;
        const bool ok = api.QueryAcms(code, 0, points) == 0;
        chart::PostTo(self, [self, &store, index, serial, spans = std::move(spans),
                             points = std::move(points), ok] {
            if (!self || store.AppClosing() || serial != self->selectionSerial_) return;
            // Same call as ApplySpans, on the time-sharing chart.
            self->ChartAcm->SetTimes(spans, spans.empty() ? 0 : int(spans.size()) - 1, 8);
            if (ok) {
                if (const auto quote = store.GetQuote(index)) {
                    self->ChartAcm->SetSettlePrice(quote->PreSettlementPrice);
                }
                self->ChartAcm->SetAcms(points.data(), int(points.size()));
            }
            Q_EMIT self->ChartLoaded(false);
        });
    });
}

void TfrmClient::OnPeriodButton(int tag) {
    // Any period button first brings up the chart page (page 1).
    TabControl_Main->setCurrentIndex(1);
    // Tag -1 only shows the time-sharing tab. The K-line period, its checked button and any K-line
    // load are left untouched.
    if (tag < 0) {
        TabControl_Kline->setCurrentIndex(0);
        return;
    }
    TabControl_Kline->setCurrentIndex(1);
    if (tag != int(klinePeriod_)) {
        // PeriodButtons[] inserts a null entry for a tag with no button, and the check skips it.
        if (auto* old = PeriodButtons[int(klinePeriod_)]) old->setChecked(false);
        klinePeriod_ = TLX_LinePeriod(tag);
    }
    // The button is checked again every time, because clicking a checkable button toggles it, and
    // a second click on the current period would otherwise uncheck it.
    if (auto* now = PeriodButtons[tag]) now->setChecked(true);
    // A reload happens only when the chart's period really changes. Clicking the current period
    // again just shows the K-line tab.
    if (ChartKLine->HisKind() != klinePeriod_) {
        ChartKLine->SetHisKind(klinePeriod_);
        ChartKLine->ClearAllData();
        // The serial is shared with LoadAcms, so a time-sharing load still in flight is dropped as
        // well.
        ++selectionSerial_;  // bars of the old period are stale now
        LoadKLineBars();
    }
}

void TfrmClient::DrawPositionLines() {
    // With no selection the list stays empty, which clears the lines on both charts.
    std::vector<chart::TDrawPosition> lines;
    if (CurrentCode.Index >= 0) {
        const std::string code = CurrentCode.Code;
        for (const auto& p : env_.store.Positions()) {
            // Only positions of this code with hedge flag '1' and a positive volume count, and
            // only with direction '0' or '1'.
            if (code != p.Code || p.Hedge != '1' || p.Volume <= 0) continue;
            if (p.Direct != '0' && p.Direct != '1') continue;
            lines.push_back({code, p.Direct, p.Volume, p.AvgPrice, {}});
        }
    }
    ChartKLine->SetDrawPosition(lines);
    ChartAcm->SetPosition(lines);
}

void TfrmClient::ResetPriceText(int flags) {
    // A full rewrite leaves nothing for the frame.
    if (flags == -1) {
        framePrice_ = false;
        framePriceFlags_ = 0;
    }
    // Both the price detail and the order panel, and the PriceChanged listeners, get the current
    // index, which is -1 before any selection.
    PriceDetail->ResetPriceText(CurrentCode.Index, flags);
    OrderPanel->ResetPriceText(CurrentCode.Index, flags);
    Q_EMIT PriceChanged(CurrentCode.Index, flags);
}

}  // namespace cl::ui
