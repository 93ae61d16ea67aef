// What a client may send to the simulator's fronts: the input is the byte
// stream of one connection to a trade front (domestic or foreign) or a
// market-data front (query or subscription), cut into packets with the
// front's header test and handed to the front as its server would, on the
// simulator's loop thread. Requests arrive however a hostile client orders
// them (orders before login, a login twice, truncated texts...).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "net/receive_buffer_manager.h"
#include "sim/md_fronts.h"
#include "sim/sim_log.h"
#include "sim/simulator.h"
#include "sim/trade_front.h"

namespace {

using namespace cl;

sim::Simulator& TheSimulator() {
    static std::unique_ptr<sim::Simulator> simulator = [] {
        sim::SetLogLevel(sim::LogLevel::Error);
        sim::SetLogSink([](const std::string&) {});
        sim::SimulatorConfig config;
        config.databasePath = fuzz::ScratchFolder() + "sim.db";
        for (sim::EntryConfig* e : {&config.domestic, &config.foreign}) {
            e->trade = {"127.0.0.1", 0, true};
            e->mdSubscribe = {"127.0.0.1", 0, true};
            e->mdQuery = {"127.0.0.1", 0, true};
        }
        config.pumpIntervalMs = 0;            // the market moves only when an input asks
        config.market.historyDays = 2;        // a quicker start; history queries still have days
        config.engine.hashIterations = 1000;  // logins are the fuzzed part, not the hash
        auto s = std::make_unique<sim::Simulator>(config);
        std::string error;
        if (!s->Start(&error)) {
            std::fprintf(stderr, "simulator did not start: %s\n", error.c_str());
            std::abort();
        }
        return s;
    }();
    return *simulator;
}

}  // namespace

// The simulator starts before the first input, so its start-up (a day of
// prices for every instrument) is not taken for a slow input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TheSimulator();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    sim::Simulator& simulator = TheSimulator();
    // Connection numbers no real connection takes: the front's answers to
    // them go nowhere, which is what a client that stopped reading gets.
    static sim::ConnId nextConn = sim::ConnId(1) << 48;
    const sim::ConnId conn = nextConn++;
    const uint8_t which = data[0] % 5;
    const sim::Entry entry = (data[0] & 0x80) ? sim::Entry(1) : sim::Entry(0);
    fuzz::Input in(data + 1, size - 1);
    simulator.RunOnLoop([&] {
        sim::FrontHandler* front = nullptr;
        net::HeadCheck check = sim::MdFrontHeadCheck;
        switch (which) {
            case 0:
            case 1:
                front = &simulator.Trade(entry);
                check = sim::TradeFrontHeadCheck;
                break;
            case 2:
                front = &simulator.MdQuery(entry);
                break;
            case 3:
                front = &simulator.MdSubscribe(entry);
                break;
            case 4:  // the market moves between the requests
                front = &simulator.Trade(entry);
                check = sim::TradeFrontHeadCheck;
                break;
        }
        net::TReceiveBufferManager buffer(check);
        net::Packet packet;
        front->OnConnected(conn, "127.0.0.1:1");
        const std::vector<uint8_t> bytes = in.Rest();
        buffer.SetBuf(bytes.data(), bytes.size());
        while (buffer.GetBuf(packet)) {
            front->OnPacket(conn, packet);
            if (which == 4) simulator.Engine(entry).Pump();
        }
        front->OnDisconnected(conn);
    });
    return 0;
}
