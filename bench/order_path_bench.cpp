// An order click to the order at the simulator: how long SendOrder takes to
// put an order insert into the simulated service's engine, with the trade
// session idle and while a funds refresh waits for its answer (the simulator
// holds it, so the refresh stays in flight for the whole run). The two
// should be the same: an order never waits behind a query.
//
// Each iteration sends a buy one lot at the lower price limit (it rests) and
// waits until the simulator has handled the insert.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "net/ctp_text.h"
#include "sim/sim_log.h"
#include "sim/simulator.h"
#include "state/api_context.h"
#include "state/login_sequence.h"
#include "state/trade_store.h"

namespace {

namespace fs = std::filesystem;
using namespace cl;

constexpr auto kEntry = sim::Entry::Domestic;
constexpr uint16_t kOrderInsert = 14;
constexpr uint16_t kQryTradingAccount = 34;

std::string Address(uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

// A simulator and a logged-in client, shared by both benchmarks.
struct Session {
    Session() {
        sim::SetLogSink([](const std::string&) {});
        dir = fs::temp_directory_path() / ("cl_order_path_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        sim::SimulatorConfig c;
        c.domestic.trade = {"127.0.0.1", 0};
        c.domestic.mdSubscribe = {"127.0.0.1", 0};
        c.domestic.mdQuery = {"127.0.0.1", 0};
        c.foreign.enabled = false;
        c.databasePath = (dir / "sim.db").string();
        c.market.historyDays = 1;
        c.engine.initialBalance = 1e12;  // room for every resting order of the run
        service = std::make_unique<sim::Simulator>(c);
        std::string error;
        if (!service->Start(&error)) throw std::runtime_error("simulator: " + error);

        store = std::make_unique<state::TTradeStore>();
        store->SetAppPath(dir.string() + "/");
        state::ApiContextOptions o;
        o.throttleMs = 0;
        ctx = std::make_unique<state::TApiContext>(*store, o);
        state::TLoginRequest r;
        r.account = "bench1";
        r.password = "pw";
        state::TTradeServer server = state::TradeServerList()[0];
        server.Host = Address(service->TradePort(kEntry));
        server.MDHost = Address(service->MdSubscribePort(kEntry));
        server.MDQryHost = Address(service->MdQueryPort(kEntry));
        r.server = server;
        state::TLoginSequence login(*ctx);
        if (!login.Run(r, {})) throw std::runtime_error("login: " + login.FailureText());
        for (int32_t i = 0; i < store->InstrumentCount() && instrument.empty(); ++i) {
            auto q = store->GetQuote(i);
            auto inst = store->InstrumentAt(i);
            if (q && inst && q->LowerLimitPrice > 0 && q->AskPrice1 > q->LowerLimitPrice) {
                instrument = net::Raw(inst->InstrumentID);
                price = q->LowerLimitPrice;
            }
        }
        if (instrument.empty()) throw std::runtime_error("no instrument with a quote");
    }
    ~Session() {
        ctx.reset();
        store.reset();
        service.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // One order, from the click to the insert handled by the simulator.
    double OrderSeconds() {
        CThostFtdcOrderField o{};
        net::WriteText(o.BrokerID, "LXSim");
        net::WriteText(o.InstrumentID, instrument);
        o.OrderPriceType = '2';
        o.Direction = '0';
        o.CombOffsetFlag[0] = '0';
        o.CombHedgeFlag[0] = '1';
        o.LimitPrice = price;
        o.VolumeTotalOriginal = 1;
        o.RequestID = 9;
        sim::TestControl& control = service->Control();
        const uint64_t before = control.Requests(kEntry, kOrderInsert);
        std::string err;
        const auto start = std::chrono::steady_clock::now();
        if (!ctx->SendOrder(o, err)) throw std::runtime_error("order: " + err);
        if (!control.WaitRequests(kEntry, kOrderInsert, before + 1, 10'000))
            throw std::runtime_error("the order never reached the simulator");
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    fs::path dir;
    std::unique_ptr<sim::Simulator> service;
    std::unique_ptr<state::TTradeStore> store;
    std::unique_ptr<state::TApiContext> ctx;
    std::string instrument;
    double price = 0;
};

Session& Shared() {
    static Session s;
    return s;
}

void BM_OrderToSimulatorIdle(benchmark::State& state) {
    Session& s = Shared();
    for (auto _ : state) state.SetIterationTime(s.OrderSeconds());
}
BENCHMARK(BM_OrderToSimulatorIdle)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_OrderToSimulatorWhileFundsQueryHeld(benchmark::State& state) {
    Session& s = Shared();
    sim::TestControl& control = s.service->Control();
    control.HoldAnswers(kEntry, kQryTradingAccount);
    std::thread refresh([&] { s.ctx->QryTradingAccount(); });
    if (!control.WaitHeld(kEntry, kQryTradingAccount, 1)) {
        state.SkipWithError("the funds query never reached the simulator");
    } else {
        for (auto _ : state) state.SetIterationTime(s.OrderSeconds());
    }
    control.ReleaseAnswers(kEntry, kQryTradingAccount);
    refresh.join();
}
BENCHMARK(BM_OrderToSimulatorWhileFundsQueryHeld)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
