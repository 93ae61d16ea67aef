// The daily history: kept in the store with the rest of the account, written
// when a trading day settles, and the statement's assessment section.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "net/assessment_records.h"
#include "net/trade_command_ids.h"
#include "sim/assessment.h"
#include "sim/sim_store.h"
#include "sim_fixture.h"

namespace cl::sim::test {
namespace {

DailyRow Row(int32_t day, bool settled, int64_t start, int64_t end) {
    DailyRow r;
    r.day = day;
    r.settled = settled;
    r.startBalance = start;
    r.endBalance = end;
    r.commission = 450;
    r.marginPeak = 480'000;
    r.trades = {{"m2505", '0', true, 3001, 2, 300, 10}, {"m2505", '1', false, 3020, 1, 150, 10}};
    return r;
}

// Rows and their trades come back as written; a day holding only its margin
// peak so far is not a day of the history; a transaction that does not
// commit leaves nothing behind.
TEST(DailyHistoryStoreTest, RowsComeBackAsWritten) {
    TempDb db;
    {
        SimStore store(db.Path());
        store.SaveDailyRow(0, "ann", Row(20250304, true, 100'000'000, 100'018'550));
        store.RaiseMarginPeak(0, "ann", 20250305, 240'000);
        store.RaiseMarginPeak(0, "ann", 20250305, 100'000);  // lower: stays 240,000
        {
            SimStore::Transaction tx(store);
            store.SaveDailyRow(0, "ann", Row(20250306, true, 1, 2));
        }
        store.SaveDailyRow(1, "ann", Row(20250304, true, 5, 6));  // the other entry
    }
    SimStore store(db.Path());
    const std::vector<DailyRow> rows = store.LoadDailyRows(0, "ann");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].day, 20250304);
    EXPECT_TRUE(rows[0].settled);
    EXPECT_EQ(rows[0].startBalance, 100'000'000);
    EXPECT_EQ(rows[0].endBalance, 100'018'550);
    EXPECT_EQ(rows[0].commission, 450);
    EXPECT_EQ(rows[0].marginPeak, 480'000);
    ASSERT_EQ(rows[0].trades.size(), 2u);
    EXPECT_EQ(rows[0].trades[1].instrument, "m2505");
    EXPECT_EQ(rows[0].trades[1].direction, '1');
    EXPECT_FALSE(rows[0].trades[1].open);
    EXPECT_EQ(rows[0].trades[1].price, 3020);
    EXPECT_EQ(rows[0].trades[1].volume, 1);
    EXPECT_EQ(rows[0].trades[1].commission, 150);
    EXPECT_EQ(rows[0].trades[1].pointValue, 10);
    EXPECT_EQ(store.LoadMarginPeak(0, "ann", 20250305), 240'000);

    // Today written on request: in the history, not settled; rewriting it
    // replaces the row and its trades.
    DailyRow today = Row(20250305, false, 100'018'550, 100'020'000);
    store.SaveDailyRow(0, "ann", today);
    today.trades.pop_back();
    store.SaveDailyRow(0, "ann", today);
    const std::vector<DailyRow> again = store.LoadDailyRows(0, "ann");
    ASSERT_EQ(again.size(), 2u);
    EXPECT_FALSE(again[1].settled);
    EXPECT_EQ(again[1].trades.size(), 1u);
    EXPECT_EQ(store.LoadDailyRows(0, "ann", 20250304).size(), 1u);
    ASSERT_TRUE(store.LatestDailyRow(0, "ann", 20250305));
    EXPECT_EQ(store.LatestDailyRow(0, "ann", 20250305)->day, 20250304);

    store.DeleteAccount(0, "ann");  // no such account, but its history goes
    EXPECT_TRUE(store.LoadDailyRows(0, "ann").empty());
    EXPECT_EQ(store.LoadDailyRows(1, "ann").size(), 1u);
}

class DailyHistoryTest : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        StartSim();
    }
    // Holds m2505 at its last price (whole), which it returns: 0 on failure.
    double PinMeal(TradeClient& c) {
        const double p = std::round(Depth(c, "m2505").LastPrice);
        return sim_->Control().SetPrice(Entry::Domestic, "m2505", p) ? p : 0;
    }
    CThostFtdcDepthMarketDataField Depth(TradeClient& c, const std::string& id) {
        CThostFtdcQryDepthMarketDataField q{};
        net::WriteRaw(q.InstrumentID, id);
        auto v = c.Query<CThostFtdcDepthMarketDataField>(42, &q, sizeof q);
        return v.empty() ? CThostFtdcDepthMarketDataField{} : v.front();
    }
};

// Two days of trading in m (10 a point, 1.50 a lot each way, margin 8 %):
// bought 2, sold 1 back the same day, held the other over the next day. Each
// settled day is a row whose balance moves by exactly its profit, with its
// trades and margin peak; the statement ends with the assessment section;
// everything is in the database when the service is gone.
TEST_F(DailyHistoryTest, SettledDaysAreKeptWithTheirTradesAndMarginPeak) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("hana"));
    const double p = PinMeal(c);
    ASSERT_GT(p, 100);
    c.Order("m2505", '0', '0', p + 1, 2);
    ASSERT_TRUE(c.NextTrade());
    const double margin = c.Account().CurrMargin;
    ASSERT_TRUE(sim_->Control().SetPrice(Entry::Domestic, "m2505", p + 20));
    c.Order("m2505", '1', '1', p + 19, 1);
    ASSERT_TRUE(c.NextTrade());
    EXPECT_EQ(sim_->Control().RollDay(Entry::Domestic), 20250305);
    EXPECT_EQ(sim_->Control().RollDay(Entry::Domestic), 20250306);
    StopSim();

    SimStore store(db_.Path());
    const std::vector<DailyRow> rows = store.LoadDailyRows(0, "hana");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].day, 20250304);
    EXPECT_EQ(rows[1].day, 20250305);
    EXPECT_EQ(rows[0].startBalance, 100'000'000);
    EXPECT_EQ(rows[1].startBalance, rows[0].endBalance);
    for (const DailyRow& r : rows) {
        EXPECT_TRUE(r.settled);
        EXPECT_EQ(r.endBalance - r.startBalance, r.closeProfit + r.positionProfit - r.commission)
            << r.day;
    }
    ASSERT_EQ(rows[0].trades.size(), 2u);
    EXPECT_EQ(rows[0].commission, 450);
    EXPECT_EQ(rows[0].closeProfit, 18'000);  // (p+19 - (p+1)) x 10
    EXPECT_EQ(rows[0].marginPeak, std::llround(margin * 100));
    EXPECT_EQ(rows[0].marginPeak, std::llround((p + 1) * 10 * 0.08 * 2 * 100));
    EXPECT_TRUE(rows[1].trades.empty());
    EXPECT_EQ(rows[1].commission, 0);
    EXPECT_GT(rows[1].marginPeak, 0);  // the lot carried over, at the settlement
    EXPECT_LT(rows[1].marginPeak, rows[0].marginPeak);

    const AssessmentFigures f = Assess(rows);
    EXPECT_EQ(f.roundTrips, 1);
    EXPECT_EQ(f.wins, 1);
    EXPECT_EQ(f.grossProfit, 18'000);
    EXPECT_EQ(f.commission, 450);

    const auto statement = store.LoadStatement(0, "hana", 20250305);
    ASSERT_TRUE(statement);
    EXPECT_NE(statement->find("考核统计 Assessment"), std::string::npos);
    const size_t trips = statement->find("交易回合 Round trips:");
    ASSERT_NE(trips, std::string::npos) << *statement;
    EXPECT_EQ(statement->substr(trips, statement->find('\n', trips) - trips).back(), '1');
}

// A query copies only the running day's trades since the last query; what
// it leaves is what copying the whole day would have left, through a second
// query with nothing new, a day roll and a query on the new day.
TEST_F(DailyHistoryTest, QueriesCopyOnlyTheNewTradesAndLeaveTheWholeDay) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("ivo"));
    const double p = PinMeal(c);
    ASSERT_GT(p, 100);
    auto trade = [&](TradeClient& t, int n) {
        for (int k = 0; k < n; ++k) {
            const bool buy = k % 2 == 0;
            t.Order("m2505", buy ? '0' : '1', buy ? '0' : '1', buy ? p + 1 : p - 1, 1);
            ASSERT_TRUE(t.NextTrade()) << k;
        }
    };
    auto history = [&](bool whole) {
        return sim_->RunOnLoop([&] {
            TradingEngine& engine = sim_->Engine(Entry::Domestic);
            Account* a = engine.Find("ivo");
            if (whole) a->historyCopy = {};
            engine.History(*a);
            return sim_->Store().LoadDailyRows(0, "ivo");
        });
    };
    auto expectSame = [](const std::vector<DailyRow>& got, const std::vector<DailyRow>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t d = 0; d < got.size(); ++d) {
            EXPECT_EQ(got[d].day, want[d].day);
            EXPECT_EQ(got[d].endBalance, want[d].endBalance) << d;
            EXPECT_EQ(got[d].commission, want[d].commission) << d;
            ASSERT_EQ(got[d].trades.size(), want[d].trades.size()) << d;
            for (size_t i = 0; i < got[d].trades.size(); ++i) {
                const HistoryTrade& g = got[d].trades[i];
                const HistoryTrade& w = want[d].trades[i];
                EXPECT_TRUE(g.instrument == w.instrument && g.direction == w.direction &&
                            g.open == w.open && g.price == w.price && g.volume == w.volume &&
                            g.commission == w.commission && g.pointValue == w.pointValue)
                    << d << "/" << i;
            }
        }
    };

    trade(c, 4);
    ASSERT_EQ(history(false).back().trades.size(), 4u);
    trade(c, 3);
    const auto afterMore = history(false);
    ASSERT_EQ(afterMore.back().trades.size(), 7u);
    expectSame(afterMore, history(true));
    expectSame(history(false), afterMore);  // nothing new: nothing added
    trade(c, 1);
    EXPECT_EQ(history(false).back().trades.size(), 8u);

    EXPECT_EQ(sim_->Control().RollDay(Entry::Domestic), 20250305);  // closes the session
    TradeClient next(*sim_);
    ASSERT_TRUE(next.Ready("ivo"));
    ASSERT_TRUE(sim_->Control().SetPrice(Entry::Domestic, "m2505", p));
    trade(next, 2);
    const auto newDay = history(false);
    ASSERT_EQ(newDay.size(), 2u);
    EXPECT_EQ(newDay[0].trades.size(), 8u);
    EXPECT_EQ(newDay[1].trades.size(), 2u);
    trade(next, 2);
    const auto later = history(false);
    expectSame(later, history(true));
    EXPECT_EQ(later[1].trades.size(), 4u);
}

// The history is read back and assessed on a worker, over a connection of
// its own: the loop answers others meanwhile, and the asker's later
// requests wait for its answer.
TEST_F(DailyHistoryTest, AnAssessmentIsMadeOffTheLoopAndAnsweredInOrder) {
    TradeClient asker(*sim_), bystander(*sim_);
    ASSERT_TRUE(asker.Ready("una"));
    ASSERT_TRUE(bystander.Ready("vic"));
    auto answerOrBeat = [](const net::Packet& p) {
        return p.head().CMD == net::cmd::kQryAssessmentDay || p.head().CMD == net::cmd::kHeartBeat;
    };
    WorkersHeld held(*sim_, sim_->Config().workerThreads);
    CThostFtdcQryAssessmentField q{};
    ASSERT_TRUE(asker.raw.Request(net::cmd::kQryAssessmentDay, 7, q));
    ASSERT_TRUE(asker.raw.Send(net::BuildKeepAlive(asker.raw.Session())));
    ASSERT_TRUE(bystander.raw.Send(net::BuildKeepAlive(bystander.raw.Session())));
    ASSERT_TRUE(bystander.raw.WaitForCmd(net::cmd::kHeartBeat));
    // Had the history been read on the loop, the answer would have come
    // before the bystander's.
    asker.raw.Drain(50);
    EXPECT_TRUE(std::none_of(asker.raw.Queue().begin(), asker.raw.Queue().end(), answerOrBeat))
        << "assessed on the loop, or the heart-beat overtook the answer";
    held.Release();
    auto first = asker.raw.WaitFor(answerOrBeat, 10000);
    ASSERT_TRUE(first);
    ASSERT_EQ(int(first->head().CMD), int(net::cmd::kQryAssessmentDay));
    EXPECT_EQ(first->head().RequestID, 7);
    // The running day, written for the query, is the one day of the history.
    std::vector<net::Packet> answer;
    answer.push_back(std::move(*first));
    EXPECT_EQ(Records<CThostFtdcAssessmentDayField>(answer).size(), 1u);
    EXPECT_TRUE(asker.raw.WaitForCmd(net::cmd::kHeartBeat));
}

// Today's row written for a query, and the margin peak of a fill, survive a
// kill -9 that comes right after the answer.
TEST_F(DailyHistoryTest, TodaysRowAndMarginPeakSurviveKillNine) {
    StopSim();
    uint16_t port = 0;
    const pid_t child = StartServiceProcess(config_, port);
    ASSERT_GT(child, 0);
    ASSERT_NE(port, 0);

    double margin = 0;
    {
        RawClient raw;
        ASSERT_TRUE(LogInOverTcp(raw, port, config_.tradeFront.authCode, "kim"));
        CThostFtdcQryDepthMarketDataField qd{};
        std::strcpy(qd.InstrumentID, "m2505");
        raw.Request(42, 4, qd);
        auto depth = Records<CThostFtdcDepthMarketDataField>(raw.WaitAnswer(42));
        ASSERT_EQ(depth.size(), 1u);
        CThostFtdcInputOrderField o{};
        std::strcpy(o.BrokerID, "LXSim");
        std::strcpy(o.InstrumentID, "m2505");
        o.OrderPriceType = '2';
        o.Direction = '0';
        o.CombOffsetFlag[0] = '0';
        o.CombHedgeFlag[0] = '1';
        o.LimitPrice = depth[0].AskPrice1;
        o.VolumeTotalOriginal = 2;
        o.TimeCondition = '1';  // what does not fill at once is cancelled
        o.VolumeCondition = '1';
        o.ContingentCondition = '1';
        raw.Request(14, 5, o);
        ASSERT_TRUE(raw.WaitForCmd(202));
        CThostFtdcQryTradingAccountField qa{};
        raw.Request(34, 6, qa);
        auto funds = Records<CThostFtdcTradingAccountField>(raw.WaitAnswer(34));
        ASSERT_EQ(funds.size(), 1u);
        margin = funds[0].CurrMargin;
        CThostFtdcQryAssessmentField q{};
        raw.Request(92, 7, q);
        auto days = Records<CThostFtdcAssessmentDayField>(raw.WaitAnswer(92));
        ASSERT_EQ(days.size(), 1u);
        EXPECT_EQ(days[0].Settled, '0');
        EXPECT_GE(days[0].TradeCount, 1);
    }
    ASSERT_TRUE(KillServiceProcess(child));

    SimStore store(db_.Path());
    const std::vector<DailyRow> rows = store.LoadDailyRows(0, "kim");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].settled);
    EXPECT_EQ(rows[0].startBalance, 100'000'000);
    EXPECT_GE(rows[0].trades.size(), 1u);
    EXPECT_GT(rows[0].marginPeak, 0);
    EXPECT_EQ(rows[0].marginPeak, std::llround(margin * 100));
}

}  // namespace
}  // namespace cl::sim::test
