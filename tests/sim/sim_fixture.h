// A simulator running in process on ephemeral loopback ports, with a clock
// the test moves, and a trade client that logs in and trades over TCP.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "net/ctp_records.h"
#include "net/ctp_text.h"
#include "raw_client.h"
#include "sim/simulator.h"

namespace cl::sim::test {

// Tuesday 2025-03-04 10:00:00 Beijing time.
inline constexpr int32_t kTestDate = 20250304;
inline int64_t TestMoment(int32_t date = kTestDate, int32_t secondOfDay = 10 * 3600) {
    return FromBeijing(date, secondOfDay);
}

// A scratch database file, removed with its WAL files at the end.
class TempDb {
  public:
    TempDb();
    ~TempDb();
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

SimulatorConfig TestConfig(const std::string& dbPath, const WallClock* clock);

class SimFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    void StartSim();
    void StopSim();
    // Moves the clock and lets the simulator act on it.
    void Advance(int64_t ms);

    TempDb db_;
    ManualWallClock clock_{TestMoment()};
    SimulatorConfig config_;
    std::unique_ptr<Simulator> sim_;
};

// Keeps every worker of the simulator busy until released (or destroyed),
// so that work handed to them visibly waits. Nothing without workers.
class WorkersHeld {
  public:
    explicit WorkersHeld(Simulator& sim, int threads);
    ~WorkersHeld() { Release(); }
    WorkersHeld(const WorkersHeld&) = delete;
    WorkersHeld& operator=(const WorkersHeld&) = delete;
    void Release();

  private:
    std::promise<void> release_;
    std::shared_future<void> released_;
    bool done_ = false;
};

// Another process's connection to the database, to hold its locks.
class OtherConnection {
  public:
    explicit OtherConnection(const std::string& path) {
        sqlite3_open(path.c_str(), &db_);
        sqlite3_busy_timeout(db_, 2000);
    }
    ~OtherConnection() { sqlite3_close(db_); }
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;
    bool Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == 0; }

  private:
    sqlite3* db_ = nullptr;
};

// A logged-in trade session over a raw socket.
class TradeClient {
  public:
    TradeClient(Simulator& sim, Entry entry = Entry::Domestic) : sim_(sim), entry_(entry) {}

    bool Connect();
    // Authenticates and logs in; returns the answer's info and record.
    CThostFtdcRspInfoField Login(const std::string& user, const std::string& password,
                                 int32_t privateMode = 2, int32_t publicMode = 2,
                                 TLX_LoginResumeTail tail = {},
                                 CThostFtdcRspUserLoginField* out = nullptr,
                                 bool authenticate = true);
    bool Confirm();
    // Connect, log in (opening the account) and confirm the statement.
    bool Ready(const std::string& user, const std::string& password = "pw123");

    void Order(const std::string& instrument, char direction, char offset, double price,
               int32_t volume, int32_t requestId = 1, char priceType = '2',
               char timeCondition = '3');
    void Cancel(const std::string& sysId);

    template <typename Record>
    std::vector<Record> Query(uint16_t cmd, const void* record, size_t size,
                              CThostFtdcRspInfoField* info = nullptr) {
        ++requestId_;
        raw.Request(cmd, requestId_, record, size);
        auto packets = raw.WaitAnswer(cmd);
        if (info && !packets.empty()) std::memcpy(info, packets.back().body(), sizeof *info);
        return Records<Record>(packets);
    }
    CThostFtdcTradingAccountField Account();
    std::vector<CThostFtdcInvestorPositionField> Positions(const std::string& instrument = "");
    std::vector<CThostFtdcInvestorPositionDetailField> Details();

    // The next order report (201) matching pred.
    std::optional<CThostFtdcOrderField> NextOrder(
        const std::function<bool(const CThostFtdcOrderField&)>& pred, int timeoutMs = 3000);
    std::optional<CThostFtdcTradeField> NextTrade(int timeoutMs = 3000);

    RawClient raw;
    std::string user;

  private:
    Simulator& sim_;
    Entry entry_;
    int32_t requestId_ = 100;
};

inline std::string Utf8(const char* gbk, size_t n) {
    return net::ReadTextField(gbk, n);
}
template <size_t N>
std::string Utf8(const char (&field)[N]) {
    return net::ReadText(field);
}

// Hello, authentication, login with "pw" and the settlement confirmation of
// user on a trade port, for a service running in another process; false when
// a step goes unanswered.
bool LogInOverTcp(RawClient& raw, uint16_t port, const std::string& authCode,
                  const std::string& user);

// The service on config in a child process of its own, so a test can kill it
// like a crash would: the child's pid (-1 when fork fails) and its trade port
// (0 when it did not start).
pid_t StartServiceProcess(const SimulatorConfig& config, uint16_t& port);
// SIGKILL to the child and its end awaited; true when the signal ended it.
bool KillServiceProcess(pid_t child);

}  // namespace cl::sim::test
