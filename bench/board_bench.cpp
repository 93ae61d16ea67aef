// The quotes board and the order grid under load, offscreen.
//
// BM_BoardFrame: one frame of a quote storm of 20,000 updates/s (about 333
// updates in 16 ms) spread over the instruments of a board of `range(0)`
// rows: marking the rows, reloading their quotes under one market lock,
// lighting the changed prices and painting. The frame budget is 16 ms.
//
// BM_OrderGridReload: an order event that adds a row to a grid of
// `range(0)` orders: swapping in the new snapshot and repainting.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>

#include <QApplication>
#include <QTableView>

#include "net/ctp_text.h"
#include "state/trade_store.h"
#include "ui/dialogs.h"
#include "ui/price_table_frame.h"
#include "ui/trading_grids.h"

namespace {

using namespace cl;

// Dialog sink that shows nothing and never blocks: Confirm hands back the caller's default answer
// `d`, and InputText returns no text.
class NoDialogs final : public ui::IDialogs {
  public:
    void ShowMessage(QWidget*, const QString&) override {}
    void ShowError(QWidget*, const QString&) override {}
    bool Confirm(QWidget*, const QString&, bool d) override { return d; }
    std::optional<QString> InputText(QWidget*, const QString&, const QString&, const QString&,
                                     bool) override {
        return std::nullopt;
    }
};

// Instrument ids come from "ex%05d", so i = 42 gives "ex00042". Ten bytes including the terminator
// fit `id[16]` for any i below 100000. The index is rebuilt once, after the last AddInstrument.
std::unique_ptr<state::TTradeStore> Market(int n) {
    auto store = std::make_unique<state::TTradeStore>(false);
    store->SetServerIndex(0);
    store->SetAppPath("/nonexistent-chengling-bench/");
    char id[16];
    for (int i = 0; i < n; ++i) {
        std::snprintf(id, sizeof id, "ex%05d", i);
        CThostFtdcInstrumentField r{};
        net::WriteRaw(r.InstrumentID, id);
        net::WriteText(r.InstrumentName, std::string("测试") + id);
        net::WriteRaw(r.ProductID, "ex");
        net::WriteRaw(r.ExchangeID, "DCE");
        r.PriceTick = 1;
        r.VolumeMultiple = 10;
        store->AddInstrument(r);
    }
    store->RebuildInstrumentIndex();
    return store;
}

void BM_BoardFrame(benchmark::State& state) {
    const int n = int(state.range(0));
    auto store = Market(n);
    NoDialogs dialogs;
    ui::TFramePriceTable board(*store, dialogs);
    // Entry i of `codes` is store instrument i, so row i, `codes[i]` and the quote written for it
    // all name the same instrument.
    std::vector<state::TActiveCode> codes;
    for (int i = 0; i < n; ++i)
        codes.push_back(
            state::TActiveCode::Create(i, net::Raw(store->InstrumentAt(i)->InstrumentID)));
    board.SetCount(codes);
    board.resize(1600, 900);
    board.show();
    // The first show and layout are processed here, before the timed loop.
    QApplication::processEvents();
    // The fixed seed makes every run update the same sequence of rows. `pick` needs n of at least
    // 1.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, n - 1);
    CThostFtdcDepthMarketDataField q{};
    q.PreSettlementPrice = 1000;
    int tick = 0;
    for (auto _ : state) {
        for (int u = 0; u < 333; ++u) {
            const int i = pick(rng);
            net::WriteRaw(q.InstrumentID, net::Raw(codes[size_t(i)].Code));
            // LastPrice cycles from 990 to 1010: tick 20 gives 1010, and tick 21 wraps back to
            // 990. Bid and ask sit one tick either side, and Volume changes on every update.
            q.LastPrice = 990 + (++tick % 21);
            q.BidPrice1 = q.LastPrice - 1;
            q.AskPrice1 = q.LastPrice + 1;
            q.Volume = tick;
            store->ReplaceQuote(q);
            // The row flags are passed as they stand.
            board.UpdateRow(i, 0x1 | 0x10 | 0x80 | 0x100);
        }
        board.FlushUpdates();
        board.ExpireHighlights();
        QApplication::processEvents();  // the paint
    }
    // kIsRate divides iterations × 333 by the elapsed time, which gives quote updates per second.
    state.counters["updates/s"] =
        benchmark::Counter(double(state.iterations()) * 333, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BoardFrame)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_OrderGridReload(benchmark::State& state) {
    const int n = int(state.range(0));
    auto store = Market(10);
    ui::TTradingGrids grids(*store);
    // `view` owns the orders grid. The loop at the end deletes every other grid and skips this
    // one, so each grid is deleted exactly once.
    std::unique_ptr<ui::TDataGrid> view(grids.Grid_Orders);
    view->resize(1000, 400);
    view->show();
    CThostFtdcOrderField o{};
    net::WriteRaw(o.InstrumentID, "ex00001");
    o.Direction = '0';
    o.OrderStatus = '3';
    store->WithAccount([&](state::TAccountData& a) {
        // The list is filled to n orders before timing. Each iteration's push_front plus pop_back
        // then keeps it at n, marking the order rows changed inside the same WithAccount call.
        a.OrderList.assign(size_t(n), o);
        a.MarkRowsChanged(state::kRowsOrders);
    });
    grids.OnOrdersQueried();
    QApplication::processEvents();
    for (auto _ : state) {
        store->WithAccount([&](state::TAccountData& a) {
            a.OrderList.push_front(o);
            a.OrderList.pop_back();
            a.MarkRowsChanged(state::kRowsOrders);
        });
        grids.OnOrderEvent(-1);
        QApplication::processEvents();
    }
    for (ui::TDataGrid* g : grids.Grids())
        if (g != view.get()) delete g;
}
BENCHMARK(BM_OrderGridReload)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is used unless the caller chose one. It must be set before
    // QApplication is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication has already taken its own arguments out of argc/argv, so the benchmark library
    // sees only the rest.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
