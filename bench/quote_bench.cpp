// The compact-quote path up to the quote session client: rebuilding depth
// records from compact updates, and a loopback front pushing compact updates
// into TQuoteSocketClient (framing, dispatch and rebuild on its reader
// thread), against a plain socket reader of the same byte stream as the
// ceiling.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/tcp_client_socket.h"
#include "quote/quote_packets.h"
#include "quote/quote_socket_client.h"

namespace {

using cl::net::Packet;

constexpr int kBatch = 20'000;  // compact updates per benchmark iteration

// A typical update at the open: last price, volume, turnover, open interest,
// best bid and ask with their volumes (8 entries, 126 bytes on the wire).
std::vector<uint8_t> UpdateStream(int count) {
    CThostFtdcDepthMarketDataField before{};
    std::vector<uint8_t> stream;
    for (int i = 0; i < count; ++i) {
        CThostFtdcDepthMarketDataField after = before;
        std::snprintf(after.InstrumentID, sizeof after.InstrumentID, "rb%04d", 2400 + i % 1000);
        std::strcpy(after.UpdateTime, "21:00:01");
        after.UpdateMillisec = i % 1000;
        after.LastPrice = 3500 + i % 17;
        after.Volume = i + 1;
        after.Turnover = 1e6 + i;
        after.OpenInterest = 5e4 + i % 13;
        after.BidPrice1 = after.LastPrice - 1;
        after.AskPrice1 = after.LastPrice + 1;
        after.BidVolume1 = 1 + i % 7;
        after.AskVolume1 = 1 + i % 5;
        const Packet p = cl::quote::BuildDiffReport(before, after);
        stream.insert(stream.end(), p.data(), p.data() + p.size());
        before = after;
    }
    return stream;
}

const std::vector<uint8_t>& Stream() {
    static const std::vector<uint8_t> stream = UpdateStream(kBatch);
    return stream;
}

// A one-connection loopback front: answers the hello, then sends what it is
// given.
class Pusher {
  public:
    Pusher() {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listen_, 1) != 0)
            throw std::runtime_error("cannot listen");
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] {
            conn_ = accept(listen_, nullptr, nullptr);
            uint8_t hello[cl::net::kHeadSize];
            if (recv(conn_, hello, sizeof hello, MSG_WAITALL) == ssize_t(sizeof hello)) {
                Send(cl::net::BuildHelloReply(77).bytes());
            }
        });
    }
    ~Pusher() {
        if (acceptor_.joinable()) acceptor_.join();
        if (conn_ >= 0) close(conn_);
        close(listen_);
    }
    uint16_t port() const { return port_; }
    void WaitAccepted() {
        if (acceptor_.joinable()) acceptor_.join();
    }
    void Send(std::span<const uint8_t> bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = send(conn_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            at += size_t(n);
        }
    }

  private:
    int listen_ = -1;
    int conn_ = -1;
    uint16_t port_ = 0;
    std::thread acceptor_;
};

void BM_RebuildDepthFromDiff(benchmark::State& state) {
    const auto& stream = Stream();
    CThostFtdcDepthMarketDataField depth;
    for (auto _ : state) {
        size_t at = 0;
        while (at < stream.size()) {
            TLX_SocketPackageHead head;
            std::memcpy(&head, stream.data() + at, sizeof head);
            const auto* rec =
                reinterpret_cast<const TLX_Price_Diff_Rec*>(stream.data() + at + sizeof head);
            benchmark::DoNotOptimize(
                cl::quote::RebuildDepthFromDiff(*rec, size_t(head.PkgLen), depth));
            at += sizeof head + size_t(head.PkgLen);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RebuildDepthFromDiff)->Unit(benchmark::kMicrosecond);

// Updates per second through the quote session client: the reader thread
// frames each packet, dispatches it and the handler rebuilds the depth record.
void BM_QuoteClientDiffStream(benchmark::State& state) {
    Pusher front;
    cl::quote::TQuoteSocketClient client;
    std::atomic<int64_t> received{0};
    client.OnRtnDepthMarketData_Diff = [&](const TLX_SocketPackageHead&,
                                           const TLX_Price_Diff_Rec& rec, size_t bytes) {
        CThostFtdcDepthMarketDataField depth;
        if (cl::quote::RebuildDepthFromDiff(rec, bytes, depth) > 0) {
            received.fetch_add(1, std::memory_order_release);
        }
    };
    client.SetHost("127.0.0.1", front.port());
    if (!client.DoStart()) {
        state.SkipWithError("no session");
        return;
    }
    front.WaitAccepted();
    int64_t expected = 0;
    for (auto _ : state) {
        front.Send(Stream());
        expected += kBatch;
        while (received.load(std::memory_order_acquire) < expected) std::this_thread::yield();
    }
    client.DoStop();
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(int64_t(state.iterations() * Stream().size()));
}
BENCHMARK(BM_QuoteClientDiffStream)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ceiling: the same byte stream read by a plain socket reader that only
// counts bytes.
void BM_RawReaderCeiling(benchmark::State& state) {
    Pusher front;
    cl::net::TTcpClientSocket socket;
    if (!socket.Connect("127.0.0.1", front.port(), 2000)) {
        state.SkipWithError("no connection");
        return;
    }
    const Packet hello = cl::net::BuildHello();
    socket.Write(hello.data(), int32_t(hello.size()));
    front.WaitAccepted();
    std::vector<uint8_t> chunk;
    int64_t pending = int64_t(cl::net::kHeadSize);  // the hello reply
    for (auto _ : state) {
        pending += int64_t(Stream().size());
        std::thread sender([&] { front.Send(Stream()); });
        while (pending > 0) {
            if (socket.Readable(100) < 1) continue;
            const int32_t n = socket.Read(chunk, -1, false);
            if (n < 0) break;
            pending -= n;
        }
        sender.join();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(int64_t(state.iterations() * Stream().size()));
}
BENCHMARK(BM_RawReaderCeiling)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
