// Record builders and a message sink shared by the store tests.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "net/ctp_records.h"
#include "state/trade_store.h"

namespace cl::state::test {

CThostFtdcInstrumentField Instrument(std::string_view id, std::string_view product,
                                     std::string_view exchange = "SHFE", int32_t multiple = 10,
                                     double priceTick = 1.0);
CThostFtdcProductField Product(std::string_view id);
CThostFtdcDepthMarketDataField Depth(std::string_view id);

// Installs itself as MainForm's delivery function and collects what the
// message thread delivers.
class MessageSink {
  public:
    explicit MessageSink(TTradeStore& store);
    ~MessageSink();

    // Every message delivered so far and all posted before this call, in
    // order (a marker posted last shows when the thread got there).
    std::vector<TPostMessageRec> Drain();

    static constexpr uint16_t kMarker = 0xFFFF;

  private:
    TTradeStore& store_;
    int token_ = 0;  // its address is the MainForm handle
    std::mutex lock_;
    std::condition_variable cv_;
    std::vector<TPostMessageRec> got_;
    int markers_ = 0;
};

// A domestic store with rb2410 (SHFE, multiple 10): margin 0.1 of the value
// on both sides, commission 0.0001 of the value to open or close and 0.0002
// to close today; funds 100000; trading day 20240601; last price 3500.
class CalcTest : public ::testing::Test {
  protected:
    CalcTest();

    static constexpr const char* kDay = "20240601";
    static constexpr const char* kYesterday = "20240531";

    CThostFtdcOrderField Order(std::string_view ref, char direction, char offset, int32_t volume,
                               double price, char status) const;
    CThostFtdcTradeField Trade(char direction, char offset, int32_t volume, double price,
                               std::string_view tradeId = "t1") const;
    CThostFtdcInvestorPositionDetailField Detail(char direction, int32_t volume, double openPrice,
                                                 std::string_view openDate,
                                                 std::string_view tradeId, double margin) const;
    // A long line (hedge '1') of rb2410 with volume lots, yVol of them older.
    void AddLongLine(int32_t volume, int32_t yVol);
    void SetLast(double price, double preSettlement = 3450);
    CThostFtdcTradingAccountField Account() const { return store.GetTradingAccount(); }
    std::vector<std::string> Logs();

    TTradeStore store{false};
};

}  // namespace cl::state::test
