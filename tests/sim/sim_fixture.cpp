/*
 * Provides the pieces the simulator tests share: a scratch database path, a configuration on
 * system-chosen loopback ports with a clock the test moves, a fixture that starts and stops one
 * Simulator, a helper that occupies its worker threads, and TradeClient, which drives the trade
 * protocol through RawClient. TradeClient must go through Connect, Login and Confirm, which Ready
 * runs in that order, before Order or Cancel, since those fill in the user that Login stores. Two
 * free functions run the service in a forked child and kill it, so a test can observe a crash from
 * outside.
 */
#include "sim_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>

#include "sim/sim_log.h"

namespace cl::sim::test {

TempDb::TempDb() {
    // The process id plus a static counter gives each TempDb its own file, both within one test
    // process and across test processes running at once.
    static std::atomic<int> counter{0};
    const auto dir = std::filesystem::temp_directory_path();
    path_ = (dir / ("cl-sim-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                    ".db"))
                .string();
    // Clears any file left from an earlier run with the same id and count, so each test starts
    // with no database.
    std::filesystem::remove(path_);
}

TempDb::~TempDb() {
    // Removes the database and the -wal and -shm files SQLite keeps beside it in WAL mode; for
    // remove, a file that does not exist is not an error.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + suffix);
}

SimulatorConfig TestConfig(const std::string& dbPath, const WallClock* clock) {
    SimulatorConfig c;
    for (EntryConfig* e : {&c.domestic, &c.foreign}) {
        // Port 0 lets the system pick a free port for each listener.
        e->trade = {"127.0.0.1", 0, true};
        e->mdSubscribe = {"127.0.0.1", 0, true};
        e->mdQuery = {"127.0.0.1", 0, true};
    }
    c.databasePath = dbPath;
    c.market.seed = 7;
    c.market.historyDays = 30;
    c.engine.hashIterations = 1000;
    c.pumpIntervalMs = 0;  // the test pumps
    c.wallClock = clock;
    return c;
}

void SimFixture::SetUp() {
    // Log lines are discarded while a test runs; TearDown clears the sink again with nullptr.
    SetLogSink([](const std::string&) {});
    // config_ is built here, so a test body may change it before calling StartSim.
    config_ = TestConfig(db_.Path(), &clock_);
}

void SimFixture::TearDown() {
    StopSim();
    SetLogSink(nullptr);
}

void SimFixture::StartSim() {
    // sim_ is kept even when Start fails, so TearDown still stops it. The error text from Start
    // appears with the assertion failure.
    sim_ = std::make_unique<Simulator>(config_);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
}

void SimFixture::StopSim() {
    // Does nothing to a simulator when none was started, and TearDown calls it so every test ends
    // with the simulator stopped.
    if (sim_) sim_->Stop();
    sim_.reset();
}

void SimFixture::Advance(int64_t ms) {
    // Because pumpIntervalMs is 0, nothing acts on the new time until Pump runs. StartSim must
    // have been called first.
    clock_.Advance(ms);
    sim_->Pump();
}

// Each task reports that it started and then blocks on the shared future. The constructor waits
// until every task has started, so on return that many workers are held. Without Workers the loop
// does not run.
WorkersHeld::WorkersHeld(Simulator& sim, int threads) : released_(release_.get_future().share()) {
    std::vector<std::future<void>> started;
    for (int i = 0; sim.Workers() && i < threads; ++i) {
        auto running = std::make_shared<std::promise<void>>();
        started.push_back(running->get_future());
        sim.Workers()->Submit([running, released = released_] {
            running->set_value();
            released.wait();
        });
    }
    for (auto& s : started) s.wait();
}

void WorkersHeld::Release() {
    // done_ turns a second call, such as the destructor after an explicit Release, into a no-op,
    // because setting the promise twice would throw future_error.
    if (done_) return;
    done_ = true;
    release_.set_value();
}

bool TradeClient::Connect() {
    return raw.Connect("127.0.0.1", sim_.TradePort(entry_)) && raw.Hello();
}

CThostFtdcRspInfoField TradeClient::Login(const std::string& u, const std::string& password,
                                          int32_t privateMode, int32_t publicMode,
                                          TLX_LoginResumeTail tail,
                                          CThostFtdcRspUserLoginField* out, bool authenticate) {
    user = u;
    CThostFtdcRspInfoField info{};
    // An ErrorID of -1 is returned when an answer never arrives, which tells that case apart from
    // an answer the server sent.
    info.ErrorID = -1;
    if (authenticate) {
        CThostFtdcReqAuthenticateField auth{};
        std::strcpy(auth.BrokerID, "LXSim");
        net::WriteRaw(auth.UserID, u);
        std::strcpy(auth.AuthCode, sim_.Config().tradeFront.authCode.c_str());
        std::strcpy(auth.AppID, "LX_Client_Test");
        // Only the arrival of the authentication answer matters; its content is not read.
        raw.Request(3, 1, auth);
        auto a = raw.WaitForCmd(3);
        if (!a) return info;
    }
    CThostFtdcReqUserLoginField login{};
    std::strcpy(login.BrokerID, "LXSim");
    net::WriteRaw(login.UserID, u);
    net::WriteRaw(login.Password, password);
    // Both topic modes in the passed tail are overwritten by the two arguments; the tail's other
    // fields are sent as given.
    tail.PriToptic = privateMode;
    tail.PubToptic = publicMode;
    // The login record and the tail travel back to back in one request body.
    std::vector<uint8_t> body(sizeof login + sizeof tail);
    std::memcpy(body.data(), &login, sizeof login);
    std::memcpy(body.data() + sizeof login, &tail, sizeof tail);
    raw.Request(4, 2, body.data(), body.size());
    auto answer = raw.WaitForCmd(4);
    if (!answer) return info;
    // The info is copied from the start of the answer body, and the login record from offset 88
    // only when out is given.
    std::memcpy(&info, answer->body(), sizeof info);
    if (out) std::memcpy(out, answer->body() + 88, sizeof *out);
    return info;
}

bool TradeClient::Confirm() {
    CThostFtdcSettlementInfoConfirmField c{};
    std::strcpy(c.BrokerID, "LXSim");
    net::WriteRaw(c.InvestorID, user);
    raw.Request(19, 3, c);
    auto a = raw.WaitForCmd(19);
    // The answer body starts with the info record, and an ErrorID of 0 counts as confirmed.
    return a && reinterpret_cast<const CThostFtdcRspInfoField*>(a->body())->ErrorID == 0;
}

bool TradeClient::Ready(const std::string& u, const std::string& password) {
    return Connect() && Login(u, password).ErrorID == 0 && Confirm();
}

void TradeClient::Order(const std::string& instrument, char direction, char offset, double price,
                        int32_t volume, int32_t requestId, char priceType, char timeCondition) {
    CThostFtdcInputOrderField o{};
    std::strcpy(o.BrokerID, "LXSim");
    net::WriteRaw(o.InvestorID, user);
    net::WriteRaw(o.InstrumentID, instrument);
    net::WriteRaw(o.UserID, user);
    o.OrderPriceType = priceType;
    o.Direction = direction;
    o.CombOffsetFlag[0] = offset;
    o.CombHedgeFlag[0] = '1';
    o.LimitPrice = price;
    o.VolumeTotalOriginal = volume;
    o.TimeCondition = timeCondition;
    o.VolumeCondition = '1';
    o.MinVolume = 1;
    o.ContingentCondition = '1';
    o.ForceCloseReason = '0';
    o.RequestID = requestId;
    // The order is sent without waiting; its reports are read later through NextOrder and
    // NextTrade.
    raw.Request(14, requestId, o);
}

void TradeClient::Cancel(const std::string& sysId) {
    CThostFtdcInputOrderActionField a{};
    std::strcpy(a.BrokerID, "LXSim");
    net::WriteRaw(a.InvestorID, user);
    net::WriteRaw(a.OrderSysID, sysId);
    a.ActionFlag = '0';
    // Every cancel uses request id 1, and its answer is not awaited.
    raw.Request(17, 1, a);
}

CThostFtdcTradingAccountField TradeClient::Account() {
    CThostFtdcQryTradingAccountField q{};
    // A query that returns no record gives a zeroed account.
    auto v = Query<CThostFtdcTradingAccountField>(34, &q, sizeof q);
    return v.empty() ? CThostFtdcTradingAccountField{} : v.front();
}

std::vector<CThostFtdcInvestorPositionField> TradeClient::Positions(const std::string& instrument) {
    CThostFtdcQryInvestorPositionField q{};
    net::WriteRaw(q.InstrumentID, instrument);
    return Query<CThostFtdcInvestorPositionField>(33, &q, sizeof q);
}

std::vector<CThostFtdcInvestorPositionDetailField> TradeClient::Details() {
    CThostFtdcQryInvestorPositionDetailField q{};
    return Query<CThostFtdcInvestorPositionDetailField>(45, &q, sizeof q);
}

std::optional<CThostFtdcOrderField> TradeClient::NextOrder(
    const std::function<bool(const CThostFtdcOrderField&)>& pred, int timeoutMs) {
    auto p = raw.WaitFor(
        [&](const net::Packet& pk) {
            // Only packets of command 201 have their body read as an order record; every other
            // packet stays queued.
            return pk.head().CMD == 201 &&
                   pred(*reinterpret_cast<const CThostFtdcOrderField*>(pk.body()));
        },
        timeoutMs);
    if (!p) return std::nullopt;
    return ReportRecord<CThostFtdcOrderField>(*p);
}

std::optional<CThostFtdcTradeField> TradeClient::NextTrade(int timeoutMs) {
    auto p = raw.WaitForCmd(202, timeoutMs);
    if (!p) return std::nullopt;
    return ReportRecord<CThostFtdcTradeField>(*p);
}

bool LogInOverTcp(RawClient& raw, uint16_t port, const std::string& authCode,
                  const std::string& user) {
    if (!raw.Connect("127.0.0.1", port) || !raw.Hello()) return false;
    CThostFtdcReqAuthenticateField auth{};
    std::strcpy(auth.BrokerID, "LXSim");
    std::strcpy(auth.AuthCode, authCode.c_str());
    std::strcpy(auth.AppID, "LX_Client_Test");
    raw.Request(3, 1, auth);
    if (!raw.WaitForCmd(3)) return false;
    // Unlike Login, this leaves the user out of authentication and sends the password "pw". The
    // vector zero-fills the tail after the login record, and only the arrival of each answer is
    // checked, not its ErrorID.
    std::vector<uint8_t> login(sizeof(CThostFtdcReqUserLoginField) + sizeof(TLX_LoginResumeTail));
    auto* l = reinterpret_cast<CThostFtdcReqUserLoginField*>(login.data());
    std::strcpy(l->BrokerID, "LXSim");
    net::WriteRaw(l->UserID, user);
    std::strcpy(l->Password, "pw");
    raw.Request(4, 2, login.data(), login.size());
    if (!raw.WaitForCmd(4)) return false;
    CThostFtdcSettlementInfoConfirmField confirm{};
    raw.Request(19, 3, confirm);
    return raw.WaitForCmd(19).has_value();
}

pid_t StartServiceProcess(const SimulatorConfig& config, uint16_t& port) {
    port = 0;
    int ports[2];
    if (pipe(ports) != 0) return -1;
    const pid_t child = fork();
    // The child closes the read end, starts its own Simulator and writes its trade port, or 0 when
    // Start fails. It then pauses forever, so it ends only through a signal.
    if (child == 0) {
        close(ports[0]);
        Simulator sim(config);
        std::string error;
        uint16_t p = 0;
        if (sim.Start(&error)) p = sim.TradePort(Entry::Domestic);
        [[maybe_unused]] ssize_t n = write(ports[1], &p, sizeof p);
        for (;;) pause();
    }
    // The parent closes its write end, so the read sees end of file if the child exits without
    // writing. A failed fork or a short read leaves the port at 0.
    close(ports[1]);
    if (child < 0 || read(ports[0], &port, sizeof port) != ssize_t(sizeof port)) port = 0;
    close(ports[0]);
    return child;
}

bool KillServiceProcess(pid_t child) {
    // Refuses pids of 0 or below, including the -1 of a failed fork.
    if (child <= 0 || kill(child, SIGKILL) != 0) return false;
    int status = 0;
    // waitpid reaps the child, so no zombie remains after the test.
    if (waitpid(child, &status, 0) != child) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace cl::sim::test
