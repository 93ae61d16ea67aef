// The TCP side of a front: framing per connection, bad input closing only the
// connection that sent it, limits and time-outs.
#include "sim/front_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstring>

#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "net/ctp_records.h"
#include "raw_client.h"
#include "sim/sim_log.h"

namespace cl::sim {
namespace {

// Requests of the trade table; subscribe texts may be long, so that the
// input limit, not the header check, is what stops a huge one.
bool TradeRequestCheck(const TLX_SocketPackageHead& h) {
    return ClientPacketAllowed(h, 1 << 20) && (h.CMD <= 2 || h.CheckValid());
}

// Answers the hello and echoes every request back as an answer.
class EchoHandler : public FrontHandler {
  public:
    FrontServer* server = nullptr;
    std::atomic<int> disconnects{0};
    std::vector<ConnId> handled;  // requests in the order served (loop thread)
    void OnPacket(ConnId conn, const net::Packet& p) override {
        if (p.head().CMD != 1) handled.push_back(conn);
        if (p.head().CMD == 1) {
            server->MarkGreeted(conn);
            server->Send(conn, net::BuildHelloReply(int32_t(conn)));
            return;
        }
        if (p.head().CMD == 4) server->MarkLoggedIn(conn, true);
        net::Packet copy(p.data(), p.size());
        copy.head().Last = 1;
        server->Send(conn, copy);
    }
    void OnDisconnected(ConnId) override { ++disconnects; }
};

class FrontServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetLogSink([](const std::string&) {});
        server_ = std::make_unique<FrontServer>(loop_, "test", &TradeRequestCheck, handler_,
                                                limits_, &clock_);
        handler_.server = server_.get();
        std::string error;
        ASSERT_TRUE(server_->Listen("127.0.0.1", 0, &error)) << error;
        thread_ = std::thread([this] { loop_.Run(); });
    }
    void TearDown() override {
        loop_.Post([this] { server_->Shutdown(); });
        loop_.Stop();
        thread_.join();
        SetLogSink(nullptr);
    }
    template <typename F>
    auto OnLoop(F f) {
        std::promise<decltype(f())> done;
        loop_.Post([&] { done.set_value(f()); });
        return done.get_future().get();
    }
    bool Connect(test::RawClient& c) {
        return c.Connect("127.0.0.1", server_->Port()) && c.Hello();
    }
    // Waits (bounded) until the server holds n connections.
    bool WaitConnections(size_t n) {
        for (int i = 0; i < 500; ++i) {
            if (OnLoop([&] { return server_->ConnectionCount(); }) == n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    net::ManualClock clock_;
    FrontLimits limits_{.maxInputBytes = 64 * 1024,
                        .maxOutputBytes = 1024 * 1024,
                        .maxConnections = 16,
                        .helloTimeoutMs = 10'000,
                        .idleTimeoutMs = 60'000};
    EventLoop loop_;
    EchoHandler handler_;
    std::unique_ptr<FrontServer> server_;
    std::thread thread_;
};

TEST_F(FrontServerTest, EchoesWholePacketsSentInPieces) {
    test::RawClient c;
    ASSERT_TRUE(Connect(c));
    CThostFtdcQryOrderField q{};
    std::strcpy(q.InvestorID, "u1");
    net::Packet p = net::BuildRequest(31, 7, c.Session(), &q, sizeof q);
    // Two packets in one write, then one packet over three writes.
    std::vector<uint8_t> two(p.data(), p.data() + p.size());
    two.insert(two.end(), p.data(), p.data() + p.size());
    ASSERT_TRUE(c.SendBytes(two.data(), two.size()));
    ASSERT_TRUE(c.SendBytes(p.data(), 5));
    ASSERT_TRUE(c.SendBytes(p.data() + 5, 30));
    ASSERT_TRUE(c.SendBytes(p.data() + 35, p.size() - 35));
    for (int i = 0; i < 3; ++i) {
        auto echo = c.WaitForCmd(31);
        ASSERT_TRUE(echo) << "packet " << i;
        EXPECT_EQ(int32_t(echo->head().RequestID), 7);
        EXPECT_EQ(
            std::string(reinterpret_cast<const CThostFtdcQryOrderField*>(echo->body())->InvestorID),
            "u1");
    }
}

TEST_F(FrontServerTest, PipelinedRequestsGetAFairSharePerPass) {
    test::RawClient greedy, polite;
    ASSERT_TRUE(Connect(greedy));
    ASSERT_TRUE(Connect(polite));
    CThostFtdcQryOrderField q{};
    const net::Packet p = net::BuildRequest(31, 7, greedy.Session(), &q, sizeof q);
    std::vector<uint8_t> many;
    for (int i = 0; i < 300; ++i) many.insert(many.end(), p.data(), p.data() + p.size());

    // Hold the loop so both clients' requests are waiting when it looks.
    std::promise<void> release;
    std::promise<void> held;
    loop_.Post([&] {
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    ASSERT_TRUE(greedy.SendBytes(many.data(), many.size()));
    ASSERT_TRUE(polite.Request(31, 8, q));
    release.set_value();

    auto answer = polite.WaitFor([](const net::Packet& a) { return a.head().RequestID == 8; });
    ASSERT_TRUE(answer);
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(greedy.WaitForCmd(31)) << i;
    const std::vector<ConnId> order = OnLoop([&] { return handler_.handled; });
    ASSERT_EQ(order.size(), 301u);
    // The polite request is served in the first pass, not after the 300.
    const ConnId greedyId = order.front();
    const size_t at =
        size_t(std::find_if(order.begin(), order.end(), [&](ConnId c) { return c != greedyId; }) -
               order.begin());
    EXPECT_LE(at, size_t(limits_.packetsPerPass));
}

TEST_F(FrontServerTest, BadInputClosesOnlyThatConnection) {
    struct Case {
        const char* name;
        std::function<net::Packet()> make;
    };
    const std::vector<Case> cases = {
        {"wrong version",
         [] {
             net::Packet p = net::BuildHello();
             p.head().ApiVersion = 6314;
             return p;
         }},
        {"request of the wrong size",
         [] {
             net::Packet p(21 + 271);
             p.head() = net::GetRequestBufferFromCMD(14, 1).head();
             p.head().PkgLen = 271;
             return p;
         }},
        {"command out of range",
         [] {
             net::Packet p = net::BuildHello();
             p.head().CMD = 150;
             return p;
         }},
        {"oversized answer-shaped packet",
         [] {
             net::Packet p = net::BuildHello();
             p.head().CMD = 31;
             p.head().Last = 1;
             p.head().PkgLen = 10 * 1024 * 1024;
             return p;
         }},
    };
    test::RawClient good;
    ASSERT_TRUE(Connect(good));
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        test::RawClient bad;
        ASSERT_TRUE(Connect(bad));
        ASSERT_TRUE(bad.Send(tc.make()));
        EXPECT_TRUE(bad.Closed());
        // The good connection still works.
        CThostFtdcQryTradeField q{};
        ASSERT_TRUE(good.Request(32, 9, q));
        EXPECT_TRUE(good.WaitForCmd(32));
    }
}

TEST_F(FrontServerTest, FloodPastTheInputLimitClosesTheConnection) {
    test::RawClient c;
    ASSERT_TRUE(Connect(c));
    std::vector<std::string> lines;
    std::mutex linesLock;
    SetLogSink([&](const std::string& line) {
        std::lock_guard<std::mutex> g(linesLock);
        lines.push_back(line);
    });
    // A subscribe text announcing a body far over the input limit.
    const char* ids[] = {"rb2505"};
    net::Packet p = net::BuildSubscribeText(88, ids);
    p.head().PkgLen = 1 << 19;
    ASSERT_TRUE(c.SendBytes(p.data(), 21));
    std::vector<uint8_t> junk(limits_.maxInputBytes + 4096, 0x55);
    const bool sent = c.SendBytes(junk.data(), junk.size());
    EXPECT_TRUE(sent);
    EXPECT_TRUE(c.Closed());
    OnLoop([] { return 0; });  // the front logs after closing the socket
    std::unique_lock<std::mutex> g(linesLock);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("input limit exceeded") != std::string::npos;
    })) << ::testing::PrintToString(lines);
    g.unlock();  // the sink takes this lock under the logger's own
    SetLogSink([](const std::string&) {});
}

TEST_F(FrontServerTest, SilentConnectionsTimeOut) {
    test::RawClient noHello, greeted;
    ASSERT_TRUE(noHello.Connect("127.0.0.1", server_->Port()));
    ASSERT_TRUE(Connect(greeted));
    // Wait until the server has seen both.
    for (int i = 0; i < 100 && OnLoop([&] { return server_->ConnectionCount(); }) < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    clock_.AdvanceSeconds(11);
    OnLoop([&] {
        server_->CheckTimeouts();
        return 0;
    });
    EXPECT_TRUE(noHello.Closed());
    EXPECT_FALSE(greeted.Closed(200));
    clock_.AdvanceSeconds(61);
    OnLoop([&] {
        server_->CheckTimeouts();
        return 0;
    });
    EXPECT_TRUE(greeted.Closed());
}

TEST_F(FrontServerTest, ConnectionsThatNeverLogInTimeOut) {
    test::RawClient idle, loggedIn, loggedOut;
    ASSERT_TRUE(Connect(idle));
    ASSERT_TRUE(Connect(loggedIn));
    CThostFtdcReqUserLoginField login{};
    ASSERT_TRUE(
        loggedIn.Send(net::BuildLoginRequest(1, loggedIn.Session(), &login, sizeof login, {})));
    ASSERT_TRUE(loggedIn.WaitForCmd(4));
    // Both keep sending keep-alives, so only the log-in time-out applies.
    clock_.AdvanceSeconds(50);
    for (test::RawClient* c : {&idle, &loggedIn}) {
        ASSERT_TRUE(c->Send(net::BuildKeepAlive(c->Session())));
        ASSERT_TRUE(c->WaitForCmd(2));
    }
    clock_.AdvanceSeconds(15);
    OnLoop([&] {
        server_->CheckTimeouts();
        return 0;
    });
    EXPECT_TRUE(idle.Closed());
    EXPECT_FALSE(loggedIn.Closed(200));
}

// Limits that take many bytes or connections to reach, set small.
class FrontServerLimitsTest : public FrontServerTest {
  protected:
    FrontServerLimitsTest() {
        limits_.maxInputBytes = 1024 * 1024;
        limits_.maxConnectionsPerPeer = 3;
        limits_.maxOutputBytes = 2 * 1024 * 1024;
        limits_.outputBudgetBytes = 3 * 1024 * 1024;
        limits_.budgetShareBytes = 512 * 1024;
    }
};

TEST_F(FrontServerLimitsTest, ConnectionsFromOneAddressAreCapped) {
    std::vector<std::unique_ptr<test::RawClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<test::RawClient>());
        ASSERT_TRUE(Connect(*clients.back())) << i;
    }
    // Refused: closed as soon as accepted (the connect itself may already
    // see that).
    test::RawClient extra;
    if (extra.Connect("127.0.0.1", server_->Port())) {
        EXPECT_TRUE(extra.Closed());
    }
    EXPECT_FALSE(extra.Hello());
    // A place frees when one of them goes.
    clients.pop_back();
    ASSERT_TRUE(WaitConnections(2));
    test::RawClient again;
    EXPECT_TRUE(Connect(again));
}

TEST_F(FrontServerLimitsTest, ClientsThatStopReadingShareOneOutputBudget) {
    // Each slow reader echoes big packets and reads nothing: alone each would
    // stay under its own limit, together they would pass the budget.
    const char* ids[] = {"rb2505"};
    net::Packet big = net::BuildSubscribeText(88, ids);
    std::vector<uint8_t> bytes(big.data(), big.data() + big.size());
    bytes.resize(21 + 200 * 1024, ' ');
    reinterpret_cast<TLX_SocketPackageHead*>(bytes.data())->PkgLen = 200 * 1024;
    std::vector<std::unique_ptr<test::RawClient>> slow(3);
    for (auto& c : slow) {
        c = std::make_unique<test::RawClient>();
        ASSERT_TRUE(Connect(*c));
    }
    std::vector<std::thread> writers;
    for (auto& c : slow)
        writers.emplace_back([&bytes, client = c.get()] {
            // Until the front closes it (the write then fails).
            for (int i = 0; i < 100 && client->SendBytes(bytes.data(), bytes.size()); ++i) {
            }
        });
    for (auto& w : writers) w.join();
    // Past the budget only queues within their share still grow, so the
    // total can pass it by one packet plus each connection's share, and no
    // more, however the writes interleave with the loop.
    const OutputBudget budget = OnLoop([&] { return server_->Budget(); });
    EXPECT_LE(budget.peak,
              limits_.outputBudgetBytes + bytes.size() + slow.size() * limits_.budgetShareBytes);
    int closed = 0;
    for (auto& c : slow) closed += c->Closed(3000) ? 1 : 0;
    EXPECT_GE(closed, 1);
    // Everything they left queued is given back, and a reading client is served.
    EXPECT_EQ(OnLoop([&] { return server_->Budget().queued; }), 0u);
    test::RawClient reader;
    ASSERT_TRUE(Connect(reader));
    CThostFtdcQryTradeField q{};
    ASSERT_TRUE(reader.Request(32, 9, q));
    EXPECT_TRUE(reader.WaitForCmd(32));
}

// Out of file descriptors, the listener stops accepting for a moment instead
// of failing accept() on every loop pass, and accepts again afterwards.
TEST_F(FrontServerTest, OutOfDescriptorsPausesAccepting) {
    // Few descriptors, all taken; given back however the test ends.
    struct Starved {
        rlimit saved{};
        std::vector<int> fillers;
        Starved() {
            getrlimit(RLIMIT_NOFILE, &saved);
            int highest = 0;
            for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
                highest = std::max(highest, std::stoi(e.path().filename().string()));
            rlimit low = saved;
            low.rlim_cur = rlim_t(highest + 32);
            setrlimit(RLIMIT_NOFILE, &low);
            for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                fillers.push_back(fd);
        }
        void Restore() {
            for (int fd : fillers) close(fd);
            fillers.clear();
            setrlimit(RLIMIT_NOFILE, &saved);
        }
        ~Starved() { Restore(); }
    } starved;
    auto& fillers = starved.fillers;
    // One descriptor left: the client's socket takes it, the front's accept fails.
    ASSERT_FALSE(fillers.empty());
    close(fillers.back());
    fillers.pop_back();
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server_->Port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    bool paused = false;
    for (int i = 0; i < 500 && !paused; ++i) {
        paused = OnLoop([&] { return server_->AcceptPauses(); }) > 0;
        if (!paused) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Many loop passes later, still one failure: no spinning.
    for (int i = 0; i < 50; ++i) OnLoop([] { return 0; });
    const uint64_t pauses = OnLoop([&] { return server_->AcceptPauses(); });
    starved.Restore();
    EXPECT_TRUE(paused);
    EXPECT_EQ(pauses, 1u);
    EXPECT_EQ(OnLoop([&] { return server_->ConnectionCount(); }), 0u);
    clock_.Advance(limits_.acceptPauseMs);
    EXPECT_TRUE(WaitConnections(1));
    close(client);
}

}  // namespace
}  // namespace cl::sim
