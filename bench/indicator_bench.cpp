// Indicator engine: MACD, KDJ and BOLL from the shipped definitions, run by
// the formula interpreter and written directly in C++ with the same library
// functions, over a full load (2,048 bars) and over 60 bars; and the cost of
// one live tick with the three visible, recomputed over the whole stream and
// bar by bar from saved state.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "indicator/indicator_functions.h"
#include "indicator/parse_intf.h"
#include "indicator/script/operators.h"
#include "indicator/tick_formula.h"

namespace {

using cl::indicator::TMemoryStream;
using cl::indicator::TParseIntf;
using cl::indicator::Value;
using cl::indicator::script::BinaryOp;
using cl::indicator::script::Series;
namespace ind = cl::indicator;

// From the source folder, wherever the program runs (a compiler cache may
// give __FILE__ as a path relative to the build folder).
const std::string kDefinitions = std::string(CHENGLING_DATA_DIR) + "/TargetCondition.dat";
const std::vector<std::string> kChartNames = {"open", "high", "low",    "close",
                                              "hold", "vol",  "avprice"};
constexpr std::size_t kFullLoad = 2048;
constexpr std::size_t kTickWindow = 60;
constexpr std::size_t kRecordBytes = 11 * 8;

struct Bars {
    Series open, high, low, close, hold, vol, avprice;
};

// A seeded random walk of futures bars near 3500.
Bars MakeBars(std::size_t n) {
    Bars b;
    std::uint64_t state = 42;
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>((state >> 33) % 10000) / 10000.0;
    };
    double last = 3500, oi = 120000;
    for (std::size_t i = 0; i < n; ++i) {
        const double o = last + std::round((next() - 0.5) * 6);
        const double c = o + std::round((next() - 0.5) * 30);
        const double h = std::max(o, c) + std::round(next() * 8);
        const double l = std::min(o, c) - std::round(next() * 8);
        oi += std::round((next() - 0.5) * 400);
        b.open.push_back(o);
        b.high.push_back(h);
        b.low.push_back(l);
        b.close.push_back(c);
        b.hold.push_back(oi);
        b.vol.push_back(std::round(500 + next() * 5000));
        b.avprice.push_back((h + l + c) / 3);
        last = c;
    }
    return b;
}

// The chart's bar stream: records of 11 doubles.
TMemoryStream MakeStream(const Bars& b) {
    TMemoryStream s;
    for (std::size_t i = 0; i < b.close.size(); ++i) {
        const double rec[11] = {b.open[i], b.high[i], b.low[i],    b.close[i],
                                b.hold[i], b.vol[i],  b.avprice[i]};
        s.Write(rec, sizeof rec);
    }
    s.SetPosition(0);
    return s;
}

Bars Tail(const Bars& b, std::size_t n) {
    auto tail = [n](const Series& s) {
        return Series(s.end() - static_cast<std::ptrdiff_t>(n), s.end());
    };
    return {tail(b.open), tail(b.high), tail(b.low),    tail(b.close),
            tail(b.hold), tail(b.vol),  tail(b.avprice)};
}

Value Sub(const Value& a, const Value& b) {
    return ind::script::Apply(BinaryOp::kSub, a, b);
}
Value Add(const Value& a, const Value& b) {
    return ind::script::Apply(BinaryOp::kAdd, a, b);
}
Value Mul(const Value& a, const Value& b) {
    return ind::script::Apply(BinaryOp::kMul, a, b);
}
Value Div(const Value& a, const Value& b) {
    return ind::script::Apply(BinaryOp::kDiv, a, b);
}
Value Num(double v) {
    return Value::Real(v);
}

// The shipped formulas, statement for statement.
void NativeMacd(const Bars& b) {
    const Value close = Value::Array(b.close);
    Value dif = Sub(ind::EMA(close, 12), ind::EMA(close, 26));
    Value dea = ind::EMA(dif, 9);
    Value macd = Mul(Sub(dif, dea), Num(2));
    benchmark::DoNotOptimize(macd);
}

void NativeKdj(const Bars& b) {
    const Value close = Value::Array(b.close), low = Value::Array(b.low),
                high = Value::Array(b.high);
    Value rsv =
        Mul(Div(Sub(close, ind::LLV(low, 9)), Sub(ind::HHV(high, 9), ind::LLV(low, 9))), Num(100));
    Value k = ind::SMA(rsv, 3, 1);
    Value d = ind::SMA(k, 3, 1);
    Value j = Sub(Mul(Num(3), k), Mul(Num(2), d));
    benchmark::DoNotOptimize(j);
}

void NativeBoll(const Bars& b) {
    const Value close = Value::Array(b.close);
    Value mid = ind::MA(close, 20);
    Value upper = Add(mid, Mul(Num(2), ind::STD(close, 20)));
    Value lower = Sub(mid, Mul(Num(2), ind::STD(close, 20)));
    benchmark::DoNotOptimize(upper);
    benchmark::DoNotOptimize(lower);
}

using NativeFn = void (*)(const Bars&);
const char* const kIndicators[] = {"MACD", "KDJ", "BOLL"};
const NativeFn kNative[] = {NativeMacd, NativeKdj, NativeBoll};

// Interpreted: the store's compiled indicator, inputs handed in as series
// (what the chart's Execute does after cutting the stream).
void BM_Interpreted(benchmark::State& state) {
    const char* name = kIndicators[state.range(0)];
    const std::size_t bars = static_cast<std::size_t>(state.range(1));
    const Bars b = Tail(MakeBars(kFullLoad), bars);
    TParseIntf store(kDefinitions);
    if (!store.CompileParse("", name)) {
        state.SkipWithError("shipped indicator does not compile");
        return;
    }
    // The store keeps one script per indicator; drive it through a stream
    // holding exactly these bars.
    TMemoryStream stream = MakeStream(b);
    for (auto _ : state) {
        const int r = store.Execute(name, &stream, 0, 11, kChartNames);
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(name);
}

void BM_Native(benchmark::State& state) {
    const NativeFn fn = kNative[state.range(0)];
    const std::size_t bars = static_cast<std::size_t>(state.range(1));
    const Bars b = Tail(MakeBars(kFullLoad), bars);
    for (auto _ : state) fn(b);
    state.SetLabel(kIndicators[state.range(0)]);
}

// A tick with MACD, KDJ and BOLL visible, recomputed the way the chart does
// for formulas it cannot follow bar by bar: each indicator run over the whole
// 2,048-bar stream, its outputs read back.
void BM_TickFullRecomputeThreePanes(benchmark::State& state) {
    TParseIntf store(kDefinitions);
    for (const char* name : kIndicators) store.CompileParse("", name);
    TMemoryStream stream = MakeStream(MakeBars(kFullLoad));
    TMemoryStream out;
    for (auto _ : state) {
        for (const char* name : kIndicators) {
            const int r = store.Execute(name, &stream, 0, 11, kChartNames);
            benchmark::DoNotOptimize(r);
            int where = -1;
            for (int i = 0; i < store.GetRetCount(name, where); ++i)
                store.GetRetValue(name, i, &out, 0);
        }
    }
}

// The same tick as the chart takes it for these formulas: the newest bar
// changes and each output recomputes only that bar from the state the bars
// before it left.
void BM_TickIncrementalThreePanes(benchmark::State& state) {
    TParseIntf store(kDefinitions);
    const Bars b = MakeBars(kFullLoad);
    std::vector<double> records;
    for (std::size_t i = 0; i < kFullLoad; ++i) {
        const double rec[7] = {b.open[i], b.high[i], b.low[i],    b.close[i],
                               b.hold[i], b.vol[i],  b.avprice[i]};
        records.insert(records.end(), rec, rec + 7);
    }
    std::vector<std::unique_ptr<ind::TTickFormula>> formulas;
    for (const char* name : kIndicators) {
        const auto def = store.FindDefinition("", name);
        auto f =
            def ? ind::TTickFormula::Build(def->Formula, def->ParamList, kChartNames) : nullptr;
        if (!f) {
            state.SkipWithError("shipped indicator not followed bar by bar");
            return;
        }
        f->Load(records.data(), kFullLoad, 7);
        formulas.push_back(std::move(f));
    }
    double* newest = &records[(kFullLoad - 1) * 7];
    const double close = newest[3];
    int tick = 0;
    for (auto _ : state) {
        newest[3] = close + (tick++ % 7) - 3;
        for (auto& f : formulas) {
            f->UpdateLast(newest);
            for (int i = 0; i < f->OutputCount(); ++i) benchmark::DoNotOptimize(f->Newest(i));
        }
    }
}

void BM_TickRecomputeThreePanesNative(benchmark::State& state) {
    const Bars b = Tail(MakeBars(kFullLoad), kTickWindow);
    for (auto _ : state) {
        for (NativeFn fn : kNative) fn(b);
    }
}

// Ceilings for the library: each function written as a plain loop over a
// double array, the way one would write it for this one use (no empty bars,
// no shared series, no result object).
enum LibraryFn { kMA, kEMA, kSMA, kSTD, kHHV, kLLV, kLibraryFnCount };
const char* const kLibraryNames[] = {"MA(C,20)",  "EMA(C,12)", "SMA(C,3,1)",
                                     "STD(C,20)", "HHV(H,9)",  "LLV(L,9)"};

void PlainMa(const double* x, std::size_t n, std::size_t w, double* out) {
    double s = 0;
    for (std::size_t k = 0; k < n; ++k) {
        s += x[k];
        if (k >= w) s -= x[k - w];
        out[k] = k + 1 >= w ? s / double(w) : 0;
    }
}

void PlainSmooth(const double* x, std::size_t n, double a, double* out) {
    double y = x[0];
    for (std::size_t k = 0; k < n; ++k) {
        y += a * (x[k] - y);
        out[k] = y;
    }
}

void PlainStd(const double* x, std::size_t n, std::size_t w, double* out) {
    double s = 0, sq = 0;
    for (std::size_t k = 0; k < n; ++k) {
        s += x[k];
        sq += x[k] * x[k];
        if (k >= w) {
            s -= x[k - w];
            sq -= x[k - w] * x[k - w];
        }
        out[k] =
            k + 1 >= w ? std::sqrt(std::max(0.0, (sq - s * s / double(w)) / double(w - 1))) : 0;
    }
}

template <typename Better>
void PlainExtreme(const double* x, std::size_t n, std::size_t w, double* out, Better better) {
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t first = k + 1 >= w ? k + 1 - w : 0;
        double m = x[first];
        for (std::size_t i = first + 1; i <= k; ++i)
            if (better(x[i], m)) m = x[i];
        out[k] = m;
    }
}

void BM_PlainLoop(benchmark::State& state) {
    const Bars b = MakeBars(kFullLoad);
    std::vector<double> out(kFullLoad);
    const auto fn = static_cast<LibraryFn>(state.range(0));
    for (auto _ : state) {
        switch (fn) {
            case kMA:
                PlainMa(b.close.data(), kFullLoad, 20, out.data());
                break;
            case kEMA:
                PlainSmooth(b.close.data(), kFullLoad, 2.0 / 13.0, out.data());
                break;
            case kSMA:
                PlainSmooth(b.close.data(), kFullLoad, 1.0 / 3.0, out.data());
                break;
            case kSTD:
                PlainStd(b.close.data(), kFullLoad, 20, out.data());
                break;
            case kHHV:
                PlainExtreme(b.high.data(), kFullLoad, 9, out.data(), std::greater<double>());
                break;
            case kLLV:
                PlainExtreme(b.low.data(), kFullLoad, 9, out.data(), std::less<double>());
                break;
            case kLibraryFnCount:
                break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(kLibraryNames[fn]);
}

void BM_Library(benchmark::State& state) {
    const Bars b = MakeBars(kFullLoad);
    const Value close = Value::Array(b.close), high = Value::Array(b.high),
                low = Value::Array(b.low);
    const auto fn = static_cast<LibraryFn>(state.range(0));
    for (auto _ : state) {
        Value r;
        switch (fn) {
            case kMA:
                r = ind::MA(close, 20);
                break;
            case kEMA:
                r = ind::EMA(close, 12);
                break;
            case kSMA:
                r = ind::SMA(close, 3, 1);
                break;
            case kSTD:
                r = ind::STD(close, 20);
                break;
            case kHHV:
                r = ind::HHV(high, 9);
                break;
            case kLLV:
                r = ind::LLV(low, 9);
                break;
            case kLibraryFnCount:
                break;
        }
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(kLibraryNames[fn]);
}

void LibraryFns(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < kLibraryFnCount; ++i) b->Arg(i);
    b->ArgName("fn")->Unit(benchmark::kMicrosecond);
}

void Shapes(benchmark::internal::Benchmark* b) {
    for (int bars : {static_cast<int>(kFullLoad), static_cast<int>(kTickWindow)}) {
        for (int i = 0; i < 3; ++i) b->Args({i, bars});
    }
    b->ArgNames({"indicator", "bars"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Interpreted)->Apply(Shapes);
BENCHMARK(BM_Native)->Apply(Shapes);
BENCHMARK(BM_Library)->Apply(LibraryFns);
BENCHMARK(BM_PlainLoop)->Apply(LibraryFns);
BENCHMARK(BM_TickFullRecomputeThreePanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickIncrementalThreePanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickRecomputeThreePanesNative)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
