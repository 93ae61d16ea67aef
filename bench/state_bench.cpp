// UpdateDepthQuote on a store of 1,000 instruments: the merge alone (no main
// window, nothing posted), and the merge with message 1125 posted to a
// delivery function that only drains the queue, as the UI's re-post would.
// And an order report on a busy day: what one report costs when the day
// already holds thousands of orders (a private-flow replay applies one per
// order state, so this cost times three per order is the replay's).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "net/ctp_text.h"
#include "state/order_calc.h"
#include "state/trade_store.h"

namespace {

constexpr int kInstruments = 1000;

void FillStore(cl::state::TTradeStore& store) {
    store.SetServerIndex(cl::state::kServerDomestic);
    for (int i = 0; i < kInstruments; ++i) {
        CThostFtdcInstrumentField inst{};
        std::snprintf(inst.InstrumentID, sizeof inst.InstrumentID, "rb%04d", 2400 + i);
        std::snprintf(inst.ProductID, sizeof inst.ProductID, "p%d", i / 10);
        std::strcpy(inst.ExchangeID, i % 4 ? "SHFE" : "CZCE");
        inst.VolumeMultiple = 10;
        inst.PriceTick = 1;
        store.AddInstrument(inst);
    }
    store.RebuildInstrumentIndex();
}

// What the subscription front sends at the open, one record per instrument:
// full records carry every field, compact ones (rebuilt from a 102 update)
// only the changed ones, the rest zero.
std::vector<CThostFtdcDepthMarketDataField> Records(bool full) {
    std::vector<CThostFtdcDepthMarketDataField> recs(kInstruments);
    for (int i = 0; i < kInstruments; ++i) {
        CThostFtdcDepthMarketDataField& r = recs[size_t(i)];
        r = {};
        std::snprintf(r.InstrumentID, sizeof r.InstrumentID, "rb%04d", 2400 + i);
        std::strcpy(r.UpdateTime, "21:00:01");
        r.LastPrice = 3500;
        r.Volume = 100;
        r.OpenInterest = 5000;
        r.Turnover = 3.5e6;
        r.BidPrice1 = 3499;
        r.BidVolume1 = 10;
        r.AskPrice1 = 3501;
        r.AskVolume1 = 12;
        if (full) {
            std::strcpy(r.TradingDay, "20240601");
            r.PreSettlementPrice = 3480;
            r.PreClosePrice = 3482;
            r.OpenPrice = 3490;
            r.HighestPrice = 3520;
            r.LowestPrice = 3470;
            r.UpperLimitPrice = 3800;
            r.LowerLimitPrice = 3200;
            r.AveragePrice = 35000;
            r.BidPrice2 = 3498;
            r.BidVolume2 = 5;
            r.AskPrice2 = 3502;
            r.AskVolume2 = 6;
        }
    }
    return recs;
}

void RunMerges(benchmark::State& state, cl::state::TTradeStore& store, bool full) {
    FillStore(store);
    std::vector<CThostFtdcDepthMarketDataField> recs = Records(full);
    int64_t n = 0;
    for (auto _ : state) {
        CThostFtdcDepthMarketDataField& r = recs[size_t(n % kInstruments)];
        // Every update is a trade: volume up, price and open interest moving.
        r.Volume += 2;
        r.LastPrice = 3500 + double(n % 7);
        r.OpenInterest = 5000 + double(n % 3);
        benchmark::DoNotOptimize(store.UpdateDepthQuote(&r));
        ++n;
    }
    state.SetItemsProcessed(n);
}

void BM_UpdateDepthQuote(benchmark::State& state) {
    cl::state::TTradeStore store(false);
    RunMerges(state, store, state.range(0) != 0);
}
BENCHMARK(BM_UpdateDepthQuote)->ArgName("full")->Arg(0)->Arg(1);

void BM_UpdateDepthQuotePosted(benchmark::State& state) {
    cl::state::TTradeStore store;
    int mainForm = 0;
    std::atomic<int64_t> delivered{0};
    store.SetMainForm(&mainForm);
    store.SetUIDelivery([&](const cl::state::TPostMessageRec&) {
        delivered.fetch_add(1, std::memory_order_relaxed);
    });
    RunMerges(state, store, state.range(0) != 0);
    // Messages still queued when the loop ended: the delivery kept up when
    // this stays small.
    state.counters["backlog"] = double(store.MessageThread().Pending());
    store.SetUIDelivery(nullptr);
}
BENCHMARK(BM_UpdateDepthQuotePosted)->ArgName("full")->Arg(0)->Arg(1)->UseRealTime();

CThostFtdcOrderField FinishedOrder(int64_t n) {
    CThostFtdcOrderField o{};
    const unsigned ref = unsigned(n % 1'000'000'000) + 1;
    std::snprintf(o.OrderRef, sizeof o.OrderRef, "%u", ref);
    o.FrontID = 1;
    o.SessionID = 7;
    std::strcpy(o.InstrumentID, "rb2405");
    std::snprintf(o.OrderSysID, sizeof o.OrderSysID, "%12u", ref);
    o.Direction = '0';
    o.CombOffsetFlag[0] = '0';
    o.LimitPrice = 3500;
    o.VolumeTotalOriginal = 1;
    o.OrderSubmitStatus = '3';
    o.OrderStatus = '5';  // cancelled: nothing to book
    return o;
}

void BM_OrderReportOnABusyDay(benchmark::State& state) {
    cl::state::TTradeStore store(false);
    FillStore(store);
    const int64_t day = state.range(0);
    store.WithAccount([&](cl::state::TAccountData& a) {
        for (int64_t n = 0; n < day; ++n) a.OrderList.push_front(FinishedOrder(n));
    });
    int64_t n = day;
    for (auto _ : state)
        benchmark::DoNotOptimize(cl::state::UpdateOrder(store, FinishedOrder(n++), true));
    state.SetItemsProcessed(n - day);
}
BENCHMARK(BM_OrderReportOnABusyDay)->ArgName("orders")->Arg(100)->Arg(3000)->Arg(30000);

}  // namespace

BENCHMARK_MAIN();
