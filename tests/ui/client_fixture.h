// What the window tests that talk to the simulator share: a simulator for the
// executable, and per test a program folder, a store, a connection context,
// scripted dialogs and the environment the windows take.
#pragma once

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "scripted_dialogs.h"
#include "sim_fixture.h"
#include "state/api_context.h"
#include "state/login_sequence.h"
#include "state/trade_store.h"
#include "ui/client_env.h"

namespace cl::ui::test {

// How the simulator's market moves: Still, one quote change per instrument
// in about a quarter of an hour, so a test's own quotes are not overtaken;
// Live, the simulator's ordinary pace, for tests that follow live quotes or
// trade against them.
enum class TMarket { Still, Live };

// The executable's simulators, one per kind of market, started on first use:
// domestic entry only, on ephemeral loopback ports. Stopped when the tests end.
class UiSimulator : public ::testing::Environment {
  public:
    static UiSimulator& Get(TMarket market = TMarket::Still);
    state::TTradeServer Server() const { return state::testing::SimServer(*sim_, 0); }
    // Moves prices on cue (a test's own instrument: a moved price stays).
    sim::TestControl& Control() { return sim_->Control(); }
    void TearDown() override;

  private:
    explicit UiSimulator(TMarket market);
    std::filesystem::path dir_;
    std::unique_ptr<sim::Simulator> sim_;
};

// How long a test waits for what the service or a worker does: generous, so
// that a loaded machine only makes the test slower. A wait ends as soon as
// its condition holds.
constexpr int kWaitMs = 30000;

// Processes events until pred holds or timeoutMs pass.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = kWaitMs);

// Per test: a program folder, a store, a connection context on the chosen
// market's simulator, scripted dialogs and the environment the windows take.
class ClientFixture : public ::testing::Test {
  protected:
    explicit ClientFixture(TMarket market = TMarket::Still);
    ~ClientFixture() override;

    // The login sequence on the calling thread (a test may wait; a window
    // never does). False with the reason in failure.
    bool Login(const std::string& account, const std::string& password);
    // The same with another connection context (a second client of the
    // same service).
    bool LoginWith(state::TApiContext& context, const std::string& account,
                   const std::string& password);
    // A unique account per test, so tests never share positions.
    std::string Account() const;

    std::filesystem::path dir;
    std::unique_ptr<state::TTradeStore> store;
    std::unique_ptr<state::TApiContext> api;
    ScriptedDialogs dialogs;
    std::unique_ptr<TClientEnv> env;
    std::string failure;
};

}  // namespace cl::ui::test
