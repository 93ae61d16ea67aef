/*
 * Tests TSocketClient sessions against TestFront servers on loopback. DoStart connects to the
 * current host, sends a hello (CMD 1) and returns once the reply's session number is taken. A
 * reader thread then splits incoming bytes into packets and passes each to OnPackage. The timer
 * rules send a keep-alive after 50 s without a send, drop the session after more than 60 s without
 * a received packet, and try the next host in turn 5 s after a loss. The callbacks run on the
 * client's threads, so the fixture guards what they record with a mutex. Most tests run these
 * rules by hand with OnTimerProc, while the SessionTimer and SessionLifetime tests run the real
 * timer thread.
 */
#include "net/socket_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "net/ctp_records.h"
#include "test_front.h"

namespace cl::net {
namespace {

using testing::TestFront;

// The predicate is polled every 2 ms. Returning false on timeout lets callers fail through ASSERT
// instead of hanging.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Stamping RptID lets the packets recorded by OnPackage show which reports arrived, and in what
// order.
Packet Report(uint16_t cmd, int32_t rptId) {
    Packet p = GetReportBufferFromCMD(cmd);
    p.head().RptID = rptId;
    return p;
}

// A session client on a manual clock whose timer never fires by itself: the
// tests apply the one-second rules with OnTimerProc after moving the clock.
class SessionTest : public ::testing::Test {
  protected:
    // The handlers are set before any DoStart, since the reader and timer threads may call them as
    // soon as a session starts.
    SessionTest() : client(Options()) {
        client.OnLog = [this](const std::string& s) {
            std::lock_guard<std::mutex> g(lock);
            logs.push_back(s);
        };
        client.OnFrontConnected = [this] { ++connected; };
        client.OnFrontDisconnected = [this](int32_t reason) {
            std::lock_guard<std::mutex> g(lock);
            reasons.push_back(reason);
        };
        client.OnPackage = [this](const Packet& p) {
            std::lock_guard<std::mutex> g(lock);
            packets.push_back(p.head().RptID);
        };
    }

    SessionOptions Options() {
        SessionOptions o;
        o.clock = &clock;
        // A one-hour interval keeps the timer thread from ever firing during a test.
        // handshakeWaitMs bounds how long DoStart waits for the hello reply.
        o.timerIntervalMs = 3'600'000;
        o.handshakeWaitMs = 1000;
        o.connectTimeoutMs = 500;
        return o;
    }

    std::vector<int32_t> Reasons() {
        std::lock_guard<std::mutex> g(lock);
        return reasons;
    }
    std::vector<int32_t> Packets() {
        std::lock_guard<std::mutex> g(lock);
        return packets;
    }
    bool Logged(const std::string& text) {
        std::lock_guard<std::mutex> g(lock);
        for (const auto& l : logs) {
            if (l == text) return true;
        }
        return false;
    }

    ManualClock clock;
    std::mutex lock;
    std::vector<std::string> logs;
    std::vector<int32_t> reasons;
    std::vector<int32_t> packets;
    std::atomic<int> connected{0};
    TSocketClient client;  // last: destroyed first, before what its threads use
};

TEST_F(SessionTest, HandshakeTakesTheFrontsSessionNumber) {
    TestFront front(777);
    client.SetHost("127.0.0.1", front.port());
    // DoStart returns only after the handshake, so the session number and the connected count are
    // already set when it returns. The front saw exactly one hello, and a second DoStart returns
    // false.
    ASSERT_TRUE(client.DoStart());
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(777, client.GetSessionID());
    EXPECT_EQ(1, connected);
    EXPECT_EQ(1u, front.CountCmd(1));
    EXPECT_FALSE(client.DoStart());  // already running
}

TEST_F(SessionTest, SetHostSkipsExactDuplicates) {
    // Duplicates are matched on the exact host string and port, so "localhost" with 7001 is a
    // third entry. With no hosts left, DoStart fails.
    client.SetHost("127.0.0.1", 7001);
    client.SetHost("127.0.0.1", 7001);
    client.SetHost("127.0.0.1", 7002);
    client.SetHost("localhost", 7001);
    EXPECT_EQ(3u, client.HostCount());
    client.ClearHost();
    EXPECT_EQ(0u, client.HostCount());
    EXPECT_FALSE(client.DoStart());
}

TEST_F(SessionTest, KeepAliveAfterFiftySilentSecondsAndTimeOutAfterSixty) {
    TestFront front(31);
    client.SetHost("127.0.0.1", front.port());
    ASSERT_TRUE(client.DoStart());

    // At 49 s after connecting no keep-alive is due. At 50 s a bare 21-byte keep-alive goes out
    // carrying session 31.
    clock.AdvanceSeconds(49);
    client.OnTimerProc();
    EXPECT_EQ(0u, front.CountCmd(2));

    clock.AdvanceSeconds(1);
    client.OnTimerProc();
    ASSERT_TRUE(front.WaitFor([](const std::vector<Packet>& r) {
        for (const auto& p : r) {
            if (p.head().CMD == 2) return p.head().SessionID == 31 && p.size() == 21;
        }
        return false;
    }));
    // The keep-alive resets only the send time: the silence still counts.
    clock.AdvanceSeconds(10);
    // At 60 s without a packet the session is still up. Only more than 60 s of silence ends it.
    client.OnTimerProc();
    EXPECT_TRUE(client.IsConnected());
    EXPECT_TRUE(Reasons().empty());

    clock.AdvanceSeconds(1);  // 61 s without a packet
    client.OnTimerProc();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(std::vector<int32_t>{kReasonHeartTimeout}, Reasons());
    EXPECT_TRUE(Logged("Socket Heart TimeOut!"));
    EXPECT_TRUE(Logged("Socket Do Disconnected:Reason = 2001"));
}

TEST_F(SessionTest, AnyPacketCountsAsLife) {
    TestFront front;
    client.SetHost("127.0.0.1", front.port());
    ASSERT_TRUE(client.DoStart());
    clock.AdvanceSeconds(45);
    // An ignored command still refreshes the receive time.
    Packet odd = GetReportBufferFromCMD(250);
    ASSERT_TRUE(front.Send(odd));
    ASSERT_TRUE(front.Send(Report(201, 99)));
    // Waiting for both packets to reach OnPackage makes sure their receive time, clock 45, is
    // recorded before the clock moves.
    ASSERT_TRUE(WaitUntil([&] { return Packets().size() == 2; }));
    clock.AdvanceSeconds(30);  // 75 s since connect, 30 s since the last packet
    client.OnTimerProc();
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(SessionTest, GarbageFromTheFrontDoesNotCountAsLife) {
    TestFront front;
    client.SetHost("127.0.0.1", front.port());
    ASSERT_TRUE(client.DoStart());
    clock.AdvanceSeconds(61);
    // Bytes that never form a packet (every header fails the test). More
    // than the two socket buffers hold, so the send returns only after the
    // reader has read much of it, at the clock's new time.
    const std::vector<uint8_t> garbage(32u << 20, 0xFF);
    ASSERT_TRUE(front.Send(garbage.data(), garbage.size()));
    // Every header in the garbage fails validation, so no packet is formed and the receive time
    // stays at the handshake. With 61 s gone, the timer rules end the session.
    client.OnTimerProc();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(std::vector<int32_t>{kReasonHeartTimeout}, Reasons());
}

TEST_F(SessionTest, StatusShowsStateLastPacketAgeReconnectsAndFront) {
    TestFront a(1), b(2);
    const std::string addrA = "127.0.0.1:" + std::to_string(a.port());
    const std::string addrB = "127.0.0.1:" + std::to_string(b.port());
    // Before any start the state is stopped, the age is -1 because no packet has arrived, and the
    // address is empty.
    SessionStatus s = client.Status();
    EXPECT_EQ(kSessionStopped, s.state);
    EXPECT_EQ(-1, s.lastPacketAgeMs);
    EXPECT_EQ("", s.address);

    client.SetHost("127.0.0.1", a.port());
    client.SetHost("127.0.0.1", b.port());
    ASSERT_TRUE(client.DoStart());
    s = client.Status();
    EXPECT_EQ(kSessionUp, s.state);
    EXPECT_EQ(0, s.lastPacketAgeMs);  // the hello reply, on the unmoved clock
    EXPECT_EQ(0, s.reconnectCount);
    EXPECT_EQ(addrA, s.address);

    clock.AdvanceSeconds(7);
    // The age is the clock's time since the last received packet: 7 s gives 7000 ms. A newly
    // arrived report brings it back to 0.
    EXPECT_EQ(7000, client.Status().lastPacketAgeMs);
    ASSERT_TRUE(a.Send(Report(201, 1)));
    ASSERT_TRUE(WaitUntil([&] { return client.Status().lastPacketAgeMs == 0; }));

    // Dropping front a makes the reader see the loss and set the state to lost. Five seconds later
    // the timer rules connect to b, which counts one reconnect and reports b's address.
    a.Drop();
    ASSERT_TRUE(WaitUntil([&] { return client.Status().state == kSessionLost; }));
    clock.AdvanceSeconds(5);
    client.OnTimerProc();
    s = client.Status();
    EXPECT_EQ(kSessionUp, s.state);
    EXPECT_EQ(1, s.reconnectCount);
    EXPECT_EQ(addrB, s.address);

    // DoStop clears the state and the address but keeps reconnectCount.
    client.DoStop();
    s = client.Status();
    EXPECT_EQ(kSessionStopped, s.state);
    EXPECT_EQ("", s.address);
    EXPECT_EQ(1, s.reconnectCount);
    // A new start is a first connection, not a reconnect.
    ASSERT_TRUE(client.DoStart());
    EXPECT_EQ(1, client.Status().reconnectCount);
}

// The timer thread itself (a 10 ms interval on the manual clock), so that a
// start which switched it off would show.
TEST(SessionTimer, DoStartOnARunningSessionKeepsItsTimer) {
    TestFront front;
    ManualClock clock;
    SessionOptions o;
    o.clock = &clock;
    o.timerIntervalMs = 10;
    std::atomic<int> lost{0};
    TSocketClient client(o);
    client.OnFrontDisconnected = [&](int32_t reason) {
        if (reason == kReasonHeartTimeout) ++lost;
    };
    client.SetHost("127.0.0.1", front.port());
    ASSERT_TRUE(client.DoStart());
    // The refused second DoStart must leave the running timer alone. Once 61 manual seconds pass,
    // the real 10 ms timer thread has to apply the time-out by itself.
    EXPECT_FALSE(client.DoStart());
    EXPECT_TRUE(client.IsConnected());
    clock.AdvanceSeconds(61);
    EXPECT_TRUE(WaitUntil([&] { return lost == 1; }));
    client.DoStop();
}

TEST_F(SessionTest, ReconnectsToTheNextFrontInTurn) {
    TestFront a(1), b(2);
    client.SetHost("127.0.0.1", a.port());
    client.SetHost("127.0.0.1", b.port());
    ASSERT_TRUE(client.DoStart());
    // Each front answers with its own session number (1 or 2), which shows which front the client
    // reached.
    EXPECT_EQ(0, client.CurrentHostIndex());
    EXPECT_EQ(1, client.GetSessionID());

    a.Drop();
    // The state drops before the reader fires the event: wait for both.
    ASSERT_TRUE(WaitUntil([&] { return !client.IsConnected() && !Reasons().empty(); }));
    EXPECT_EQ(std::vector<int32_t>{kReasonReadFailure}, Reasons());

    // The retry delay is counted from the loss, which happened at clock 0, so 4 s is too early and
    // 5 s is enough.
    clock.AdvanceSeconds(4);
    client.OnTimerProc();  // too early to retry
    EXPECT_EQ(0, client.CurrentHostIndex());
    clock.AdvanceSeconds(1);
    client.OnTimerProc();
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(1, client.CurrentHostIndex());
    EXPECT_EQ(2, client.GetSessionID());
    EXPECT_TRUE(Logged("Socket Try Reconnect!"));

    // After b is lost, the turn wraps back to index 0. So front a has accepted twice and
    // OnFrontConnected has fired three times.
    b.Drop();
    ASSERT_TRUE(WaitUntil([&] { return !client.IsConnected(); }));
    clock.AdvanceSeconds(5);
    client.OnTimerProc();
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(0, client.CurrentHostIndex());
    EXPECT_EQ(1, client.GetSessionID());
    EXPECT_EQ(3, connected);
    EXPECT_EQ(2, a.accepted());
}

TEST_F(SessionTest, BytesOfADroppedConnectionAreNotJoinedToTheNext) {
    TestFront a(1);
    client.SetHost("127.0.0.1", a.port());
    ASSERT_TRUE(client.DoStart());
    Packet cut = Report(201, 5);
    // Part of a report is left unfinished. The sleep lets the reader take those bytes in before
    // the drop. If they were kept, report 6 would be read as the rest of report 5's body.
    ASSERT_TRUE(a.Send(cut.data(), 100));  // only part of an order report
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    a.Drop();
    ASSERT_TRUE(WaitUntil([&] { return !client.IsConnected(); }));
    clock.AdvanceSeconds(5);
    client.OnTimerProc();
    ASSERT_TRUE(client.IsConnected());
    ASSERT_TRUE(a.Send(Report(202, 6)));
    ASSERT_TRUE(WaitUntil([&] { return !Packets().empty(); }));
    EXPECT_EQ(std::vector<int32_t>{6}, Packets());
}

TEST_F(SessionTest, DoStopFiresNoDisconnectEvent) {
    TestFront front;
    client.SetHost("127.0.0.1", front.port());
    ASSERT_TRUE(client.DoStart());
    // DoStop ends the session without an OnFrontDisconnected event and logs that the thread
    // stopped.
    client.DoStop();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(Reasons().empty());
    EXPECT_TRUE(Logged("Socket Thread Stoped!"));
    // Stopped means stopped: the timer rules do nothing.
    clock.AdvanceSeconds(100);
    client.OnTimerProc();
    EXPECT_FALSE(client.IsConnected());
    // And it can start again.
    ASSERT_TRUE(client.DoStart());
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(SessionTest, SilentFrontFailsTheAttemptQuietly) {
    TestFront front;
    // The front accepts the connection but never answers the hello. DoStart waits out
    // handshakeWaitMs and fails: it logs a reason-0000 disconnect but fires neither connect nor
    // disconnect events.
    front.set_answer_hello(false);
    client.SetHost("127.0.0.1", front.port());
    EXPECT_FALSE(client.DoStart());
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(Reasons().empty());
    EXPECT_EQ(0, connected);
    EXPECT_TRUE(Logged("Socket Do Disconnected:Reason = 0000"));
}

TEST_F(SessionTest, UnreachableFirstFrontFailsStartWithoutRetrying) {
    TestFront b;
    uint16_t closed;
    {
        // The port is taken from a front that is closed at once, so the connect to it fails.
        TestFront gone;
        closed = gone.port();
    }
    client.SetHost("127.0.0.1", closed);
    client.SetHost("127.0.0.1", b.port());
    // A failed start tries only the first host and schedules no retry, so front b is never
    // contacted even after 10 s of timer rules.
    EXPECT_FALSE(client.DoStart());
    EXPECT_EQ(0, client.CurrentHostIndex());
    clock.AdvanceSeconds(10);
    client.OnTimerProc();  // a failed start leaves the client stopped
    EXPECT_EQ(0, b.accepted());
}

TEST_F(SessionTest, SplitHelloReplyCompletesTheHandshake) {
    TestFront front;
    front.set_answer_hello(false);
    client.SetHost("127.0.0.1", front.port());
    // The reply is sent as 9 bytes and then the remaining 12 bytes of its 21, 30 ms apart. The
    // handshake has to assemble a header that spans reads.
    std::thread answer([&] {
        ASSERT_TRUE(front.WaitFor([](const std::vector<Packet>& r) { return !r.empty(); }));
        Packet reply = BuildHelloReply(55);
        front.Send(reply.data(), 9);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        front.Send(reply.data() + 9, 12);
    });
    EXPECT_TRUE(client.DoStart());
    answer.join();
    EXPECT_EQ(55, client.GetSessionID());
}

TEST_F(SessionTest, HelloReplyWithPositiveRequestIdIsIgnored) {
    TestFront front;
    front.set_answer_hello(false);
    client.SetHost("127.0.0.1", front.port());
    std::thread answer([&] {
        ASSERT_TRUE(front.WaitFor([](const std::vector<Packet>& r) { return !r.empty(); }));
        Packet reply = BuildHelloReply(55);
        // RequestID 5 is outside the negative range CheckClient accepts, so the client ignores the
        // reply and the start times out.
        reply.head().RequestID = 5;
        front.Send(reply);
    });
    EXPECT_FALSE(client.DoStart());
    answer.join();
    EXPECT_EQ(0, connected);
}

TEST_F(SessionTest, PacketsOfOneReadAreDispatchedInOrderAndAThrowStopsOnlyItsPacket) {
    TestFront front;
    client.SetHost("127.0.0.1", front.port());
    // This handler replaces the fixture's and throws on report 2. All three reports go out in one
    // send. The client logs the exception's text, moves on to report 3 and stays connected.
    client.OnPackage = [this](const Packet& p) {
        if (p.head().RptID == 2) throw std::runtime_error("bad record");
        std::lock_guard<std::mutex> g(lock);
        packets.push_back(p.head().RptID);
    };
    ASSERT_TRUE(client.DoStart());
    std::vector<uint8_t> burst;
    for (int id = 1; id <= 3; ++id) {
        Packet r = Report(202, id);
        burst.insert(burst.end(), r.data(), r.data() + r.size());
    }
    ASSERT_TRUE(front.Send(burst.data(), burst.size()));
    ASSERT_TRUE(WaitUntil([&] { return Packets().size() == 2; }));
    EXPECT_EQ((std::vector<int32_t>{1, 3}), Packets());
    EXPECT_TRUE(Logged("Socket Dispatch Error:bad record"));
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(SessionTest, CorruptHeaderDropsTheBufferButNotTheSession) {
    TestFront front;
    client.SetHost("127.0.0.1", front.port());
    ASSERT_TRUE(client.DoStart());
    Packet bad = Report(201, 1);
    // The spoiled version makes the client drop its receive buffer while keeping the connection.
    // The 50 ms pause lets the good report arrive after that drop, so it is not lost along with
    // the bad bytes.
    bad.head().ApiVersion = 6314;
    ASSERT_TRUE(front.Send(bad));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(front.Send(Report(202, 2)));
    ASSERT_TRUE(WaitUntil([&] { return !Packets().empty(); }));
    EXPECT_EQ(std::vector<int32_t>{2}, Packets());
}

TEST_F(SessionTest, SendReachesTheFrontWithTheSession) {
    TestFront front(900);
    client.SetHost("127.0.0.1", front.port());
    // SendBuf fails while no session is up. After the start, the request carries the session
    // number the front handed out, 900.
    EXPECT_FALSE(client.SendBuf(BuildKeepAlive(0)));  // not connected
    ASSERT_TRUE(client.DoStart());
    CThostFtdcQryOrderField q{};
    ASSERT_TRUE(client.SendBuf(BuildRequest(31, 12, client.GetSessionID(), &q, sizeof q)));
    EXPECT_TRUE(front.WaitFor([](const std::vector<Packet>& r) {
        for (const auto& p : r) {
            if (p.head().CMD == 31)
                return p.head().SessionID == 900 && p.head().RequestID == 12 &&
                       p.head().CheckValid();
        }
        return false;
    }));
}

TEST_F(SessionTest, ManySendersAndTheReaderShareTheSocket) {
    TestFront front(3);
    client.SetHost("127.0.0.1", front.port());
    ASSERT_TRUE(client.DoStart());
    std::vector<std::thread> senders;
    // Four threads each send 50 keep-alives while the front sends 50 reports. The front can count
    // 200 parsed keep-alives only if every packet goes out whole, never mixed with another
    // sender's bytes.
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&] {
            for (int i = 0; i < 50; ++i) client.SendBuf(BuildKeepAlive(3));
        });
    }
    for (int i = 0; i < 50; ++i) front.Send(Report(202, i));
    for (auto& s : senders) s.join();
    EXPECT_TRUE(front.WaitFor([](const std::vector<Packet>& r) {
        return std::count_if(r.begin(), r.end(),
                             [](const Packet& p) { return p.head().CMD == 2; }) == 200;
    }));
    EXPECT_TRUE(WaitUntil([&] { return Packets().size() == 50; }));
}

// Threads of this process, to see the client's threads end.
size_t ThreadCount() {
    // Counts the entries in /proc/self/task, which is Linux-specific.
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A client whose owner lets go of it from inside its own handlers: on the
// reader thread with more packets queued behind, and on the timer thread. No
// event may reach the gone owner and, built with AddressSanitizer, nothing
// freed may be touched by the threads that run on.
TEST(SessionLifetime, DestroyedOnItsOwnReaderThread) {
    TestFront front;
    // The baseline is taken before the client exists, so getting back to it shows that the reader
    // and timer threads both ended.
    const size_t threadsBefore = ThreadCount();
    auto client = std::make_unique<TSocketClient>();
    std::atomic<int> handled{0};
    std::atomic<bool> destroyed{false};
    // The handler destroys the client on the first packet while two more wait in the same burst.
    // handled staying at 1 shows that nothing more was dispatched.
    client->OnPackage = [&](const Packet&) {
        ++handled;
        client.reset();  // the owner goes away on the reader thread
        destroyed = true;
    };
    client->SetHost("127.0.0.1", front.port());
    ASSERT_TRUE(client->DoStart());
    std::vector<uint8_t> burst;
    for (int id = 1; id <= 3; ++id) {
        Packet r = GetReportBufferFromCMD(202);
        burst.insert(burst.end(), r.data(), r.data() + r.size());
    }
    ASSERT_TRUE(front.Send(burst.data(), burst.size()));
    ASSERT_TRUE(WaitUntil([&] { return destroyed.load(); }));
    ASSERT_TRUE(WaitUntil([&] { return ThreadCount() == threadsBefore; }));
    EXPECT_EQ(1, handled.load());
}

TEST(SessionLifetime, DestroyedOnItsOwnTimerThread) {
    TestFront front;
    ManualClock clock;
    SessionOptions o;
    o.clock = &clock;
    o.timerIntervalMs = 10;
    const size_t threadsBefore = ThreadCount();
    auto client = std::make_unique<TSocketClient>(o);
    std::atomic<int> reasons{0};
    std::atomic<bool> destroyed{false};
    // The time-out is found by the real timer thread. Its disconnect handler destroys the client,
    // and the event fires only once.
    client->OnFrontDisconnected = [&](int32_t) {
        ++reasons;
        client.reset();  // the time-out handler ends the owner
        destroyed = true;
    };
    client->SetHost("127.0.0.1", front.port());
    ASSERT_TRUE(client->DoStart());
    clock.AdvanceSeconds(61);
    ASSERT_TRUE(WaitUntil([&] { return destroyed.load(); }));
    ASSERT_TRUE(WaitUntil([&] { return ThreadCount() == threadsBefore; }));
    EXPECT_EQ(1, reasons.load());
}

TEST(SessionLifetime, AStartRightAfterAFailedStartHasOneReader) {
    TestFront silent;
    silent.set_answer_hello(false);
    TestFront front;
    SessionOptions o;
    // Short, since the silent front makes every round wait it out, but long
    // enough for the answering front's hello on a loaded machine or in a
    // sanitizer build (30 ms was not).
    o.handshakeWaitMs = 250;
    const size_t threadsBefore = ThreadCount();
    {
        TSocketClient client(o);
        std::atomic<int> packets{0};
        client.OnPackage = [&](const Packet&) { ++packets; };
        // Each round pairs a failed start against the silent front with a good start against the
        // answering one. Exactly two extra threads, and one dispatch per report, show that the
        // failed attempt's reader is gone before the next start.
        for (int round = 0; round < 20; ++round) {
            client.ClearHost();
            client.SetHost("127.0.0.1", silent.port());
            EXPECT_FALSE(client.DoStart());
            client.ClearHost();
            client.SetHost("127.0.0.1", front.port());
            ASSERT_TRUE(client.DoStart()) << round;
            // The reader and the timer: exactly one reader serves the session.
            EXPECT_EQ(threadsBefore + 2, ThreadCount()) << round;
            ASSERT_TRUE(front.Send(GetReportBufferFromCMD(202)));
            ASSERT_TRUE(WaitUntil([&] { return packets == round + 1; })) << round;
            client.DoStop();
        }
    }
    // Once the client leaves its scope, every thread it started has ended.
    EXPECT_EQ(threadsBefore, ThreadCount());
}

}  // namespace
}  // namespace cl::net
