// The market-data fronts over TCP: login with the fixed account, reference
// queries, K-lines, time-sharing, trading-time spans, and live quotes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

#include "quote/quote_command_table.h"
#include "quote/quote_packets.h"
#include "sim_fixture.h"

namespace cl::sim::test {
namespace {

// Fixture whose SetUp starts the sim before each test, so a test that changes config_ has to call
// StopSim, change it, then StartSim again.
class MdFrontTest : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        StartSim();
    }
    // Connects to a market-data front and logs in.
    bool Login(RawClient& c, uint16_t port, const char* user = "QMX",
               const char* password = "vextomarik", int32_t* errorId = nullptr) {
        // Fails early if the TCP connect or the hello exchange fails; the login request then
        // carries request id 1 and the session obtained by Hello.
        if (!c.Connect("127.0.0.1", port) || !c.Hello()) return false;
        CThostFtdcReqUserLoginField login{};
        std::strcpy(login.UserID, user);
        std::strcpy(login.Password, password);
        if (!c.Send(quote::BuildQuoteRequest<quote::kCmdUserLogin>(login, 1, c.Session())))
            return false;
        auto a = c.WaitForCmd(quote::kCmdUserLogin);
        if (!a) return false;
        // The first field of the answer body is read as the response info, and errorId is filled
        // before the zero check so a refused login still hands its code to the caller.
        const int32_t id = reinterpret_cast<const CThostFtdcRspInfoField*>(a->body())->ErrorID;
        if (errorId) *errorId = id;
        return id == 0;
    }
    // Sends one request with request id 5, waits for the whole answer of that command and unpacks
    // every record of type Record from it.
    template <typename Record, uint16_t Cmd>
    std::vector<Record> Ask(RawClient& c, const typename quote::QuoteRequestOf<Cmd>::type& req) {
        c.Send(quote::BuildQuoteRequest<Cmd>(req, 5, c.Session()));
        return Records<Record>(c.WaitAnswer(Cmd));
    }
    // Builds a history request; tests pass day only when they read a past day, otherwise ActionDay
    // stays 0.
    TReq_QryPriceAndTick History(const char* id, int32_t period, int32_t count, int32_t day = 0) {
        TReq_QryPriceAndTick q{};
        std::strcpy(q.InstrumentID, id);
        q.Period = period;
        q.Count = count;
        q.ActionDay = day;
        return q;
    }
    // Query tests talk to the query front; subscription tests connect to MdSubscribePort instead.
    uint16_t QueryPort() { return sim_->MdQueryPort(Entry::Domestic); }
};

// Another account's login is refused with code 3, and the same connection stays unauthenticated,
// so its exchange query is answered with code 6; a fresh connection with the default account still
// gets in afterwards.
TEST_F(MdFrontTest, OnlyTheMarketDataAccountLogsIn) {
    RawClient c(&quote::QuoteHeadCheck);
    int32_t err = 0;
    EXPECT_FALSE(Login(c, QueryPort(), "alice", "pw", &err));
    EXPECT_EQ(err, 3);
    // Still not logged in: queries are refused.
    CThostFtdcQryExchangeField q{};
    // Request id 2 on the refused connection; only the error code of the answer is checked.
    c.Send(quote::BuildQuoteRequest<quote::kCmdQryExchange>(q, 2, c.Session()));
    auto a = c.WaitForCmd(quote::kCmdQryExchange);
    ASSERT_TRUE(a);
    EXPECT_EQ(reinterpret_cast<const CThostFtdcRspInfoField*>(a->body())->ErrorID, 6);
    RawClient ok(&quote::QuoteHeadCheck);
    EXPECT_TRUE(Login(ok, QueryPort()));
}

TEST_F(MdFrontTest, ReferenceQueries) {
    RawClient c(&quote::QuoteHeadCheck);
    ASSERT_TRUE(Login(c, QueryPort()));
    CThostFtdcQryInstrumentField qi{};
    // Every returned instrument must belong to that exchange, and its id must be its product id
    // plus three characters, e.g. a two-letter product with a five-character instrument id.
    std::strcpy(qi.InstrumentID, "CZCE");  // the client puts an exchange id here
    auto czce = Ask<CThostFtdcInstrumentField, quote::kCmdQryInstrument>(c, qi);
    ASSERT_FALSE(czce.empty());
    for (const auto& i : czce) {
        EXPECT_STREQ(i.ExchangeID, "CZCE");
        EXPECT_EQ(std::strlen(i.InstrumentID), std::strlen(i.ProductID) + 3) << i.InstrumentID;
    }
    CThostFtdcQryProductField qp{};
    auto products = Ask<CThostFtdcProductField, quote::kCmdQryProduct>(c, qp);
    // An empty product filter returns the whole list, expected to hold more than 50 products.
    EXPECT_GT(products.size(), 50u);
    CThostFtdcQryDepthMarketDataField qd{};
    std::strcpy(qd.InstrumentID, "rb2505");
    auto depth = Ask<CThostFtdcDepthMarketDataField, quote::kCmdQryDepthMarketData>(c, qd);
    ASSERT_EQ(depth.size(), 1u);
    EXPECT_GT(depth[0].LastPrice, 0);
    // A sane quote: the ask is above the bid and the limit prices lie on either side of the last
    // price.
    EXPECT_GT(depth[0].AskPrice1, depth[0].BidPrice1);
    EXPECT_GT(depth[0].UpperLimitPrice, depth[0].LastPrice);
    EXPECT_LT(depth[0].LowerLimitPrice, depth[0].LastPrice);
    // Outside CZCE the average is per lot (times the multiplier of 10).
    EXPECT_GT(depth[0].AveragePrice, depth[0].LastPrice * 5);
}

// For each period the answer holds at most the requested count of bars, each with positive volume,
// a low at or below both open and close and a high at or above both.
TEST_F(MdFrontTest, KLinesAreNewestFirstAndCountLimited) {
    RawClient c(&quote::QuoteHeadCheck);
    ASSERT_TRUE(Login(c, QueryPort()));
    struct Case {
        int32_t period;
        int32_t count;
    };
    for (const Case tc : {Case{LP_1MinLine, 50}, Case{LP_5MinLine, 300}, Case{LP_60MinLine, 40},
                          Case{LP_DayLine, 20}, Case{LP_WeekLine, 3}, Case{LP_MonthLine, 100}}) {
        SCOPED_TRACE(tc.period);
        auto bars =
            Ask<TLX_KLineRec, quote::kCmdQryKLine>(c, History("m2505", tc.period, tc.count));
        ASSERT_FALSE(bars.empty());
        EXPECT_LE(int32_t(bars.size()), tc.count);
        for (size_t i = 0; i < bars.size(); ++i) {
            EXPECT_GT(bars[i].V, 0);
            EXPECT_LE(double(bars[i].L), std::min(double(bars[i].O), double(bars[i].C)));
            EXPECT_GE(double(bars[i].H), std::max(double(bars[i].O), double(bars[i].C)));
            if (i == 0) continue;
            // Day and time are joined into one key, day times 1000000 plus the HHMMSS time, e.g.
            // time 145900 on day d gives d*1000000+145900, so a later day always sorts above any
            // time of an earlier one; a bar also passes if its trading day is newer.
            const int64_t newer = int64_t(bars[i - 1].ActionDay) * 1000000 + bars[i - 1].Time;
            const int64_t older = int64_t(bars[i].ActionDay) * 1000000 + bars[i].Time;
            EXPECT_TRUE(newer > older || bars[i - 1].TradingDay > bars[i].TradingDay) << i;
        }
    }
    // Five-minute bars are numbered by the minute of the day they start in.
    auto five = Ask<TLX_KLineRec, quote::kCmdQryKLine>(c, History("m2505", LP_5MinLine, 3));
    auto one = Ask<TLX_KLineRec, quote::kCmdQryKLine>(c, History("m2505", LP_1MinLine, 1));
    ASSERT_FALSE(five.empty());
    ASSERT_FALSE(one.empty());
    // Integer division maps the newest one-minute number onto its five-minute bar, e.g. minute 603
    // belongs to five-minute bar 120.
    EXPECT_EQ(five[0].Ser, one[0].Ser / 5);
    // A day in the past reads back from that day.
    const int32_t yesterday = 20250303;
    auto past =
        Ask<TLX_KLineRec, quote::kCmdQryKLine>(c, History("m2505", LP_1MinLine, 10, yesterday));
    ASSERT_FALSE(past.empty());
    // The newest bar of a past-day request is no later than the day asked for.
    EXPECT_LE(past[0].ActionDay, yesterday);
}

// The sim is restarted so the larger historyDays takes effect before any client connects.
TEST_F(MdFrontTest, LongHistoryIsMadeOffTheLoopAndAnsweredInOrder) {
    StopSim();
    config_.market.historyDays = 60;  // an hour-bar answer spans all of them
    StartSim();
    RawClient asker(&quote::QuoteHeadCheck), bystander(&quote::QuoteHeadCheck);
    ASSERT_TRUE(Login(asker, QueryPort()));
    ASSERT_TRUE(Login(bystander, QueryPort()));
    // Day bars first: the instrument's history is laid out once, on the loop.
    asker.Send(quote::BuildQuoteRequest<quote::kCmdQryKLine>(History("m2505", LP_DayLine, 10), 1,
                                                             asker.Session()));
    // Waiting out the day bars first means the history is already laid out, so the hour-bar
    // request below only tests where the bars themselves are made.
    ASSERT_FALSE(asker.WaitAnswer(quote::kCmdQryKLine, 30000).empty());
    // Hour bars over every day, and a heart-beat behind them, while the
    // workers are busy: the loop still answers the bystander.
    WorkersHeld held(*sim_, sim_->Config().workerThreads);
    asker.Send(quote::BuildQuoteRequest<quote::kCmdQryKLine>(History("m2505", LP_60MinLine, 5000),
                                                             2, asker.Session()));
    // The asker's heart-beat goes out after its k-line request and must not come back ahead of
    // that answer.
    asker.Send(net::BuildKeepAlive(asker.Session()));
    bystander.Send(net::BuildKeepAlive(bystander.Session()));
    // The bystander's heart-beat is answered while all workers are held, so the loop is not
    // blocked by the asker's request.
    ASSERT_TRUE(bystander.WaitForCmd(quote::kCmdHeartBeat, 30000));
    // Had the bars been made on the loop, their answer would have been sent
    // before the bystander's.
    asker.Drain(50);
    EXPECT_TRUE(std::none_of(asker.Queue().begin(), asker.Queue().end(), [](const net::Packet& p) {
        return p.head().CMD == quote::kCmdQryKLine || p.head().CMD == quote::kCmdHeartBeat;
    })) << "the bars were made on the loop, or the heart-beat overtook them";
    // Once released, the first of the two to arrive must be the k-line answer; when it spans
    // several packets (Last not 1) the rest is read before the heart-beat is expected.
    held.Release();
    auto first = asker.WaitFor(
        [](const net::Packet& p) {
            return p.head().CMD == quote::kCmdQryKLine || p.head().CMD == quote::kCmdHeartBeat;
        },
        30000);
    ASSERT_TRUE(first);
    EXPECT_EQ(int(first->head().CMD), int(quote::kCmdQryKLine));
    if (first->head().Last != 1) asker.WaitAnswer(quote::kCmdQryKLine, 30000);
    EXPECT_TRUE(asker.WaitForCmd(quote::kCmdHeartBeat));
}

// The first history request of an instrument lays out its history days (a
// run of every past day's minutes) on a worker: the loop answers others
// meanwhile, and the asker's answers keep their order.
TEST_F(MdFrontTest, AnInstrumentsHistoryIsLaidOutOffTheLoop) {
    RawClient asker(&quote::QuoteHeadCheck), bystander(&quote::QuoteHeadCheck);
    ASSERT_TRUE(Login(asker, QueryPort()));
    ASSERT_TRUE(Login(bystander, QueryPort()));
    // The instrument's index is looked up through RunOnLoop, like every other engine access here,
    // and then used with PastReady.
    const size_t i = sim_->RunOnLoop(
        [&] { return size_t(sim_->Engine(Entry::Domestic).Catalog().FindInstrument("y2505")); });
    WorkersHeld held(*sim_, sim_->Config().workerThreads);
    asker.Send(quote::BuildQuoteRequest<quote::kCmdQryKLine>(History("y2505", LP_DayLine, 10), 1,
                                                             asker.Session()));
    asker.Send(net::BuildKeepAlive(asker.Session()));
    bystander.Send(net::BuildKeepAlive(bystander.Session()));
    ASSERT_TRUE(bystander.WaitForCmd(quote::kCmdHeartBeat, 30000));
    asker.Drain(50);
    EXPECT_TRUE(std::none_of(asker.Queue().begin(), asker.Queue().end(), [](const net::Packet& p) {
        return p.head().CMD == quote::kCmdQryKLine || p.head().CMD == quote::kCmdHeartBeat;
    })) << "the history was laid out on the loop, or the heart-beat overtook it";
    // With the workers held the history is not ready yet; after release the answer has exactly the
    // 10 day bars asked for and PastReady turns true.
    EXPECT_FALSE(sim_->RunOnLoop([&] { return sim_->Market(Entry::Domestic).PastReady(i); }));
    held.Release();
    const auto bars = Records<TLX_KLineRec>(asker.WaitAnswer(quote::kCmdQryKLine, 30000));
    EXPECT_EQ(bars.size(), 10u);
    EXPECT_TRUE(asker.WaitForCmd(quote::kCmdHeartBeat));
    EXPECT_TRUE(sim_->RunOnLoop([&] { return sim_->Market(Entry::Domestic).PastReady(i); }));
}

// Per the comment, 17 hours since 17:00 give 17*60 = 1020 points; the first is the newest (95900),
// the last the oldest (170000), and the first's Ser is 1019, so Ser counts up from the oldest.
TEST_F(MdFrontTest, TimeSharingAndTradingTimes) {
    RawClient c(&quote::QuoteHeadCheck);
    ASSERT_TRUE(Login(c, QueryPort()));
    auto points = Ask<TLX_AcmRec, quote::kCmdQryAcmRec>(c, History("cu2504", 0, 0));
    // The day began at 17:00 the evening before; it is 10:00 now.
    EXPECT_EQ(points.size(), 17u * 60);
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.front().Time, 95900);
    EXPECT_EQ(points.back().Time, 170000);
    EXPECT_EQ(points.front().Ser, int32_t(points.size()) - 1);
    for (const auto& p : points) EXPECT_GT(p.Price, 0);

    // The span list arrives as JSON text read from a fixed offset in the body; both system types
    // must appear, each with one span opening at its own time.
    c.Send(quote::BuildTimeSpanRequest(9, c.Session()));
    auto a = c.WaitForCmd(quote::kCmdQryTimeSpans);
    ASSERT_TRUE(a);
    const std::string text(reinterpret_cast<const char*>(a->body()) + 88);
    const auto doc = nlohmann::json::parse(text);
    ASSERT_TRUE(doc.is_array());
    bool domestic = false, foreign = false;
    for (const auto& e : doc) {
        (e.at("systype") == 0 ? domestic : foreign) = true;
        ASSERT_EQ(e.at("spans").size(), 1u);
        EXPECT_EQ(e.at("spans")[0].at("open"), e.at("systype") == 0 ? "17:00:00" : "05:30:00");
    }
    EXPECT_TRUE(domestic && foreign);
}

// Three ids give three acknowledgements, the unknown one included, but only the two known
// instruments get a full quote, kept in book by id.
TEST_F(MdFrontTest, SubscriptionSendsAFullQuoteThenCompactUpdates) {
    RawClient c(&quote::QuoteHeadCheck);
    ASSERT_TRUE(Login(c, sim_->MdSubscribePort(Entry::Domestic)));
    const char* ids[] = {"m2505", "cu2504", "nope"};
    ASSERT_TRUE(c.Send(quote::BuildQuoteSubscribeText(quote::kCmdSubscribeMarketData, ids)));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(c.WaitForCmd(quote::kCmdSubscribeMarketData));
    std::map<std::string, CThostFtdcDepthMarketDataField> book;
    for (int i = 0; i < 2; ++i) {
        auto full = c.WaitForCmd(quote::kCmdRtnDepthMarketData);
        ASSERT_TRUE(full);
        const auto q = ReportRecord<CThostFtdcDepthMarketDataField>(*full);
        book[q.InstrumentID] = q;
    }
    EXPECT_EQ(book.size(), 2u);
    EXPECT_FALSE(c.WaitForCmd(quote::kCmdRtnDepthMarketData, 50)) << "no quote for an unknown id";

    // Updates carry only what changed; applied in order they rebuild the quote.
    int updates = 0;
    // Forty steps of 250 ms of simulated time; each diff is applied to the copy in book, must
    // change something and list fewer than 37 items.
    for (int step = 0; step < 40; ++step) {
        Advance(250);
        while (auto diff = c.WaitForCmd(quote::kCmdRtnDepthMarketDataDiff, 5)) {
            const auto* rec = reinterpret_cast<const TLX_Price_Diff_Rec*>(diff->body());
            auto& q = book.at(rec->InstrumentID);
            EXPECT_GT(quote::ApplyPriceDiff(q, *rec, diff->size() - net::kHeadSize), 0);
            EXPECT_LT(int32_t(rec->Count), 37);
            ++updates;
        }
    }
    EXPECT_GT(updates, 20);
    // Each rebuilt quote is compared with what the market last published for it, so the diffs,
    // applied in order, reproduce the live quote.
    for (const auto& [id, q] : book) {
        const auto live = sim_->RunOnLoop([&] {
            auto& m = sim_->Market(Entry::Domestic);
            return m.Published(size_t(sim_->Engine(Entry::Domestic).Catalog().FindInstrument(id)));
        });
        EXPECT_DOUBLE_EQ(q.LastPrice, live.LastPrice) << id;
        EXPECT_EQ(q.Volume, live.Volume) << id;
        EXPECT_DOUBLE_EQ(q.BidPrice1, live.BidPrice1) << id;
        EXPECT_EQ(q.AskVolume5, live.AskVolume5) << id;
    }

    // After unsubscribing, nothing more for that instrument.
    const char* one[] = {"m2505"};
    c.Send(quote::BuildQuoteSubscribeText(quote::kCmdUnSubscribeMarketData, one));
    ASSERT_TRUE(c.WaitForCmd(quote::kCmdUnSubscribeMarketData));
    // Packets that were already on the way before the unsubscribe took effect are drained and
    // thrown away, so only later ones are checked.
    c.Drain(20);
    c.Queue().clear();
    for (int step = 0; step < 20; ++step) Advance(250);
    c.Drain(50);
    for (const auto& p : c.Queue()) {
        if (p.head().CMD != quote::kCmdRtnDepthMarketDataDiff) continue;
        EXPECT_STREQ(reinterpret_cast<const TLX_Price_Diff_Rec*>(p.body())->InstrumentID, "cu2504");
    }
}

// Moving the clock to one second past 17:00 and pumping the sim starts the next trading day, which
// must resend a full quote with a positive pre-settlement price.
TEST_F(MdFrontTest, ANewTradingDaySendsWholeQuotesAgain) {
    RawClient c(&quote::QuoteHeadCheck);
    ASSERT_TRUE(Login(c, sim_->MdSubscribePort(Entry::Domestic)));
    const char* ids[] = {"c2505"};
    ASSERT_TRUE(c.Send(quote::BuildQuoteSubscribeText(quote::kCmdSubscribeMarketData, ids)));
    auto first = c.WaitForCmd(quote::kCmdRtnDepthMarketData);
    ASSERT_TRUE(first);
    EXPECT_STREQ(ReportRecord<CThostFtdcDepthMarketDataField>(*first).TradingDay, "20250304");
    clock_.Set(TestMoment(kTestDate, 17 * 3600 + 1));
    sim_->Pump();
    auto next = c.WaitForCmd(quote::kCmdRtnDepthMarketData);
    ASSERT_TRUE(next);
    const auto q = ReportRecord<CThostFtdcDepthMarketDataField>(*next);
    EXPECT_STREQ(q.TradingDay, "20250305");
    EXPECT_GT(q.PreSettlementPrice, 0);
}

// Starts no sim in SetUp, so the test can lower the output limit before StartSim.
class SlowReaderTest : public SimFixture {};

TEST_F(SlowReaderTest, AClientThatStopsReadingIsDroppedAlone) {
    config_.limits.maxOutputBytes = 64 * 1024;
    StartSim();
    // Same steps as MdFrontTest::Login, but any login answer counts, without looking at its error
    // code.
    auto login = [&](RawClient& c) {
        if (!c.Connect("127.0.0.1", sim_->MdSubscribePort(Entry::Domestic)) || !c.Hello())
            return false;
        CThostFtdcReqUserLoginField l{};
        std::strcpy(l.UserID, "QMX");
        std::strcpy(l.Password, "vextomarik");
        c.Send(quote::BuildQuoteRequest<quote::kCmdUserLogin>(l, 1, c.Session()));
        return bool(c.WaitForCmd(quote::kCmdUserLogin));
    };
    // Ids are copied into strings on the loop; all holds pointers into ids, so ids must outlive
    // the subscribe request built from all.
    const auto ids = sim_->RunOnLoop([&] {
        std::vector<std::string> v;
        for (const auto& i : sim_->Engine(Entry::Domestic).Catalog().Instruments())
            v.push_back(i.id);
        return v;
    });
    std::vector<const char*> all;
    for (const auto& id : ids) all.push_back(id.c_str());
    RawClient sleeper(&quote::QuoteHeadCheck), reader(&quote::QuoteHeadCheck);
    ASSERT_TRUE(login(sleeper));
    ASSERT_TRUE(login(reader));
    ASSERT_TRUE(sleeper.Send(quote::BuildQuoteSubscribeText(quote::kCmdSubscribeMarketData, all)));
    const char* one[] = {"m2505"};
    ASSERT_TRUE(reader.Send(quote::BuildQuoteSubscribeText(quote::kCmdSubscribeMarketData, one)));
    ASSERT_TRUE(reader.WaitForCmd(quote::kCmdRtnDepthMarketData));
    // The sleeper never reads; the socket buffers fill, then the front's queue.
    int updates = 0;
    // 600 steps of 500 ms; the reader is polled with a zero timeout so the loop never waits on it.
    for (int step = 0; step < 600; ++step) {
        Advance(500);
        while (reader.WaitForCmd(quote::kCmdRtnDepthMarketDataDiff, 0)) ++updates;
    }
    // The sleeper's connection is closed while the reader kept getting updates, and only the
    // reader's single subscription is left.
    EXPECT_TRUE(sleeper.Closed(500));
    EXPECT_GT(updates, 100);
    EXPECT_EQ(sim_->RunOnLoop([&] { return sim_->MdSubscribe(Entry::Domestic).Subscriptions(); }),
              1u);
}

}  // namespace
}  // namespace cl::sim::test
