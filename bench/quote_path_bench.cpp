// The end-to-end quote path: compact updates of the simulated market pushed
// over loopback into TLongQuote (framing, dispatch, rebuild of the depth
// record on the session's reader thread), merged into the store by
// UpdateDepthQuote (change flags, tick classification) and posted as message
// 1125, which a delivery function on the message thread drains, as the UI's
// would. The ceiling is a plain socket reader of the same byte stream.
//
// The updates are the simulator's own: its market is stepped (clock moved by
// hand) and every change is cut into the compact report its subscription
// front sends. Two feeds carry them:
//   - BM_QuotePathSimulator: the simulator's subscription front itself, the
//     market stepped on its loop thread while the client reads; this one is
//     bound by how fast the simulator makes updates, not by the client;
//   - BM_QuotePath: the same kind of stream, recorded once, replayed by a
//     loopback front that speaks just enough of the protocol (hello, login,
//     heart-beat) for TLongQuote to log in; this one measures the client.
// BM_RawReaderCeiling reads the recorded stream with a plain socket reader.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/ctp_text.h"
#include "net/tcp_client_socket.h"
#include "quote/quote_packets.h"
#include "sim/reference_records.h"
#include "sim/simulator.h"
#include "state/api_context.h"
#include "state/trade_store.h"

namespace {

namespace fs = std::filesystem;
using cl::net::Packet;

constexpr int64_t kStartMs = 1736301600000;  // 2025-01-08 10:00 Beijing
constexpr int kRecordedSteps = 200;          // market steps in the recorded stream
constexpr int kLiveStepsPerIteration = 40;

// An in-process simulator whose market moves only when stepped.
struct SimMarket {
    SimMarket() : clock(kStartMs) {
        dir = fs::temp_directory_path() / ("cl_quote_path_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        cl::sim::SimulatorConfig c;
        c.domestic.trade = {"127.0.0.1", 0};
        c.domestic.mdSubscribe = {"127.0.0.1", 0};
        c.domestic.mdQuery = {"127.0.0.1", 0};
        c.foreign.enabled = false;
        c.databasePath = (dir / "sim.db").string();
        c.market.historyDays = 1;
        c.pumpIntervalMs = 0;
        c.wallClock = &clock;
        sim = std::make_unique<cl::sim::Simulator>(c);
        std::string error;
        if (!sim->Start(&error)) throw std::runtime_error("simulator: " + error);
        sim->RunOnLoop([&] {
            const auto& catalog = Engine().Catalog();
            for (size_t i = 0; i < catalog.Instruments().size(); ++i) {
                instruments.push_back(cl::sim::InstrumentRecord(catalog, catalog.Instruments()[i]));
                quotes.push_back(Engine().Market().Published(i));
            }
        });
    }
    ~SimMarket() {
        sim.reset();
        fs::remove_all(dir);
    }
    cl::sim::TradingEngine& Engine() { return sim->Engine(cl::sim::Entry::Domestic); }
    // One step of every instrument due (loop thread): the changed ones.
    const std::vector<size_t>& Step() {
        clock.Advance(500);
        return Engine().Pump();
    }

    fs::path dir;
    cl::sim::ManualWallClock clock;
    std::unique_ptr<cl::sim::Simulator> sim;
    std::vector<CThostFtdcInstrumentField> instruments;
    std::vector<CThostFtdcDepthMarketDataField> quotes;  // as the day opened
};

// The recorded feed: the compact reports of kRecordedSteps market steps, as
// the subscription front cuts them.
struct Recording {
    std::vector<CThostFtdcInstrumentField> instruments;
    std::vector<CThostFtdcDepthMarketDataField> quotes;
    std::vector<uint8_t> stream;
    int64_t updates = 0;
};

const Recording& Recorded() {
    static const Recording r = [] {
        Recording out;
        SimMarket market;
        out.instruments = market.instruments;
        out.quotes = market.quotes;
        market.sim->RunOnLoop([&] {
            auto& m = market.Engine().Market();
            for (int s = 0; s < kRecordedSteps; ++s) {
                for (size_t i : market.Step()) {
                    const Packet p =
                        cl::quote::BuildDiffReport(m.PreviousPublished(i), m.Published(i));
                    if (p.empty()) continue;
                    out.stream.insert(out.stream.end(), p.data(), p.data() + p.size());
                    ++out.updates;
                }
            }
        });
        return out;
    }();
    return r;
}

// A one-connection loopback market-data front: answers hello, login and
// heart-beats on its own thread and sends whatever it is given.
class ReplayFront {
  public:
    ReplayFront() {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listen_, 1) != 0)
            throw std::runtime_error("cannot listen");
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        responder_ = std::thread([this] { Respond(); });
    }
    ~ReplayFront() {
        shutdown(listen_, SHUT_RDWR);
        if (int c = conn_.load(); c >= 0) shutdown(c, SHUT_RDWR);
        responder_.join();
        if (conn_ >= 0) close(conn_);
        close(listen_);
    }
    uint16_t Port() const { return port_; }
    bool Connected() const { return conn_.load() >= 0; }

    void Send(const uint8_t* data, size_t size) {
        std::lock_guard<std::mutex> g(sendLock_);
        size_t at = 0;
        while (at < size) {
            const ssize_t n = send(conn_, data + at, size - at, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            at += size_t(n);
        }
    }
    void Send(const Packet& p) { Send(p.data(), p.size()); }

  private:
    bool Receive(void* into, size_t size) {
        return size == 0 || recv(conn_, into, size, MSG_WAITALL) == ssize_t(size);
    }
    void Respond() {
        const int c = accept(listen_, nullptr, nullptr);
        if (c < 0) return;
        conn_ = c;
        std::vector<uint8_t> body;
        for (;;) {
            TLX_SocketPackageHead head;
            if (!Receive(&head, sizeof head) || head.PkgLen < 0) return;
            body.resize(size_t(head.PkgLen));
            if (!Receive(body.data(), body.size())) return;
            if (head.CMD == cl::quote::kCmdHello) {
                Send(cl::net::BuildHelloReply(1));
            } else if (head.CMD == cl::quote::kCmdHeartBeat) {
                Send(cl::net::BuildKeepAlive(1));
            } else if (head.CMD == cl::quote::kCmdUserLogin) {
                CThostFtdcRspUserLoginField rsp{};
                rsp.SessionID = 1;
                Send(cl::quote::BuildQuoteAnswer(head.CMD, head.RequestID, &rsp, 1, true));
            }
        }
    }

    int listen_ = -1;
    std::atomic<int> conn_{-1};
    uint16_t port_ = 0;
    std::mutex sendLock_;
    std::thread responder_;
};

// The client side: a store with the simulator's instruments and opening
// quotes, a context whose subscription facade feeds it, and a delivery
// function that drains the message queue, counting the quote messages.
struct Client {
    explicit Client(const std::vector<CThostFtdcInstrumentField>& instruments,
                    const std::vector<CThostFtdcDepthMarketDataField>& quotes) {
        store.SetServerIndex(cl::state::kServerDomestic);
        for (const auto& inst : instruments) store.AddOrUpdateInstrument(inst);
        store.RebuildInstrumentIndex();
        for (const auto& q : quotes) store.ReplaceQuote(q);
        store.SetMainForm(&store);
        store.SetUIDelivery([this](const cl::state::TPostMessageRec& m) {
            if (m.CMD != cl::state::kMsgQuoteChanged) return;
            // Wake the waiting benchmark thread only once its count is in.
            if (delivered.fetch_add(1) + 1 == awaited.load()) {
                std::lock_guard<std::mutex> g(lock);
                done.notify_one();
            }
        });
        ctx = std::make_unique<cl::state::TApiContext>(store);
    }
    ~Client() {
        ctx.reset();
        store.SetUIDelivery(nullptr);
    }
    bool Login(uint16_t port) {
        cl::state::TTradeServer server = cl::state::TradeServerList()[0];
        server.MDHost = "127.0.0.1:" + std::to_string(port);
        return ctx->QuoteLogin(server);
    }
    // Blocks (rather than spins: the client's two threads need the cores)
    // until count quote messages have been delivered.
    void WaitDelivered(int64_t count) {
        std::unique_lock<std::mutex> g(lock);
        awaited = count;
        done.wait(g, [&] { return delivered.load() >= count; });
    }

    cl::state::TTradeStore store;
    std::unique_ptr<cl::state::TApiContext> ctx;
    std::atomic<int64_t> delivered{0};
    std::atomic<int64_t> awaited{0};
    std::mutex lock;
    std::condition_variable done;
};

void BM_QuotePath(benchmark::State& state) {
    const Recording& rec = Recorded();
    ReplayFront front;
    Client client(rec.instruments, rec.quotes);
    if (!client.Login(front.Port())) {
        state.SkipWithError("no login");
        return;
    }
    int64_t expected = 0;
    for (auto _ : state) {
        front.Send(rec.stream.data(), rec.stream.size());
        expected += rec.updates;
        client.WaitDelivered(expected);
    }
    state.SetItemsProcessed(state.iterations() * rec.updates);
    state.SetBytesProcessed(int64_t(state.iterations() * rec.stream.size()));
}
BENCHMARK(BM_QuotePath)->Unit(benchmark::kMillisecond)->UseRealTime();

// The simulator's subscription front pushing as its market steps.
void BM_QuotePathSimulator(benchmark::State& state) {
    SimMarket market;
    Client client(market.instruments, market.quotes);
    if (!client.Login(market.sim->MdSubscribePort(cl::sim::Entry::Domestic))) {
        state.SkipWithError("no login");
        return;
    }
    std::vector<cl::state::TActiveCode> codes;
    for (const auto& inst : market.instruments) {
        const std::string_view id = cl::net::Raw(inst.InstrumentID);
        codes.push_back(cl::state::TActiveCode::Create(client.store.FindInstrument(id), id));
    }
    client.ctx->SubscribeCodes(codes);
    // Each subscription answers with the full quote first.
    int64_t expected = int64_t(codes.size());
    client.WaitDelivered(expected);
    int64_t updates = 0;
    for (auto _ : state) {
        const int64_t sent = market.sim->RunOnLoop([&] {
            int64_t n = 0;
            for (int s = 0; s < kLiveStepsPerIteration; ++s) {
                const std::vector<size_t>& changed = market.Step();
                market.sim->MdSubscribe(cl::sim::Entry::Domestic).OnMarketChanges(changed);
                n += int64_t(changed.size());
            }
            return n;
        });
        expected += sent;
        updates += sent;
        client.WaitDelivered(expected);
    }
    state.SetItemsProcessed(updates);
}
BENCHMARK(BM_QuotePathSimulator)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ceiling: the recorded stream read by a plain socket reader that only counts
// bytes.
void BM_RawReaderCeiling(benchmark::State& state) {
    const Recording& rec = Recorded();
    ReplayFront front;
    cl::net::TTcpClientSocket socket;
    if (!socket.Connect("127.0.0.1", front.Port(), 2000)) {
        state.SkipWithError("no connection");
        return;
    }
    const Packet hello = cl::net::BuildHello();
    socket.Write(hello.data(), int32_t(hello.size()));
    while (!front.Connected()) std::this_thread::yield();
    std::vector<uint8_t> chunk;
    int64_t pending = int64_t(cl::net::kHeadSize);  // the hello reply
    for (auto _ : state) {
        pending += int64_t(rec.stream.size());
        std::thread sender([&] { front.Send(rec.stream.data(), rec.stream.size()); });
        while (pending > 0) {
            if (socket.Readable(100) < 1) continue;
            const int32_t n = socket.Read(chunk, -1, false);
            if (n < 0) break;
            pending -= n;
        }
        sender.join();
    }
    state.SetItemsProcessed(state.iterations() * rec.updates);
    state.SetBytesProcessed(int64_t(state.iterations() * rec.stream.size()));
}
BENCHMARK(BM_RawReaderCeiling)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
