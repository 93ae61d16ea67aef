/*
 * Drives TLXApiClass end to end against a TestFront on loopback. The fixture gives each test its
 * own temporary folder for the flow files, a ManualClock, and a one-hour timer interval, far
 * longer than any test. Its callback tables are capture-free lambdas that record into the global
 * g_seen, and a mutex guards Seen because the callbacks run on the API's own thread. Tests cover
 * the query gate, the flow-position files and their rewrite at login, report ids, cancel error
 * reports, market-data routing, front address parsing and the flat C-style wrappers. Tests wait on
 * results by polling with WaitUntil.
 */
#include "net/trader_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/ctp_text.h"
#include "net/trader_api_flat.h"
#include "quote/quote_records.h"
#include "test_front.h"

namespace cl::net {
namespace {

namespace fs = std::filesystem;
using testing::TestFront;

// What the callbacks saw. Callbacks are plain functions, so the recorder is
// reached through a global set by the fixture.
struct Seen {
    std::mutex lock;
    std::atomic<int> connected{0};
    // Each entry is written as "name:record:last", with "-" standing for a missing record.
    std::vector<std::string> calls;  // "name:record:last"
    std::vector<int32_t> requestIds;
    std::string actionInstrument;
    double depthLast = 0;
    std::string depthInstrument;

    void Add(const std::string& s) {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(s);
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(lock);
        return calls.size();
    }
};
// Set by the fixture's constructor and cleared only after the API object is gone.
Seen* g_seen = nullptr;

TStruct_TraderSpi RecordingSpi() {
    TStruct_TraderSpi spi{};
    spi.OnFrontConnected = [](int32_t) { ++g_seen->connected; };
    spi.OnRspQryOrder = [](int32_t, CThostFtdcOrderField* o, CThostFtdcRspInfoField*, int32_t id,
                           bool last) {
        // The empty last packet of a list answer arrives with a null record, which is shown as
        // "-".
        g_seen->Add(std::string("QryOrder:") +
                    (o ? std::string(Raw(o->OrderRef)) : std::string("-")) + ":" +
                    (last ? "1" : "0"));
        std::lock_guard<std::mutex> g(g_seen->lock);
        g_seen->requestIds.push_back(id);
    };
    spi.OnRspUserLogin = [](int32_t, CThostFtdcRspUserLoginField*, CThostFtdcRspInfoField* info,
                            int32_t, bool last) {
        g_seen->Add(std::string("UserLogin:") + (info ? std::to_string(info->ErrorID) : "-") + ":" +
                    (last ? "1" : "0"));
    };
    spi.OnRtnTrade = [](int32_t, CThostFtdcTradeField* t) {
        g_seen->Add(std::string("RtnTrade:") + std::string(Raw(t->TradeID)));
    };
    spi.OnErrRtnOrderAction = [](int32_t, CThostFtdcOrderActionField* a,
                                 CThostFtdcRspInfoField* info) {
        g_seen->Add("ErrRtnOrderAction:" + ReadText(info->ErrorMsg));
        std::lock_guard<std::mutex> g(g_seen->lock);
        g_seen->actionInstrument = Raw(a->InstrumentID);
    };
    return spi;
}

TStruct_MDSpi RecordingMDSpi() {
    TStruct_MDSpi md{};
    md.OnRtnDepthMarketData = [](int32_t, CThostFtdcDepthMarketDataField* d) {
        std::lock_guard<std::mutex> g(g_seen->lock);
        g_seen->depthLast = d->LastPrice;
        g_seen->depthInstrument = Raw(d->InstrumentID);
        g_seen->calls.push_back("Depth");
    };
    md.OnRspSubMarketData = [](int32_t, CThostFtdcSpecificInstrumentField* s,
                               CThostFtdcRspInfoField* info, int32_t, bool) {
        g_seen->Add(std::string("Sub:") + std::string(Raw(s->InstrumentID)) +
                    (info ? ":info" : ":noinfo"));
    };
    return md;
}

// Polls every 2 ms. A predicate that is already true returns at once, and false is returned only
// after the deadline has passed with the predicate still false.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Writes the raw bytes of one TLX_TopTicMem (day and start), the content and size the API expects
// of a flow file.
void WriteTopic(const fs::path& file, uint16_t day, int32_t start) {
    TLX_TopTicMem m{day, start};
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(&m), sizeof m);
}

// A missing or short file leaves the missing fields zero.
TLX_TopTicMem ReadTopic(const fs::path& file) {
    TLX_TopTicMem m{};
    std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(&m), sizeof m);
    return m;
}

class TraderApiTest : public ::testing::Test {
  protected:
    // The process id and test name keep concurrent runs and tests from sharing flow files;
    // remove_all first clears anything an earlier run left behind.
    TraderApiTest() {
        g_seen = &seen;
        dir = fs::temp_directory_path() /
              ("cl_trader_api_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~TraderApiTest() override {
        // The API is destroyed before g_seen is cleared, so a callback reached during its teardown
        // still finds the recorder.
        api.reset();
        g_seen = nullptr;
        fs::remove_all(dir);
    }

    void Create() {
        SessionOptions o;
        o.clock = &clock;
        o.timerIntervalMs = 3'600'000;
        api = std::make_unique<TLXApiClass>(dir.string(), o);
        api->SetTag(11);
        api->RegisterFront("tcp://127.0.0.1:" + std::to_string(front.port()));
        // The market-data table also fills the connection and login slots of
        // the trader table, so it goes first.
        const auto md = RecordingMDSpi();
        api->RegisterMDSpi(&md);
        const auto spi = RecordingSpi();
        api->RegisterSpi(&spi);
    }

    void Start() {
        Create();
        api->Init();
        ASSERT_TRUE(api->IsConnected());
    }

    // Waits until the front has received `n` packets of command `cmd`.
    Packet Received(uint16_t cmd, size_t n = 1) {
        Packet found;
        front.WaitFor([&](const std::vector<Packet>& r) {
            size_t seenCount = 0;
            for (const auto& p : r) {
                if (p.head().CMD == cmd && ++seenCount == n) {
                    found = Packet(p.data(), p.size());
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    Packet OrdersAnswer(uint8_t last, std::vector<std::string> refs, int32_t requestId) {
        // The response is built with room for one order record per ref, and GetRspData points at
        // the first record.
        Packet p = GetResponseBufferFromCMD(31, int32_t(refs.size()));
        p.head().Last = last;
        p.head().RequestID = requestId;
        auto* orders = reinterpret_cast<CThostFtdcOrderField*>(p.head().GetRspData());
        for (size_t i = 0; i < refs.size(); ++i) WriteRaw(orders[i].OrderRef, refs[i]);
        return p;
    }

    Packet LoginAnswer(const char* tradingDay, int32_t errorId = 0) {
        TLX_SocketPackageHead req{};
        req.CMD = 4;
        // Builds a command-4 answer through GetErrBuf; only a successful answer gets its trading
        // day filled in.
        Packet p = GetErrBuf(req, errorId, errorId ? "不对" : "", 1);
        if (errorId == 0) {
            auto* login = reinterpret_cast<CThostFtdcRspUserLoginField*>(p.head().GetRspData());
            WriteRaw(login->TradingDay, tradingDay);
        }
        return p;
    }

    Seen seen;
    fs::path dir;
    ManualClock clock;
    // Members are destroyed in reverse order, so api goes before front, clock and seen.
    TestFront front{4321};
    std::unique_ptr<TLXApiClass> api;
};

TEST_F(TraderApiTest, QueryGateAdmitsOneQueryAtATime) {
    Create();
    CThostFtdcQryOrderField q{};
    // Before Init there is no connection, and the query is refused with -1.
    EXPECT_EQ(-1, api->ReqQryOrder(&q, 1));  // not connected yet
    api->Init();
    ASSERT_EQ(1, seen.connected);

    EXPECT_EQ(0, api->ReqQryOrder(&q, 1));
    // While query 1 awaits its answer, a second query is refused with -2.
    EXPECT_EQ(-2, api->ReqQryOrder(&q, 2));
    CThostFtdcInputOrderField order{};
    EXPECT_EQ(0, api->ReqOrderInsert(&order, 3));  // orders are not gated
    // A null query record is refused with -1, apart from the gate.
    EXPECT_EQ(-1, api->ReqQryOrder(nullptr, 4));

    ASSERT_TRUE(front.Send(OrdersAnswer(0, {"a", "b"}, 1)));
    ASSERT_TRUE(WaitUntil([&] { return seen.Count() == 2; }));
    // The first answer packet had Last 0, so the gate stays closed until the packet with Last 1
    // arrives.
    EXPECT_EQ(-2, api->ReqQryOrder(&q, 5));  // more of the answer is to come
    ASSERT_TRUE(front.Send(OrdersAnswer(1, {}, 1)));
    ASSERT_TRUE(WaitUntil([&] { return !api->QueryInFlight(); }));
    EXPECT_EQ((std::vector<std::string>{"QryOrder:a:0", "QryOrder:b:0", "QryOrder:-:1"}),
              seen.calls);
    EXPECT_EQ((std::vector<int32_t>{1, 1, 1}), seen.requestIds);
    EXPECT_EQ(0, api->ReqQryOrder(&q, 6));

    // The second command-31 packet at the front is query 6. Its SessionID 4321 is the value the
    // front handed out in its hello reply.
    Packet sent = Received(31, 2);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(6, int32_t(sent.head().RequestID));
    EXPECT_EQ(4321, int32_t(sent.head().SessionID));
    EXPECT_EQ(120, int32_t(sent.head().PkgLen));
}

TEST_F(TraderApiTest, EveryGatedMethodClosesTheGate) {
    Start();
    // A few gated requests of different shapes; each refuses the next query.
    CThostFtdcQryInstrumentField qi{};
    CThostFtdcUserLogoutField logout{};
    CThostFtdcSettlementInfoConfirmField confirm{};
    CThostFtdcQryOrderField q{};
    struct Case {
        const char* what;
        std::function<int32_t()> send;
        uint16_t cmd;
    } cases[] = {
        {"QryInstrument", [&] { return api->ReqQryInstrument(&qi, 1); }, 41},
        {"UserLogout", [&] { return api->ReqUserLogout(&logout, 2); }, 5},
        {"SettlementInfoConfirm", [&] { return api->ReqSettlementInfoConfirm(&confirm, 3); }, 19},
    };
    for (const Case& c : cases) {
        // Each gated request is answered with an empty response of its own command, which must
        // reopen the gate before the next case begins.
        ASSERT_EQ(0, c.send()) << c.what;
        EXPECT_EQ(-2, api->ReqQryOrder(&q, 9)) << c.what;
        Packet answer = GetResponseBufferFromCMD(c.cmd, 0);
        ASSERT_TRUE(front.Send(answer));
        ASSERT_TRUE(WaitUntil([&] { return !api->QueryInFlight(); })) << c.what;
    }
}

TEST_F(TraderApiTest, FlowFilesOfTheWrongSizeAreLeftAlone) {
    // A 5-byte Private.con is neither read nor rewritten, while a Public.con of the right size
    // supplies its start of 57.
    std::ofstream(dir / "Private.con", std::ios::binary).write("12345", 5);
    WriteTopic(dir / "Public.con", 20000, 57);
    Start();
    EXPECT_EQ(0, int32_t(api->PrivatePosition().Start));
    EXPECT_EQ(0, uint16_t(api->PrivatePosition().Day));
    EXPECT_EQ(5u, fs::file_size(dir / "Private.con"));
    EXPECT_EQ(57, int32_t(api->PublicPosition().Start));
    // Missing files are created with a zero position.
    for (const char* name : {"DialogRsp.con", "QueryRsp.con", "TradingDay.con"}) {
        // Files that did not exist are created at the struct's 6-byte size.
        EXPECT_EQ(6u, fs::file_size(dir / name)) << name;
    }
}

TEST_F(TraderApiTest, LoginOnANewTradingDayRestartsEveryOtherDaysFlow) {
    // Public.con and TradingDay.con are dated the day before the login's trading day, and
    // Private.con is dated that day.
    const uint16_t today = uint16_t(TradingDayToDayNumber("20261214"));
    WriteTopic(dir / "Public.con", today - 1, 57);
    WriteTopic(dir / "Private.con", today, 9);
    WriteTopic(dir / "TradingDay.con", today - 1, 0);
    Start();
    api->SubscribePrivateTopic(THOST_TERT_QUICK);
    api->SubscribePublicTopic(THOST_TERT_RESTART);

    CThostFtdcReqUserLoginField login{};
    ASSERT_EQ(0, api->ReqUserLogin(&login, 1));
    Packet sent = Received(4);
    ASSERT_EQ(287u, sent.size());
    TLX_LoginResumeTail tail;
    // The resume data sits at byte 249 of the 287-byte login request and carries the positions
    // from the files, as they stood before any answer.
    std::memcpy(&tail, sent.data() + 249, sizeof tail);
    EXPECT_EQ(THOST_TERT_RESTART, int32_t(tail.PubToptic));
    EXPECT_EQ(THOST_TERT_QUICK, int32_t(tail.PriToptic));
    EXPECT_EQ(today, uint16_t(tail.Private.Day));
    EXPECT_EQ(9, int32_t(tail.Private.Start));
    EXPECT_EQ(57, int32_t(tail.Public.Start));
    EXPECT_EQ(today - 1, uint16_t(tail.TradingDay.Day));

    ASSERT_TRUE(front.Send(LoginAnswer("20261214")));
    ASSERT_TRUE(WaitUntil([&] { return seen.Count() == 1; }));
    EXPECT_EQ("UserLogin:0:1", seen.calls[0]);
    // The answer's trading day is newer than Public.con's day, so that flow restarts at 0 under
    // the new day; Private.con already has this day and keeps 9. TradingDay.con and DialogRsp.con
    // move to the new day.
    EXPECT_EQ(today, uint16_t(ReadTopic(dir / "Public.con").Day));
    EXPECT_EQ(0, int32_t(ReadTopic(dir / "Public.con").Start));
    EXPECT_EQ(today, uint16_t(ReadTopic(dir / "TradingDay.con").Day));
    EXPECT_EQ(9, int32_t(ReadTopic(dir / "Private.con").Start));  // same day: kept
    EXPECT_EQ(today, uint16_t(ReadTopic(dir / "DialogRsp.con").Day));

    // A refused login changes nothing.
    ASSERT_TRUE(front.Send(LoginAnswer("20261215", 3)));
    ASSERT_TRUE(WaitUntil([&] { return seen.Count() == 2; }));
    // A refused login with a later day leaves the trading-day position unchanged.
    EXPECT_EQ(today, uint16_t(api->TradingDayPosition().Day));
}

TEST_F(TraderApiTest, ReportFlowsRememberTheHighestRptId) {
    Start();
    // Report 12 arrives after 15, but the private position keeps the higher 15.
    for (int32_t rpt : {15, 12}) {
        Packet trade = GetReportBufferFromCMD(202);
        trade.head().RptID = rpt;
        WriteRaw(reinterpret_cast<CThostFtdcTradeField*>(trade.body())->TradeID,
                 std::to_string(rpt));
        ASSERT_TRUE(front.Send(trade));
    }
    // Reports arrive in order on one connection, so once the command-205 report has moved the
    // public position to 4, both trades have been handled.
    Packet status = GetReportBufferFromCMD(205);
    status.head().RptID = 4;
    ASSERT_TRUE(front.Send(status));
    ASSERT_TRUE(WaitUntil([&] { return api->PublicPosition().Start == 4; }));
    EXPECT_EQ((std::vector<std::string>{"RtnTrade:15", "RtnTrade:12"}), seen.calls);
    EXPECT_EQ(15, int32_t(api->PrivatePosition().Start));
    // The position files hold the in-memory values only after this flush.
    api->FlushTopicFiles();
    EXPECT_EQ(15, int32_t(ReadTopic(dir / "Private.con").Start));
    EXPECT_EQ(4, int32_t(ReadTopic(dir / "Public.con").Start));
}

TEST_F(TraderApiTest, DestroyWritesTheLastPositionsAndCallsNothingAfter) {
    Start();
    Packet trade = GetReportBufferFromCMD(201);
    trade.head().RptID = 33;
    ASSERT_TRUE(front.Send(trade));
    ASSERT_TRUE(WaitUntil([&] { return api->PrivatePosition().Start == 33; }));
    api.reset();
    // No flush was called, so destroying the API must itself have written the position 33.
    EXPECT_EQ(33, int32_t(ReadTopic(dir / "Private.con").Start));
}

// The reader thread (a login answer on a new trading day restarts the flows)
// and two flushing threads write the same flow files at once: a reader of a
// file never finds it short, and once the writers are done every file holds
// the position in memory, not an older one a slower writer brought back.
TEST_F(TraderApiTest, FlowFilesWrittenByThreeThreadsAtOnceEndWholeAndCurrent) {
    Start();
    std::atomic<bool> done{false};
    auto flusher = [&] {
        while (!done) api->FlushTopicFiles();
    };
    std::atomic<int> shortReads{0};
    std::thread watcher([&] {
        while (!done) {
            std::ifstream in(dir / "Private.con", std::ios::binary);
            if (!in) continue;
            TLX_TopTicMem m{};
            in.read(reinterpret_cast<char*>(&m), sizeof m);
            if (in.gcount() != std::streamsize(sizeof m)) ++shortReads;
        }
    });
    std::thread a(flusher), b(flusher);
    int32_t rpt = 0;
    // Across 28 rounds, 10 trades are sent and then a login answer for the next December day; each
    // new day restarts the flows while both flushers run.
    for (int day = 1; day <= 28; ++day) {
        for (int i = 0; i < 10; ++i) {
            Packet trade = GetReportBufferFromCMD(202);
            trade.head().RptID = ++rpt;
            front.Send(trade);
        }
        front.Send(LoginAnswer(
            ("202612" + std::string(day < 10 ? "0" : "") + std::to_string(day)).c_str()));
    }
    Packet last = GetReportBufferFromCMD(205);  // a public report marks the end
    last.head().RptID = 1;
    front.Send(last);
    const bool reached = WaitUntil([&] { return api->PublicPosition().Start == 1; });
    done = true;
    a.join();
    b.join();
    watcher.join();
    // The assertion comes only after every thread is joined, because returning early with joinable
    // threads would terminate the process.
    ASSERT_TRUE(reached);
    // This last flush runs with no other writer, so the files must now match memory exactly.
    api->FlushTopicFiles();
    EXPECT_EQ(0, shortReads.load());
    // Copies of the packed fields: Start is not aligned.
    const TLX_TopTicMem priv = api->PrivatePosition(), day = api->TradingDayPosition();
    const TLX_TopTicMem privFile = ReadTopic(dir / "Private.con");
    EXPECT_EQ(uint16_t(priv.Day), uint16_t(privFile.Day));
    EXPECT_EQ(int32_t(priv.Start), int32_t(privFile.Start));
    EXPECT_EQ(uint16_t(day.Day), uint16_t(ReadTopic(dir / "TradingDay.con").Day));
    // The last login answer carried the 28th day.
    EXPECT_EQ(uint16_t(TradingDayToDayNumber("20261228")), day.Day);
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_NE(".tmp", entry.path().extension()) << entry.path();  // none left behind
    }
}

// Two facades of one account write the same flow files: the one a new
// login made and the one it replaced, which another thread still held and
// which flushes once more when it goes. Round after round both learn a
// report, one after the other, and flush at the same moment (or the older
// one is destroyed, its last flush racing the other's): the file must end
// whole, with the position learned last, never a slower writer's older one,
// and no temporary file left.
TEST_F(TraderApiTest, TwoFacadesOfOneFolderFlushingAtOnceKeepTheNewestPosition) {
    Start();
    TestFront otherFront{4322};
    // The second facade shares the folder, and therefore the flow files, but registers no
    // callbacks.
    auto make = [&](TestFront& f) {
        SessionOptions o;
        o.clock = &clock;
        o.timerIntervalMs = 3'600'000;
        auto facade = std::make_unique<TLXApiClass>(dir.string(), o);
        facade->RegisterFront("tcp://127.0.0.1:" + std::to_string(f.port()));
        facade->Init();
        return facade;
    };
    std::unique_ptr<TLXApiClass> other = make(otherFront);
    ASSERT_TRUE(other->IsConnected());
    auto learn = [](TestFront& f, TLXApiClass& facade, int32_t rpt) {
        Packet trade = GetReportBufferFromCMD(202);
        trade.head().RptID = rpt;
        ASSERT_TRUE(f.Send(trade));
        ASSERT_TRUE(WaitUntil([&] { return facade.PrivatePosition().Start == rpt; }));
    };
    auto leftovers = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".tmp") out.push_back(e.path().filename().string());
        return out;
    };
    constexpr int kRounds = 200;
    // An ASSERT that fails inside the learn lambda returns only from the lambda, so
    // HasFatalFailure stops the rounds.
    for (int round = 0; round <= kRounds && !HasFatalFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool otherLast = round % 2 == 0;
        // In round 3, for example, the two facades learn 31 and then 32; last is always the larger
        // id and must be what the file ends with.
        const int32_t first = 10 * round + 1, last = first + 1;
        if (otherLast) {
            learn(front, *api, first);
            learn(otherFront, *other, last);
        } else {
            learn(otherFront, *other, first);
            learn(front, *api, last);
        }
        // The last round: the facade that learned first goes, its destructor
        // flushing while the other flushes.
        const bool destroy = round == kRounds;
        std::atomic<int> ready{0};
        // A spin barrier: each thread waits until both have arrived, so that the two flushes start
        // as close together as possible.
        auto together = [&] {
            ++ready;
            while (ready < 2) std::this_thread::yield();
        };
        std::thread a([&] {
            together();
            if (destroy) {
                // Round kRounds is even, so api learned first there; its destructor's flush races
                // the other facade's newer flush.
                api.reset();
            } else {
                api->FlushTopicFiles();
            }
        });
        std::thread b([&] {
            together();
            other->FlushTopicFiles();
        });
        a.join();
        b.join();
        // Each round, the file must have the full struct size, hold the id learned last, and leave
        // no temporary file.
        ASSERT_EQ(sizeof(TLX_TopTicMem), fs::file_size(dir / "Private.con"));
        ASSERT_EQ(last, int32_t(ReadTopic(dir / "Private.con").Start));
        ASSERT_EQ(std::vector<std::string>{}, leftovers());
    }
}

TEST_F(TraderApiTest, CancelErrorReportArrivesAsAnActionRecord) {
    Start();
    Packet err = GetReportBufferFromCMD(204);
    // The command-204 error report carries its info first and then the action record, reached
    // through GetRspData.
    auto* info = err.head().GetRspInfo();
    info->ErrorID = 26;
    WriteText(info->ErrorMsg, "报单已全部成交");
    auto* action = reinterpret_cast<CThostFtdcInputOrderActionField*>(err.head().GetRspData());
    WriteRaw(action->InstrumentID, "rb2505");
    ASSERT_TRUE(front.Send(err));
    ASSERT_TRUE(WaitUntil([&] { return seen.Count() == 1; }));
    EXPECT_EQ("ErrRtnOrderAction:报单已全部成交", seen.calls[0]);
    // The instrument written into the input-action record is read by the callback through a
    // CThostFtdcOrderActionField.
    EXPECT_EQ("rb2505", seen.actionInstrument);
}

TEST_F(TraderApiTest, MarketDataGoesToTheMarketDataTable) {
    Start();
    const char* codes[] = {"rb2505", "ag2506"};
    EXPECT_EQ(0, api->MD_SubscribeMarketData(codes, 2));
    Packet sub = Received(88);
    // The subscribe request lists the codes joined by commas, each followed by a comma.
    EXPECT_EQ("rb2505,ag2506,", std::string(reinterpret_cast<const char*>(sub.body())));
    const char* none[] = {""};
    // A list whose only code is empty is refused with -1.
    EXPECT_EQ(-1, api->MD_SubscribeMarketData(none, 1));

    Packet answer = GetResponseBufferFromCMD(88, 1);
    std::memcpy(answer.body(), "rb2505", 7);
    ASSERT_TRUE(front.Send(answer));

    Packet depth = GetReportBufferFromCMD(243);
    auto* d = reinterpret_cast<CThostFtdcDepthMarketDataField*>(depth.body());
    WriteRaw(d->InstrumentID, "ag2506");
    d->LastPrice = 5321;
    ASSERT_TRUE(front.Send(depth));

    // A compact update with one changed field.
    Packet diff = GetReportBufferFromCMD(244, 10);
    auto* rec = reinterpret_cast<TLX_Price_Diff_Rec*>(diff.body());
    WriteRaw(rec->InstrumentID, "rb2505");
    rec->Count = 1;
    int32_t lastIndex = -1;
    // The diff index of LastPrice is found by matching field offsets, so the test does not depend
    // on the table's order.
    for (uint16_t i = 0; i <= quote::kPriceDiffMaxIndex; ++i) {
        const auto* f = quote::PriceDiffField(i);
        if (f && f->offset == offsetof(CThostFtdcDepthMarketDataField, LastPrice)) lastIndex = i;
    }
    ASSERT_GE(lastIndex, 0);
    rec->Datas()[0].Index = uint16_t(lastIndex);
    rec->Datas()[0].SetDouble(3561);
    ASSERT_TRUE(front.Send(diff));

    // The three calls are the subscribe answer and the two depth updates.
    ASSERT_TRUE(WaitUntil([&] { return seen.Count() == 3; }));
    EXPECT_EQ("Sub:rb2505:noinfo", seen.calls[0]);
    EXPECT_EQ(3561, seen.depthLast);
    EXPECT_EQ("rb2505", seen.depthInstrument);
}

// No callback table is registered; the answer and the trade report must still be consumed and the
// query gate released.
TEST_F(TraderApiTest, WithoutCallbacksEventsAreDroppedQuietly) {
    SessionOptions o;
    o.clock = &clock;
    o.timerIntervalMs = 3'600'000;
    api = std::make_unique<TLXApiClass>(dir.string(), o);
    api->RegisterFront("tcp://127.0.0.1:" + std::to_string(front.port()));
    api->Init();
    ASSERT_TRUE(api->IsConnected());
    CThostFtdcQryOrderField q{};
    ASSERT_EQ(0, api->ReqQryOrder(&q, 1));
    ASSERT_TRUE(front.Send(OrdersAnswer(1, {"a"}, 1)));
    ASSERT_TRUE(front.Send(GetReportBufferFromCMD(202)));
    ASSERT_TRUE(WaitUntil([&] { return !api->QueryInFlight(); }));
}

TEST(FrontAddress, Parsing) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"tcp://127.0.0.1:7001", true, "127.0.0.1", 7001},
        {"tcp://front.example:41205", true, "front.example", 41205},
        {"127.0.0.1:7001", true, "127.0.0.1", 7001},
        {"tcp://127.0.0.1", false, "", 0},
        {"tcp://127.0.0.1:0", false, "", 0},
        {"tcp://:7001", false, "", 0},
        {"tcp://127.0.0.1:70x1", false, "", 0},
        {"tcp://127.0.0.1:", false, "", 0},
        {"tcp://127.0.0.1:65535", true, "127.0.0.1", 65535},
        {"tcp://127.0.0.1:00080", true, "127.0.0.1", 80},
        // Out of range: refused, never wrapped into another port.
        {"tcp://127.0.0.1:65536", false, "", 0},
        {"tcp://127.0.0.1:70000", false, "", 0},
        {"tcp://127.0.0.1:4294967297", false, "", 0},
        {"tcp://127.0.0.1:000080", false, "", 0},
        {"tcp://127.0.0.1:80:90", false, "", 0},
        {"tcp://127.0.0.1:-80", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        uint16_t port = 0;
        EXPECT_EQ(c.ok, ParseFrontAddress(c.text, host, port)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.host, host) << c.text;
            EXPECT_EQ(c.port, port) << c.text;
        }
    }
}

// The flat wrappers refuse a null instance or record with -1 and accept null arguments to the
// registration and start calls; a created but unstarted instance also refuses queries.
TEST(TraderApiFlat, NullInstanceOrRecordIsRefused) {
    CThostFtdcQryOrderField q{};
    EXPECT_EQ(-1, TraderApi_ReqQryOrder(nullptr, &q, 1));
    TraderApiHandle api = TraderApi_Create(5, ::testing::TempDir().c_str());
    ASSERT_NE(nullptr, api);
    EXPECT_EQ(5, api->Tag());
    EXPECT_EQ(-1, TraderApi_ReqQryOrder(api, nullptr, 1));
    EXPECT_EQ(-1, TraderApi_ReqQryOrder(api, &q, 1));  // not started
    TraderApi_RegisterFront(api, nullptr);
    TraderApi_Init(nullptr);
    TraderApi_Release(api);
    EXPECT_STREQ("6.3.15", TLXApiClass::GetApiVersion());
}

}  // namespace
}  // namespace cl::net
