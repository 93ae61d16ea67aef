// Repainting the K-line window: a full repaint (every pane's cached picture
// redrawn) against the repaint after one tick (the newest column, title
// band and volume label of each pane over the cached picture). The window is 1,400 x 800 with
// 2,048 one-minute bars, MA on the main pane and MACD and KDJ in two sub
// panes, painted offscreen.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include "chart/draw_base.h"
#include "chart/draw_window.h"
#include "indicator/parse_intf.h"
#include "state/store_records.h"

#ifndef CHENGLING_DATA_DIR
#define CHENGLING_DATA_DIR "data"
#endif

namespace {

using namespace cl::chart;

std::string GroupOf(TDrawWindow& w, const std::string& name) {
    for (const auto& g : w.TargetCompile()->GetParseTree())
        for (const auto& item : g.Items)
            if (item.Name == name) return g.Name;
    return {};
}

// 2,048 one-minute bars over a day trading around the clock, newest first.
std::vector<TLX_KLineRec> History() {
    std::mt19937 rng(7);
    std::normal_distribution<double> step(0, 2);
    std::vector<TLX_KLineRec> bars;
    double price = 3500;
    for (int i = 0; i < 2048; ++i) {
        TLX_KLineRec k{};
        k.Ser = i % 1440;
        k.O = price;
        price = std::round(price + step(rng));
        k.C = price;
        k.H = std::max(k.O, k.C) + 2;
        k.L = std::min(k.O, k.C) - 2;
        k.A = (k.O + k.C) / 2;
        k.V = 50 + i % 120;
        k.P = 100000 + i;
        k.Time = (i % 1440) / 60 * 10000 + (i % 60) * 100;
        k.TradingDay = i < 1440 ? 20240102 : 20240103;
        k.ActionDay = k.TradingDay;
        bars.push_back(k);
    }
    return {bars.rbegin(), bars.rend()};
}

struct Chart {
    std::unique_ptr<TDrawWindow> window;
    QImage target{1400, 800, QImage::Format_ARGB32_Premultiplied};
    double base = 0;  // ticks move around the newest bar's close
    bool up = false;

    Chart() {
        window = std::make_unique<TDrawWindow>(
            nullptr, std::string(CHENGLING_DATA_DIR) + "/TargetCondition.dat");
        window->resize(1400, 800);
        window->SetHisKind(LP_1MinLine);
        window->SetCode("rb2405");
        window->SetDot(0);
        const std::vector<TTimeSpans> spans{{0, cl::quote::EncodeTimeOfDay(23, 59, 0)}};
        window->SetTimes(spans, 0, 8);
        const auto bars = History();
        window->SetKLineData(bars.data(), int(bars.size()));
        window->SetItemTargetName(0, GroupOf(*window, "MA"), "MA");
        for (const char* name : {"MACD", "KDJ"})
            window->SetItemTargetName(window->Add(), GroupOf(*window, name), name);
        window->show();
        QApplication::processEvents();
        base = window->LastKLine().Close;
        RenderAll();
    }

    void RenderAll() { window->render(&target); }

    // A tick in the newest bar's minute: it updates that bar.
    cl::state::TTickRec Tick() {
        cl::state::TTickRec t{};
        up = !up;
        t.Last_Price = base + (up ? 1 : -1);
        t.Vol = 1;
        t.Position = 100000;
        t.AvgPrice = t.Last_Price;
        std::snprintf(t.UpdateTime, sizeof t.UpdateTime, "%s", window->LastKLine().Time);
        std::snprintf(t.TradingDay, sizeof t.TradingDay, "%s", window->LastKLine().Date);
        return t;
    }

    // What a tick asks Qt to repaint in each pane.
    void RenderNewestColumns() {
        for (int i = 0; i < window->ItemCount(); ++i) {
            TDrawBase* pane = window->GetDrawBase(i);
            pane->render(&target, pane->pos(), pane->NewestColumnRegion());
        }
    }
};

// Made on first use, freed before the application object.
std::unique_ptr<Chart> theChart;
Chart& TheChart() {
    if (!theChart) theChart = std::make_unique<Chart>();
    return *theChart;
}

void BM_FullRepaint(benchmark::State& state) {
    Chart& c = TheChart();
    for (auto _ : state) {
        for (int i = 0; i < c.window->ItemCount(); ++i) c.window->GetDrawBase(i)->RecalcSized();
        c.RenderAll();
    }
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

// The repaint alone: the newest bar changes inside the range.
void BM_TickRepaint(benchmark::State& state) {
    Chart& c = TheChart();
    c.RenderAll();
    TDrawBase* main = c.window->GetDrawBase(0);
    TDrawRect bar = c.window->LastKLine();
    for (auto _ : state) {
        bar.Close = bar.Close == bar.High ? bar.Low : bar.High;
        main->SetTargetValue(0, -1, bar, false);
        c.RenderNewestColumns();
    }
    if (!main->CacheValid()) state.SkipWithError("the tick invalidated the cached picture");
}
BENCHMARK(BM_TickRepaint)->Unit(benchmark::kMicrosecond);

// A whole tick: the bar updated, the three indicators recomputed over the
// newest 60 bars, and the repaint.
void BM_TickHandled(benchmark::State& state) {
    Chart& c = TheChart();
    c.RenderAll();
    for (auto _ : state) {
        c.window->SetKLineTick("rb2405", c.Tick());
        c.RenderNewestColumns();
    }
}
BENCHMARK(BM_TickHandled)->Unit(benchmark::kMicrosecond);

// A history load landing on the UI thread: 300 bars (what the window asks
// for) handed to the chart, the three indicators run over them, and the
// full repaint that follows.
void BM_HistoryLanding(benchmark::State& state) {
    Chart& c = TheChart();
    auto bars = History();
    bars.resize(300);  // newest first: the newest 300
    for (auto _ : state) {
        c.window->SetKLineData(bars.data(), int(bars.size()));
        c.RenderAll();
    }
}
BENCHMARK(BM_HistoryLanding)->Unit(benchmark::kMillisecond);

// The tick without painting: the bar and the indicators over 60 bars.
void BM_TickData(benchmark::State& state) {
    Chart& c = TheChart();
    for (auto _ : state) c.window->SetKLineTick("rb2405", c.Tick());
}
BENCHMARK(BM_TickData)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theChart.reset();
    return 0;
}
