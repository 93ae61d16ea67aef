// Cutting a burst of depth-quote reports out of one large read, against a
// plain copy of the same bytes as the ceiling.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "net/ctp_records.h"
#include "net/receive_buffer_manager.h"

namespace {

std::vector<uint8_t> Burst(size_t bytes) {
    cl::net::Packet report = cl::net::GetReportBufferFromCMD(243);
    std::vector<uint8_t> burst;
    burst.reserve(bytes + report.size());
    while (burst.size() + report.size() <= bytes) {
        burst.insert(burst.end(), report.data(), report.data() + report.size());
    }
    return burst;
}

const std::vector<uint8_t>& FourMiB() {
    static const std::vector<uint8_t> burst = Burst(4 << 20);
    return burst;
}

void BM_CutBurst(benchmark::State& state) {
    const auto& burst = FourMiB();
    cl::net::TReceiveBufferManager buffer;
    cl::net::Packet packet;
    size_t packets = 0;
    for (auto _ : state) {
        buffer.SetBuf(burst.data(), burst.size());
        while (buffer.GetBuf(packet)) {
            benchmark::DoNotOptimize(packet.data());
            ++packets;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * burst.size()));
    state.counters["packets"] = benchmark::Counter(double(packets), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CutBurst)->Unit(benchmark::kMicrosecond);

// The same burst arriving in 64 KiB reads, as a socket delivers it.
void BM_CutBurstInReads(benchmark::State& state) {
    const auto& burst = FourMiB();
    cl::net::TReceiveBufferManager buffer;
    cl::net::Packet packet;
    for (auto _ : state) {
        for (size_t at = 0; at < burst.size(); at += 65536) {
            buffer.SetBuf(burst.data() + at, std::min<size_t>(65536, burst.size() - at));
            while (buffer.GetBuf(packet)) benchmark::DoNotOptimize(packet.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * burst.size()));
}
BENCHMARK(BM_CutBurstInReads)->Unit(benchmark::kMicrosecond);

// Ceiling: one append into the receive buffer plus one copy out per packet is
// the least work framing can do; a plain copy of the burst is its speed of light.
void BM_Memcpy(benchmark::State& state) {
    const auto& burst = FourMiB();
    std::vector<uint8_t> target(burst.size());
    for (auto _ : state) {
        std::memcpy(target.data(), burst.data(), burst.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * burst.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
