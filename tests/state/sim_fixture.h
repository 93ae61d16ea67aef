// What the tests that run the client against the in-process simulator share:
// a simulator on ephemeral loopback ports, the server entry pointing at it and
// polling for a condition.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sim/simulator.h"
#include "state/server_list.h"

namespace cl::state::testing {

// Polls pred every few milliseconds until it holds or timeoutMs pass.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// Every front of both entries on 127.0.0.1 at an ephemeral port (the foreign
// entry off unless asked for), the database in dir, a short history.
sim::SimulatorConfig LoopbackSimConfig(const std::filesystem::path& dir, bool foreign = false);

// The built-in entry of serverIndex with the running simulator's addresses.
TTradeServer SimServer(const sim::Simulator& sim, int serverIndex);

// A fresh folder under the temporary directory, removed with the object.
class TempDir {
  public:
    explicit TempDir(const std::string& name);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A simulator a test suite shares: started on first use, stopped when the tests
// end (not in the process's exit handlers, where its database thread cannot
// finish). Get registers it as a test environment once per name.
class SharedSimulator : public ::testing::Environment {
  public:
    static SharedSimulator& Get(const std::string& name, bool foreign);
    sim::Simulator& Sim() { return *sim_; }
    TTradeServer Server(int serverIndex) const { return SimServer(*sim_, serverIndex); }
    void TearDown() override;

  private:
    SharedSimulator(const std::string& name, bool foreign);
    std::filesystem::path dir_;
    std::unique_ptr<sim::Simulator> sim_;
};

}  // namespace cl::state::testing
