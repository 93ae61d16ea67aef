// A simulator killed with SIGKILL loses nothing it confirmed to a client and
// leaves a database that opens cleanly.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>

#include "sim_fixture.h"

namespace cl::sim::test {
namespace {

// Uses the base fixture unchanged; config_, db_ and the process helpers come from SimFixture.
class DurabilityTest : public SimFixture {};

TEST_F(DurabilityTest, KillNineKeepsConfirmedTrades) {
    uint16_t port = 0;
    // The service runs in a child process so it can be killed outright; its listening port comes
    // back through port.
    const pid_t child = StartServiceProcess(config_, port);
    ASSERT_GT(child, 0);
    ASSERT_NE(port, 0);

    // Trade against the child over TCP; every report it sent was committed.
    std::string tradeId;
    double price = 0;
    {
        RawClient raw;
        ASSERT_TRUE(LogInOverTcp(raw, port, config_.tradeFront.authCode, "quinn"));
        CThostFtdcQryDepthMarketDataField qd{};
        std::strcpy(qd.InstrumentID, "m2505");
        // Command 42 is the depth query; the single answer gives the ask used to price the buys.
        raw.Request(42, 4, qd);
        auto depth = Records<CThostFtdcDepthMarketDataField>(raw.WaitAnswer(42));
        ASSERT_EQ(depth.size(), 1u);
        // Each of the three buys waits for its trade report (command 202) before the next one is
        // sent, so all three were confirmed before the kill.
        for (int k = 0; k < 3; ++k) {
            CThostFtdcInputOrderField o{};
            std::strcpy(o.BrokerID, "LXSim");
            std::strcpy(o.InstrumentID, "m2505");
            o.OrderPriceType = '2';
            o.Direction = '0';
            o.CombOffsetFlag[0] = '0';
            o.CombHedgeFlag[0] = '1';
            o.LimitPrice = depth[0].AskPrice1;
            o.VolumeTotalOriginal = 1;
            o.TimeCondition = '3';
            o.VolumeCondition = '1';
            o.ContingentCondition = '1';
            raw.Request(14, 10 + k, o);
            auto t = raw.WaitForCmd(202);
            ASSERT_TRUE(t);
            // Keeps the last trade's ID and price, to check against the newest position detail
            // after the restart.
            tradeId = reinterpret_cast<const CThostFtdcTradeField*>(t->body())->TradeID;
            price = reinterpret_cast<const CThostFtdcTradeField*>(t->body())->Price;
        }
    }
    ASSERT_TRUE(KillServiceProcess(child));

    sqlite3* db = nullptr;
    // Opens the database file directly while no service runs. integrity_check answers a single row
    // reading "ok" when the file is sound.
    ASSERT_EQ(sqlite3_open(db_.Path().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    sqlite3_close(db);

    // A new service finds the account, its three lots and its day.
    StartSim();
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Connect());
    CThostFtdcRspUserLoginField login{};
    ASSERT_EQ(c.Login("quinn", "pw", 2, 3, {}, &login).ErrorID, 0);
    // The highest order reference, "3", is recovered along with the three lots.
    EXPECT_STREQ(login.MaxOrderRef, "3");
    auto details = c.Details();
    ASSERT_EQ(details.size(), 3u);
    EXPECT_EQ(details.back().TradeID, tradeId);
    EXPECT_DOUBLE_EQ(details.back().OpenPrice, price);
    EXPECT_NEAR(c.Account().Commission, 4.5, 1e-9);
}

double SumOf(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    // The result of sqlite3_open is not checked. A failed prepare or step leaves the result at -1;
    // TOTAL gives 0.0 when no rows match.
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    double v = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_double(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
}

TEST_F(DurabilityTest, BusyDatabaseRefusesThenKillNineKeepsPositionsWithTrades) {
    // A short busy timeout, so a write that meets the lock is refused within about 50 ms.
    config_.storeBusyTimeoutMs = 50;
    uint16_t port = 0;
    const pid_t child = StartServiceProcess(config_, port);
    ASSERT_GT(child, 0);
    ASSERT_NE(port, 0);

    RawClient raw;
    ASSERT_TRUE(LogInOverTcp(raw, port, config_.tradeFront.authCode, "rhea"));
    CThostFtdcQryDepthMarketDataField qd{};
    std::strcpy(qd.InstrumentID, "m2505");
    raw.Request(42, 4, qd);
    auto depth = Records<CThostFtdcDepthMarketDataField>(raw.WaitAnswer(42));
    ASSERT_EQ(depth.size(), 1u);
    auto order = [&](int k) {
        // Open a lot, close it, open two, close one...: every fill moves the lots.
        const bool open = k % 3 != 2;
        CThostFtdcInputOrderField o{};
        std::strcpy(o.BrokerID, "LXSim");
        std::strcpy(o.InstrumentID, "m2505");
        o.OrderPriceType = '2';
        o.Direction = open ? '0' : '1';
        o.CombOffsetFlag[0] = open ? '0' : '1';
        o.CombHedgeFlag[0] = '1';
        // Buys at the upper limit and sells at the lower limit, so every order crosses the book.
        o.LimitPrice = open ? depth[0].UpperLimitPrice : depth[0].LowerLimitPrice;
        o.VolumeTotalOriginal = 1;
        o.TimeCondition = '3';
        o.VolumeCondition = '1';
        o.ContingentCondition = '1';
        raw.Request(14, 100 + k, o);
    };

    {
        // Another process holds the write lock: a clear refusal, quickly,
        // and the connection stays.
        OtherConnection other(db_.Path());
        // BEGIN IMMEDIATE takes the write lock from this other connection until the ROLLBACK.
        ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
        order(0);
        // Waits up to 3000 ms for the refusal under the insert command, 14.
        auto answer = raw.WaitForCmd(14, 3000);
        ASSERT_TRUE(answer) << "no answer while the database was locked";
        const auto* info = reinterpret_cast<const CThostFtdcRspInfoField*>(answer->body());
        EXPECT_EQ(info->ErrorID, kErrBusy.id);
        EXPECT_EQ(Utf8(info->ErrorMsg), kErrBusy.text);
        ASSERT_TRUE(other.Exec("ROLLBACK"));
    }

    // A stream of orders, and the kill lands in the middle of it.
    for (int k = 1; k <= 600; ++k) order(k);
    for (int k = 0; k < 150; ++k) ASSERT_TRUE(raw.WaitForCmd(202, 5000)) << k;
    ASSERT_TRUE(KillServiceProcess(child));

    // Both sums are read from the file after the kill and before any service reopens it.
    const double openLots = SumOf(db_.Path(), "SELECT TOTAL(volume) FROM lots WHERE user='rhea'");
    const double commission =
        SumOf(db_.Path(), "SELECT TOTAL(commission) FROM trades WHERE user='rhea'");
    StartSim();
    TradeClient c(*sim_);
    ASSERT_TRUE(c.Connect());
    ASSERT_EQ(c.Login("rhea", "pw").ErrorID, 0);
    CThostFtdcQryTradeField qt{};
    const auto trades = c.Query<CThostFtdcTradeField>(32, &qt, sizeof qt);
    ASSERT_GE(trades.size(), 150u);
    int32_t net = 0;
    // Net lots from the trades: opens add their volume and closes subtract it.
    for (const auto& t : trades) net += t.OffsetFlag == '0' ? t.Volume : -t.Volume;
    int32_t held = 0;
    for (const auto& p : c.Positions()) held += p.Position;
    int32_t detailed = 0;
    for (const auto& d : c.Details()) detailed += d.Volume;
    EXPECT_EQ(held, net);
    EXPECT_EQ(detailed, net);
    // Positions, details and the lots table must all agree with the stored trades.
    EXPECT_EQ(openLots, double(net));
    EXPECT_NEAR(c.Account().Commission, commission, 1e-6);
}

}  // namespace
}  // namespace cl::sim::test
