// Orders handled in one loop pass share one commit, and nothing of them is
// told to a client before that commit: a failed commit refuses every order
// of the group and sends none of their reports.
#include <gtest/gtest.h>

#include <algorithm>

#include "net/trade_command_ids.h"
#include "sim_fixture.h"

namespace cl::sim::test {
namespace {

namespace cmd = net::cmd;

class GroupCommitTest : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        StartSim();
    }
    TestControl& Control() { return sim_->Control(); }
    uint64_t Commits() {
        return sim_->RunOnLoop([&] { return sim_->Store().Commits(); });
    }
    CThostFtdcDepthMarketDataField Depth(TradeClient& c, const std::string& id) {
        CThostFtdcQryDepthMarketDataField q{};
        net::WriteRaw(q.InstrumentID, id);
        auto v = c.Query<CThostFtdcDepthMarketDataField>(cmd::kQryDepthMarketData, &q, sizeof q);
        return v.empty() ? CThostFtdcDepthMarketDataField{} : v.front();
    }
    std::vector<CThostFtdcOrderField> Orders(TradeClient& c) {
        CThostFtdcQryOrderField q{};
        return c.Query<CThostFtdcOrderField>(cmd::kQryOrder, &q, sizeof q);
    }
    // Sends a mix held back until all have arrived, so one loop pass handles
    // them: trades at the ask, a resting bid, an unknown instrument (refused)
    // and a cancel of nothing (refused).
    size_t SendMix(TradeClient& c, const CThostFtdcDepthMarketDataField& d, int trades) {
        Control().HoldRequests(Entry::Domestic, cmd::kOrderInsert);
        Control().HoldRequests(Entry::Domestic, cmd::kOrderAction);
        for (int k = 0; k < trades; ++k)
            c.Order("m2505", '0', '0', d.AskPrice1, 1, 300 + k, '2', '1');  // immediate or cancel
        c.Order("m2505", '0', '0', d.BidPrice1 - 20, 1, 400);
        c.Order("xx9999", '0', '0', 100, 1, 401);
        c.Cancel("no-such-order");
        const size_t inserts = size_t(trades) + 2;
        EXPECT_TRUE(Control().WaitHeldRequests(Entry::Domestic, cmd::kOrderInsert, inserts));
        EXPECT_TRUE(Control().WaitHeldRequests(Entry::Domestic, cmd::kOrderAction, 1));
        return inserts;
    }
    // Lets the held requests go, all handled in one pass of the loop.
    void ReleaseTogether() {
        Control().ReleaseRequests(Entry::Domestic, {cmd::kOrderInsert, cmd::kOrderAction});
    }
};

TEST_F(GroupCommitTest, OrdersOfOnePassShareOneCommit) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("gina"));
    const auto d = Depth(c, "m2505");
    ASSERT_GT(d.AskPrice1, 0);
    const size_t inserts = SendMix(c, d, 10);
    const uint64_t before = Commits();
    ReleaseTogether();
    EXPECT_EQ(Commits(), before + 1);

    // Every order and its refusals were told, after that one commit.
    for (int k = 0; k < 10; ++k) ASSERT_TRUE(c.NextTrade()) << k;
    const auto refused = c.raw.WaitForCmd(cmd::kOrderInsert);
    ASSERT_TRUE(refused);
    EXPECT_EQ(reinterpret_cast<const CThostFtdcRspInfoField*>(refused->body())->ErrorID, 16);
    const auto notFound = c.raw.WaitForCmd(cmd::kOrderAction);
    ASSERT_TRUE(notFound);
    EXPECT_EQ(reinterpret_cast<const CThostFtdcRspInfoField*>(notFound->body())->ErrorID, 25);
    EXPECT_TRUE(Control().WaitRequests(Entry::Domestic, cmd::kOrderInsert, inserts));
    EXPECT_EQ(Orders(c).size(), inserts - 1);
    ASSERT_EQ(c.Positions().size(), 1u);
    EXPECT_EQ(c.Positions()[0].Position, 10);
}

TEST_F(GroupCommitTest, AFailedCommitRefusesEveryOrderOfTheGroupAndReportsNone) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("hugo"));
    const auto d = Depth(c, "m2505");
    ASSERT_GT(d.AskPrice1, 0);
    c.Order("m2505", '0', '0', d.AskPrice1, 1, 200, '2', '1');
    const auto first = c.NextTrade();
    ASSERT_TRUE(first);
    const auto accountBefore = c.Account();
    const size_t ordersBefore = Orders(c).size();

    const size_t inserts = SendMix(c, d, 3);
    sim_->RunOnLoop([&] { sim_->Store().FailNextCommit(); });
    c.raw.Queue().clear();
    ReleaseTogether();

    // Each request is refused as busy; no report of any reaches the client.
    for (size_t k = 0; k < inserts; ++k) {
        const auto a = c.raw.WaitForCmd(cmd::kOrderInsert);
        ASSERT_TRUE(a) << k;
        EXPECT_EQ(reinterpret_cast<const CThostFtdcRspInfoField*>(a->body())->ErrorID, 1);
    }
    const auto action = c.raw.WaitForCmd(cmd::kOrderAction);
    ASSERT_TRUE(action);
    EXPECT_EQ(reinterpret_cast<const CThostFtdcRspInfoField*>(action->body())->ErrorID, 1);
    EXPECT_EQ(Orders(c).size(), ordersBefore);  // a round trip: anything sent earlier is here
    for (const net::Packet& p : c.raw.Queue())
        EXPECT_TRUE(p.head().CMD != cmd::kRtnOrder && p.head().CMD != cmd::kRtnTrade &&
                    p.head().CMD != cmd::kErrRtnOrderInsert &&
                    p.head().CMD != cmd::kErrRtnOrderAction)
            << "report " << p.head().CMD << " of an order that is not on disk";

    // Memory went back to what the store holds: the next order continues
    // from there, and a restart agrees.
    auto account = c.Account();
    EXPECT_DOUBLE_EQ(account.Available, accountBefore.Available);
    EXPECT_DOUBLE_EQ(account.Commission, accountBefore.Commission);
    c.Order("m2505", '0', '0', d.AskPrice1, 1, 500, '2', '1');
    const auto next = c.NextTrade();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->SequenceNo, first->SequenceNo + 1);
    ASSERT_EQ(c.Positions().size(), 1u);
    EXPECT_EQ(c.Positions()[0].Position, 2);

    StopSim();
    StartSim();
    TradeClient again(*sim_);
    ASSERT_TRUE(again.Connect());
    ASSERT_EQ(again.Login("hugo", "pw123").ErrorID, 0);
    EXPECT_EQ(Orders(again).size(), ordersBefore + 1);
    ASSERT_EQ(again.Positions().size(), 1u);
    EXPECT_EQ(again.Positions()[0].Position, 2);
}

TEST_F(GroupCommitTest, AGroupWritesOnlyTheLotsItChanged) {
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Ready("lola"));
    const auto d = Depth(c, "m2505");
    ASSERT_GT(d.AskPrice1, 0);
    for (int k = 0; k < 20; ++k) {
        c.Order("m2505", '0', '0', d.AskPrice1 + 10, 1, 100 + k, '2', '1');
        ASSERT_TRUE(c.NextTrade()) << k;
    }
    // Every row the service writes to the lots table is counted from here.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_.Path().c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 2000);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE lot_writes(n INTEGER NOT NULL);"
                           "INSERT INTO lot_writes VALUES(0);"
                           "CREATE TRIGGER lot_inserted AFTER INSERT ON lots BEGIN "
                           "UPDATE lot_writes SET n=n+1; END;"
                           "CREATE TRIGGER lot_updated AFTER UPDATE ON lots BEGIN "
                           "UPDATE lot_writes SET n=n+1; END;"
                           "CREATE TRIGGER lot_deleted AFTER DELETE ON lots BEGIN "
                           "UPDATE lot_writes SET n=n+1; END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    auto lotWrites = [&] {
        sim_->RunOnLoop([] {});  // the last group is committed
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT n FROM lot_writes", -1, &s, nullptr);
        const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
        sqlite3_finalize(s);
        return n;
    };
    struct Case {
        const char* name;
        char direction, offset;
        double price;
        int32_t position;  // after it
    };
    const Case cases[] = {
        {"an opening fill adds one lot", '0', '0', d.AskPrice1 + 10, 21},
        {"a close takes one lot away", '1', '1', d.BidPrice1 - 10, 20},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int before = lotWrites();
        c.Order("m2505", k.direction, k.offset, k.price, 1, 300, '2', '1');
        ASSERT_TRUE(c.NextTrade());
        EXPECT_EQ(lotWrites() - before, 1);
        ASSERT_EQ(c.Positions().size(), 1u);
        EXPECT_EQ(c.Positions()[0].Position, k.position);
    }
    sqlite3_close(db);

    // The store holds what memory does.
    const auto details = c.Details();
    StopSim();
    StartSim();
    TradeClient again(*sim_);
    ASSERT_TRUE(again.Connect());
    ASSERT_EQ(again.Login("lola", "pw123").ErrorID, 0);
    const auto after = again.Details();
    ASSERT_EQ(after.size(), details.size());
    for (size_t k = 0; k < after.size(); ++k) {
        EXPECT_EQ(net::Raw(after[k].TradeID), net::Raw(details[k].TradeID));
        EXPECT_EQ(after[k].Volume, details[k].Volume);
    }
}

}  // namespace
}  // namespace cl::sim::test
