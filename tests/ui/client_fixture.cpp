/*
 * Builds the shared harness for window tests that talk to a simulated trading service.
 * UiSimulator::Get creates at most one simulator per market kind on first use and registers it as
 * a gtest global environment. ClientFixture gives each test its own folder, store, connection
 * context and client environment, all aimed at that simulator. The constructor must run inside a
 * running test, because it names the folder after the current test. The destructor winds things
 * down in a fixed order: pool work, pending events, UI delivery, context, then message thread,
 * before it removes the folder.
 */
#include "client_fixture.h"

#include <unistd.h>

#include <atomic>
#include <stdexcept>

namespace cl::ui::test {

namespace fs = std::filesystem;

UiSimulator& UiSimulator::Get(TMarket market) {
    // Slot 0 holds the Still simulator and slot 1 the Live one. gtest owns each registered
    // environment and calls TearDown when the tests end, so these pointers are never deleted here.
    static UiSimulator* made[2] = {};
    UiSimulator*& env = made[market == TMarket::Live ? 1 : 0];
    if (!env)
        env =
            static_cast<UiSimulator*>(::testing::AddGlobalTestEnvironment(new UiSimulator(market)));
    return *env;
}

// The process id keeps concurrent test executables apart, and the "_live" suffix keeps the two
// simulators of one process apart.
UiSimulator::UiSimulator(TMarket market)
    : dir_(fs::temp_directory_path() /
           ("cl_ui_sim_" + std::to_string(::getpid()) + (market == TMarket::Live ? "_live" : ""))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    sim::SimulatorConfig config = state::testing::LoopbackSimConfig(dir_, false);
    // 0.001 ticks per second is one tick every 1000 seconds, about 16.7 minutes, so a Still test's
    // own quotes stay put.
    if (market == TMarket::Still) config.market.ticksPerSecond = 0.001;
    sim_ = std::make_unique<sim::Simulator>(config);
    std::string error;
    // env in Get is assigned only after construction succeeds, so a failed start fails the asking
    // fixture and the next Get tries again.
    if (!sim_->Start(&error)) throw std::runtime_error("simulator: " + error);
}

void UiSimulator::TearDown() {
    // The simulator is destroyed before its folder is removed, and the error_code overload keeps a
    // leftover file from throwing during teardown.
    sim_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
    // qWaitFor processes events between checks, so queued deliveries to widgets keep arriving
    // while the test waits.
    return QTest::qWaitFor(pred, timeoutMs);
}

ClientFixture::ClientFixture(TMarket market) {
    // current_test_info is null outside a running test, so this fixture works only when gtest
    // constructs it for a test.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / ("cl_ui_" + std::to_string(::getpid()) + "_" +
                                       info->test_suite_name() + "_" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    store = std::make_unique<state::TTradeStore>();
    store->SetAppPath(dir.string() + "/");
    state::ApiContextOptions o;
    o.throttleMs = 20;
    api = std::make_unique<state::TApiContext>(*store, o);
    // env holds references to store, api and dialogs; it is declared after them, so it is
    // destroyed first.
    env = std::make_unique<TClientEnv>(TClientEnv{*store, *api, dialogs, {}, {}});
    const state::TTradeServer server = UiSimulator::Get(market).Server();
    // Both server slots name the same simulator front; LoginWith always uses slot 0.
    env->servers = {server, server};
}

ClientFixture::~ClientFixture() {
    // Windows are gone (each test deletes its own); what they started on the
    // pool ends before the context does.
    store->SetAppClosing(true);
    // Pool tasks finish first, then the events they queued are processed, and only then is UI
    // delivery cleared.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    store->SetUIDelivery(nullptr);
    // The context goes before the store's message thread stops.
    api.reset();
    store->MessageThread().Stop();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

bool ClientFixture::Login(const std::string& account, const std::string& password) {
    return LoginWith(*api, account, password);
}

bool ClientFixture::LoginWith(state::TApiContext& context, const std::string& account,
                              const std::string& password) {
    state::TLoginRequest r;
    r.serverIndex = 0;
    r.account = account;
    r.password = password;
    r.server = env->ServerFor(0);
    state::TLoginSequence login(context);
    const bool ok = login.Run(r, nullptr);
    // failure is overwritten on every attempt, and is empty when the sequence reports none.
    failure = login.FailureText();
    return ok;
}

std::string ClientFixture::Account() const {
    // The counter is shared by every fixture in the process; for example pid 123456 on the third
    // call gives "u3456_2".
    static std::atomic<int> next{0};
    return "u" + std::to_string(::getpid() % 10000) + "_" + std::to_string(next++);
}

}  // namespace cl::ui::test
