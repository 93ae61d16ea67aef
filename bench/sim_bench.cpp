// The simulated service over loopback TCP: how long an order takes from the
// insert request to its first report; orders per second for one client and
// for many; how many compact quote updates one subscription connection
// receives per second; how many logged-in clients it holds with quotes
// flowing; and how fast it answers a keep-alive while other clients abuse it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/ctp_records.h"
#include "net/ctp_text.h"
#include "net/package_head.h"
#include "net/receive_buffer_manager.h"
#include "net/tcp_client_socket.h"
#include "net/trade_command_ids.h"
#include "quote/quote_command_table.h"
#include "quote/quote_packets.h"
#include "sim/sim_log.h"
#include "sim/simulator.h"

namespace {

using namespace cl;
using Clock = std::chrono::steady_clock;

// A blocking client for the benchmark: send, then read until a packet passes.
class Client {
  public:
    explicit Client(net::HeadCheck check) : input_(check) {}
    bool Open(uint16_t port) {
        socket_.SetReadTimeout(-1);
        return socket_.Connect("127.0.0.1", port, 2000) && Send(net::BuildHello()) && Next(1);
    }
    bool Send(const net::Packet& p) {
        return socket_.Write(p.data(), int32_t(p.size())) == int32_t(p.size());
    }
    // The first order report of the request: reports of other orders (the
    // day's earlier ones) do not count.
    bool NextReportOf(int32_t requestId, net::Packet* out) {
        for (;;) {
            if (!Next(201, out)) return false;
            if (reinterpret_cast<const CThostFtdcOrderField*>(out->body())->RequestID == requestId)
                return true;
        }
    }
    // Reads until a packet of the command arrives; false after 5 s.
    bool Next(uint16_t cmd, net::Packet* out = nullptr) {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        for (;;) {
            net::Packet p;
            while (input_.GetBuf(p)) {
                if (p.head().CMD == 1) session_ = p.head().SessionID;
                if (p.head().CMD == cmd) {
                    if (out) *out = net::Packet(p.data(), p.size());
                    return true;
                }
            }
            if (Clock::now() > deadline || !ReadSome(100)) {
                if (Clock::now() > deadline) return false;
            }
        }
    }
    // Counts packets of the command that arrive within the time.
    int64_t Count(uint16_t cmd, std::chrono::milliseconds window) {
        int64_t n = 0;
        const auto end = Clock::now() + window;
        net::Packet p;
        while (Clock::now() < end) {
            ReadSome(10);
            while (input_.GetBuf(p)) n += p.head().CMD == cmd;
        }
        return n;
    }
    int32_t Session() const { return session_; }
    // Polls the socket instead of sleeping in the kernel until data comes:
    // the time measured is then the service's and the loopback's, without
    // this thread's own wake-up.
    void SetPolling(bool on) { polling_ = on; }
    // Reads what has arrived (waiting at most ms) and counts the packets of
    // the command; every packet is consumed.
    int64_t Poll(uint16_t cmd, int ms) {
        int64_t n = 0;
        ReadSome(ms);
        net::Packet p;
        while (input_.GetBuf(p)) n += p.head().CMD == cmd;
        return n;
    }
    // The same for order reports of a final state (traded or cancelled):
    // every order ends in one, filled or not.
    int64_t PollFinished(int ms) {
        int64_t n = 0;
        ReadSome(ms);
        net::Packet p;
        while (input_.GetBuf(p)) {
            if (p.head().CMD != 201) continue;
            const char status =
                reinterpret_cast<const CThostFtdcOrderField*>(p.body())->OrderStatus;
            n += status == '0' || status == '5';
        }
        return n;
    }

  private:
    bool ReadSome(int ms) {
        if (polling_) {
            const auto end = Clock::now() + std::chrono::milliseconds(ms);
            while (socket_.Readable(0) <= 0)
                if (Clock::now() > end) return false;
        } else if (socket_.Readable(ms) <= 0) {
            return false;
        }
        const int32_t n = socket_.Read(buf_, -1, false);
        if (n <= 0) return false;
        input_.SetBuf(buf_.data(), size_t(n));
        return true;
    }
    net::TTcpClientSocket socket_;
    net::TReceiveBufferManager input_;
    std::vector<uint8_t> buf_;
    int32_t session_ = 0;
    bool polling_ = false;
};

sim::SimulatorConfig BenchConfig(const std::string& db) {
    sim::SimulatorConfig c;
    for (sim::EntryConfig* e : {&c.domestic, &c.foreign}) {
        e->trade = {"127.0.0.1", 0, true};
        e->mdSubscribe = {"127.0.0.1", 0, true};
        e->mdQuery = {"127.0.0.1", 0, true};
    }
    c.foreign.enabled = false;
    c.databasePath = db;
    c.market.historyDays = 5;
    c.engine.hashIterations = 1000;
    c.engine.initialBalance = 1e10;  // tens of thousands of round trips pay spread and fees
    return c;
}

// The database and its log files.
void RemoveDb(const std::string& path) {
    for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(path + s);
}

// Named after the process too: two runs at once (a long soak beside a short
// run) would otherwise remove each other's database.
std::string ScratchDb(const char* name) {
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-" + name)).string();
    RemoveDb(path);
    return path;
}

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Bytes the process has handed to the disk's page cache (the log, the
// database, the checkpoint's copies): unlike time, not distorted by what
// else the machine runs.
double DiskWrittenBytes() {
    std::ifstream io("/proc/self/io");
    std::string line;
    while (std::getline(io, line))
        if (line.rfind("write_bytes:", 0) == 0) return std::stod(line.substr(12));
    return 0;
}

double RssMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}

// A trade client logged in (private flow quick, no public flow) and confirmed.
bool TradeLogin(Client& c, sim::Simulator& sim, const std::string& user,
                const std::string& password = "bench") {
    if (!c.Open(sim.TradePort(sim::Entry::Domestic))) return false;
    CThostFtdcReqAuthenticateField auth{};
    std::strcpy(auth.BrokerID, "LXSim");
    std::strcpy(auth.AuthCode, sim.Config().tradeFront.authCode.c_str());
    std::strcpy(auth.AppID, "LX_Client_Test");
    c.Send(net::BuildRequest(3, 1, c.Session(), &auth, sizeof auth));
    if (!c.Next(3)) return false;
    CThostFtdcReqUserLoginField l{};
    std::strcpy(l.BrokerID, "LXSim");
    net::WriteRaw(l.UserID, user);
    net::WriteRaw(l.Password, password);
    TLX_LoginResumeTail tail{};
    tail.PriToptic = 2;
    tail.PubToptic = 3;
    c.Send(net::BuildLoginRequest(2, c.Session(), &l, sizeof l, tail));
    net::Packet answer;
    if (!c.Next(4, &answer) ||
        reinterpret_cast<const CThostFtdcRspInfoField*>(answer.body())->ErrorID != 0)
        return false;
    CThostFtdcSettlementInfoConfirmField confirm{};
    c.Send(net::BuildRequest(19, 3, c.Session(), &confirm, sizeof confirm));
    return c.Next(19);
}

bool QuoteLogin(Client& c, uint16_t port) {
    if (!c.Open(port)) return false;
    CThostFtdcReqUserLoginField login{};
    std::strcpy(login.UserID, "QMX");
    std::strcpy(login.Password, "vextomarik");
    c.Send(quote::BuildQuoteRequest<quote::kCmdUserLogin>(login, 1, c.Session()));
    return c.Next(quote::kCmdUserLogin);
}

// A marketable one-lot order (any price, immediate-or-cancel); alternately
// opens and closes, so the account stays flat.
CThostFtdcInputOrderField MarketOrder(const std::string& instrument, int64_t n) {
    CThostFtdcInputOrderField o{};
    std::strcpy(o.BrokerID, "LXSim");
    net::WriteRaw(o.InstrumentID, instrument);
    o.OrderPriceType = '1';
    o.CombHedgeFlag[0] = '1';
    o.VolumeTotalOriginal = 1;
    o.TimeCondition = '1';
    o.VolumeCondition = '1';
    o.ContingentCondition = '1';
    const bool open = n % 2 == 0;
    o.Direction = open ? '0' : '1';
    o.CombOffsetFlag[0] = open ? '0' : '1';
    return o;
}

std::string MealContract(sim::Simulator& sim) {
    return sim.RunOnLoop([&] {
        for (const auto& i : sim.Engine(sim::Entry::Domestic).Catalog().Instruments())
            if (i.id.rfind("m2", 0) == 0) return i.id;
        return std::string();
    });
}

// Order insert to its first report (the order accepted into the flow), over
// loopback, with the SQLite write that precedes every report. The first
// argument is the number of orders the account has already finished today:
// the time must not grow with it. With store:0 the database lives in memory:
// the same path with the commit's write to disk left out, its peer. With
// poll:1 the client polls its socket instead of sleeping on it: on an idle
// machine the kernel's wake-up of a sleeping client is a large part of the
// time, and it is the client's, not the service's.
void BM_OrderInsertToFirstReport(benchmark::State& state) {
    sim::SetLogLevel(sim::LogLevel::Warn);
    const bool onDisk = state.range(1) == 1;
    const std::string db = onDisk ? ScratchDb("cl-sim-bench-orders.db") : ":memory:";
    sim::Simulator sim(BenchConfig(db));
    std::string error;
    if (!sim.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string instrument = MealContract(sim);
    const int64_t finished = state.range(0);
    if (finished > 0) {
        // The day's finished orders go in while nobody is logged in to read
        // their reports.
        {
            Client opener(&net::TradeHeadCheck);
            if (!TradeLogin(opener, sim, "bench")) {
                state.SkipWithError("login failed");
                return;
            }
        }
        sim.RunOnLoop([&] {
            sim::TradingEngine& engine = sim.Engine(sim::Entry::Domestic);
            sim::Account* a = engine.Find("bench");
            for (int64_t k = 0; a && k < finished; ++k) {
                CThostFtdcInputOrderField in = MarketOrder(instrument, k);
                engine.InsertOrder(*a, in, sim::OrderOrigin{1, 1, int32_t(k)});
            }
        });
    }
    Client c(&net::TradeHeadCheck);
    if (!TradeLogin(c, sim, "bench")) {
        state.SkipWithError("login failed");
        return;
    }
    c.SetPolling(state.range(2) == 1);
    CThostFtdcInputOrderField o = MarketOrder(instrument, 0);
    std::vector<double> latencies;
    int64_t n = finished;
    for (auto _ : state) {
        const bool open = n % 2 == 0;
        o.Direction = open ? '0' : '1';
        o.CombOffsetFlag[0] = open ? '0' : '1';
        std::memset(o.OrderRef, 0, sizeof o.OrderRef);
        const net::Packet req = net::BuildRequest(14, int32_t(++n), c.Session(), &o, sizeof o);
        const auto start = Clock::now();
        c.Send(req);
        net::Packet first;
        if (!c.NextReportOf(int32_t(n), &first)) {
            state.SkipWithError("no report");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1e6);
        // The rest of the order's reports, up to its final state (and its trade).
        net::Packet rep;
        char status = 0;
        while (status != '0' && status != '5' && c.Next(201, &rep))
            status = reinterpret_cast<const CThostFtdcOrderField*>(rep.body())->OrderStatus;
        if (status == '0') c.Next(202);
    }
    state.counters["median_us"] = Percentile(latencies, 0.5);
    state.counters["p99_us"] = Percentile(latencies, 0.99);
    if (onDisk) {
        std::error_code ec;
        state.counters["wal_MiB"] = double(std::filesystem::file_size(db + "-wal", ec)) / (1 << 20);
    }
    sim.Stop();
    if (onDisk) RemoveDb(db);
}
BENCHMARK(BM_OrderInsertToFirstReport)
    ->ArgNames({"finished", "store", "poll"})
    ->Args({0, 1, 0})
    ->Args({0, 0, 0})
    ->Args({0, 1, 1})
    ->Args({0, 0, 1})
    ->Args({20000, 1, 0})
    ->Args({20000, 0, 0})
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

// Compact quote updates (report 102) one subscription connection receives per
// second, with every domestic instrument subscribed and quotes changing as
// fast as the service can make them.
void BM_CompactUpdatePushRate(benchmark::State& state) {
    sim::SetLogLevel(sim::LogLevel::Warn);
    const std::string db = ScratchDb("cl-sim-bench-quotes.db");
    sim::SimulatorConfig config = BenchConfig(db);
    config.market.ticksPerSecond = double(state.range(0));
    config.pumpIntervalMs = 1;
    sim::Simulator sim(config);
    std::string error;
    if (!sim.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Client c(&quote::QuoteHeadCheck);
    if (!c.Open(sim.MdSubscribePort(sim::Entry::Domestic))) {
        state.SkipWithError("connect failed");
        return;
    }
    CThostFtdcReqUserLoginField login{};
    std::strcpy(login.UserID, "QMX");
    std::strcpy(login.Password, "vextomarik");
    c.Send(quote::BuildQuoteRequest<quote::kCmdUserLogin>(login, 1, c.Session()));
    c.Next(quote::kCmdUserLogin);
    std::vector<std::string> ids = sim.RunOnLoop([&] {
        std::vector<std::string> v;
        for (const auto& i : sim.Engine(sim::Entry::Domestic).Catalog().Instruments())
            v.push_back(i.id);
        return v;
    });
    std::vector<const char*> ptrs;
    for (const auto& id : ids) ptrs.push_back(id.c_str());
    c.Send(quote::BuildQuoteSubscribeText(quote::kCmdSubscribeMarketData, ptrs));
    c.Count(0, std::chrono::milliseconds(300));  // answers and full quotes

    int64_t updates = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        updates += c.Count(quote::kCmdRtnDepthMarketDataDiff, std::chrono::milliseconds(2000));
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["updates_per_s"] = seconds > 0 ? double(updates) / seconds : 0;
    state.counters["instruments"] = double(ids.size());
    sim.Stop();
    RemoveDb(db);
}
BENCHMARK(BM_CompactUpdatePushRate)
    ->Arg(2)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Orders acknowledged per second: each of the clients (the argument) keeps a
// window of orders in flight on its own account and counts first reports.
void BM_OrdersPerSecond(benchmark::State& state) {
    sim::SetLogLevel(sim::LogLevel::Warn);
    const bool onDisk = state.range(1) == 1;
    const std::string db = onDisk ? ScratchDb("cl-sim-bench-rate.db") : ":memory:";
    sim::Simulator sim(BenchConfig(db));
    std::string error;
    if (!sim.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const int clients = int(state.range(0));
    std::vector<std::unique_ptr<Client>> cs;
    for (int k = 0; k < clients; ++k) {
        cs.push_back(std::make_unique<Client>(&net::TradeHeadCheck));
        if (!TradeLogin(*cs.back(), sim, "rate" + std::to_string(k))) {
            state.SkipWithError("login failed");
            return;
        }
    }
    const std::string instrument = MealContract(sim);
    constexpr int kWindow = 32;
    const double cpuBefore = ProcessCpuSeconds();
    const double diskBefore = DiskWrittenBytes();
    std::atomic<int64_t> acknowledged{0};
    double seconds = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        const auto start = Clock::now();
        for (int k = 0; k < clients; ++k)
            threads.emplace_back([&, c = cs[size_t(k)].get()] {
                int64_t sent = 0, acked = 0;
                while (!stop) {
                    while (sent - acked < kWindow) {
                        const auto o = MarketOrder(instrument, sent);
                        c->Send(net::BuildRequest(14, int32_t(++sent), c->Session(), &o, sizeof o));
                    }
                    // An IOC order at any price: accepted, then filled (or
                    // cancelled when the book has nothing left at the moment).
                    const int64_t done = c->PollFinished(100);
                    acked += done;
                    acknowledged += done;
                }
            });
        std::this_thread::sleep_for(std::chrono::seconds(3));
        stop = true;
        for (auto& t : threads) t.join();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["orders_per_s"] = seconds > 0 ? double(acknowledged) / seconds : 0;
    // Service and clients together, so that the figure does not depend on
    // what else the machine runs.
    state.counters["cpu_us_per_order"] =
        acknowledged > 0 ? (ProcessCpuSeconds() - cpuBefore) * 1e6 / double(acknowledged) : 0;
    state.counters["disk_bytes_per_order"] =
        acknowledged > 0 ? (DiskWrittenBytes() - diskBefore) / double(acknowledged) : 0;
    sim.Stop();
    if (onDisk) RemoveDb(db);
}
BENCHMARK(BM_OrdersPerSecond)
    ->ArgNames({"clients", "store"})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Args({8, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Logged-in clients held at once, each with a trade session and a quote
// subscription of five instruments, quotes changing every pump: the RSS of
// the process (service and clients), quote updates received across the
// clients, and how fast a probe's keep-alive is answered meanwhile.
void BM_ClientsHeldWithQuotes(benchmark::State& state) {
    sim::SetLogLevel(sim::LogLevel::Warn);
    const std::string db = ScratchDb("cl-sim-bench-held.db");
    sim::SimulatorConfig config = BenchConfig(db);
    config.market.ticksPerSecond = 2;
    sim::Simulator sim(config);
    std::string error;
    if (!sim.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double rssBefore = RssMiB();
    std::vector<std::string> ids = sim.RunOnLoop([&] {
        std::vector<std::string> v;
        for (const auto& i : sim.Engine(sim::Entry::Domestic).Catalog().Instruments())
            v.push_back(i.id);
        return v;
    });
    const int n = int(state.range(0));
    std::vector<std::unique_ptr<Client>> trade, quotes;
    for (int k = 0; k < n; ++k) {
        trade.push_back(std::make_unique<Client>(&net::TradeHeadCheck));
        quotes.push_back(std::make_unique<Client>(&quote::QuoteHeadCheck));
        if (!TradeLogin(*trade.back(), sim, "held" + std::to_string(k)) ||
            !QuoteLogin(*quotes.back(), sim.MdSubscribePort(sim::Entry::Domestic))) {
            state.SkipWithError(("client " + std::to_string(k) + " failed").c_str());
            return;
        }
        std::vector<const char*> five;
        for (int j = 0; j < 5; ++j) five.push_back(ids[size_t(k * 5 + j) % ids.size()].c_str());
        quotes.back()->Send(quote::BuildQuoteSubscribeText(quote::kCmdSubscribeMarketData, five));
    }
    Client probe(&net::TradeHeadCheck);
    probe.Open(sim.TradePort(sim::Entry::Domestic));
    std::vector<double> rtt;
    int64_t updates = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(5)) {
            for (auto& q : quotes) updates += q->Poll(quote::kCmdRtnDepthMarketDataDiff, 0);
            for (auto& t : trade) t->Poll(0, 0);
            const auto sent = Clock::now();
            probe.Send(net::BuildKeepAlive(probe.Session()));
            probe.Next(2);
            rtt.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const size_t held =
        sim.RunOnLoop([&] { return sim.Trade(sim::Entry::Domestic).LoggedInSessions(); });
    state.counters["clients"] = double(held);
    state.counters["updates_per_s"] = seconds > 0 ? double(updates) / seconds : 0;
    state.counters["keepalive_p99_ms"] = Percentile(rtt, 0.99);
    state.counters["rss_MiB"] = RssMiB();
    state.counters["rss_growth_MiB"] = RssMiB() - rssBefore;
    trade.clear();
    quotes.clear();
    sim.Stop();
    RemoveDb(db);
}
BENCHMARK(BM_ClientsHeldWithQuotes)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A keep-alive's answer time while one client pipelines 300 hour-bar history
// requests at a time and others flood wrong passwords (hashing at the
// service's real cost).
void BM_KeepAliveUnderAbuse(benchmark::State& state) {
    sim::SetLogLevel(sim::LogLevel::Error);
    const std::string db = ScratchDb("cl-sim-bench-abuse.db");
    sim::SimulatorConfig config = BenchConfig(db);
    config.market.historyDays = 30;
    config.engine.hashIterations = sim::kDefaultHashIterations;
    sim::Simulator sim(config);
    std::string error;
    if (!sim.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Client owner(&net::TradeHeadCheck);
    if (!TradeLogin(owner, sim, "target", "right")) {
        state.SkipWithError("login failed");
        return;
    }
    const std::string instrument = MealContract(sim);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> historyAnswers{0}, loginAnswers{0};
    std::vector<std::thread> abusers;
    abusers.emplace_back([&] {
        Client c(&quote::QuoteHeadCheck);
        if (!QuoteLogin(c, sim.MdQueryPort(sim::Entry::Domestic))) return;
        TReq_QryPriceAndTick q{};
        net::WriteRaw(q.InstrumentID, instrument);
        q.Period = LP_60MinLine;
        q.Count = 300;
        const net::Packet req = quote::BuildQuoteRequest<quote::kCmdQryKLine>(q, 1, c.Session());
        std::vector<uint8_t> batch;
        for (int i = 0; i < 300; ++i)
            batch.insert(batch.end(), req.data(), req.data() + req.size());
        while (!stop) {
            net::Packet all(batch.data(), batch.size());
            c.Send(all);
            for (int got = 0; got < 300 && !stop;) {
                const int64_t k = c.Poll(quote::kCmdQryKLine, 100);
                got += int(k);
                historyAnswers += k;
            }
        }
    });
    for (int f = 0; f < 4; ++f)
        abusers.emplace_back([&, f] {
            Client c(&net::TradeHeadCheck);
            if (!c.Open(sim.TradePort(sim::Entry::Domestic))) return;
            CThostFtdcReqAuthenticateField auth{};
            std::strcpy(auth.BrokerID, "LXSim");
            std::strcpy(auth.AuthCode, sim.Config().tradeFront.authCode.c_str());
            std::strcpy(auth.AppID, "LX_Client_Test");
            c.Send(net::BuildRequest(3, 1, c.Session(), &auth, sizeof auth));
            c.Next(3);
            CThostFtdcReqUserLoginField l{};
            std::strcpy(l.BrokerID, "LXSim");
            std::strcpy(l.UserID, f % 2 ? "target" : "nobody");
            int64_t guess = 0;
            while (!stop) {
                net::WriteRaw(l.Password, "guess" + std::to_string(guess++));
                c.Send(net::BuildLoginRequest(2, c.Session(), &l, sizeof l, {}));
                while (!stop && c.Poll(4, 100) == 0) {
                }
                ++loginAnswers;
            }
        });
    Client probe(&net::TradeHeadCheck);
    probe.Open(sim.TradePort(sim::Entry::Domestic));
    std::vector<double> rtt;
    for (auto _ : state) {
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(10)) {
            const auto sent = Clock::now();
            probe.Send(net::BuildKeepAlive(probe.Session()));
            probe.Next(2);
            rtt.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    stop = true;
    for (auto& t : abusers) t.join();
    state.counters["keepalive_p50_ms"] = Percentile(rtt, 0.5);
    state.counters["keepalive_p99_ms"] = Percentile(rtt, 0.99);
    state.counters["keepalive_max_ms"] = Percentile(rtt, 1.0);
    state.counters["history_answers"] = double(historyAnswers);
    state.counters["login_answers"] = double(loginAnswers);
    sim.Stop();
    RemoveDb(db);
}
BENCHMARK(BM_KeepAliveUnderAbuse)->Iterations(1)->Unit(benchmark::kMillisecond);

// Memory over a long steady day: four clients each trade one lot every 100 ms
// (opening and closing, 40 orders/s in all) and one subscriber reads every
// quote, for CL_SIM_SOAK_SECONDS (default 60; an hour is 3600). RSS is
// printed at each tenth of the run. The day's orders, trades and reports
// live in the database; what may still grow is SQLite's page cache and a few
// bytes per order (its reference and number): the figure to look at is the
// growth per order.
void BM_SteadyTradingRss(benchmark::State& state) {
    sim::SetLogLevel(sim::LogLevel::Warn);
    const char* env = std::getenv("CL_SIM_SOAK_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 60;
    const std::string db = ScratchDb("cl-sim-bench-soak.db");
    sim::Simulator sim(BenchConfig(db));
    std::string error;
    if (!sim.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string instrument = MealContract(sim);
    constexpr int kClients = 4;
    std::vector<std::unique_ptr<Client>> cs;
    for (int k = 0; k < kClients; ++k) {
        cs.push_back(std::make_unique<Client>(&net::TradeHeadCheck));
        if (!TradeLogin(*cs.back(), sim, "soak" + std::to_string(k))) {
            state.SkipWithError("login failed");
            return;
        }
    }
    Client quotes(&quote::QuoteHeadCheck);
    if (!QuoteLogin(quotes, sim.MdSubscribePort(sim::Entry::Domestic))) {
        state.SkipWithError("quote login failed");
        return;
    }
    const std::vector<std::string> ids = sim.RunOnLoop([&] {
        std::vector<std::string> v;
        for (const auto& i : sim.Engine(sim::Entry::Domestic).Catalog().Instruments())
            v.push_back(i.id);
        return v;
    });
    std::vector<const char*> ptrs;
    for (const auto& id : ids) ptrs.push_back(id.c_str());
    quotes.Send(quote::BuildQuoteSubscribeText(quote::kCmdSubscribeMarketData, ptrs));

    std::atomic<int64_t> finished{0};
    double firstRss = 0, lastRss = 0, maxRss = 0;
    int64_t firstOrders = 0, lastOrders = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int k = 0; k < kClients; ++k)
            threads.emplace_back([&, c = cs[size_t(k)].get()] {
                int64_t sent = 0;
                auto next = Clock::now();
                while (!stop) {
                    const auto o = MarketOrder(instrument, sent);
                    c->Send(net::BuildRequest(14, int32_t(++sent), c->Session(), &o, sizeof o));
                    next += std::chrono::milliseconds(100);
                    while (!stop && Clock::now() < next) finished += c->PollFinished(5);
                }
            });
        threads.emplace_back([&] {
            // A keep-alive now and then: the front closes a link silent for
            // 180 s, and the quotes would stop.
            auto alive = Clock::now();
            while (!stop) {
                quotes.Poll(0, 50);
                if (Clock::now() - alive > std::chrono::seconds(30)) {
                    quotes.Send(net::BuildKeepAlive(quotes.Session()));
                    alive = Clock::now();
                }
            }
        });
        for (int tenth = 1; tenth <= 10; ++tenth) {
            std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 100));
            const double rss = RssMiB();
            maxRss = std::max(maxRss, rss);
            if (tenth == 1) firstRss = rss, firstOrders = finished;
            lastRss = rss;
            lastOrders = finished;
            std::fprintf(stderr, "soak %5d s  rss %7.1f MiB  orders %9lld\n", seconds * tenth / 10,
                         rss, static_cast<long long>(finished.load()));
        }
        stop = true;
        for (auto& t : threads) t.join();
    }
    state.counters["orders"] = double(lastOrders);
    state.counters["rss_first_MiB"] = firstRss;
    state.counters["rss_last_MiB"] = lastRss;
    state.counters["rss_max_MiB"] = maxRss;
    state.counters["growth_B_per_order"] =
        lastOrders > firstOrders
            ? (lastRss - firstRss) * (1 << 20) / double(lastOrders - firstOrders)
            : 0;
    std::error_code ec;
    state.counters["db_MiB"] = double(std::filesystem::file_size(db, ec)) / (1 << 20);
    state.counters["wal_MiB"] = double(std::filesystem::file_size(db + "-wal", ec)) / (1 << 20);
    sim.Stop();
    RemoveDb(db);
}
BENCHMARK(BM_SteadyTradingRss)->Iterations(1)->Unit(benchmark::kMillisecond);

// A day of 27,000 orders for the account (11,500 cancelled unfilled, 15,500
// refused; 50,000 reports). Returns the reports of its flow.
size_t FillLargeDay(sim::Simulator& sim, const std::string& instrument, const std::string& user) {
    return sim.RunOnLoop([&] {
        sim::TradingEngine& engine = sim.Engine(sim::Entry::Domestic);
        sim::Account* a = engine.Find(user);
        const auto& q = engine.Market().Live(size_t(engine.Catalog().FindInstrument(instrument)));
        for (int32_t k = 0; a && k < 27000; ++k) {
            CThostFtdcInputOrderField in = MarketOrder(instrument, 0);
            in.OrderPriceType = '2';
            // Immediate-or-cancel at the lower limit: never fills. Below it: refused.
            in.LimitPrice = k < 11500 ? q.LowerLimitPrice : q.LowerLimitPrice - 1000;
            engine.InsertOrder(*a, in, sim::OrderOrigin{1, 1, k});
        }
        return a ? size_t(a->flowCount) : 0;
    });
}

// Starts the service and gives the account "large" its large day; false
// (the benchmark skipped) when either fails.
bool StartWithALargeDay(benchmark::State& state, sim::Simulator& sim, size_t* reports) {
    std::string error;
    if (!sim.Start(&error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    const std::string instrument = MealContract(sim);
    {
        Client opener(&net::TradeHeadCheck);
        if (!TradeLogin(opener, sim, "large")) {
            state.SkipWithError("login failed");
            return false;
        }
    }
    const size_t filled = FillLargeDay(sim, instrument, "large");
    if (reports) *reports = filled;
    return true;
}

// CPU of a service holding an account with a large day (27,000 orders:
// 11,500 cancelled unfilled and 15,500 refused, 50,000 reports) while nobody
// trades: the market still moves every 20 ms; the owner is logged in, idle.
void BM_IdleCpuWithALargeDay(benchmark::State& state) {
    sim::SetLogLevel(sim::LogLevel::Warn);
    const std::string db = ScratchDb("cl-sim-bench-idle.db");
    sim::Simulator sim(BenchConfig(db));
    size_t reports = 0;
    if (!StartWithALargeDay(state, sim, &reports)) return;
    Client c(&net::TradeHeadCheck);
    if (!TradeLogin(c, sim, "large")) {
        state.SkipWithError("login failed");
        return;
    }
    double busy = 0, wall = 0;
    for (auto _ : state) {
        const double cpu = ProcessCpuSeconds();
        const auto start = Clock::now();
        c.Count(0, std::chrono::seconds(10));
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        busy += ProcessCpuSeconds() - cpu;
    }
    state.counters["reports"] = double(reports);
    state.counters["idle_cpu_pct"] = wall > 0 ? 100 * busy / wall : 0;
    sim.Stop();
    RemoveDb(db);
}
BENCHMARK(BM_IdleCpuWithALargeDay)->Iterations(1)->Unit(benchmark::kMillisecond);

// An order query of that large day (11,500 orders in its list, 7.6 MB) read
// by a client as fast as it can, while a probe sends keep-alives one after
// another: how long the whole answer takes and how long the probe waits.
void BM_OrderQueryOfALargeDay(benchmark::State& state) {
    sim::SetLogLevel(sim::LogLevel::Warn);
    const std::string db = ScratchDb("cl-sim-bench-query.db");
    sim::Simulator sim(BenchConfig(db));
    if (!StartWithALargeDay(state, sim, nullptr)) return;
    Client c(&net::TradeHeadCheck);
    Client probe(&net::TradeHeadCheck);
    if (!TradeLogin(c, sim, "large") || !probe.Open(sim.TradePort(sim::Entry::Domestic))) {
        state.SkipWithError("login failed");
        return;
    }
    std::vector<double> rtt;
    double answerMs = 0, bytes = 0;
    int64_t records = 0;
    bool whole = true;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        const auto start = Clock::now();
        std::thread reader([&] {
            CThostFtdcQryOrderField q{};
            c.Send(net::BuildRequest(net::cmd::kQryOrder, 7, c.Session(), &q, sizeof q));
            net::Packet p;
            do {
                if (!c.Next(net::cmd::kQryOrder, &p)) {
                    whole = false;
                    break;
                }
                bytes += double(p.size());
                records += (p.head().PkgLen - int32_t(net::kRspInfoSize)) /
                           int32_t(sizeof(CThostFtdcOrderField));
            } while (p.head().Last != 1);
            answerMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            done = true;
        });
        while (!done) {
            const auto sent = Clock::now();
            probe.Send(net::BuildKeepAlive(probe.Session()));
            if (!probe.Next(net::cmd::kHeartBeat)) break;
            rtt.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
        reader.join();
    }
    if (!whole) state.SkipWithError("the answer stopped short");
    state.counters["answer_ms"] = answerMs;
    state.counters["answer_MB"] = bytes / 1e6;
    state.counters["records"] = double(records);
    state.counters["keepalives"] = double(rtt.size());
    state.counters["keepalive_p50_ms"] = Percentile(rtt, 0.5);
    state.counters["keepalive_p99_ms"] = Percentile(rtt, 0.99);
    state.counters["keepalive_max_ms"] = Percentile(rtt, 1.0);
    sim.Stop();
    RemoveDb(db);
}
BENCHMARK(BM_OrderQueryOfALargeDay)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
