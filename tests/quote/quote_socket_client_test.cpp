// The quote session client against a real loopback front that answers with
// the front-side builders.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/clock.h"
#include "net/ctp_text.h"
#include "quote/quote_packets.h"
#include "quote/quote_socket_client.h"
#include "test_front.h"

using namespace cl::quote;
using cl::net::Packet;
using cl::net::testing::TestFront;

namespace {

// Runs TQuoteSocketClient against a TestFront on loopback. The front accepts the connection, hands
// out kFrontSession in the hello, records each packet it receives and sends whatever a test builds
// with the front-side builders. Every client event is hooked to a Recorder that copies the event's
// arguments into a Call, so tests can inspect them after the event returns, and tests wait on the
// Recorder for a count of calls. One test per answer command is generated from CL_QUOTE_ANSWERS.
// Further tests cover the handshake, framing, reports, requests, disconnection, and the heart-beat
// and write time-outs.
constexpr int32_t kFrontSession = 4321;

// One event call, with everything it handed out copied.
struct Call {
    std::string event;
    std::vector<uint8_t> record;  // empty when the record was null
    // Set whenever the event had an info, so a zero errorId can be told apart from no info at all.
    bool hasInfo = false;
    int32_t errorId = 0;
    std::string errorMsg;
    // Diff events store the rebuild's entry count here instead of a request number.
    int32_t reqId = 0;
    bool last = false;
    // Only the time-span event fills this.
    std::string text;
};

// Collects calls made on the client's thread and lets the test thread wait for them; every member
// takes lock_.
class Recorder {
  public:
    void Add(Call c) {
        std::lock_guard<std::mutex> g(lock_);
        calls_.push_back(std::move(c));
        // Wakes any Wait so it rechecks the count.
        changed_.notify_all();
    }
    // Waits until at least n calls were made; returns them all.
    std::vector<Call> Wait(size_t n, int timeoutMs = 3000) {
        std::unique_lock<std::mutex> g(lock_);
        // On time-out it still returns what has arrived, so callers check the size themselves.
        // Wait(0) returns at once with every call so far.
        changed_.wait_for(g, std::chrono::milliseconds(timeoutMs),
                          [&] { return calls_.size() >= n; });
        // Returns a copy, so the caller reads it without holding the lock.
        return calls_;
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(lock_);
        return calls_.size();
    }

    template <class R>
    TQuoteRspEvent<R> Hook(std::string name) {
        return [this, name](const TLX_SocketPackageHead&, const R* rec,
                            const CThostFtdcRspInfoField* info, int32_t reqId, bool last) {
            Call c;
            c.event = name;
            if (rec) {
                const auto* p = reinterpret_cast<const uint8_t*>(rec);
                c.record.assign(p, p + sizeof(R));
            }
            if (info) {
                c.hasInfo = true;
                c.errorId = info->ErrorID;
                c.errorMsg = cl::net::ReadText(info->ErrorMsg);
            }
            c.reqId = reqId;
            c.last = last;
            Add(std::move(c));
        };
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
};

// Fills each record with a byte pattern that differs per byte and per record index, so a swapped,
// shifted or cut record fails SameBytes.
template <class R>
std::vector<R> Marked(size_t n) {
    std::vector<R> recs(n);
    for (size_t i = 0; i < n; ++i) {
        auto* p = reinterpret_cast<uint8_t*>(&recs[i]);
        for (size_t b = 0; b < sizeof(R); ++b) p[b] = uint8_t(b * 7 + i * 31 + 1);
    }
    return recs;
}

template <class R>
bool SameBytes(const std::vector<uint8_t>& got, const R& want) {
    // The size is compared first, so an empty record from a null pointer never matches.
    return got.size() == sizeof want && std::memcmp(got.data(), &want, sizeof want) == 0;
}

class QuoteClientTest : public ::testing::Test {
  protected:
    // Hooks are set before any test calls Start, so no event on the connection is missed.
    void SetUp() override { Hook(client); }

    void Hook(TQuoteSocketClient& c) {
        c.OnFrontConnected = [this] { ++connected; };
        c.OnFrontDisconnected = [this](int32_t reason) {
            std::lock_guard<std::mutex> g(reasonsLock);
            reasons.push_back(reason);
        };
// CL_QUOTE_ANSWERS expands this once per answer command, giving each event a recorder hook named
// after it.
#define CL_HOOK(cmd, event, record, shape) c.event = recorder.Hook<record>(#event);
        CL_QUOTE_ANSWERS(CL_HOOK)
#undef CL_HOOK
        c.OnRspQryTimeSpansEvent = [this](const TLX_SocketPackageHead&, std::string_view text,
                                          const CThostFtdcRspInfoField* info, int32_t reqId,
                                          bool last) {
            Call call;
            call.event = "OnRspQryTimeSpansEvent";
            call.text = std::string(text);
            call.hasInfo = info != nullptr;
            call.errorId = info ? info->ErrorID : 0;
            call.reqId = reqId;
            call.last = last;
            recorder.Add(std::move(call));
        };
        c.OnRtnDepthMarketData = [this](const TLX_SocketPackageHead&,
                                        const CThostFtdcDepthMarketDataField& rec) {
            Call call;
            call.event = "OnRtnDepthMarketData";
            const auto* p = reinterpret_cast<const uint8_t*>(&rec);
            call.record.assign(p, p + sizeof rec);
            recorder.Add(std::move(call));
        };
        c.OnRtnDepthMarketData_Diff = [this](const TLX_SocketPackageHead&,
                                             const TLX_Price_Diff_Rec& rec, size_t bytes) {
            // The diff is rebuilt into a full quote here, so tests compare quote fields rather
            // than raw entries.
            Call call;
            call.event = "OnRtnDepthMarketData_Diff";
            CThostFtdcDepthMarketDataField depth;
            call.reqId = RebuildDepthFromDiff(rec, bytes, depth);  // entries stored
            const auto* p = reinterpret_cast<const uint8_t*>(&depth);
            call.record.assign(p, p + sizeof depth);
            recorder.Add(std::move(call));
        };
    }

    void Start() {
        client.SetHost("127.0.0.1", front.port());
        // The tests read IsConnected and the session number right after this, so DoStart must
        // return only once the handshake is done.
        ASSERT_TRUE(client.DoStart());
    }

    // Waits until the front has received a packet of cmd; returns the last one.
    Packet Received(uint16_t cmd) {
        Packet out;
        // The front's list may hold several packets of this command; the last match wins and is
        // copied out so it survives the wait.
        front.WaitFor([&](const std::vector<Packet>& all) {
            for (const Packet& p : all) {
                if (p.head().CMD == cmd) out = Packet(p.data(), p.size());
            }
            return !out.empty();
        });
        return out;
    }

    template <uint16_t Cmd, class R>
    void CheckAnswer(const std::string& event);

    // The front is declared before the client, so the client is destroyed first and closes its
    // connection while the front still exists.
    TestFront front{kFrontSession};
    Recorder recorder;
    std::atomic<int> connected{0};
    std::mutex reasonsLock;
    std::vector<int32_t> reasons;
    TQuoteSocketClient client;
};

// One case per answer command: the records arrive intact, in order, with the
// request number, the info and the shape's last-flag rule.
template <uint16_t Cmd, class R>
void QuoteClientTest::CheckAnswer(const std::string& event) {
    Start();
    // Each answer shape has its own last-flag rule, so the test branches on it.
    const auto shape = QuoteAnswerOf<Cmd>::shape;
    const auto recs = Marked<R>(2);
    // List shape: two records in one packet raise two calls, and only the final record is marked
    // last.
    if (shape == QuoteAnswerShape::List) {
        ASSERT_TRUE(front.Send(BuildQuoteAnswer<Cmd>(55, recs, true, 0, "正确")));
        const auto calls = recorder.Wait(2);
        ASSERT_EQ(calls.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_TRUE(SameBytes(calls[i].record, recs[i])) << i;
            EXPECT_EQ(calls[i].reqId, 55);
            EXPECT_TRUE(calls[i].hasInfo);
            EXPECT_EQ(calls[i].errorMsg, "正确");
            EXPECT_EQ(calls[i].last, i == 1);
        }
    } else if (shape == QuoteAnswerShape::Single) {
        // Last 0 on the packet: a single-record answer still ends the answer.
        ASSERT_TRUE(
            front.Send(BuildQuoteAnswer<Cmd>(56, std::span(recs.data(), 1), false, 3, "错")));
        const auto calls = recorder.Wait(1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(SameBytes(calls[0].record, recs[0]));
        EXPECT_EQ(calls[0].reqId, 56);
        EXPECT_EQ(calls[0].errorId, 3);
        EXPECT_EQ(calls[0].errorMsg, "错");
        EXPECT_TRUE(calls[0].last);
    } else {
        // Subscribe shape: one record per packet, and each packet's Last becomes its call's last
        // flag.
        ASSERT_TRUE(front.Send(BuildQuoteAnswer<Cmd>(57, std::span(recs.data(), 1), false)));
        ASSERT_TRUE(front.Send(BuildQuoteAnswer<Cmd>(57, std::span(recs.data() + 1, 1), true)));
        const auto calls = recorder.Wait(2);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_TRUE(SameBytes(calls[0].record, recs[0]));
        EXPECT_FALSE(calls[0].hasInfo);  // subscribe answers carry no info
        EXPECT_FALSE(calls[0].last);
        EXPECT_TRUE(calls[1].last);
        EXPECT_EQ(calls[1].reqId, 57);
    }
    // Each packet raised its own event and no other.
    for (const Call& c : recorder.Wait(0)) EXPECT_EQ(c.event, event);
}

}  // namespace

// One TEST_F per row of CL_QUOTE_ANSWERS, named after its event.
#define CL_ANSWER_TEST(cmd, event, record, shape) \
    TEST_F(QuoteClientTest, Decodes_##event) {    \
        CheckAnswer<cmd, record>(#event);         \
    }
CL_QUOTE_ANSWERS(CL_ANSWER_TEST)
#undef CL_ANSWER_TEST

TEST_F(QuoteClientTest, Handshake) {
    Start();
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.GetSessionID(), kFrontSession);
    EXPECT_EQ(connected.load(), 1);
    // The client opens the connection with a hello of its own.
    const Packet hello = Received(kCmdHello);
    EXPECT_TRUE(hello.head().CheckServer());
    EXPECT_FALSE(client.DoStart());  // already running: changes nothing
    EXPECT_EQ(front.accepted(), 1);

    // A second hello reply only refreshes the session number.
    ASSERT_TRUE(front.Send(cl::net::BuildHelloReply(999)));
    // Polls for up to 300 × 10 ms = 3 s while the client's thread handles the reply.
    for (int i = 0; i < 300 && client.GetSessionID() != 999; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(client.GetSessionID(), 999);
    // OnFrontConnected is not raised again.
    EXPECT_EQ(connected.load(), 1);
}

TEST_F(QuoteClientTest, EmptyListAnswerGivesOneCallWithoutARecord) {
    Start();
    // Each empty answer still raises one event with a null record, so the caller learns the answer
    // arrived. The second one carries an error in its info.
    ASSERT_TRUE(front.Send(BuildQuoteAnswer<kCmdQryKLine>(5, {}, false, 0)));
    ASSERT_TRUE(front.Send(BuildQuoteAnswer<kCmdQryAcmRec>(6, {}, true, 90, "无数据")));
    const auto calls = recorder.Wait(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].event, "OnRspKLineEvent");
    EXPECT_TRUE(calls[0].record.empty());
    EXPECT_FALSE(calls[0].last);  // taken from the header's Last
    EXPECT_EQ(calls[1].event, "OnRspAcmRecEvent");
    EXPECT_TRUE(calls[1].record.empty());
    EXPECT_TRUE(calls[1].last);
    EXPECT_EQ(calls[1].errorId, 90);
    EXPECT_EQ(calls[1].errorMsg, "无数据");
}

TEST_F(QuoteClientTest, ListAnswerSplitOverPackets) {
    Start();
    std::vector<TLX_KLineRec> bars(3);
    for (int i = 0; i < 3; ++i) {
        bars[size_t(i)].Ser = 10 - i;
        bars[size_t(i)].V = 5;
    }
    // Three bars at two per packet give 2 packets, and the first has Last 0.
    const auto packets = BuildQuoteAnswerPackets<kCmdQryKLine>(12, bars, 2);
    ASSERT_EQ(packets.size(), 2u);
    for (const Packet& p : packets) ASSERT_TRUE(front.Send(p));
    const auto calls = recorder.Wait(3);
    ASSERT_EQ(calls.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        TLX_KLineRec got;
        ASSERT_EQ(calls[i].record.size(), sizeof got);
        std::memcpy(&got, calls[i].record.data(), sizeof got);
        EXPECT_EQ(got.Ser, 10 - int(i));
        // Only the last record of the last packet is marked last.
        EXPECT_EQ(calls[i].last, i == 2);
        EXPECT_EQ(calls[i].reqId, 12);
    }
}

TEST_F(QuoteClientTest, PacketsJoinedAndCutAreDispatchedAsAlone) {
    Start();
    // Two packets in one write.
    const auto ticks = Marked<TLX_Price_Tick>(1);
    const Packet a = BuildQuoteAnswer<kCmdQryPriceTicks>(1, ticks);
    const Packet b = BuildSubscribeAnswer(kCmdSubscribeMarketData, 2, "rb2405");
    std::vector<uint8_t> both(a.data(), a.data() + a.size());
    both.insert(both.end(), b.data(), b.data() + b.size());
    ASSERT_TRUE(front.Send(both.data(), both.size()));
    // One packet over three writes.
    const Packet c = BuildTimeSpansAnswer(3, R"({"rb":["21:00-23:00"]})");
    const size_t cut1 = 10;
    const size_t cut2 = 60;
    ASSERT_TRUE(front.Send(c.data(), cut1));
    // The pauses make each piece arrive as its own read, so the client must keep partial packets.
    // The 10 bytes end inside the 21-byte header, and 60 ends inside the info.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(front.Send(c.data() + cut1, cut2 - cut1));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(front.Send(c.data() + cut2, c.size() - cut2));

    const auto calls = recorder.Wait(3);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].event, "OnRspPriceTicksEvent");
    EXPECT_TRUE(SameBytes(calls[0].record, ticks[0]));
    EXPECT_EQ(calls[1].event, "OnRspSubscribeMarketData");
    EXPECT_STREQ(reinterpret_cast<const char*>(calls[1].record.data()), "rb2405");
    EXPECT_EQ(calls[2].event, "OnRspQryTimeSpansEvent");
    EXPECT_EQ(calls[2].text, R"({"rb":["21:00-23:00"]})");
    EXPECT_TRUE(calls[2].hasInfo);
    EXPECT_TRUE(calls[2].last);
    EXPECT_EQ(calls[2].reqId, 3);
}

TEST_F(QuoteClientTest, BadHeaderDiscardsEverythingBuffered) {
    Start();
    const auto bars = Marked<TLX_KLineRec>(1);
    Packet trade = BuildQuoteAnswer<kCmdQryKLine>(1, bars);
    trade.head().CMD = 31;  // a trade command: not valid on this connection
    const Packet good = BuildQuoteAnswer<kCmdQryKLine>(2, bars);
    std::vector<uint8_t> bytes(trade.data(), trade.data() + trade.size());
    bytes.insert(bytes.end(), good.data(), good.data() + good.size());
    // The bad head and a good packet arrive in one write. When the first head fails
    // QuoteHeadCheck, the client drops the whole buffer, good packet included.
    ASSERT_TRUE(front.Send(bytes.data(), bytes.size()));
    // No event may arrive within 200 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(recorder.Count(), 0u);
    // Framing restarts with the next bytes.
    ASSERT_TRUE(front.Send(good));
    const auto calls = recorder.Wait(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].reqId, 2);
    // A bad header does not close the connection.
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(QuoteClientTest, Reports) {
    Start();
    CThostFtdcDepthMarketDataField full{};
    std::strcpy(full.InstrumentID, "rb2405");
    full.LastPrice = 3500;
    full.Volume = 100;
    ASSERT_TRUE(front.Send(BuildDepthReport(full)));

    auto next = full;
    next.LastPrice = 3502;
    next.Volume = 104;
    std::strcpy(next.UpdateTime, "21:00:01");
    next.UpdateMillisec = 500;
    // The diff changes LastPrice and Volume; the client passes it on raw and the hook rebuilds it.
    ASSERT_TRUE(front.Send(BuildDiffReport(full, next)));

    // A diff whose Count claims more entries than the packet holds is read
    // only as far as the packet goes.
    Packet lying = BuildDiffReport(full, next);
    reinterpret_cast<TLX_Price_Diff_Rec*>(lying.body())->Count = 1000;
    ASSERT_TRUE(front.Send(lying));
    // A report too short for its record raises nothing.
    Packet shortDepth = BuildDepthReport(full);
    // PkgLen 100 is shorter than the depth record, and exactly that many body bytes are sent, so
    // framing stays in step.
    shortDepth.head().PkgLen = 100;
    ASSERT_TRUE(front.Send(shortDepth.data(), 21 + 100));

    // Three calls: the full report and two diffs. The short report adds none.
    const auto calls = recorder.Wait(3);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].event, "OnRtnDepthMarketData");
    EXPECT_TRUE(SameBytes(calls[0].record, full));
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(calls[i].event, "OnRtnDepthMarketData_Diff");
        EXPECT_EQ(calls[i].reqId, 2);  // LastPrice and Volume stored
        CThostFtdcDepthMarketDataField got;
        std::memcpy(&got, calls[i].record.data(), sizeof got);
        EXPECT_EQ(got.LastPrice, 3502.0);
        EXPECT_EQ(got.Volume, 104);
        EXPECT_STREQ(got.InstrumentID, "rb2405");
        EXPECT_STREQ(got.UpdateTime, "21:00:01");
        EXPECT_EQ(got.UpdateMillisec, 500);
    }
    // Waits past the third call to show that no fourth event came from the short report.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorder.Count(), 3u);
}

TEST_F(QuoteClientTest, RequestsCarryTheSessionAndTheirBodies) {
    Start();
    TReq_QryPriceAndTick req{};
    std::strcpy(req.InstrumentID, "rb2405");
    req.Period = LP_DayLine;
    req.Count = 300;
    req.ActionDay = 20240105;
    req.FromTime = 93000;
    ASSERT_TRUE(client.ReqQryKLine(req, 77));
    CThostFtdcReqUserLoginField login{};
    std::strcpy(login.UserID, "quote");
    ASSERT_TRUE(client.ReqUserLogin(login, 1));
    ASSERT_TRUE(client.ReqQryTimeSpan(2));

    const Packet k = Received(kCmdQryKLine);
    EXPECT_EQ(int32_t(k.head().SessionID), kFrontSession);
    EXPECT_EQ(int32_t(k.head().RequestID), 77);
    // Requests carry the front's session, the caller's request number and Last 255.
    EXPECT_EQ(k.head().Last, 255);
    EXPECT_EQ(int32_t(k.head().PkgLen), 56);
    TReq_QryPriceAndTick got{};
    ASSERT_TRUE(ReadQuoteRequest<kCmdQryKLine>(k, got));
    EXPECT_EQ(std::memcmp(&got, &req, sizeof got), 0);

    const Packet l = Received(kCmdUserLogin);
    // 21-byte header plus the 266-byte login body.
    EXPECT_EQ(l.size(), 287u);
    EXPECT_STREQ(reinterpret_cast<const CThostFtdcReqUserLoginField*>(l.body())->UserID, "quote");
    const Packet t = Received(kCmdQryTimeSpans);
    EXPECT_EQ(int32_t(t.head().PkgLen), 4);
    EXPECT_EQ(int32_t(t.head().RequestID), 2);
    // Every request the client sends passes the front's exact-size check.
    for (const Packet* p : {&k, &l, &t}) EXPECT_TRUE(QuoteFrontHeadCheck(p->head()));
}

TEST_F(QuoteClientTest, SubscribeTextBody) {
    Start();
    const std::string longId(40, 'y');
    const char* ids[] = {"rb2405", "", nullptr, longId.c_str(), "ag2406"};
    // Returns 0 once a packet was sent.
    EXPECT_EQ(client.SubscribeMarketData(ids, 5), 0);
    const Packet sub = Received(kCmdSubscribeMarketData);
    const std::string expected = "rb2405," + std::string(31, 'y') + ",ag2406,";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sub.body())), expected);
    EXPECT_EQ(int32_t(sub.head().PkgLen), int32_t(expected.size() + 1));
    // Even with a live session, the subscribe head carries session 0.
    EXPECT_EQ(int32_t(sub.head().SessionID), 0);
    EXPECT_EQ(int32_t(sub.head().RequestID), 0);
    EXPECT_EQ(sub.head().Last, 255);
    EXPECT_TRUE(QuoteFrontHeadCheck(sub.head()));

    EXPECT_EQ(client.UnSubscribeMarketData(ids, 1), 0);  // only the first entry counts
    const Packet unsub = Received(kCmdUnSubscribeMarketData);
    EXPECT_EQ(ParseSubscribeText(unsub), std::vector<std::string>{"rb2405"});

    const char* empty[] = {"", "", nullptr};
    // Returns -1 when no id is usable, when ids is null or when the count is 0; none of these
    // sends anything.
    EXPECT_EQ(client.SubscribeMarketData(empty, 3), -1);
    EXPECT_EQ(client.SubscribeMarketData(nullptr, 3), -1);
    EXPECT_EQ(client.SubscribeMarketData(ids, 0), -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Only the one successful subscribe reached the front.
    EXPECT_EQ(front.CountCmd(kCmdSubscribeMarketData), 1u);
}

TEST_F(QuoteClientTest, NothingIsSentWithoutASession) {
    TReq_QryPriceAndTick req{};
    // Before DoStart there is no session: requests return false and subscribe returns -1.
    EXPECT_FALSE(client.ReqQryKLine(req, 1));
    EXPECT_FALSE(client.ReqQryTimeSpan(1));
    const char* ids[] = {"rb2405"};
    EXPECT_EQ(client.SubscribeMarketData(ids, 1), -1);
}

TEST_F(QuoteClientTest, FrontDroppingTheConnectionFiresOnce) {
    Start();
    front.Drop();
    for (int i = 0; i < 300; ++i) {
        {
            std::lock_guard<std::mutex> g(reasonsLock);
            if (!reasons.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // An extra wait to catch any second disconnect event.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> g(reasonsLock);
    // A single read-failure reason: the event was raised once.
    EXPECT_EQ(reasons, std::vector<int32_t>{cl::net::kReasonReadFailure});
    EXPECT_FALSE(client.IsConnected());
}

TEST(QuoteClientTimer, HeartBeatAndSilentFront) {
    TestFront front(kFrontSession);
    cl::net::ManualClock clock;
    cl::net::SessionOptions options;
    options.clock = &clock;
    options.timerIntervalMs = 60'000;  // the test drives the timer by hand
    TQuoteSocketClient client(options);
    std::atomic<int32_t> reason{0};
    client.OnFrontDisconnected = [&](int32_t r) { reason = r; };
    client.SetHost("127.0.0.1", front.port());
    ASSERT_TRUE(client.DoStart());

    // After 50 seconds, the timer call sends a heart-beat.
    clock.AdvanceSeconds(50);
    client.Session().OnTimerProc();
    ASSERT_TRUE(front.WaitFor([](const std::vector<Packet>& all) {
        for (const Packet& p : all)
            if (p.head().CMD == kCmdHeartBeat) return true;
        return false;
    }));
    // After 11 more seconds, 61 in all, the next timer call ends the session with the heart
    // time-out reason.
    clock.AdvanceSeconds(11);
    client.Session().OnTimerProc();
    EXPECT_EQ(reason.load(), cl::net::kReasonHeartTimeout);
    EXPECT_FALSE(client.IsConnected());
}

TEST(QuoteClientTimeouts, AFrontThatStopsReadingFailsTheSendInsteadOfHoldingIt) {
    TQuoteSocketClient plain;
    // A default-built client takes the quote time-out constants as its session options.
    EXPECT_EQ(kQuoteWriteTimeoutMs, plain.Session().Options().writeTimeoutMs);
    EXPECT_EQ(kQuoteReadTimeoutMs, plain.Session().Options().readTimeoutMs);

    TestFront front(kFrontSession);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // The front's thread stops at the first request: it reads nothing more.
    front.onPacket = [&](const Packet&) {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return release; });
    };
    cl::net::SessionOptions o;
    // Only the write time-out is shortened, so the blocked send ends after 200 ms.
    o.writeTimeoutMs = 200;
    TQuoteSocketClient client(o);
    std::atomic<int32_t> reason{0};
    client.OnFrontDisconnected = [&](int32_t r) { reason = r; };
    client.SetHost("127.0.0.1", front.port());
    ASSERT_TRUE(client.DoStart());
    // The front reads this first request, which parks its thread in onPacket.
    ASSERT_TRUE(client.ReqQryTimeSpan(1));
    // More than the socket buffers hold: the write can only end by its time-out.
    const std::vector<uint8_t> big(64u << 20, 0);
    // The send fails once writeTimeoutMs passes, and the session is torn down with the
    // write-failure reason.
    EXPECT_FALSE(client.SendBuf(big.data(), big.size()));
    EXPECT_EQ(cl::net::kReasonWriteFailure, reason.load());
    EXPECT_FALSE(client.IsConnected());
    {
        std::lock_guard<std::mutex> g(m);
        // Releases the front's thread so the front can stop when it is destroyed.
        release = true;
    }
    cv.notify_all();
}
