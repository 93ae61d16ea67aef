// The main window under a storm of quotes: the real window after a login to
// the in-process simulator, the quotes board on screen and the K-line chart
// following the selected instrument, while the simulator pushes compact
// updates across all its instruments at about 20,000 a second for 10 s (ten
// times a busy real market).
//
// Reported: the UI thread's busy fraction (time inside event dispatch over
// wall time), the worst single dispatch (a frame's work: one drained batch of
// messages, or one repaint), the messages handled per second, and the
// message backlog (queued in the store plus queued for the UI thread) at the
// start, its maximum and at the end. Goals: backlog flat, worst dispatch
// under 16 ms, busy under 50 %.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/ui_storm_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QApplication>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "sim/simulator.h"
#include "state/api_context.h"
#include "state/login_sequence.h"
#include "state/trade_store.h"
#include "ui/client_env.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/ui_delivery.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kUpdatesPerSecond = 20000;
constexpr int kStormMs = 10000;

// Times every top-level event dispatch of the UI thread.
class TimedApplication final : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool r = QApplication::notify(receiver, event);
            --depth_;
            return r;
        }
        const auto start = Clock::now();
        const bool r = QApplication::notify(receiver, event);
        --depth_;
        const auto spent = Clock::now() - start;
        busy += spent;
        worst = std::max(worst, spent);
        return r;
    }
    void Reset() {
        busy = {};
        worst = {};
    }
    Clock::duration busy{};
    Clock::duration worst{};

  private:
    int depth_ = 0;
};

TimedApplication* app = nullptr;

// Dialogs nobody answers: the storm asks nothing.
class SilentDialogs final : public cl::ui::IDialogs {
  public:
    void ShowMessage(QWidget*, const QString&) override {}
    void ShowError(QWidget*, const QString&) override {}
    bool Confirm(QWidget*, const QString&, bool defaultYes) override { return defaultYes; }
    std::optional<QString> InputText(QWidget*, const QString&, const QString&, const QString&,
                                     bool) override {
        return std::nullopt;
    }
};

void BM_UiQuoteStorm(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("cl_ui_storm_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    cl::sim::SimulatorConfig c;
    c.domestic.trade = {"127.0.0.1", 0};
    c.domestic.mdSubscribe = {"127.0.0.1", 0};
    c.domestic.mdQuery = {"127.0.0.1", 0};
    c.foreign.enabled = false;
    c.databasePath = (dir / "sim.db").string();
    c.market.historyDays = 2;
    // The market's rate is fixed when it is built: count the instruments
    // with a first service, then build the stormy one.
    size_t instruments = 0;
    {
        cl::sim::Simulator probe(c);
        std::string error;
        if (!probe.Start(&error)) throw std::runtime_error("simulator: " + error);
        instruments =
            probe.RunOnLoop([&] { return probe.Market(cl::sim::Entry::Domestic).Count(); });
    }
    fs::remove_all(dir);
    fs::create_directories(dir);
    c.market.ticksPerSecond = kUpdatesPerSecond / double(std::max<size_t>(1, instruments));
    auto sim = std::make_unique<cl::sim::Simulator>(c);
    std::string error;
    if (!sim->Start(&error)) throw std::runtime_error("simulator: " + error);

    auto store = std::make_unique<cl::state::TTradeStore>();
    store->SetAppPath(dir.string() + "/");
    fs::copy_file(fs::path(CHENGLING_DATA_DIR) / "TargetCondition.dat", dir / "TargetCondition.dat",
                  fs::copy_options::overwrite_existing);
    auto api = std::make_unique<cl::state::TApiContext>(*store);
    SilentDialogs dialogs;
    cl::ui::TClientEnv env{*store, *api, dialogs, {}, {}};
    cl::state::TTradeServer server = cl::state::TradeServerList()[0];
    auto address = [](uint16_t port) { return "127.0.0.1:" + std::to_string(port); };
    server.Host = address(sim->TradePort(cl::sim::Entry::Domestic));
    server.MDHost = address(sim->MdSubscribePort(cl::sim::Entry::Domestic));
    server.MDQryHost = address(sim->MdQueryPort(cl::sim::Entry::Domestic));

    cl::state::TLoginRequest login;
    login.account = "storm1";
    login.password = "pw";
    login.server = server;
    cl::state::TLoginSequence sequence(*api);
    if (!sequence.Run(login, nullptr)) {
        state.SkipWithError(("login: " + sequence.FailureText()).c_str());
        return;
    }

    auto* window = new cl::ui::TfrmClient(env);
    window->resize(1400, 860);
    window->show();
    store->PostUIMessage(window, cl::state::kMsgLoginComplete, 1, 1);
    const auto setUpBy = Clock::now() + std::chrono::seconds(20);
    while (!window->SetUp() && Clock::now() < setUpBy) QApplication::processEvents();
    // Subscriptions go out on the pool; give them and the first whole quotes
    // time to land before the storm starts.
    const auto settle = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < settle) QApplication::processEvents(QEventLoop::AllEvents, 50);

    int64_t handled = 0;
    QObject::connect(window, &cl::ui::TfrmClient::BoardRowChanged, [&] { ++handled; });
    auto backlog = [&] {
        return int64_t(store->MessageThread().Pending() + window->Delivery()->Backlog());
    };

    for (auto _ : state) {
        const int64_t backlogStart = backlog();
        int64_t backlogMax = backlogStart;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout,
                         [&] { backlogMax = std::max(backlogMax, backlog()); });
        sampler.start(100);
        handled = 0;
        app->Reset();
        const auto start = Clock::now();
        QTimer::singleShot(kStormMs, app, [] { QApplication::exit(0); });
        QApplication::exec();
        const auto wall = Clock::now() - start;
        sampler.stop();
        const int64_t backlogEnd = backlog();

        const double seconds = std::chrono::duration<double>(wall).count();
        state.SetIterationTime(seconds);
        state.counters["busy_pct"] =
            100.0 * std::chrono::duration<double>(app->busy).count() / seconds;
        state.counters["worst_dispatch_ms"] =
            std::chrono::duration<double, std::milli>(app->worst).count();
        state.counters["quotes_per_s"] = double(handled) / seconds;
        state.counters["backlog_start"] = double(backlogStart);
        state.counters["backlog_max"] = double(backlogMax);
        state.counters["backlog_end"] = double(backlogEnd);
    }

    store->SetAppClosing(true);
    delete window;
    QThreadPool::globalInstance()->waitForDone();
    api.reset();
    store->MessageThread().Stop();
    sim.reset();
    fs::remove_all(dir);
}
BENCHMARK(BM_UiQuoteStorm)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication application(argc, argv);
    app = &application;
    QThreadPool::globalInstance()->setMaxThreadCount(4);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
