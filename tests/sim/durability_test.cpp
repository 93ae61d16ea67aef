// A simulator killed with SIGKILL loses nothing it confirmed to a client and
// leaves a database that opens cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "sim_fixture.h"

namespace cl::sim::test {
namespace {

class DurabilityTest : public SimFixture {};

TEST_F(DurabilityTest, KillNineKeepsConfirmedTrades) {
    int ports[2];
    ASSERT_EQ(pipe(ports), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The service in its own process, until it is killed.
        close(ports[0]);
        Simulator sim(config_);
        std::string error;
        uint16_t port = 0;
        if (sim.Start(&error)) port = sim.TradePort(Entry::Domestic);
        [[maybe_unused]] ssize_t n = write(ports[1], &port, sizeof port);
        for (;;) pause();
    }
    close(ports[1]);
    uint16_t port = 0;
    ASSERT_EQ(read(ports[0], &port, sizeof port), ssize_t(sizeof port));
    close(ports[0]);
    ASSERT_NE(port, 0);

    // Trade against the child over TCP; every report it sent was committed.
    std::string tradeId;
    double price = 0;
    {
        RawClient raw;
        ASSERT_TRUE(raw.Connect("127.0.0.1", port) && raw.Hello());
        CThostFtdcReqAuthenticateField auth{};
        std::strcpy(auth.BrokerID, "LXSim");
        std::strcpy(auth.AuthCode, config_.tradeFront.authCode.c_str());
        std::strcpy(auth.AppID, "LX_Client_Test");
        raw.Request(3, 1, auth);
        ASSERT_TRUE(raw.WaitForCmd(3));
        std::vector<uint8_t> login(228 + 38, 0);
        auto* l = reinterpret_cast<CThostFtdcReqUserLoginField*>(login.data());
        std::strcpy(l->BrokerID, "LXSim");
        std::strcpy(l->UserID, "quinn");
        std::strcpy(l->Password, "pw");
        raw.Request(4, 2, login.data(), login.size());
        ASSERT_TRUE(raw.WaitForCmd(4));
        CThostFtdcSettlementInfoConfirmField confirm{};
        raw.Request(19, 3, confirm);
        ASSERT_TRUE(raw.WaitForCmd(19));
        CThostFtdcQryDepthMarketDataField qd{};
        std::strcpy(qd.InstrumentID, "m2505");
        raw.Request(42, 4, qd);
        auto depth = Records<CThostFtdcDepthMarketDataField>(raw.WaitAnswer(42));
        ASSERT_EQ(depth.size(), 1u);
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
            tradeId = reinterpret_cast<const CThostFtdcTradeField*>(t->body())->TradeID;
            price = reinterpret_cast<const CThostFtdcTradeField*>(t->body())->Price;
        }
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    sqlite3* db = nullptr;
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
    EXPECT_STREQ(login.MaxOrderRef, "3");
    auto details = c.Details();
    ASSERT_EQ(details.size(), 3u);
    EXPECT_EQ(details.back().TradeID, tradeId);
    EXPECT_DOUBLE_EQ(details.back().OpenPrice, price);
    EXPECT_NEAR(c.Account().Commission, 4.5, 1e-9);
}

}  // namespace
}  // namespace cl::sim::test
