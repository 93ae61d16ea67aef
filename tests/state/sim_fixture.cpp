/*
 * Builds what integration tests need to reach an in-process simulator. The config binds every
 * front of both entries to loopback with port 0. SimServer copies a built-in server entry and
 * points its hosts at the running simulator's actual ports. TempDir gives a scratch folder per
 * process id, and WaitUntil is a polling helper. SharedSimulator::Get creates one environment per
 * name under a mutex and hands it to gtest, which owns it and calls TearDown once the tests end.
 */
#include "sim_fixture.h"

#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace cl::state::testing {

namespace fs = std::filesystem;

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The predicate is tested before the deadline, so a condition that already holds returns true
    // even when the timeout has passed. A false predicate is retried every 2 ms until now is past
    // the deadline.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

sim::SimulatorConfig LoopbackSimConfig(const fs::path& dir, bool foreign) {
    sim::SimulatorConfig c;
    for (sim::EntryConfig* e : {&c.domestic, &c.foreign}) {
        // Port 0 lets the system pick a free port. SimServer reads the real ports back once the
        // simulator has started.
        e->trade = {"127.0.0.1", 0};
        e->mdSubscribe = {"127.0.0.1", 0};
        e->mdQuery = {"127.0.0.1", 0};
    }
    c.foreign.enabled = foreign;
    c.databasePath = (dir / "sim.db").string();
    c.market.historyDays = 2;
    return c;
}

TTradeServer SimServer(const sim::Simulator& sim, int serverIndex) {
    // Index 0 chooses the domestic entry and any other index the foreign one, both here and for
    // the list slot copied below. The server list must therefore hold at least two entries.
    const auto e = serverIndex == 0 ? sim::Entry::Domestic : sim::Entry::Foreign;
    auto address = [](uint16_t port) { return "127.0.0.1:" + std::to_string(port); };
    TTradeServer s = TradeServerList()[serverIndex == 0 ? 0 : 1];
    s.Host = address(sim.TradePort(e));
    s.MDHost = address(sim.MdSubscribePort(e));
    s.MDQryHost = address(sim.MdQueryPort(e));
    return s;
}

TempDir::TempDir(const std::string& name)
    : path_(fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    // The pid suffix keeps parallel test processes apart. Anything left under the same name by an
    // earlier run is wiped first.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

SharedSimulator& SharedSimulator::Get(const std::string& name, bool foreign) {
    static std::mutex lock;
    static std::map<std::string, SharedSimulator*> made;
    std::lock_guard<std::mutex> g(lock);
    // Binding a reference to the map slot lets one lookup serve both the null check and the
    // assignment. A repeated name returns the first instance even if foreign differs.
    SharedSimulator*& env = made[name];
    if (!env) {
        // AddGlobalTestEnvironment takes ownership and returns the pointer it was given, so the
        // cast recovers the derived type.
        env = static_cast<SharedSimulator*>(
            ::testing::AddGlobalTestEnvironment(new SharedSimulator(name, foreign)));
    }
    return *env;
}

SharedSimulator::SharedSimulator(const std::string& name, bool foreign)
    : dir_(fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    sim_ = std::make_unique<sim::Simulator>(LoopbackSimConfig(dir_, foreign));
    std::string error;
    // Throwing here leaves env null in the map, so nothing is registered and a later Get with this
    // name tries again.
    if (!sim_->Start(&error)) throw std::runtime_error("simulator: " + error);
}

void SharedSimulator::TearDown() {
    // The simulator is stopped before its folder, holding sim.db, is removed.
    sim_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

}  // namespace cl::state::testing
