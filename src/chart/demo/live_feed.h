// The chart demo's live mode: logs in to the simulator's market-data query
// and subscription fronts with the fixed market-data account, loads the
// trading spans, the instrument, the bars and the day's minute points of one
// instrument, subscribes it and turns each depth update that traded into a
// tick, as the client state does for the main window.
//
// Threads: Start() runs the blocking login and queries on a worker thread;
// depth updates arrive on the subscription's reader thread. Both hand their
// results to the UI thread, where the signals are emitted. mutex_ guards the
// depth record and the loaded data until Loaded is emitted.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QObject>
#include <QString>

#include "net/ctp_records.h"
#include "quote/quote_records.h"
#include "quote/quote_store_sink.h"
#include "state/market_data.h"
#include "state/store_records.h"

namespace cl::quote {
class TQueryQuote;
class TLongQuote;
}  // namespace cl::quote

namespace cl::chart::demo {

class LiveFeed : public QObject, public cl::quote::IQuoteStoreSink {
    Q_OBJECT
  public:
    struct Options {
        std::string queryFront;      // host:port
        std::string subscribeFront;  // host:port
        std::string code;            // empty: the first instrument the front lists
        TLX_LinePeriod period = LP_5MinLine;
        int bars = 2048;
    };

    explicit LiveFeed(Options options);
    ~LiveFeed() override;

    // Starts the worker; Loaded or Failed follows on the UI thread.
    void Start();

    // Valid once Loaded was emitted (UI thread).
    const std::string& Code() const { return code_; }
    const std::vector<TTimeSpans>& Spans() const { return spans_; }
    const std::vector<TLX_KLineRec>& KLines() const { return klines_; }
    const std::vector<TLX_AcmRec>& Acms() const { return acms_; }
    int Dot() const { return dot_; }
    const std::string& TradingDay() const { return tradingDay_; }
    double PreSettlement() const { return preSettlement_; }

  Q_SIGNALS:
    void Loaded();
    void Failed(const QString& why);
    void TickArrived(const cl::state::TTickRec& tick, const CThostFtdcDepthMarketDataField& depth);

  public:
    // IQuoteStoreSink: the little of the client state the demo needs.
    void AddLog(std::string_view text, bool withTime) override;
    void PostQuoteLinkLost(bool) override {}
    void PostQuoteLoggedIn(bool) override {}
    bool AppClosing() const override { return closing_.load(); }
    void SetQuoteConnectionStatus(int32_t) override {}
    void SetQuoteLoginStatus(int32_t) override {}
    std::string LastLoginError() const override;
    void SetLastLoginError(std::string_view text) override;
    void AddExchange(const CThostFtdcExchangeField&) override {}
    void AddProduct(const CThostFtdcProductField&) override {}
    void AddInstrument(const CThostFtdcInstrumentField& rec) override;
    void ReplaceQuote(const CThostFtdcDepthMarketDataField& rec) override;
    void UpdateDepthQuote(const CThostFtdcDepthMarketDataField& rec) override;
    void LoadTradeTimesFromText(const std::string& json) override;
    bool AddSubscribed(std::string_view id) override;
    bool RemoveSubscribed(std::string_view id) override;
    bool IsSubscribed(std::string_view id) const override;

  private:
    void Run();
    void Fail(const std::string& why);

    Options options_;
    std::unique_ptr<cl::quote::TQueryQuote> query_;
    std::unique_ptr<cl::quote::TLongQuote> subscribe_;
    std::thread worker_;
    std::atomic<bool> closing_{false};
    std::atomic<bool> loaded_{false};

    mutable std::mutex mutex_;
    std::string code_;  // the instrument shown; fixed once the instruments are listed
    std::string lastLoginError_;
    std::string productId_;
    double priceTick_ = 0;
    std::string timesJson_;
    // The shown instrument's quote and last tick, merged and classified as the
    // client's own store does, so the demo draws the ticks a trader would see.
    cl::state::TMarketData market_;
    std::vector<std::string> subscribed_;

    std::vector<TTimeSpans> spans_;
    std::vector<TLX_KLineRec> klines_;
    std::vector<TLX_AcmRec> acms_;
    int dot_ = 0;
    std::string tradingDay_;
    double preSettlement_ = 0;
};

}  // namespace cl::chart::demo
