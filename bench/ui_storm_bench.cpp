// The main window under a storm of quotes: the real window after a login to
// the in-process simulator, while the simulator pushes compact updates across
// all its instruments at about 20,000 a second for 10 s (ten times a busy
// real market). Two runs: /0 with the quotes board on screen, /1 with the
// K-line chart of the selected instrument on screen (the two share the
// window's main area); the selected instrument feeds the charts, the tick
// list and the price texts in both.
//
// Reported: the UI thread's busy fraction (time inside event dispatch over
// wall time), the worst single dispatch (a frame's work: one drained batch of
// messages, or one repaint), the messages handled per second, the number of
// dispatches over 16 ms, and the message backlog (queued in the store plus
// queued for the UI thread) at the start, its maximum and at the end. Goals:
// backlog flat, worst dispatch under 16 ms, busy under 50 %. The worst
// dispatch's receiver and event type go to stderr; with CL_STORM_PAINTS=1 so
// do the paint events per widget (count, mean area, time) and the layout
// requests, moves and resizes per widget, which show what a change repaints
// beyond what it names (a label's new text, for one, asks every layout above
// it to run again, and a tab widget that does repaints all it holds).
//
// The figures are wall-clock times: on a loaded machine a dispatch also
// counts the time the thread waited for a core. Note the load average with
// them; worst_dispatch_cpu_ms is the worst dispatch in the thread's own CPU
// time, which the load does not inflate (interrupt work charged to the
// thread still counts), worst_dispatch_own_cpu_ms the CPU time of the
// dispatch with the worst wall time, and dispatches_over_16ms_cpu the
// dispatches whose own CPU time passed a frame. CL_STORM_WORST=1 prints the
// worst CPU dispatch with the events nested in it, times by kind of dispatch
// and the slow dispatches' spans on CLOCK_MONOTONIC.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/ui_storm_bench
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QPaintEvent>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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
constexpr auto kFrame = std::chrono::milliseconds(16);

std::chrono::nanoseconds ThreadCpu() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Times every top-level event dispatch of the UI thread.
class TimedApplication final : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (countPaints && event->type() == QEvent::Paint) return NotifyPaint(receiver, event);
        if (countPaints && receiver->isWidgetType() &&
            (event->type() == QEvent::Resize || event->type() == QEvent::Move ||
             event->type() == QEvent::LayoutRequest)) {
            const auto* w = static_cast<QWidget*>(receiver);
            ++relayouts[std::string(w->metaObject()->className()) + "/" +
                        w->objectName().toStdString() + " event " +
                        std::to_string(int(event->type()))];
        }
        if (depth_++ > 0) {
            if (!traceWorst) {
                const bool r = QApplication::notify(receiver, event);
                --depth_;
                return r;
            }
            // What the dispatch spends its time in: every nested event,
            // inclusive of what it sends in turn.
            // Listed in the order they start, so the list reads as a tree.
            const size_t at = nested_.size();
            nested_.push_back({Describe(receiver, event), depth_, {}});
            const auto cpuStart = ThreadCpu();
            const bool r = QApplication::notify(receiver, event);
            nested_[at].cpu = ThreadCpu() - cpuStart;
            --depth_;
            return r;
        }
        // Read before the dispatch: the receiver may be gone after it.
        const std::string what = traceWorst ? Describe(receiver, event)
                                            : std::string(receiver->metaObject()->className());
        const int type = int(event->type());
        nested_.clear();
        const auto start = Clock::now();
        const auto cpuStart = ThreadCpu();
        const bool r = QApplication::notify(receiver, event);
        --depth_;
        const auto spent = Clock::now() - start;
        const auto cpu = ThreadCpu() - cpuStart;
        if (traceWorst && cpu > kFrame / 2) {
            // When, on CLOCK_MONOTONIC, so a profile taken with
            // `perf record -k CLOCK_MONOTONIC` can be cut to these spans.
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const double end = double(now.tv_sec) + now.tv_nsec / 1e9;
            slow.push_back({end - std::chrono::duration<double>(spent).count(), end,
                            std::chrono::duration<double, std::milli>(cpu).count(), what});
        }
        if (cpu > worstCpu) {
            worstCpu = cpu;
            worstCpuWhat = traceWorst ? what : what + " event " + std::to_string(type);
            worstCpuParts.swap(nested_);
        }
        busy += spent;
        durations.push_back(float(std::chrono::duration<double, std::milli>(spent).count()));
        if (traceWorst) {
            TKind& k = kinds[KindOf(what, type)];
            k.wallMs.push_back(float(std::chrono::duration<double, std::milli>(spent).count()));
            k.cpuMs.push_back(float(std::chrono::duration<double, std::milli>(cpu).count()));
        }
        if (spent > kFrame) ++overFrame;
        if (cpu > kFrame) ++overFrameCpu;
        if (spent > worst) {
            worst = spent;
            worstOwnCpu = cpu;
            worstWhat = traceWorst ? what : what + " event " + std::to_string(type);
        }
        return r;
    }
    void Reset() {
        busy = {};
        worst = {};
        worstCpu = {};
        worstWhat.clear();
        worstCpuWhat.clear();
        worstCpuParts.clear();
        slow.clear();
        kinds.clear();
        durations.clear();
        overFrame = 0;
        overFrameCpu = 0;
        worstOwnCpu = {};
        paints.clear();
        relayouts.clear();
    }
    Clock::duration busy{};
    Clock::duration worst{};
    std::chrono::nanoseconds worstCpu{};  // the thread's own time, whatever the load
    std::string worstWhat;
    // With traceWorst: the dispatch of the worst CPU time and the events
    // nested in it (receiver, nesting depth, CPU time including their own
    // nested events).
    struct TNested {
        std::string what;
        int depth;
        std::chrono::nanoseconds cpu;
    };
    bool traceWorst = false;
    struct TSlow {
        double start, end;  // CLOCK_MONOTONIC seconds
        double cpuMs;
        std::string what;
    };
    std::vector<TSlow> slow;  // dispatches over half a frame of CPU time
    // Every dispatch's wall time, and with traceWorst wall and CPU times by
    // kind of dispatch (receiver class and event type).
    std::vector<float> durations;
    struct TKind {
        std::vector<float> wallMs, cpuMs;
    };
    std::map<std::string, TKind> kinds;
    std::string worstCpuWhat;
    std::vector<TNested> worstCpuParts;
    int64_t overFrame = 0;
    // Dispatches whose own CPU time passed a frame, and the CPU time of the
    // dispatch with the worst wall time: a worst frame of little CPU time
    // was the thread waiting for a core (or a lock), not working.
    int64_t overFrameCpu = 0;
    std::chrono::nanoseconds worstOwnCpu{};

    struct TPaints {
        int64_t count = 0;
        int64_t area = 0;
        Clock::duration time{};
        std::chrono::nanoseconds worstCpu{};
    };
    bool countPaints = false;
    std::map<std::string, TPaints> paints;     // by class/name<parent class/name
    std::map<std::string, int64_t> relayouts;  // moves, resizes and layout requests

  private:
    // A timer's interval changes (the window's paint timer waits what is
    // left of the frame): kinds leave it out.
    static std::string KindOf(const std::string& what, int type) {
        const auto open = what.find(" (");
        std::string k = open == std::string::npos ? what : what.substr(0, open);
        if (k.find(" event ") == std::string::npos) k += " event " + std::to_string(type);
        return k;
    }
    // Class and name of a receiver and its parent; a timer also says its
    // interval, since several timers share a parent.
    static std::string Describe(QObject* receiver, QEvent* event) {
        auto name = [](const QObject* o) {
            return std::string(o->metaObject()->className()) + "/" + o->objectName().toStdString();
        };
        std::string s = name(receiver);
        if (const QObject* parent = receiver->parent()) s += " < " + name(parent);
        if (const auto* timer = qobject_cast<const QTimer*>(receiver))
            s += " (" + std::to_string(timer->interval()) + " ms)";
        return s + " event " + std::to_string(int(event->type()));
    }
    std::vector<TNested> nested_;

    bool NotifyPaint(QObject* receiver, QEvent* event) {
        const auto* w = static_cast<QWidget*>(receiver);
        const QWidget* parent = w->parentWidget();
        std::string key = std::string(w->metaObject()->className()) + "/" +
                          w->objectName().toStdString() + " < " +
                          (parent ? std::string(parent->metaObject()->className()) + "/" +
                                        parent->objectName().toStdString()
                                  : std::string());
        const QRect b = static_cast<QPaintEvent*>(event)->region().boundingRect();
        ++depth_;
        const auto start = Clock::now();
        const auto cpuStart = ThreadCpu();
        const bool r = QApplication::notify(receiver, event);
        const auto cpu = ThreadCpu() - cpuStart;
        const auto spent = Clock::now() - start;
        --depth_;
        TPaints& p = paints[key];
        ++p.count;
        p.area += int64_t(b.width()) * b.height();
        p.time += spent;
        p.worstCpu = std::max(p.worstCpu, cpu);
        return r;
    }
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
    // The market publishes an instrument at most once per pump: pump often
    // enough that the rate asked for is the rate sent.
    c.pumpIntervalMs = std::clamp(int(500 / c.market.ticksPerSecond), 1, 20);
    auto sim = std::make_unique<cl::sim::Simulator>(c);
    std::string error;
    if (!sim->Start(&error)) throw std::runtime_error("simulator: " + error);

    auto store = std::make_unique<cl::state::TTradeStore>();
    store->SetAppPath(dir.string() + "/");
    fs::copy_file(fs::path(CHENGLING_DATA_DIR) / "TargetCondition.dat", dir / "TargetCondition.dat",
                  fs::copy_options::overwrite_existing);
    // The chart as traders keep it (and as the end-to-end run shows it):
    // moving averages over the candles, MACD and KDJ below.
    {
        std::FILE* f = std::fopen((dir / "MainConfig.cfg").c_str(), "wb");
        if (!f) throw std::runtime_error("cannot write MainConfig.cfg");
        std::fputs(
            "[Kline]\nMain=主图指标\nSub=MA\n[KlineSub]\nMain1=趋势指标\nSub1=MACD\n"
            "Main2=超买超卖指标\nSub2=KDJ\n",
            f);
        std::fclose(f);
    }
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

    // The simulator trades around the clock: so do the charts here, or a
    // run in a break of the shipped hours would leave the K-line standing.
    cl::state::TProdcutTradeSpans allDay;
    allDay.describe = "all day";
    allDay.tradetime = {0.0, 0.0};
    allDay.spans = {{0.0, 0.5}, {0.5, 0.0}};
    store->WithMarket([&](const cl::state::TMarketData& m) {
        for (const auto& inst : m.InstrumentList) {
            const std::string product(inst.ProductID);
            if (std::find(allDay.products.begin(), allDay.products.end(), product) ==
                allDay.products.end())
                allDay.products.push_back(product);
        }
    });
    store->SetTradeSpans({allDay});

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

    const bool chartShown = state.range(0) == 1;
    window->TabControl_Main->setCurrentIndex(chartShown ? 1 : 0);
    window->TabControl_Kline->setCurrentIndex(1);  // the K-line tab
    QApplication::processEvents();
    app->countPaints = qEnvironmentVariableIntValue("CL_STORM_PAINTS") != 0;
    app->traceWorst = qEnvironmentVariableIntValue("CL_STORM_WORST") != 0;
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
        const uint64_t handledStart = window->Delivery()->Handled();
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
        state.counters["messages_per_s"] =
            double(window->Delivery()->Handled() - handledStart) / seconds;
        state.counters["worst_dispatch_cpu_ms"] =
            std::chrono::duration<double, std::milli>(app->worstCpu).count();
        state.counters["dispatches_over_16ms"] = double(app->overFrame);
        state.counters["dispatches_over_16ms_cpu"] = double(app->overFrameCpu);
        state.counters["worst_dispatch_own_cpu_ms"] =
            std::chrono::duration<double, std::milli>(app->worstOwnCpu).count();
        std::sort(app->durations.begin(), app->durations.end());
        if (!app->durations.empty()) {
            const size_t n = app->durations.size();
            state.counters["p99_dispatch_ms"] = app->durations[n * 99 / 100];
            state.counters["p999_dispatch_ms"] = app->durations[n * 999 / 1000];
        }
        state.counters["backlog_start"] = double(backlogStart);
        state.counters["backlog_max"] = double(backlogMax);
        state.counters["backlog_end"] = double(backlogEnd);
        std::fprintf(stderr, "%s: worst dispatch %.1f ms: %s\n", chartShown ? "chart" : "board",
                     std::chrono::duration<double, std::milli>(app->worst).count(),
                     app->worstWhat.c_str());
        if (app->traceWorst) {
            std::fprintf(stderr, "%s: worst CPU dispatch %.1f ms: %s\n",
                         chartShown ? "chart" : "board",
                         std::chrono::duration<double, std::milli>(app->worstCpu).count(),
                         app->worstCpuWhat.c_str());
            for (const auto& part : app->worstCpuParts) {
                const double ms = std::chrono::duration<double, std::milli>(part.cpu).count();
                if (ms < 0.2) continue;
                std::fprintf(stderr, "  %*s%-90s %.2f ms\n", 2 * part.depth, "", part.what.c_str(),
                             ms);
            }
        }
        for (auto& [kind, k] : app->kinds) {
            std::sort(k.wallMs.begin(), k.wallMs.end());
            std::sort(k.cpuMs.begin(), k.cpuMs.end());
            double total = 0;
            for (float x : k.cpuMs) total += x;
            const size_t n = k.wallMs.size();
            std::fprintf(stderr,
                         "kind %-80s n=%6zu cpu_total=%7.1f ms wall p50=%.2f p99=%.2f max=%.2f"
                         " cpu p50=%.2f p99=%.2f max=%.2f\n",
                         kind.c_str(), n, total, k.wallMs[n / 2], k.wallMs[n * 99 / 100],
                         k.wallMs.back(), k.cpuMs[n / 2], k.cpuMs[n * 99 / 100], k.cpuMs.back());
        }
        for (const auto& d : app->slow)
            std::fprintf(stderr, "slow %.6f %.6f %.2f ms %s\n", d.start, d.end, d.cpuMs,
                         d.what.c_str());
        for (const auto& [key, n] : app->relayouts)
            std::fprintf(stderr, "relayout %-80s n=%6lld\n", key.c_str(),
                         static_cast<long long>(n));
        for (const auto& [key, p] : app->paints) {
            std::fprintf(stderr, "paint %-100s n=%6lld mean_area=%8lld ms=%.0f worst_cpu_ms=%.2f\n",
                         key.c_str(), static_cast<long long>(p.count),
                         static_cast<long long>(p.area / std::max<int64_t>(1, p.count)),
                         std::chrono::duration<double, std::milli>(p.time).count(),
                         std::chrono::duration<double, std::milli>(p.worstCpu).count());
        }
    }
    app->countPaints = false;
    if (qEnvironmentVariableIsSet("CL_STORM_PICTURE"))
        window->grab().save(qEnvironmentVariable("CL_STORM_PICTURE"));

    store->SetAppClosing(true);
    delete window;
    QThreadPool::globalInstance()->waitForDone();
    api.reset();
    store->MessageThread().Stop();
    sim.reset();
    fs::remove_all(dir);
}
BENCHMARK(BM_UiQuoteStorm)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
