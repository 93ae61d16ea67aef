// The small files of the program folder: saved login, own instrument lists and
// the trading-time table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "state/aes_encrypt.h"
#include "state/custom_codes.h"
#include "state/market_data.h"
#include "state/saved_login.h"
#include "state/server_list.h"
#include "state/trade_time_table.h"

namespace cl::state {
namespace {

namespace fs = std::filesystem;

class DataFilesTest : public ::testing::Test {
  protected:
    DataFilesTest() {
        dir = fs::path(::testing::TempDir()) /
              ("cl_files_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~DataFilesTest() override { fs::remove_all(dir); }

    std::string Read(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    fs::path dir;
};

TEST(ServerList, TwoEntriesPointAtTheSimulator) {
    const auto& list = TradeServerList();
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ("(内)模拟考核", list[0].Name);
    EXPECT_EQ("(外)模拟考核", list[1].Name);
    for (const auto& s : list) {
        EXPECT_EQ("LXSim", s.BrokerID);
        EXPECT_EQ("LX_Client_Test", s.AppID);
        EXPECT_EQ(16u, s.AuthCode.size());
        EXPECT_EQ(std::string::npos, s.AuthCode.find_first_not_of("0123456789"));
        EXPECT_NE(s.Host.substr(0, s.Host.find(':')), s.MDHost.substr(0, s.MDHost.find(':')));
    }
    EXPECT_EQ(":4450", list[0].MDHost.substr(list[0].MDHost.find(':')));
    EXPECT_EQ(":4461", list[1].MDQryHost.substr(list[1].MDQryHost.find(':')));
}

TEST_F(DataFilesTest, SavedLoginPerServer) {
    int index = -1;
    TSavedLogin none = ReadSavedLogin(dir.string(), index);
    EXPECT_EQ(-1, index);  // no file: nothing changes
    EXPECT_TRUE(none.account.empty());

    ASSERT_TRUE(WriteSavedLogin(dir.string(), 0, "10001", "pass0"));
    ASSERT_TRUE(WriteSavedLogin(dir.string(), 1, "20002", "密码1"));
    const std::string file = Read("Logined.dat");
    EXPECT_EQ(std::string::npos, file.find("pass0"));  // never in plain text

    index = -1;
    TSavedLogin last = ReadSavedLogin(dir.string(), index);
    EXPECT_EQ(1, index);  // taken from the file
    EXPECT_EQ("20002", last.account);
    EXPECT_EQ("密码1", last.password);

    index = 0;
    TSavedLogin first = ReadSavedLogin(dir.string(), index);
    EXPECT_EQ(0, index);  // a chosen server is kept
    EXPECT_EQ("10001", first.account);
    EXPECT_EQ("pass0", first.password);
}

TEST_F(DataFilesTest, SavedLoginKeepsForeignSectionsAndOddValues) {
    Write("Logined.dat", "[login]\nsidx=1\n[0]\nPhone=10001\nPass=plain-old\n[Other]\nkey=value\n");
    int index = -1;
    TSavedLogin s = ReadSavedLogin(dir.string(), index);  // names are case-insensitive
    EXPECT_EQ(1, index);
    EXPECT_TRUE(s.account.empty());
    index = 0;
    s = ReadSavedLogin(dir.string(), index);
    EXPECT_EQ("plain-old", s.password);  // not a cipher text: used as it is

    ASSERT_TRUE(WriteSavedLogin(dir.string(), 1, std::string(25, 'a'), "x"));
    const std::string file = Read("Logined.dat");
    EXPECT_NE(std::string::npos, file.find("key = value"));
    EXPECT_NE(std::string::npos, file.find("plain-old"));  // section 0 untouched
    index = 1;
    EXPECT_EQ(std::string(20, 'a'), ReadSavedLogin(dir.string(), index).account);
}

TEST_F(DataFilesTest, CustomCodesRoundTripAndDropUnknownIds) {
    auto indexOf = [](std::string_view code) {
        if (code == "rb2505") return 3;
        if (code == "SR505") return 7;
        return -1;
    };
    EXPECT_TRUE(SaveCustomCodes(dir.string(), 0, {}));  // empty list, no file: nothing
    EXPECT_FALSE(fs::exists(dir / "CustomCode.dat"));

    ASSERT_TRUE(SaveCustomCodes(dir.string(), 0, {"rb2505", "gone99", "SR505"}));
    EXPECT_EQ("\xEF\xBB\xBFrb2505\r\ngone99\r\nSR505\r\n", Read("CustomCode.dat"));
    auto codes = LoadCustomCodes(dir.string(), 0, indexOf);
    ASSERT_EQ(2u, codes.size());
    EXPECT_EQ(3, codes[0].first);
    EXPECT_EQ("SR505", codes[1].second);
    EXPECT_TRUE(LoadCustomCodes(dir.string(), 1, indexOf).empty());  // foreign file

    ASSERT_TRUE(SaveCustomCodes(dir.string(), 1, {"rb2505"}));
    EXPECT_TRUE(fs::exists(dir / "CustomCode_W.dat"));
    ASSERT_TRUE(SaveCustomCodes(dir.string(), 1, {}));
    EXPECT_FALSE(fs::exists(dir / "CustomCode_W.dat"));

    Write("CustomCode.dat", "rb2505xxxxxxxxxxxxxxxxxxx\nrb2505");  // no BOM, LF, no final break
    codes = LoadCustomCodes(dir.string(), 0, [](std::string_view c) {
        return c.size() == 20 || c == "rb2505" ? 1 : -1;
    });
    EXPECT_EQ(2u, codes.size());
    EXPECT_EQ(20u, codes[0].second.size());
}

const char* kTimes = R"([
 {"id": 9, "systype": 1, "describe": "foreign", "settletime": "05:00:00",
  "tradetime": {"open": "06:00:00", "close": "05:00:00"},
  "spans": [{"open": "06:00:00", "close": "05:00:00"}], "products": ["CL"]},
 {"id": 1, "systype": 0, "describe": "夜盘至01:00", "settletime": "15:00:00",
  "tradetime": {"open": "21:00:00", "close": "15:00:00"},
  "spans": [{"open": "21:00:00", "close": "01:00:00"}, {"open": "09:00:00", "close": "10:15:00"},
            {"open": "bad", "close": "11:30:00"}],
  "products": ["CU", "AL"]},
 {"id": 2, "systype": 0, "describe": "day", "settletime": "15:00:00",
  "tradetime": {"open": "09:00:00", "close": "15:00:00"},
  "spans": [{"open": "09:00:00", "close": "15:00:00"}], "products": ["AL", "SR"]}
])";

TEST_F(DataFilesTest, TradeTimesKeepTheChosenEntrysSessions) {
    Write("TradeTimeList.Json", kTimes);
    std::vector<TProdcutTradeSpans> domestic = LoadTradeTimes(dir.string(), 0);
    ASSERT_EQ(2u, domestic.size());
    EXPECT_EQ(1, domestic[0].id);
    EXPECT_EQ(2, domestic[1].id);
    EXPECT_EQ(0.0, domestic[0].spans[2].open);  // not a time: midnight
    EXPECT_DOUBLE_EQ(quote::EncodeTimeOfDay(15, 0, 0), domestic[0].settletime);
    TMarketData market;
    market.SetTradeSpans(domestic);
    EXPECT_EQ(0, market.TradeSpanOf("CU"));
    EXPECT_EQ(1, market.TradeSpanOf("AL"));  // the last entry listing it

    std::vector<TProdcutTradeSpans> foreign = LoadTradeTimes(dir.string(), 1);
    ASSERT_EQ(1u, foreign.size());
    EXPECT_EQ("foreign", foreign[0].describe);

    auto all = LoadTradeTimesAll(dir.string());
    EXPECT_EQ(3u, all.size());
    EXPECT_EQ(0, all[0].systype);  // only id, describe, spans and products

    EXPECT_TRUE(LoadTradeTimes((dir / "missing").string(), 0).empty());
    Write("TradeTimeList.Json", "{not json");
    EXPECT_TRUE(LoadTradeTimes(dir.string(), 0).empty());
    EXPECT_TRUE(LoadTradeTimesFromText(R"({"id": 1})", 0).empty());
}

TEST(TradeTimes, IndexOfAndCheckTime) {
    std::vector<TProdcutTradeSpans> t = LoadTradeTimesFromText(kTimes, 0);
    const TProdcutTradeSpans& night = t[0];
    EXPECT_EQ(0, night.IndexOf("cu"));
    EXPECT_EQ(-1, night.IndexOf(""));
    EXPECT_EQ(-1, night.IndexOf("SR"));
    using quote::EncodeTimeOfDay;
    struct Case {
        double t;
        int span;
    } cases[] = {
        {EncodeTimeOfDay(21, 0, 0), 0},
        {EncodeTimeOfDay(23, 59, 59), 0},
        {EncodeTimeOfDay(0, 30, 0), 0},
        {EncodeTimeOfDay(1, 0, 0), 2},  // past the night session, inside the bad one
        {EncodeTimeOfDay(9, 0, 0), 1},
        {EncodeTimeOfDay(10, 15, 0), 2},  // the bad span: 0..11:30
        {EncodeTimeOfDay(11, 30, 0), -1},
        {45000.0 + EncodeTimeOfDay(9, 30, 0), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.span, night.CheckTime(c.t)) << c.t;
}

}  // namespace
}  // namespace cl::state
